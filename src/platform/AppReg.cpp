/*
 * Keeps application settings in a text file laid out like a registry: key paths in brackets, then
 * quoted name=value lines using backslash escapes. Each TAppRegIniFile caches a tree of keys
 * indexed by case-folded path. Readers take the mutex and reload only when the file's stat stamp
 * changed, then look values up. Writers go through modify(): it takes an flock on a side .lock
 * file, reloads the newest contents, applies a change, and rewrites the file through a temp file
 * and rename. A process-wide instance comes from InitAppRegistry(), or from the first
 * AppRegistry() call.
 */
#include "platform/AppReg.h"

#include "core/common/DebugTrace.h"
#include "core/common/KeyfortError.h"
#include "platform/Files.h"
#include "platform/ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace keyfort {
namespace {

// This is written as the first line. On load it is skipped only when it is the first line;
// elsewhere it counts as a bad line.
const QByteArray FileMagic = QByteArrayLiteral("KeyfortSettings 1");

// Case folding makes key paths and value names compare case-insensitively. The tree is keyed by
// folded paths, while each Key keeps its original spelling.
QString Fold(const QString& text)
{
    return text.toCaseFolded();
}

// One value or key path as text of a single line: backslash, quote and every
// control character or lone surrogate become escapes, so any name survives.
void AppendEscaped(QString& out, const QString& text)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        if (u == u'\\') {
            out += QLatin1String("\\\\");
        } else if (u == u'"') {
            out += QLatin1String("\\\"");
        } else if (u == u'\n') {
            out += QLatin1String("\\n");
        } else if (u == u'\r') {
            out += QLatin1String("\\r");
        } else if (u == u'\t') {
            out += QLatin1String("\\t");
        } else if (c.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
        } else if (u < 0x20 || u == 0x7f || c.isSurrogate()) {
            out += QStringLiteral("\\u%1").arg(static_cast<uint>(u), 4, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
}

// Reads an escaped text from line[pos] up to (not including) the terminator
// character; pos ends on the terminator. False when the text is malformed.
bool ReadEscaped(const QString& line, qsizetype& pos, QChar terminator, QString& out, bool toEnd = false)
{
    out.clear();
    // With toEnd, the line's last character is reserved for the terminator, and unescaped
    // terminators before it are kept as text. So the value line "a"="say "hi"" reads the text as
    // say "hi".
    const qsizetype n = toEnd ? line.size() - 1 : line.size();
    while (pos < n) {
        const QChar c = line.at(pos);
        // Without toEnd, the first unescaped terminator ends the text, and pos is left on it for
        // the caller.
        if (!toEnd && c == terminator)
            return true;
        if (c != QLatin1Char('\\')) {
            out += c;
            ++pos;
            continue;
        }
        // A backslash as the last readable character is malformed.
        if (pos + 1 >= n)
            return false;
        const QChar e = line.at(pos + 1);
        pos += 2;
        switch (e.unicode()) {
        case u'\\':
            out += QLatin1Char('\\');
            break;
        case u'"':
            out += QLatin1Char('"');
            break;
        case u'n':
            out += QLatin1Char('\n');
            break;
        case u'r':
            out += QLatin1Char('\r');
            break;
        case u't':
            out += QLatin1Char('\t');
            break;
        case u'u': {
            if (pos + 4 > n)
                return false;
            bool ok = false;
            const uint code = line.mid(pos, 4).toUInt(&ok, 16);
            if (!ok)
                return false;
            out += QChar(static_cast<char16_t>(code));
            pos += 4;
            break;
        }
        default:
            return false;
        }
    }
    // Success here needs toEnd, every character consumed up to the last, and that last one equal
    // to the terminator. Without toEnd, running out before a terminator is malformed.
    return toEnd && pos == n && line.at(n) == terminator;
}

// Closes the descriptor when the scope ends, including when ThrowFileError throws. Negative values
// are ignored, so a failed open() can be wrapped directly.
class FdCloser
{
public:
    explicit FdCloser(int fd) : m_fd(fd) {}
    ~FdCloser()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }
    FdCloser(const FdCloser&) = delete;
    FdCloser& operator=(const FdCloser&) = delete;

private:
    int m_fd;
};

// This must run before anything else changes errno. Callers that unlink first save and restore
// errno around that call.
QString ErrnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

[[noreturn]] void ThrowFileError(const QString& what, const QString& path)
{
    throw FileError(QStringLiteral("%1 \"%2\": %3").arg(what, path, ErrnoText()).toStdString());
}

// Holds the process-wide instance, which stays empty until InitAppRegistry() or AppRegistry()
// fills it.
std::unique_ptr<TAppRegIniFile>& Instance()
{
    static std::unique_ptr<TAppRegIniFile> instance;
    return instance;
}

} // namespace

