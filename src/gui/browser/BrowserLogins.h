#pragma once

// Keyfort's answers to the browser extension: the armed entry's next group for
// a page of the entry's site, a question in Keyfort's own window for a page of
// another site, nothing while locked; and the login forms submitted while the
// entry editor learns.

#include <QJsonObject>
#include <QObject>
#include <memory>

class QTimer;

namespace keyfort {

class BrowserChannel;
class BrowserLoginHost;

class BrowserLogins : public QObject
{
    Q_OBJECT

public:
    // Listens on the channel's socket at once (channel: the program's own by default).
    BrowserLogins(std::unique_ptr<BrowserLoginHost> host, QObject* parent, BrowserChannel* channel = nullptr);
    ~BrowserLogins() override;

    BrowserChannel& Channel() const { return *m_channel; }

    static constexpr int StatePollMs = 200;

private:
    void Handle(int connection, const QJsonObject& message);
    void FillRequest(int connection, const QJsonObject& message);
    void LearnedForm(const QJsonObject& message);
    // Tells every host when the armed or learning state changed.
    void PushState();
    void ServedBrowsersChanged();
    QJsonObject StateMessage() const;
    // The page is not of the entry's site: the user decides in Keyfort's own window.
    bool FillOnceAnyway(const QString& pageHost, const QString& entrySite);

    std::unique_ptr<BrowserLoginHost> m_host;
    BrowserChannel* m_channel = nullptr;
    QTimer* m_stateTimer = nullptr;
    bool m_armed = false;
    bool m_learning = false;
    bool m_asking = false;
};

} // namespace keyfort
