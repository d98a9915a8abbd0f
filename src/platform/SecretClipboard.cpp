#include "platform/SecretClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QThread>
#include <atomic>

namespace keyfort {

namespace {

std::atomic<quint64> secretReads{0};

// Counts each hand-out of the text: Qt asks the mime data for it when a
// program requests the selection (the list of formats does not count).
class SecretMimeData : public QMimeData
{
protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override
    {
        if (mimeType != QLatin1String(PasswordManagerHintMime))
            secretReads.fetch_add(1);
        return QMimeData::retrieveData(mimeType, type);
    }
};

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
        auto mime = std::make_unique<SecretMimeData>();
        mime->setText(QString::fromUtf8(utf8.view()));
        mime->setData(QString::fromLatin1(PasswordManagerHintMime), QByteArrayLiteral("secret"));
        QGuiApplication::clipboard()->setMimeData(mime.release());
    });
}

quint64 SecretClipboardReads()
{
    return secretReads.load();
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
