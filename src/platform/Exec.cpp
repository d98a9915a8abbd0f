/*
 * Starts programs, scripts and addresses on a freedesktop desktop, and finds the program that a
 * target or a browser name stands for. Default handlers come from xdg-settings and xdg-mime, run
 * as short child processes; their desktop ids become programs through the Exec line of the
 * .desktop file, which is unescaped and split with its field codes filled. StartProgram starts a
 * detached child with null streams and, when the file is a launcher script, briefly follows it to
 * the program it hands over to. DoOpenBrowser ties these together and fills the LaunchTarget that
 * the engine watches.
 */
#include "platform/Exec.h"

#include "core/common/DebugTrace.h"
#include "core/common/Markup.h"
#include "core/database/EntryRecord.h"
#include "core/launch/KeyfortUtils.h"
#include "platform/Process.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>
#include <cerrno>
#include <cstring>

namespace keyfort {
namespace {

// Interpreters a launcher script runs under before it hands over (exec) to
// the real program.
const QStringList ScriptInterpreters{
    QStringLiteral("sh"),   QStringLiteral("dash"),    QStringLiteral("bash"),
    QStringLiteral("ash"),  QStringLiteral("zsh"),     QStringLiteral("ksh"),
    QStringLiteral("mksh"), QStringLiteral("busybox"), QStringLiteral("env")};

// How long a launch waits for a launcher script to hand over; a slower one is
// followed on by ProgramHandOver.
constexpr int ProgramResolveMs = 300;
// The upper bound for each xdg query child; a child that hangs is killed and counts as no answer.
constexpr int QueryTimeoutMs = 5000;

// The text of an errno value in the local encoding, used as the reason shown to the user.
QString SystemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString ExpandHome(const QString& path)
{
    // Only "~" alone or a leading "~/" is expanded; "~user/..." and a "~" anywhere else stay as
    // given.
    if (path == QLatin1String("~"))
        return QDir::homePath();
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

// A file the system can run as a program: an ELF binary or a "#!" script.
bool IsRunnableFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile() || !info.isExecutable())
        return false;
    // An executable that cannot be opened, or that starts with neither marker, counts as not
    // runnable, so an executable text file without "#!" is refused.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(4);
    return head.startsWith("\x7f"
                           "ELF") ||
           head.startsWith("#!");
}

// The program path of a command's first word: a path as given, a bare name on PATH.
QString ResolveProgram(const QString& word)
{
    const QString expanded = ExpandHome(word);
    if (expanded.isEmpty())
        return {};
    // A word with a slash is made absolute against this process's current folder; a bare name is
    // searched on PATH and gives empty when it is not found.
    if (expanded.contains(QLatin1Char('/')))
        return QFileInfo(expanded).absoluteFilePath();
    return QStandardPaths::findExecutable(expanded);
}

// The program file a started process runs. A launcher script hands over to
// the real program (chromium, google-chrome): wait a moment for that, so the
// engine watches the windows of the program and not of the script.
QString RunningProgramOf(qint64 pid, const QString& started)
{
    // The canonical path resolves links, so a link to a script is tested as the script; a path
    // that does not exist keeps the text as given.
    const QString canonical = QFileInfo(started).canonicalFilePath();
    const QString program = canonical.isEmpty() ? started : canonical;
    // Only a "#!" file is followed; a binary or an unknown pid returns at once.
    if (pid <= 0 || !IsLauncherScript(program))
        return program;
    QElapsedTimer timer;
    timer.start();
    bool running = true;
    // Polls every 20 ms for up to 300 ms, and stops early once HandedOverProgram reports the
    // process gone; the script path is then kept.
    while (running && timer.elapsed() < ProgramResolveMs) {
        const QString exe = HandedOverProgram(pid, &running);
        if (!exe.isEmpty())
            return exe;
        QThread::msleep(20);
    }
    return program;
}

// Runs a program found on PATH with empty input and returns the first line of its output, trimmed.
// The result is empty when the program is missing, times out, crashes or exits nonzero, so callers
// cannot tell these cases from an empty answer.
QString RunQuery(const QString& program, const QStringList& arguments)
{
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        return {};
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(path, arguments);
    if (!process.waitForFinished(QueryTimeoutMs)) {
        // After a timeout the child is killed and waited for for up to a second, so a hung query
        // does not outlive the call.
        process.kill();
        process.waitForFinished(1000);
        return {};
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return QString::fromLocal8Bit(process.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0).trimmed();
}

QString DefaultHandlerId(const QString& mimeType)
{
    return RunQuery(QStringLiteral("xdg-mime"),
                    {QStringLiteral("query"), QStringLiteral("default"), mimeType});
}

QString DefaultBrowserId()
{
    QString id = RunQuery(QStringLiteral("xdg-settings"),
                          {QStringLiteral("get"), QStringLiteral("default-web-browser")});
    // xdg-settings is asked first; when it gives nothing, the https, http and text/html handlers
    // are asked in that order, and the first nonempty id wins.
    for (const char* type : {"x-scheme-handler/https", "x-scheme-handler/http", "text/html"}) {
        if (!id.isEmpty())
            break;
        id = DefaultHandlerId(QLatin1String(type));
    }
    return id;
}

QString HandlerIdForFile(const QString& path)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    // The file's own MIME type comes first, then its ancestors in the order Qt lists them, so the
    // most specific type that has a handler decides.
    QStringList names{type.name()};
    names += type.allAncestors();
    for (const QString& name : names) {
        const QString id = DefaultHandlerId(name);
        if (!id.isEmpty())
            return id;
    }
    return {};
}

QString ProgramOfDesktopEntry(const QString& desktopId)
{
    const QString exec = DesktopEntryExec(desktopId);
    if (exec.isEmpty())
        return {};
    // The null target keeps field codes out of the command, so only the program word is left to
    // resolve; a program that is not an ELF or "#!" file gives empty.
    const QString program = ResolveProgram(DesktopExecCommand(exec, QString()).program);
    return IsRunnableFile(program) ? program : QString();
}

// Undoes the escapes of a desktop entry's string values.
QString UnescapeDesktopString(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // A backslash at the very end has nothing to escape and is kept. Example: a\sb\\c becomes
        // "a b\c".
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar n = value[++i];
        switch (n.unicode()) {
        case 's':
            out += QLatin1Char(' ');
            break;
        case 'n':
            out += QLatin1Char('\n');
            break;
        case 't':
            out += QLatin1Char('\t');
            break;
        case 'r':
            out += QLatin1Char('\r');
            break;
        case '\\':
            out += QLatin1Char('\\');
            break;
        default:
            // The quoting escapes ("\"", "\$" ...) stay for the command split.
            out += QLatin1Char('\\');
            out += n;
            break;
        }
    }
    return out;
}

