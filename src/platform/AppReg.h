#pragma once

#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>
#include <QStringList>
#include <map>
#include <vector>

namespace keyfort {

// The program's settings: a tree of keys holding named text values, kept in one
// per-user file ($XDG_CONFIG_HOME/<maker>/<product>.settings). A section is a key
// path below the application key; "\" reaches deeper keys, which are created on
// writing. Key and value names compare ignoring case and keep the spelling of
// their first write. Integers are stored as decimal text, Booleans as "0"/"1".
//
// Reads are served from memory; the file is read again only when another
// process replaced it. Every write takes an exclusive lock on "<file>.lock",
// merges the newest file contents, applies the change and replaces the file
// atomically, so two programs writing at once lose nothing. A write that cannot
// reach the disk raises FileError.
class TAppRegIniFile
{
public:
    using Values = QList<QPair<QString, QString>>;

    // rootKey names the application key ("Software\Tessarin\Keyfort"); it is
    // recorded in the file and shown by FileName()/RootKey() only.
    TAppRegIniFile(const QString& filePath, const QString& rootKey);
    TAppRegIniFile(const TAppRegIniFile&) = delete;
    TAppRegIniFile& operator=(const TAppRegIniFile&) = delete;

    QString FileName() const { return m_filePath; }
    QString RootKey() const { return m_rootKey; }

    QString ReadString(const QString& section, const QString& ident, const QString& def) const;
    void WriteString(const QString& section, const QString& ident, const QString& value);
    // A missing value or one that is not a decimal number gives def.
    int ReadInteger(const QString& section, const QString& ident, int def) const;
    void WriteInteger(const QString& section, const QString& ident, int value);
    qint64 ReadInt64(const QString& section, const QString& ident, qint64 def) const;
    void WriteInt64(const QString& section, const QString& ident, qint64 value);
    // Read as an integer, any non-zero number meaning true.
    bool ReadBool(const QString& section, const QString& ident, bool def) const;
    void WriteBool(const QString& section, const QString& ident, bool value);

    // Value names of a key, in the order they were first written.
    QStringList ReadSection(const QString& section) const;
    // Names and texts of the values of a key.
    Values ReadSectionValues(const QString& section) const;
    // Names of the keys directly below the application key, sorted ignoring case.
    QStringList ReadSections() const;
    // Names of the keys directly below a key, sorted ignoring case.
    QStringList ReadSubKeys(const QString& section) const;

    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& ident) const;
    // Removes a key with all its values and deeper keys.
    void EraseSection(const QString& section);
    // Removes one value.
    void DeleteKey(const QString& section, const QString& ident);

    // Several values written under one lock and one file replacement.
    void WriteStrings(const QString& section, const Values& values);

private:
    struct Value
    {
        QString name;
        QString text;
    };
    struct Key
    {
        QString path;              // spelling of the first write, components joined by "\"
        std::vector<Value> values; // in order of the first write
    };
    using Tree = std::map<QString, Key>; // by folded path

    struct FileStamp
    {
        bool exists = false;
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 mtimeNs = 0;
        bool operator==(const FileStamp&) const = default;
    };

    FileStamp currentStamp() const;
    void refreshLocked() const;
    void loadLocked() const;
    void saveLocked();
    template <typename Change> void modify(Change change);

    const Value* findValue(const QString& section, const QString& ident) const;
    static void ensureKey(Tree& tree, const QString& path);

    QString m_filePath;
    QString m_rootKey;
    mutable QMutex m_mutex;
    mutable Tree m_tree;
    mutable FileStamp m_stamp;
    mutable bool m_loaded = false;
};

// Normalizes a key path: blanks kept, empty components ("\\", leading or
// trailing "\") dropped.
QString NormalizeKeyPath(const QString& path);

// The settings file of a maker and product below $XDG_CONFIG_HOME.
QString AppRegistryFilePath(const QString& maker, const QString& product);

// Creates the process-wide settings object on "Software\<maker>\<product>".
TAppRegIniFile& InitAppRegistry(const QString& maker, const QString& product);

// The process-wide settings object; made for "Tessarin", "Keyfort" on first use
// when InitAppRegistry was not called.
TAppRegIniFile& AppRegistry();

// The settings section of everything that depends on where the program runs
// (current database, backup path, last selections): "Drive-" followed by the
// mount point of the file system holding the program, made safe as one key name
// ("%" and "\" percent-encoded).
QString ProgramDriveSection();
// The same for any folder (the mount point holding it).
QString DriveSectionFor(const QString& path);

} // namespace keyfort
