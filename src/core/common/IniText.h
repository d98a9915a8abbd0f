#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace keyfort {

// A read-only INI text in memory (language files, vendor.ini, the built-in
// language table): "[Section]" lines and "Key=Value" lines, blanks around names
// and values trimmed, lines starting with ";" ignored. Sections and keys compare
// ignoring case; the first value of a key wins. Bytes that are not valid UTF-8
// are read as Windows-1252.
class IniText
{
public:
    IniText() = default;
    explicit IniText(const QByteArray& text) { SetText(text); }

    // False (errno set) when the file cannot be read; the document is then empty.
    bool LoadFile(const QString& path);
    void SetText(const QByteArray& text);

    bool IsEmpty() const { return m_sections.isEmpty(); }
    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;
    // Keys of a section in file order.
    QStringList ReadSection(const QString& section) const;
    QStringList Sections() const;

private:
    struct Section
    {
        QString name;
        QStringList keys;               // spelling of the file, in order
        QHash<QString, QString> values; // by folded key
    };
    QList<Section> m_sections;
    QHash<QString, qsizetype> m_index; // folded section name -> m_sections

    const Section* find(const QString& section) const;
};

} // namespace keyfort