// A desktop session's own opener (gio, kde-open, ...) behind xdg-open knows
// handlers that the shared lists do not name. Which program it picks is not
// known here, so nothing is recorded as the target. Without a desktop session
// xdg-open reads the same lists as Keyfort and would fail the same way.
ProgramStart OpenWithDesktop(const QString& target, const QString& reason)
{
    // failed carries the caller's reason, so the user sees why the open failed both when xdg-open
    // is missing and when no desktop session is named.
    ProgramStart failed;
    failed.error = reason;
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty() || qEnvironmentVariableIsEmpty("XDG_CURRENT_DESKTOP"))
        return failed;
    ProgramStart start = StartProgram(opener, {target});
    if (!start.started)
        return failed;
    // started stays true, so DoOpenBrowser returns an empty program and records pid 0.
    start.program.clear();
    start.pid = 0;
    return start;
}

// Opens the address as the desktop would by default: the program it names,
// the default browser, or the program for the document or link type.
ProgramStart OpenWithDefault(const QString& address)
{
    ProgramStart failed;
    const QString exe = ExtractExePath(address);
    // A command whose first word is a runnable file starts directly with the remaining words:
    // "/usr/bin/foo --x y" starts /usr/bin/foo with "--x" and "y".
    if (!exe.isEmpty())
        return StartProgram(exe, QProcess::splitCommand(address.trimmed()).mid(1));

    QString desktopId;
    QString target = address.trimmed();
    if (IsWebAddress(target)) {
        desktopId = DefaultBrowserId();
    } else {
        // A scheme needs a letter and at least one more character before ":", so a one-letter
        // prefix such as "C:" is not taken as a scheme.
        static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]+):"));
        const QRegularExpressionMatch match = scheme.match(target);
        const bool fileUrl =
            match.hasMatch() && match.captured(1).compare(QLatin1String("file"), Qt::CaseInsensitive) == 0;
        // A file address opens as the file it names, with that file's program.
        const QString local = fileUrl ? QUrl(target).toLocalFile() : ExpandHome(target);
        // An existing local file wins over a scheme. A missing file behind a non-file scheme goes
        // to that scheme's handler; anything else, a missing file: address included, fails with
        // the ENOENT text.
        if (!local.isEmpty() && QFileInfo::exists(local)) {
            target = QFileInfo(local).absoluteFilePath();
            desktopId = HandlerIdForFile(target);
        } else if (match.hasMatch() && !fileUrl) {
            desktopId = DefaultHandlerId(QStringLiteral("x-scheme-handler/") + match.captured(1).toLower());
        } else {
            failed.error = SystemReason(ENOENT);
            return failed;
        }
    }
    // No handler id, no Exec line, or an Exec program that cannot be resolved all fall back to the
    // desktop's own opener.
    const QString exec = desktopId.isEmpty() ? QString() : DesktopEntryExec(desktopId);
    if (exec.isEmpty())
        return OpenWithDesktop(target, QStringLiteral("No program is set to open it."));
    const DesktopCommand command = DesktopExecCommand(exec, target);
    const QString program = ResolveProgram(command.program);
    if (program.isEmpty())
        return OpenWithDesktop(target, SystemReason(ENOENT) + QStringLiteral(": ") + command.program);
    return StartProgram(program, command.arguments);
}

} // namespace

