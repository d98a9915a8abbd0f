#include "platform/SecretClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QThread>

namespace keyfort {

namespace {

template <typename Work> bool runOnGuiThread(Work work)
{
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app)
        return false;
    if (QThread::currentThread() == app->thread()) {
        work();
        return true;
    }
    return QMetaObject::invokeMethod(app, work, Qt::BlockingQueuedConnection);
}

} // namespace

bool PutSecretOnClipboard(const SecureBytes& utf8)
{
    return runOnGuiThread([&utf8] {
        if (utf8.isEmpty()) {
            QGuiApplication::clipboard()->clear();
            return;
        }
        auto mime = std::make_unique<QMimeData>();
        mime->setText(QString::fromUtf8(utf8.view()));
        mime->setData(QString::fromLatin1(PasswordManagerHintMime), QByteArrayLiteral("secret"));
        QGuiApplication::clipboard()->setMimeData(mime.release());
    });
}

void ClearSecretFromClipboard()
{
    runOnGuiThread([] {
        QClipboard* clipboard = QGuiApplication::clipboard();
        const QMimeData* current = clipboard->mimeData();
        if (clipboard->ownsClipboard() && current &&
            current->hasFormat(QString::fromLatin1(PasswordManagerHintMime)))
            clipboard->clear();
    });
}

} // namespace keyfort
