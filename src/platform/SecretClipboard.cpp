#include "platform/SecretClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>

namespace keyfort {

namespace {

std::atomic<quint64> secretReads{0};
quint64 lastClip = 0; // GUI thread

// Counts each hand-out of the text: Qt asks the mime data for it when a
// program requests the selection (the list of formats does not count).
class SecretMimeData : public QMimeData
{
public:
    explicit SecretMimeData(quint64 clip) : m_clip(clip) {}
    quint64 Clip() const { return m_clip; }

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override
    {
        if (mimeType != QLatin1String(PasswordManagerHintMime))
            secretReads.fetch_add(1);
        return QMimeData::retrieveData(mimeType, type);
    }

private:
    quint64 m_clip;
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

bool PutSecretOnClipboard(const SecureBytes& utf8, int clearAfterSeconds, quint64* clip)
{
    quint64 number = 0;
    const bool done = runOnGuiThread([&utf8, clearAfterSeconds, &number] {
        if (utf8.isEmpty()) {
            QGuiApplication::clipboard()->clear();
            return;
        }
        if (lastClip == 0) {
            // The first secret: none may outlive the program (a clipboard
            // manager would be handed the text at exit).
            QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { ClearSecretFromClipboard(); });
        }
        number = ++lastClip;
        auto mime = std::make_unique<SecretMimeData>(number);
        mime->setText(QString::fromUtf8(utf8.view()));
        mime->setData(QString::fromLatin1(PasswordManagerHintMime), QByteArrayLiteral("secret"));
        QGuiApplication::clipboard()->setMimeData(mime.release());
        if (clearAfterSeconds > 0)
            QTimer::singleShot(std::chrono::seconds(clearAfterSeconds), qApp,
                               [number] { ClearSecretFromClipboard(number); });
    });
    if (clip)
        *clip = number;
    return done;
}

quint64 SecretClipboardReads()
{
    return secretReads.load();
}

void ClearSecretFromClipboard(quint64 clip)
{
    runOnGuiThread([clip] {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (!clipboard->ownsClipboard())
            return; // another program copied something since
        const auto* secret = dynamic_cast<const SecretMimeData*>(clipboard->mimeData());
        if (secret && (clip == 0 || secret->Clip() == clip))
            clipboard->clear();
    });
}

} // namespace keyfort