int BrowserIndex(const QString& browser)
{
    // The entry's browsers without the first, "Default", which names none.
    const int index = EntryBrowserIndex(browser.toUtf8());
    // An entry index of 2 gives 1; 0 or less gives -1, which DoOpenBrowser treats as naming no
    // browser.
    return index > 0 ? index - 1 : -1;
}

QStringList BrowserProgramNames(int browserIndex)
{
    // The indices follow BrowserIndex; each list is tried in order by GetRegisteredAppPath, and
    // any other index gives an empty list.
    switch (browserIndex) {
    case 1:
        return {QStringLiteral("firefox"), QStringLiteral("firefox-esr")};
    case 2:
        return {QStringLiteral("google-chrome"), QStringLiteral("google-chrome-stable"),
                QStringLiteral("chromium"), QStringLiteral("chromium-browser")};
    case 3:
        return {QStringLiteral("opera")};
    default:
        return {}; // Internet Explorer does not exist here
    }
}

bool IsLauncherScript(const QString& program)
{
    QFile file(program);
    // Only the first two bytes are checked; an unreadable file counts as no script.
    return file.open(QIODevice::ReadOnly) && file.read(2) == "#!";
}

QString HandedOverProgram(qint64 pid, bool* running)
{
    // An empty link, because the process is gone or the link cannot be read, sets running to
    // false. While the process still runs a listed interpreter, empty is returned so the caller
    // keeps waiting.
    const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
    if (running)
        *running = !exe.isEmpty();
    if (exe.isEmpty() || ScriptInterpreters.contains(QFileInfo(exe).fileName()))
        return {};
    return exe;
}

QString SystemRootFolder()
{
    // Replaces %SystemRoot% in addresses opened by DoOpenBrowser.
    return QStringLiteral("/usr");
}

ProgramStart StartProgram(const QString& program, const QStringList& arguments, const QString& workingFolder)
{
    ProgramStart result;
    const QFileInfo info(program);
    // Existence is checked before the execute bit, so a missing file gives the ENOENT text, while
    // a folder or a file that cannot be executed gives the EACCES text.
    if (!info.exists()) {
        result.error = SystemReason(ENOENT);
        return result;
    }
    if (!info.isFile() || !info.isExecutable()) {
        result.error = SystemReason(EACCES);
        return result;
    }
    QProcess process;
    process.setProgram(info.absoluteFilePath());
    process.setArguments(arguments);
    // Without a working folder the child starts in the home folder, not in this process's folder.
    process.setWorkingDirectory(workingFolder.isEmpty() ? QDir::homePath() : workingFolder);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!process.startDetached(&pid)) {
        result.error = process.errorString();
        return result;
    }
    result.started = true;
    result.pid = pid;
    // For a launcher script this is the program it handed over to, which can differ from the path
    // that was started.
    result.program = RunningProgramOf(pid, info.absoluteFilePath());
    return result;
}

