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

// Holds the secret in wiped bytes of its own rather than in QMimeData's
// storage, and hands out the text only when a program asks for it: the
// clipboard frees this object when it is emptied or replaced, and the secret
// is overwritten then. Counts each hand-out (the list of formats does not count).
class SecretMimeData : public QMimeData
{
public:
    SecretMimeData(quint64 clip, const SecureBytes& utf8) : m_clip(clip), m_utf8(utf8)
    {
        setData(QString::fromLatin1(PasswordManagerHintMime), QByteArrayLiteral("secret"));
    }
    quint64 Clip() const { return m_clip; }

    bool hasFormat(const QString& mimeType) const override { return formats().contains(mimeType); }
    QStringList formats() const override
    {
        return QStringList{QStringLiteral("text/plain")} + QMimeData::formats();
    }

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override
    {
        if (mimeType == QLatin1String(PasswordManagerHintMime))
            return QMimeData::retrieveData(mimeType, type);
        secretReads.fetch_add(1);
        if (mimeType != QLatin1String("text/plain"))
            return QMimeData::retrieveData(mimeType, type);
        if (type.id() == QMetaType::QByteArray)
            return QByteArray(m_utf8.constData(), m_utf8.size());
        return QString::fromUtf8(m_utf8.view());
    }

private:
    quint64 m_clip;
    SecureBytes m_utf8;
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
        auto mime = std::make_unique<SecretMimeData>(number, utf8);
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
