// keyfort-browser-host: started by Chromium or Firefox for Keyfort's extension
// (native messaging); passes its messages to the running Keyfort and back.

#include "HostRelay.h"

#include <QStringList>
#include <csignal>
#include <cstdio>

int main(int argc, char** argv)
{
    using namespace keyfort::nativehost;
    std::signal(SIGPIPE, SIG_IGN);
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const std::optional<Caller> caller =
        IdentifyCaller(arguments, QStringLiteral(KEYFORT_CHROMIUM_ORIGIN), QStringLiteral(KEYFORT_GECKO_ID));
    if (!caller) {
        std::fprintf(stderr,
                     "keyfort-browser-host: refused: not started by Keyfort's extension (%s or %s).\n"
                     "It is started by the browser for that extension only.\n",
                     KEYFORT_CHROMIUM_ORIGIN, KEYFORT_GECKO_ID);
        return 2;
    }
    HostRelay relay(*caller, SocketPath());
    return relay.run();
}