bool ExecuteCommand(const QString& command, QString* error, qint64* pid)
{
    QString script = command.trimmed();
    // Only quotes around the whole text are stripped: "~/x.sh" becomes ~/x.sh, which then expands
    // to the home folder. The rest is one path and is never split into arguments.
    if (script.size() >= 2 && script.startsWith(QLatin1Char('"')) && script.endsWith(QLatin1Char('"')))
        script = script.mid(1, script.size() - 2);
    script = ExpandHome(script);
    const QFileInfo info(script);
    QString reason;
    if (!info.isFile()) {
        reason = SystemReason(ENOENT);
    } else {
        // The script runs through /bin/sh, in its own folder, so it needs no execute bit.
        const ProgramStart start =
            StartProgram(QStringLiteral("/bin/sh"), {info.absoluteFilePath()}, info.absolutePath());
        if (start.started) {
            if (pid)
                *pid = start.pid;
            return true;
        }
        reason = start.error;
    }
    if (error)
        *error = reason;
    return false;
}

QString ExtractExePath(const QString& commandLine)
{
    // Shell-like quoting applies: "/opt/my app/run" -x yields /opt/my app/run when that file is an
    // ELF or "#!" file.
    const QStringList words = QProcess::splitCommand(commandLine.trimmed());
    if (words.isEmpty())
        return {};
    const QString program = ResolveProgram(words.first());
    return IsRunnableFile(program) ? program : QString();
}

bool IsExeTarget(const QString& text)
{
    return !ExtractExePath(text).isEmpty();
}

QString GetDefaultBrowserPath()
{
    const QString id = DefaultBrowserId();
    // Empty when no default browser id is set or its entry names no runnable program.
    return id.isEmpty() ? QString() : ProgramOfDesktopEntry(id);
}

QString GetRegisteredAppPath(int browserIndex)
{
    for (const QString& name : BrowserProgramNames(browserIndex)) {
        const QString path = QStandardPaths::findExecutable(name);
        if (!path.isEmpty() && IsRunnableFile(path))
            return path;
    }
    return {};
}

bool IsBrowserProgram(const QString& program)
{
    const QString file = QFileInfo(program).fileName();
    if (file.isEmpty())
        return false;
    // Debian's browsers run as /usr/lib/<name>/<name>.
    static const QStringList known{QStringLiteral("firefox"),       QStringLiteral("firefox-esr"),
                                   QStringLiteral("chromium"),      QStringLiteral("chrome"),
                                   QStringLiteral("google-chrome"), QStringLiteral("opera")};
    // The file name alone decides here, so any file with one of these names counts; otherwise
    // canonical paths are compared with the default browser, which runs the xdg queries on each
    // call.
    if (known.contains(file))
        return true;
    const QString browser = GetDefaultBrowserPath();
    return !browser.isEmpty() &&
           QFileInfo(browser).canonicalFilePath() == QFileInfo(program).canonicalFilePath();
}

QString FindAssociatedProgram(const QString& document)
{
    const QString path = ExpandHome(document.trimmed());
    // Only an existing local path has a program; a web or other address gives empty.
    if (!QFileInfo::exists(path))
        return {};
    const QString id = HandlerIdForFile(path);
    return id.isEmpty() ? QString() : ProgramOfDesktopEntry(id);
}

QString FindProgramFor(const QString& target)
{
    // The order decides: a runnable command wins, then a web address, then a local document.
    if (IsExeTarget(target))
        return ExtractExePath(target);
    if (IsWebAddress(target))
        return GetDefaultBrowserPath();
    return FindAssociatedProgram(target);
}

