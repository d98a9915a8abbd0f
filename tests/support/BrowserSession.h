#pragma once

// A real browser for tests: Debian's Chromium or firefox-esr with a fresh
// profile, Keyfort's extension from the source tree, the build's native host
// (its per-user manifest in the profile or the private HOME), and test host
// names that resolve to loopback, so that pages of different sites have
// different origins. On the X11 test display, or natively on a Wayland display
// (WaylandSession). Every wait is bounded; stop() ends the browser and every
// process it started.

#include "support/ProcessTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <sys/prctl.h>

namespace keyfort::test {

class BrowserSession
{
public:
    enum class Browser
    {
        Chromium,
        Firefox
    };

    struct Setup
    {
        Browser browser = Browser::Chromium;
        // Host names that resolve to 127.0.0.1.
        QStringList loopbackHosts;
        // A native Wayland browser on this display (an absolute socket path);
        // empty: an X11 browser on $DISPLAY.
        QString waylandDisplay;
        // The environment of the browser (its DISPLAY, HOME, XDG_RUNTIME_DIR...).
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        bool fullScreen = true;
    };

    static QString ExtensionDir() { return QStringLiteral(KEYFORT_SOURCE_DIR "/src/extension"); }
    static QString HostManifest(Browser browser)
    {
        return QStringLiteral(KEYFORT_BIN_DIR "/../native-messaging-hosts/%1/org.tessarin.keyfort.json")
            .arg(browser == Browser::Chromium ? QLatin1String("chromium") : QLatin1String("firefox"));
    }
    static QString Program(Browser browser)
    {
        return browser == Browser::Chromium ? QStringLiteral("/usr/lib/chromium/chromium")
                                            : QStringLiteral("/usr/lib/firefox-esr/firefox-esr");
    }
    static QString Name(Browser browser)
    {
        return browser == Browser::Chromium ? QStringLiteral("Chromium") : QStringLiteral("Firefox");
    }
    // Why this browser cannot run here (empty when it can).
    static QString Missing(Browser browser)
    {
        if (!QFileInfo(Program(browser)).isExecutable())
            return Name(browser) + QStringLiteral(" is not installed (scripts/install-deps.sh installs it)");
        if (!QFileInfo::exists(ExtensionDir() + QStringLiteral("/manifest.json")))
            return QStringLiteral("the extension is not in src/extension");
        if (!QFileInfo::exists(QStringLiteral(KEYFORT_BIN_DIR "/keyfort-browser-host")))
            return QStringLiteral("keyfort-browser-host is not built");
        return {};
    }

    explicit BrowserSession(Setup setup) : m_setup(std::move(setup)) {}
    ~BrowserSession() { stop(); }
    BrowserSession(const BrowserSession&) = delete;
    BrowserSession& operator=(const BrowserSession&) = delete;

    // Starts the browser with these pages (one tab each, the last in front).
    bool start(const QStringList& urls, QString* error = nullptr)
    {
        if (!m_dir.isValid())
            return fail(error, QStringLiteral("no temporary folder"));
        const QString profile = m_dir.filePath(QStringLiteral("profile"));
        QDir().mkpath(profile);
        QProcessEnvironment env = m_setup.environment;
        const bool wayland = !m_setup.waylandDisplay.isEmpty();
        QStringList arguments;
        if (m_setup.browser == Browser::Chromium) {
            // Chromium reads a profile's own manifests from <user data>/NativeMessagingHosts.
            if (!copyManifest(profile + QStringLiteral("/NativeMessagingHosts")))
                return fail(error, QStringLiteral("cannot place the host manifest"));
            QStringList rules;
            for (const QString& host : m_setup.loopbackHosts)
                rules << QStringLiteral("MAP %1 127.0.0.1").arg(host);
            // Without the sandbox (it refuses to start as root), and without
            // anything that reaches the network of its own.
            arguments = {QStringLiteral("--no-sandbox"),
                         QStringLiteral("--disable-gpu"),
                         QStringLiteral("--no-first-run"),
                         QStringLiteral("--no-default-browser-check"),
                         QStringLiteral("--disable-background-networking"),
                         QStringLiteral("--disable-component-update"),
                         QStringLiteral("--disable-sync"),
                         QStringLiteral("--disable-quic"),
                         QStringLiteral("--disable-dev-shm-usage"),
                         QStringLiteral("--password-store=basic"),
                         QStringLiteral("--disable-features=Translate,HttpsUpgrades,MediaRouter,"
                                        "DisableLoadExtensionCommandLineSwitch"),
                         QStringLiteral("--user-data-dir=") + profile,
                         QStringLiteral("--load-extension=") + ExtensionDir(),
                         QStringLiteral("--host-resolver-rules=") + rules.join(QLatin1Char(','))};
            if (m_setup.fullScreen)
                arguments << QStringLiteral("--kiosk");
            if (wayland) {
                arguments << QStringLiteral("--ozone-platform=wayland");
                env.insert(QStringLiteral("WAYLAND_DISPLAY"), m_setup.waylandDisplay);
            } else {
                arguments << QStringLiteral("--ozone-platform=x11");
            }
        } else {
            // Firefox reads the user's manifests from ~/.mozilla (HOME: the test's own).
            if (!copyManifest(env.value(QStringLiteral("HOME"), QDir::homePath()) +
                              QStringLiteral("/.mozilla/native-messaging-hosts")))
                return fail(error, QStringLiteral("cannot place the host manifest"));
            if (!writeFirefoxProfile(profile))
                return fail(error, QStringLiteral("cannot write the Firefox profile"));
            arguments = {QStringLiteral("--no-remote"), QStringLiteral("--new-instance"),
                         QStringLiteral("--profile"), profile};
            if (m_setup.fullScreen)
                arguments << QStringLiteral("--kiosk");
            if (wayland) {
                env.insert(QStringLiteral("MOZ_ENABLE_WAYLAND"), QStringLiteral("1"));
                env.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
                env.insert(QStringLiteral("WAYLAND_DISPLAY"), m_setup.waylandDisplay);
            } else {
                env.insert(QStringLiteral("MOZ_ENABLE_WAYLAND"), QStringLiteral("0"));
                env.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("x11"));
                env.remove(QStringLiteral("WAYLAND_DISPLAY"));
            }
        }
        arguments << urls;
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setStandardOutputFile(m_dir.filePath(QStringLiteral("browser.log")));
        // Its own process group: stop() reaches every helper. It dies with
        // the test (a test killed for its time leaves no browser behind); its
        // helpers end when it has gone.
        m_process.setChildProcessModifier([] {
            ::setsid();
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        });
        m_process.start(Program(m_setup.browser), arguments);
        if (!m_process.waitForStarted(10000))
            return fail(error, Name(m_setup.browser) + QStringLiteral(" did not start"));
        return true;
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        EndProcessTree(static_cast<pid_t>(m_process.processId()), 8000);
        m_process.waitForFinished(3000);
    }

