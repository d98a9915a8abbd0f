#pragma once

// The relay between the browser (native messaging on standard input and
// output) and the running Keyfort (a local socket in the user's runtime
// folder). It passes whole frames only, refuses malformed ones, and never
// writes what a message holds anywhere but to the other side.

#include "FrameReader.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace keyfort::nativehost {

struct Caller
{
    QString browser;   // "chromium" or "firefox"
    QString extension; // the origin or add-on id the browser named
};

// Who started the host: Chromium passes the caller's origin as the first
// argument, Firefox the manifest's path and then the add-on id. Only our own
// extension is accepted.
std::optional<Caller> IdentifyCaller(const QStringList& arguments, const QString& chromiumOrigin,
                                     const QString& geckoId);

// $XDG_RUNTIME_DIR/keyfort/browser.sock
QString SocketPath();

class HostRelay
{
public:
    HostRelay(Caller caller, QString socketPath);
    ~HostRelay();
    HostRelay(const HostRelay&) = delete;
    HostRelay& operator=(const HostRelay&) = delete;

    // Runs until standard input closes; returns the exit status.
    int run();

private:
    bool connectToKeyfort();
    void disconnect();
    bool toBrowser(const QByteArray& json);
    bool sendError(const QString& error);
    bool reportStatus(bool keyfort);
    // false when the browser side is gone or out of step.
    bool readBrowser();
    void readKeyfort();

    Caller m_caller;
    QString m_socketPath;
    int m_socket = -1;
    FrameReader m_fromBrowser;
    FrameReader m_fromKeyfort;
    std::optional<bool> m_reported;
    bool m_peerRefusalTold = false;
    int m_status = 0;
};

} // namespace keyfort::nativehost
