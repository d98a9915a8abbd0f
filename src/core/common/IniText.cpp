/*
 * SetText parses the text into m_sections, kept in file order, and m_index, which maps a
 * case-folded section name to its position. Every lookup goes through find, which trims and folds
 * a name the same way the parser does. LoadFile empties the document first, so a failed read
 * leaves it empty. A repeated section header adds to the section that already exists, and a key
 * keeps its first value.
 */
#include "core/common/IniText.h"

#include "core/common/Utils.h"

#include <QFile>
#include <cerrno>

namespace keyfort {

bool IniText::LoadFile(const QString& path)
{
    SetText(QByteArray());
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // ENOENT only when opening failed and the file does not exist; every other failure reports
        // EACCES. ReadIniString stays quiet on ENOENT.
        errno = file.error() == QFileDevice::OpenError && !file.exists() ? ENOENT : EACCES;
        return false;
    }
    SetText(file.readAll());
    return true;
}

void IniText::SetText(const QByteArray& bytes)
{
    m_sections.clear();
    m_index.clear();
    // Bytes that are not valid UTF-8 are decoded as Windows-1252.
    QString text = DecodeStoredText(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    Section* current = nullptr;
    // The split is on LF only; trimmed() then removes the CR of a CR LF ending.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            const QString name = line.mid(1, line.size() - 2).trimmed();
            const QString folded = name.toCaseFolded();
            auto it = m_index.constFind(folded);
            // A later "[a]" after "[A]" resumes the first section and keeps its first spelling.
            if (it == m_index.constEnd()) {
                m_sections.append(Section{name, {}, {}});
                it = m_index.insert(folded, m_sections.size() - 1);
            }
            // The pointer stays valid because m_sections grows only at a header, and each header
            // sets current again right after.
            current = &m_sections[*it];
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Lines before any section, lines without "=" and lines starting with "=" (an empty key)
        // are skipped.
        if (!current || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString folded = key.toCaseFolded();
        // A repeated key leaves both the value and the key list as they are.
        if (current->values.contains(folded))
            continue;
        current->keys.append(key);
        // The value is everything after the first "=", so "a=b=c" gives key "a" and value "b=c".
        current->values.insert(folded, line.mid(eq + 1).trimmed());
    }
}

const IniText::Section* IniText::find(const QString& section) const
{
    const auto it = m_index.constFind(section.trimmed().toCaseFolded());
    return it == m_index.constEnd() ? nullptr : &m_sections.at(*it);
}

QString IniText::ReadString(const QString& section, const QString& key, const QString& def) const
{
    const Section* s = find(section);
    if (!s)
        return def;
    const auto it = s->values.constFind(key.trimmed().toCaseFolded());
    return it == s->values.constEnd() ? def : *it;
}

bool IniText::SectionExists(const QString& section) const
{
    return find(section) != nullptr;
}

bool IniText::ValueExists(const QString& section, const QString& key) const
{
    const Section* s = find(section);
    return s && s->values.contains(key.trimmed().toCaseFolded());
}

QStringList IniText::ReadSection(const QString& section) const
{
    const Section* s = find(section);
    return s ? s->keys : QStringList();
}

QStringList IniText::Sections() const
{
    QStringList names;
    for (const Section& s : m_sections)
        names.append(s.name);
    return names;
}

} // namespace keyfort
