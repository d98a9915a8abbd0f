// The keyfort program: one running copy per user and display session; a second
// start wakes the running copy and ends without showing anything.

#include "core/common/DebugTrace.h"
#include "core/common/ProcessGuard.h"
#include "gui/app/FeatureWiring.h"
#include "gui/app/KeyfortForm.h"
#include "platform/AppReg.h"
#include "platform/DesktopSession.h"
#include "platform/SingleInstance.h"

#include <QApplication>
#include <QToolTip>

namespace {
const QString InstanceName = QStringLiteral("KeyfortClass");
}

int main(int argc, char** argv)
{
    using namespace keyfort;
    ProtectProcessMemory();
    PreferXWayland();
    QApplication::setApplicationName(QStringLiteral("Keyfort"));
    QApplication::setOrganizationName(QStringLiteral("Tessarin"));
    QApplication::setDesktopFileName(QStringLiteral("keyfort"));
    QApplication app(argc, argv);

    // Before any setting or window exists: a running copy takes over.
    if (IsAlreadyRunning(InstanceName, true))
        return 0;
    InstanceServer server(InstanceName);
    if (!server.Listening() && IsAlreadyRunning(InstanceName, true))
        return 0; // another copy won the race to start

    InitAppRegistry(QStringLiteral("Tessarin"), QStringLiteral("Keyfort"));
    QApplication::setQuitOnLastWindowClosed(false);

    TKeyfortForm form(KeyfortParts);
    QObject::connect(&server, &InstanceServer::activationRequested, &form, &TKeyfortForm::RestoreFromTray);
    QObject::connect(&form, &TKeyfortForm::closed, &app, &QApplication::quit, Qt::QueuedConnection);
    form.Start(QApplication::arguments().mid(1));
    return app.exec();
}
