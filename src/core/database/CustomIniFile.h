/*
 * Declares an abstract store of sections holding name=value texts, tied to a file name fixed at
 * construction. Subclasses supply every read and write, and UpdateFile is the call left to them
 * for carrying changes out to the file.
 */
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <QString>
#include <utility>

namespace keyfort {

// A sectioned store of name=value texts behind a file name.
class TCustomIniFile
{
public:
    explicit TCustomIniFile(QString fileName) : m_fileName(std::move(fileName)) {}
    virtual ~TCustomIniFile() = default;
    // Copying is deleted, so each store has exactly one owner.
    TCustomIniFile(const TCustomIniFile&) = delete;
    TCustomIniFile& operator=(const TCustomIniFile&) = delete;

    const QString& FileName() const { return m_fileName; }

    virtual QByteArray ReadString(QByteArrayView section, QByteArrayView name,
                                  QByteArrayView defaultValue) const = 0;
    virtual void WriteString(QByteArrayView section, QByteArrayView name, QByteArrayView value) = 0;
    virtual void ReadSection(QByteArrayView section, QByteArrayList& target) const = 0;
    virtual void ReadSections(QByteArrayList& target) const = 0;
    virtual void ReadSectionValues(QByteArrayView section, QByteArrayList& target) const = 0;
    virtual void EraseSection(QByteArrayView section) = 0;
    virtual void DeleteKey(QByteArrayView section, QByteArrayView name) = 0;
    virtual void UpdateFile() = 0;

protected:
    // Protected so subclasses can read it; FileName() hands out a reference that is valid only as
    // long as the store lives.
    QString m_fileName;
};

} // namespace keyfort