DesktopCommand DesktopExecCommand(const QString& execValue, const QString& target)
{
    // Split into words: blanks separate them outside double quotes; inside, a
    // backslash takes the next character literally. Field codes count only in
    // unquoted words, so the target can never become part of a quoted shell text.
    QStringList words;
    bool placed = false;
    QString word;
    bool inWord = false;
    bool quoted = false;
    bool wordHadQuotes = false;
    const auto finishWord = [&] {
        if (!inWord)
            return;
        inWord = false;
        if (wordHadQuotes) {
            // A word that held a quote is taken as it stands, so no field code in it is expanded.
            words.append(word);
        } else {
            QString out;
            bool dropWord = false;
            for (qsizetype i = 0; i < word.size(); ++i) {
                if (word[i] != QLatin1Char('%') || i + 1 == word.size()) {
                    out += word[i];
                    continue;
                }
                const QChar code = word[++i];
                if (code == QLatin1Char('%')) {
                    out += QLatin1Char('%');
                } else if (QStringLiteral("fFuU").contains(code)) {
                    // A second file or URL code, or any such code when the target is null, drops
                    // its word when it stands alone; inside a longer word it expands to nothing.
                    if (!placed && !target.isNull()) {
                        out += target;
                        placed = true;
                    } else if (word.size() == 2) {
                        dropWord = true;
                    }
                } else if (QStringLiteral("ick").contains(code) && word.size() == 2) {
                    dropWord = true;
                }
                // other codes are deprecated and expand to nothing
            }
            // A word made only of a code that expanded to nothing, such as a deprecated one or an
            // empty target, is left out rather than passed as an empty argument.
            if (!dropWord && !(out.isEmpty() && word.size() == 2))
                words.append(out);
        }
        word.clear();
        wordHadQuotes = false;
    };
    for (qsizetype i = 0; i < execValue.size(); ++i) {
        const QChar c = execValue[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                quoted = false;
            } else if (c == QLatin1Char('\\') && i + 1 < execValue.size()) {
                word += execValue[++i];
            } else {
                word += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            inWord = true;
            wordHadQuotes = true;
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            finishWord();
        } else {
            if (c == QLatin1Char('\\') && i + 1 < execValue.size())
                word += execValue[++i];
            else
                word += c;
            inWord = true;
        }
    }
    finishWord();

    DesktopCommand command;
    if (words.isEmpty())
        return command;
    command.program = words.takeFirst();
    command.arguments = words;
    // With no field code to fill, the target goes last as an extra argument; an empty target adds
    // nothing.
    if (!placed && !target.isEmpty())
        command.arguments.append(target);
    return command;
}

QString DesktopEntryExec(const QString& desktopId)
{
    // An id containing ".." is refused, so it cannot climb out of the applications folders.
    if (desktopId.isEmpty() || desktopId.contains(QLatin1String("..")))
        return {};
    QString path = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, desktopId);
    if (path.isEmpty() &&
        desktopId.contains(QLatin1Char('-'))) // "vendor-app.desktop" may live in "vendor/app.desktop"
        path = QStandardPaths::locate(
            QStandardPaths::ApplicationsLocation,
            QString(desktopId).replace(desktopId.indexOf(QLatin1Char('-')), 1, QLatin1Char('/')));
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    // Only keys inside the [Desktop Entry] group count, and the first plain Exec key there is
    // returned unescaped; a localized key such as Exec[xx] does not match.
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inEntry)
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0 && line.left(eq).trimmed() == QLatin1String("Exec"))
            return UnescapeDesktopString(line.mid(eq + 1).trimmed());
    }
    return {};
}

QString BrowserMissingQuestion(const QString& browser)
{
    // The question asked when the entry's browser is not found; the answer decides whether the
    // default opener is used.
    return QStringLiteral("The <B>") + browser +
           QStringLiteral(
               "</B> browser is not installed on your PC!<P><P>Do you want to use the default browser?");
}