QString NormalizeKeyPath(const QString& path)
{
    if (!path.contains(QLatin1Char('\\')))
        return path;
    QStringList parts = path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    return parts.join(QLatin1Char('\\'));
}

TAppRegIniFile::TAppRegIniFile(const QString& filePath, const QString& rootKey)
    : m_filePath(filePath), m_rootKey(rootKey)
{}

// A stat failure of any kind gives the default stamp, the same value loadLocked() stores for a
// missing file.
TAppRegIniFile::FileStamp TAppRegIniFile::currentStamp() const
{
    FileStamp stamp;
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(m_filePath).constData(), &st) != 0)
        return stamp;
    stamp.exists = true;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    // Device, inode, size and nanosecond mtime together detect a replacement by rename as well as
    // an edit in place.
    stamp.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return stamp;
}

void TAppRegIniFile::refreshLocked() const
{
    // Reloads only when the stamp differs from the one taken at the last load or save.
    if (m_loaded && currentStamp() == m_stamp)
        return;
    try {
        loadLocked();
    } catch (const KeyfortError& e) {
        // Readers keep what they had; a writer reports the error (modify()).
        TraceLine(QByteArray("AppReg: ") + e.what());
    }
}

void TAppRegIniFile::loadLocked() const
{
    const QByteArray path = QFile::encodeName(m_filePath);
    // A missing file means an empty tree. Any other open error throws.
    FdCloser fd(::open(path.constData(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno != ENOENT)
            ThrowFileError(QStringLiteral("Cannot read the settings file"), m_filePath);
        m_tree.clear();
        m_stamp = FileStamp{};
        m_loaded = true;
        return;
    }
    struct stat st
    {
    };
    // The stamp comes from fstat on the open descriptor, so it describes the file actually read
    // even if the path is replaced meanwhile.
    if (::fstat(fd.get(), &st) != 0)
        ThrowFileError(QStringLiteral("Cannot read the settings file"), m_filePath);
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            ThrowFileError(QStringLiteral("Cannot read the settings file"), m_filePath);
        if (got == 0)
            break;
        bytes.append(buffer, got);
    }

    Tree tree;
    int badLines = 0;
    Key* current = nullptr;
    const QList<QByteArray> lines = bytes.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray& raw = lines.at(i);
        // Blank lines and lines starting with ; are skipped, and the magic line only when it is
        // the first line.
        if (raw.isEmpty() || raw.startsWith(';') || (i == 0 && raw == FileMagic))
            continue;
        const QString line = QString::fromUtf8(raw);
        if (line.startsWith(QLatin1Char('['))) {
            QString keyPath;
            qsizetype pos = 1;
            // A malformed header also clears current, so value lines under it count as bad rather
            // than landing in the previous key.
            if (line.size() < 2 || !ReadEscaped(line, pos, QLatin1Char(']'), keyPath, true)) {
                ++badLines;
                current = nullptr;
                continue;
            }
            keyPath = NormalizeKeyPath(keyPath);
            // ensureKey also creates every ancestor and the root, so ReadSubKeys sees intermediate
            // keys that have no header of their own.
            ensureKey(tree, keyPath);
            current = &tree[Fold(keyPath)];
            continue;
        }
        QString name;
        QString text;
        qsizetype pos = 1;
        // A value line must be "name"="text". After the name, pos rests on its closing quote, so
        // pos+1 must be = and pos+2 the text's opening quote.
        bool ok = current && line.startsWith(QLatin1Char('"')) &&
                  ReadEscaped(line, pos, QLatin1Char('"'), name) && pos + 2 < line.size() &&
                  line.at(pos + 1) == QLatin1Char('=') && line.at(pos + 2) == QLatin1Char('"');
        if (ok) {
            pos += 3;
            ok = ReadEscaped(line, pos, QLatin1Char('"'), text, true);
        }
        if (!ok) {
            ++badLines;
            continue;
        }
        const QString folded = Fold(name);
        auto& values = current->values;
        // A repeated name, compared folded, overwrites the earlier text but keeps the first
        // spelling and position.
        auto it = std::find_if(values.begin(), values.end(),
                               [&](const Value& v) { return Fold(v.name) == folded; });
        if (it != values.end())
            it->text = text;
        else
            values.push_back(Value{name, text});
    }
    if (badLines > 0) {
        TraceLine(QByteArray("AppReg: skipped unreadable lines in the settings file: ") +
                  QByteArray::number(badLines));
        // Keep the original once, before a later write drops those lines.
        const QString keep = m_filePath + QStringLiteral(".corrupt");
        // Only one backup is made; later loads with bad lines leave an existing .corrupt file
        // untouched.
        if (!QFileInfo::exists(keep))
            QFile::copy(m_filePath, keep);
    }
    // The tree is replaced only after the whole file was read and parsed, so a thrown read error
    // leaves the cached tree as it was.
    m_tree = std::move(tree);
    m_stamp.exists = true;
    m_stamp.device = st.st_dev;
    m_stamp.inode = st.st_ino;
    m_stamp.size = st.st_size;
    m_stamp.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    m_loaded = true;
}