    qint64 pid() const { return m_process.processId(); }
    bool running() const { return m_process.state() == QProcess::Running; }
    QString log() const
    {
        QFile file(m_dir.filePath(QStringLiteral("browser.log")));
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll().right(3000));
    }

private:
    bool copyManifest(const QString& folder) const
    {
        const QString target = folder + QStringLiteral("/org.tessarin.keyfort.json");
        QFile::remove(target);
        return QDir().mkpath(folder) && QFile::copy(HostManifest(m_setup.browser), target);
    }

    // ESR takes an unsigned extension in the profile once signatures are not
    // required, and enables it at once when the profile's scope is not
    // auto-disabled; the extension's folder is named by a file with its path.
    bool writeFirefoxProfile(const QString& profile) const
    {
        QDir().mkpath(profile + QStringLiteral("/extensions"));
        QFile proxy(profile + QStringLiteral("/extensions/keyfort@tessarin.org"));
        if (!proxy.open(QIODevice::WriteOnly))
            return false;
        proxy.write(QFile::encodeName(ExtensionDir()) + '\n');
        proxy.close();
        QFile prefs(profile + QStringLiteral("/user.js"));
        if (!prefs.open(QIODevice::WriteOnly))
            return false;
        const auto pref = [&prefs](const char* name, const QByteArray& value) {
            prefs.write("user_pref(\"" + QByteArray(name) + "\", " + value + ");\n");
        };
        pref("xpinstall.signatures.required", "false");
        pref("extensions.autoDisableScopes", "0");
        pref("extensions.enabledScopes", "15");
        // The background script starts with the browser, not when the first
        // window is idle (which a busy machine may put off for long).
        pref("extensions.webextensions.background-delayed-startup", "false");
        pref("network.dns.localDomains", '"' + m_setup.loopbackHosts.join(QLatin1Char(',')).toUtf8() + '"');
        // Plain http on the test hosts, no upgrade attempt first.
        pref("dom.security.https_first", "false");
        pref("dom.security.https_only_mode", "false");
        // Nothing of its own over the network, no first-run pages or questions.
        for (const char* off : {"browser.shell.checkDefaultBrowser",
                                "datareporting.policy.dataSubmissionEnabled",
                                "datareporting.healthreport.uploadEnabled",
                                "toolkit.telemetry.enabled",
                                "app.update.auto",
                                "app.update.enabled",
                                "extensions.update.enabled",
                                "extensions.getAddons.cache.enabled",
                                "extensions.systemAddon.update.enabled",
                                "extensions.blocklist.enabled",
                                "browser.safebrowsing.malware.enabled",
                                "browser.safebrowsing.phishing.enabled",
                                "browser.safebrowsing.downloads.enabled",
                                "network.captive-portal-service.enabled",
                                "network.connectivity-service.enabled",
                                "browser.aboutwelcome.enabled",
                                "browser.newtabpage.enabled",
                                "browser.sessionstore.resume_from_crash",
                                "browser.tabs.warnOnClose",
                                "browser.translations.enable",
                                "browser.search.update",
                                "browser.region.update.enabled",
                                "media.gmp-manager.updateEnabled",
                                "browser.startup.homepage_override.enabled",
                                "signon.rememberSignons",
                                "browser.formfill.enable",
                                "network.prefetch-next",
                                "network.dns.disablePrefetch",
                                "browser.discovery.enabled"})
            pref(off, "false");
        pref("network.dns.disablePrefetch", "true");
        pref("browser.startup.homepage_override.mstone", "\"ignore\"");
        pref("toolkit.telemetry.reportingpolicy.firstRunURL", "\"\"");
        pref("startup.homepage_welcome_url", "\"\"");
        pref("app.normandy.enabled", "false");
        pref("services.settings.server", "\"http://127.0.0.1:9/\"");
        pref("network.proxy.type", "0");
        return true;
    }

    static bool fail(QString* error, const QString& text)
    {
        if (error)
            *error = text;
        return false;
    }

    Setup m_setup;
    QTemporaryDir m_dir{QDir::tempPath() + QStringLiteral("/keyfort-browser-XXXXXX")};
    QProcess m_process;
};

} // namespace keyfort::test