QString DoOpenBrowser(const QString& address, const QString& browser, const OpenBrowserUi& ui,
                      LaunchTarget* launched)
{
    QString result;
    if (launched)
        *launched = LaunchTarget{};
    if (address.isEmpty())
        return result;
    try {
        const QString target = QString(address).replace(QStringLiteral("%SystemRoot%"), SystemRootFolder());
        // The address is shown as it stands, never read as markup.
        const QString shown = MarkupLiteral(target) + QStringLiteral("<P><P>");

        // An address is handed over as an operand; one starting with "-" would
        // reach the browser as an option (some of chromium's run a command).
        if (target.trimmed().startsWith(QLatin1Char('-'))) {
            if (ui.showError)
                ui.showError(shown + SystemReason(EINVAL));
            return result;
        }

        // A web address whose host ends like a script (".sh" is a country's
        // domain) is browsed; a script is run only when named by its path.
        if (IsBatchFile(target) && !IsWebAddress(target.trimmed()) && target.contains(QLatin1Char('/'))) {
            QString reason;
            qint64 pid = 0;
            if (ExecuteCommand(target, &reason, &pid)) {
                if (launched)
                    *launched =
                        LaunchTarget{target, pid, false, ProcessOwnSession(pid), ProcessStartTime(pid)};
                return target;
            }
            if (ui.showError)
                ui.showError(shown + reason);
            return result;
        }

        const int b = BrowserIndex(browser);
        // useDefault starts true, so an entry that names no known browser goes straight to the
        // default opener; declined remembers the user's "no", so no error message follows it.
        bool useDefault = true;
        bool declined = false;
        ProgramStart start;
        if (b >= 0) {
            const QString path = GetRegisteredAppPath(b);
            if (!path.isEmpty()) {
                start = StartProgram(path, {target});
                useDefault = false;
            } else {
                // Without a confirm callback the default is not used, and this counts as declined.
                useDefault = ui.confirmDefault && ui.confirmDefault(BrowserMissingQuestion(browser));
                declined = !useDefault;
            }
        }
        if (useDefault)
            start = OpenWithDefault(target);

        if (start.started) {
            result = start.program;
            // A browser that runs already takes the address over from the
            // copy started here, which then ends.
            const bool browserLaunch = !useDefault || IsWebAddress(target.trimmed());
            if (launched) {
                *launched = LaunchTarget{start.program, start.pid, browserLaunch,
                                         ProcessOwnSession(start.pid), ProcessStartTime(start.pid)};
                // Pages of the entry's site only: the address, or the web
                // address given to a browser named in it.
                launched->browser = browserLaunch || IsBrowserProgram(start.program);
                if (launched->browser) {
                    launched->site = target.trimmed();
                    for (const QString& word : QProcess::splitCommand(target.trimmed()))
                        if (IsWebAddress(word))
                            launched->site = word;
                }
            }
        } else if (!declined && ui.showError)
            ui.showError(shown + start.error);
    } catch (...) {
        // Any exception is traced, and the call returns whatever result already holds.
        TraceException("DoOpenBrowser");
    }
    return result;
}

QString ProgramInterpreter(const QString& program)
{
    QFile file(program);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // 64 bytes cover the 64-bit header; the 32-bit one needs 52, which the check below requires.
    const QByteArray header = file.read(64);
    // Little-endian ELF only: the machines a Keyfort build runs on.
    if (header.size() < 52 ||
        !header.startsWith("\x7f"
                           "ELF") ||
        header[5] != 1)
        return {};
    // Byte 4 equal to 2 marks the 64-bit layout, which moves every field read below to its wider
    // offset and size.
    const bool wide = header[4] == 2;
    // Assembles a little-endian number of size bytes starting at at.
    const auto number = [](const QByteArray& bytes, qsizetype at, int size) {
        quint64 value = 0;
        for (int i = size - 1; i >= 0; --i)
            value = (value << 8) | quint8(bytes.at(at + i));
        return value;
    };
    if (wide && header.size() < 64)
        return {};
    const quint64 tableAt = number(header, wide ? 0x20 : 0x1C, wide ? 8 : 4);
    const quint64 entrySize = number(header, wide ? 0x36 : 0x2A, 2);
    const quint64 entries = number(header, wide ? 0x38 : 0x2C, 2);
    // The minimum entry size and the cap of 256 entries bound the table read to a small, fixed
    // amount.
    if (entrySize < (wide ? 56u : 32u) || entries > 256 || !file.seek(qint64(tableAt)))
        return {};
    const QByteArray table = file.read(qint64(entrySize * entries));
    // A table shorter than the count claims ends the loop at its last whole entry.
    for (quint64 i = 0; i + 1 <= entries && qint64((i + 1) * entrySize) <= table.size(); ++i) {
        const qsizetype at = qsizetype(i * entrySize);
        if (number(table, at, 4) != 3) // PT_INTERP
            continue;
        const quint64 offset = number(table, at + (wide ? 0x08 : 0x04), wide ? 8 : 4);
        const quint64 size = number(table, at + (wide ? 0x20 : 0x10), wide ? 8 : 4);
        // An empty or over-long interpreter entry gives empty at once; no later entry is tried.
        if (size == 0 || size > 4096 || !file.seek(qint64(offset)))
            return {};
        const QByteArray path = file.read(qint64(size));
        const qsizetype end = path.indexOf('\0');
        // The path is cut at its first NUL and decoded as a file name.
        return QFile::decodeName(end < 0 ? path : path.left(end));
    }
    return {};
}

} // namespace keyfort