void TAppRegIniFile::saveLocked()
{
    QString text;
    // Keys are written in folded-key order, each with its stored spelling. Every key gets a
    // header, even an empty one; the root is written as [], which loads back as the empty path.
    text += QString::fromLatin1(FileMagic);
    text += QLatin1String("\n; Settings of ");
    AppendEscaped(text, m_rootKey);
    text += QLatin1String(". Key paths in [], then \"name\"=\"value\" lines.\n");
    for (const auto& [folded, key] : m_tree) {
        text += QLatin1Char('[');
        AppendEscaped(text, key.path);
        text += QLatin1String("]\n");
        for (const Value& v : key.values) {
            text += QLatin1Char('"');
            AppendEscaped(text, v.name);
            text += QLatin1String("\"=\"");
            AppendEscaped(text, v.text);
            text += QLatin1String("\"\n");
        }
    }
    const QByteArray bytes = text.toUtf8();

    // A settings file kept as a link (dotfile managers) is replaced where it points.
    const QFileInfo info(m_filePath);
    const QByteArray path = QFile::encodeName(info.isSymLink() ? info.symLinkTarget() : m_filePath);
    // The temp file sits beside the target, so rename() replaces it in one step on the same
    // filesystem.
    const QByteArray temp = path + ".tmp";
    {
        // Mode 0600 keeps the new file readable only by its owner.
        FdCloser fd(::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        if (fd.get() < 0)
            ThrowFileError(QStringLiteral("Cannot write the settings file"), m_filePath);
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t put = ::write(fd.get(), bytes.constData() + done, size_t(bytes.size() - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0) {
                // errno is saved across unlink so that the thrown message describes the write
                // failure.
                const int saved = errno;
                ::unlink(temp.constData());
                errno = saved;
                ThrowFileError(QStringLiteral("Cannot write the settings file"), m_filePath);
            }
            done += put;
        }
        // fsync runs before the rename, so the name never points to a file whose data was not yet
        // written out.
        if (::fsync(fd.get()) != 0) {
            const int saved = errno;
            ::unlink(temp.constData());
            errno = saved;
            ThrowFileError(QStringLiteral("Cannot write the settings file"), m_filePath);
        }
    }
    if (::rename(temp.constData(), path.constData()) != 0) {
        const int saved = errno;
        ::unlink(temp.constData());
        errno = saved;
        ThrowFileError(QStringLiteral("Cannot replace the settings file"), m_filePath);
    }
    // Taking the new file's stamp stops the next read from reloading what was just written.
    m_stamp = currentStamp();
}

template <typename Change> void TAppRegIniFile::modify(Change change)
{
    // The mutex orders threads of this process; the flock below orders processes that use the same
    // lock file.
    QMutexLocker locker(&m_mutex);
    const QString folder = QFileInfo(m_filePath).absolutePath();
    if (!QFileInfo::exists(folder)) {
        if (!QDir().mkpath(folder))
            ThrowFileError(QStringLiteral("Cannot create the settings folder"), folder);
        // Only a folder created here is restricted to its owner; an existing one is left as it is.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QByteArray lockPath = QFile::encodeName(m_filePath + QStringLiteral(".lock"));
    FdCloser lockFd(::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (lockFd.get() < 0)
        ThrowFileError(QStringLiteral("Cannot lock the settings file"), m_filePath);
    // Blocks until the exclusive lock is held, and retries when a signal interrupts the wait.
    while (::flock(lockFd.get(), LOCK_EX) != 0) {
        if (errno != EINTR)
            ThrowFileError(QStringLiteral("Cannot lock the settings file"), m_filePath);
    }
    // Another program may have written since our last look: merge into the newest
    // contents. A file that cannot be read is never overwritten (loadLocked throws).
    if (!m_loaded || currentStamp() != m_stamp)
        loadLocked();
    // This copy lets a failed change or save restore the tree, so the cache never holds settings
    // that did not reach the file.
    Tree before = m_tree;
    try {
        // The change returns whether anything differs. false skips the write, and the lock is
        // still released on return.
        if (!change(m_tree))
            return; // nothing changed: no write
        saveLocked();
    } catch (...) {
        m_tree = std::move(before);
        throw;
    }
    // The lock is released when lockFd closes.
}

// Adds the path and each prefix ending before a backslash, spelled as given, plus the root under
// the empty folded path. For example, A\B\C adds A, A\B, A\B\C and the root. Existing keys keep
// their spelling.
void TAppRegIniFile::ensureKey(Tree& tree, const QString& path)
{
    qsizetype from = 0;
    for (;;) {
        const qsizetype slash = path.indexOf(QLatin1Char('\\'), from);
        const QString prefix = slash < 0 ? path : path.left(slash);
        const QString folded = Fold(prefix);
        if (tree.find(folded) == tree.end())
            tree.emplace(folded, Key{prefix, {}});
        if (slash < 0)
            break;
        from = slash + 1;
    }
    if (!path.isEmpty() && tree.find(QString()) == tree.end())
        tree.emplace(QString(), Key{QString(), {}});
}

// Returns a pointer into m_tree, usable only while the mutex is held and the tree is unchanged.
const TAppRegIniFile::Value* TAppRegIniFile::findValue(const QString& section, const QString& ident) const
{
    const auto key = m_tree.find(Fold(NormalizeKeyPath(section)));
    if (key == m_tree.end())
        return nullptr;
    const QString folded = Fold(ident);
    for (const Value& v : key->second.values) {
        if (Fold(v.name) == folded)
            return &v;
    }
    return nullptr;
}

QString TAppRegIniFile::ReadString(const QString& section, const QString& ident, const QString& def) const
{
    QMutexLocker locker(&m_mutex);
    refreshLocked();
    const Value* v = findValue(section, ident);
    return v ? v->text : def;
}

void TAppRegIniFile::WriteString(const QString& section, const QString& ident, const QString& value)
{
    WriteStrings(section, {qMakePair(ident, value)});
}

void TAppRegIniFile::WriteStrings(const QString& section, const Values& values)
{
    const QString path = NormalizeKeyPath(section);
    modify([&](Tree& tree) {
        const bool existed = tree.find(Fold(path)) != tree.end();
        ensureKey(tree, path);
        Key& key = tree[Fold(path)];
        // A newly created key counts as a change, so it is saved even when no value is new or
        // different.
        bool changed = !existed;
        for (const auto& [name, text] : values) {
            const QString folded = Fold(name);
            auto it = std::find_if(key.values.begin(), key.values.end(),
                                   [&](const Value& v) { return Fold(v.name) == folded; });
            if (it == key.values.end()) {
                key.values.push_back(Value{name, text});
                changed = true;
            } else if (it->text != text) {
                it->text = text;
                changed = true;
            }
        }
        return changed;
    });
}

qint64 TAppRegIniFile::ReadInt64(const QString& section, const QString& ident, qint64 def) const
{
    QMutexLocker locker(&m_mutex);
    refreshLocked();
    const Value* v = findValue(section, ident);
    if (!v)
        return def;
    bool ok = false;
    // Surrounding whitespace is ignored. Text that is not a base-10 number, or is out of range,
    // gives def.
    const qint64 n = v->text.trimmed().toLongLong(&ok, 10);
    return ok ? n : def;
}

void TAppRegIniFile::WriteInt64(const QString& section, const QString& ident, qint64 value)
{
    WriteString(section, ident, QString::number(value));
}

int TAppRegIniFile::ReadInteger(const QString& section, const QString& ident, int def) const
{
    const qint64 n = ReadInt64(section, ident, def);
    // A stored value outside int, such as 4294967296, gives def instead of a truncated number.
    if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
        return def;
    return int(n);
}

void TAppRegIniFile::WriteInteger(const QString& section, const QString& ident, int value)
{
    WriteString(section, ident, QString::number(value));
}

bool TAppRegIniFile::ReadBool(const QString& section, const QString& ident, bool def) const
{
    // Any nonzero number is true. Missing or unparsable text falls back to def.
    return ReadInt64(section, ident, def ? 1 : 0) != 0;
}

void TAppRegIniFile::WriteBool(const QString& section, const QString& ident, bool value)
{
    WriteString(section, ident, value ? QStringLiteral("1") : QStringLiteral("0"));
}

QStringList TAppRegIniFile::ReadSection(const QString& section) const
{
    QStringList names;
    for (const auto& pair : ReadSectionValues(section))
        names << pair.first;
    return names;
}

TAppRegIniFile::Values TAppRegIniFile::ReadSectionValues(const QString& section) const
{
    QMutexLocker locker(&m_mutex);
    refreshLocked();
    Values out;
    const auto key = m_tree.find(Fold(NormalizeKeyPath(section)));
    if (key != m_tree.end()) {
        for (const Value& v : key->second.values)
            out.append(qMakePair(v.name, v.text));
    }
    return out;
}

QStringList TAppRegIniFile::ReadSections() const
{
    return ReadSubKeys(QString());
}

QStringList TAppRegIniFile::ReadSubKeys(const QString& section) const
{
    QMutexLocker locker(&m_mutex);
    refreshLocked();
    const QString path = NormalizeKeyPath(section);
    const QString prefix = path.isEmpty() ? QString() : Fold(path) + QLatin1Char('\\');
    QStringList names;
    // Folded descendant keys sort together starting at lower_bound(prefix), so the scan stops at
    // the first key that does not start with it. An empty prefix scans the whole tree.
    for (auto it = m_tree.lower_bound(prefix); it != m_tree.end(); ++it) {
        if (!it->first.startsWith(prefix))
            break;
        // Names are cut from the stored spelling. Only direct children, with no further backslash,
        // are listed.
        const QString rest = it->second.path.mid(prefix.size());
        if (!rest.isEmpty() && !rest.contains(QLatin1Char('\\')))
            names << rest;
    }
    // The result is sorted case-insensitively, independent of the folded map order.
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return names;
}

bool TAppRegIniFile::SectionExists(const QString& section) const
{
    QMutexLocker locker(&m_mutex);
    refreshLocked();
    return m_tree.find(Fold(NormalizeKeyPath(section))) != m_tree.end();
}

bool TAppRegIniFile::ValueExists(const QString& section, const QString& ident) const
{
    QMutexLocker locker(&m_mutex);
    refreshLocked();
    return findValue(section, ident) != nullptr;
}

void TAppRegIniFile::EraseSection(const QString& section)
{
    const QString folded = Fold(NormalizeKeyPath(section));
    modify([&](Tree& tree) {
        // An empty path means the root, so erasing it clears every key.
        if (folded.isEmpty()) {
            const bool any = !tree.empty();
            tree.clear();
            return any;
        }
        const QString prefix = folded + QLatin1Char('\\');
        bool changed = tree.erase(folded) > 0;
        // Descendants form one contiguous run after the prefix and are erased in a single pass.
        for (auto it = tree.lower_bound(prefix); it != tree.end() && it->first.startsWith(prefix);) {
            it = tree.erase(it);
            changed = true;
        }
        return changed;
    });
}

void TAppRegIniFile::DeleteKey(const QString& section, const QString& ident)
{
    const QString folded = Fold(NormalizeKeyPath(section));
    const QString name = Fold(ident);
    modify([&](Tree& tree) {
        const auto key = tree.find(folded);
        if (key == tree.end())
            return false;
        auto& values = key->second.values;
        const auto it =
            std::find_if(values.begin(), values.end(), [&](const Value& v) { return Fold(v.name) == name; });
        if (it == values.end())
            return false;
        values.erase(it);
        return true;
    });
}

QString AppRegistryFilePath(const QString& maker, const QString& product)
{
    // Falls back to ~/.config when Qt reports no generic config location.
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return QDir(base).filePath(maker + QLatin1Char('/') + product + QStringLiteral(".settings"));
}

TAppRegIniFile& InitAppRegistry(const QString& maker, const QString& product)
{
    // Replacing the instance destroys any earlier one, so references returned by earlier calls
    // must not be used afterwards.
    Instance() = std::make_unique<TAppRegIniFile>(AppRegistryFilePath(maker, product),
                                                  QStringLiteral("Software\\%1\\%2").arg(maker, product));
    return *Instance();
}

TAppRegIniFile& AppRegistry()
{
    // The first use without InitAppRegistry() creates the instance with built-in maker and product
    // names.
    if (!Instance())
        return InitAppRegistry(QStringLiteral("Tessarin"), QStringLiteral("Keyfort"));
    return *Instance();
}

QString DriveSectionFor(const QString& path)
{
    QString mount = DriveRoot(path);
    // % is encoded first, so the %5C produced next is not encoded again. An unencoded backslash
    // would split the section into subkeys.
    mount.replace(QLatin1Char('%'), QLatin1String("%25"));
    mount.replace(QLatin1Char('\\'), QLatin1String("%5C"));
    return QStringLiteral("Drive-") + mount;
}

QString ProgramDriveSection()
{
    return DriveSectionFor(ProgramFolder());
}

} // namespace keyfort
