/*
 * Answers the browser extension's messages arriving over a BrowserChannel and asks a
 * BrowserLoginHost for the program's state. A fill-request goes through lock, armed-entry, busy
 * and site checks. It is answered either with a fill message that carries the armed entry's next
 * group as steps, or with a no-fill message that gives a reason. A learned-form is handed to the
 * editor while it learns. The armed and learning flags are cached and sent to every connection
 * when they change: the check runs on a timer, after each group is taken, and when a browser
 * connects.
 */
#include "gui/browser/BrowserLogins.h"

#include "core/browser/SiteMatch.h"
#include "core/common/DebugTrace.h"
#include "core/launch/KeyfortUtils.h"
#include "gui/browser/BrowserLoginHost.h"
#include "gui/common/FrontBox.h"
#include "gui/common/QMsgBox.h"
#include "gui/launch/DlgNewEntry.h"
#include "gui/launch/EntryLearner.h"
#include "platform/BrowserChannel.h"

#include <QJsonArray>
#include <QScopeGuard>
#include <QTimer>

namespace keyfort {

namespace {

const QString FillOnceCaptions =
    QStringLiteral("|&OK|&Cancel|&Fill this once|&Do not fill|&Abort|&Retry|&Ignore|");

// Builds the common start of each fill step, {"op": op}; callers add the step's own fields.
QJsonObject Step(const char* op)
{
    return {{QStringLiteral("op"), QLatin1String(op)}};
}

} // namespace

BrowserLogins::BrowserLogins(std::unique_ptr<BrowserLoginHost> host, QObject* parent, BrowserChannel* channel)
    : QObject(parent), m_host(std::move(host)), m_channel(channel)
{
    setObjectName(QStringLiteral("BrowserLogins"));
    // Without a given channel this object makes its own as a child and starts listening at once.
    if (!m_channel) {
        m_channel = new BrowserChannel(this);
        m_channel->Listen();
    }
    connect(m_channel, &BrowserChannel::MessageReceived, this, &BrowserLogins::Handle);
    connect(m_channel, &BrowserChannel::PeerConnected, this, [this](int connection) {
        ServedBrowsersChanged();
        PushState();
        // PushState broadcasts only on a change, so the new connection is sent the current state
        // directly even when nothing changed.
        m_channel->Send(connection, StateMessage());
    });
    connect(m_channel, &BrowserChannel::PeerDisconnected, this, &BrowserLogins::ServedBrowsersChanged);
    // The armed entry and the editor's mode change in many places; they are
    // looked at as the program's other enabling rules are.
    m_stateTimer = new QTimer(this);
    m_stateTimer->setInterval(StatePollMs);
    connect(m_stateTimer, &QTimer::timeout, this, [this] { PushState(); });
    m_stateTimer->start();
    PushState();
}

BrowserLogins::~BrowserLogins()
{
    // Cuts the channel's signals to this object before m_host is destroyed. A channel given by the
    // caller may outlive this object, and the owned one is deleted later by the QObject base.
    m_channel->disconnect(this);
}

void BrowserLogins::ServedBrowsersChanged()
{
    m_host->SetServedBrowsers(m_channel->BrowserPids());
}

QJsonObject BrowserLogins::StateMessage() const
{
    return {{QStringLiteral("type"), QStringLiteral("state")},
            {QStringLiteral("armed"), m_armed},
            {QStringLiteral("learning"), m_learning}};
}

void BrowserLogins::PushState()
{
    // Broadcasts only when a flag differs from the cached one; with the 200 ms poll, an unchanged
    // state sends nothing.
    const bool armed = m_host->ArmedWebAddress().has_value();
    const bool learning = m_host->LearningEditor() != nullptr;
    if (armed == m_armed && learning == m_learning)
        return;
    m_armed = armed;
    m_learning = learning;
    m_channel->Broadcast(StateMessage());
}

void BrowserLogins::Handle(int connection, const QJsonObject& message)
{
    const QString type = message.value(QStringLiteral("type")).toString();
    // Message types other than these three are ignored.
    if (type == QLatin1String("fill-request")) {
        FillRequest(connection, message);
    } else if (type == QLatin1String("learned-form")) {
        LearnedForm(message);
    } else if (type == QLatin1String("fill-done")) {
        TraceLine("BROWSER FILLED=(" +
                  QByteArray::number(message.value(QStringLiteral("filled")).toInteger()) + ")");
    }
}

bool BrowserLogins::FillOnceAnyway(const QString& pageHost, const QString& entrySite)
{
    // m_asking stays true for the whole modal question, so fill requests handled while it waits
    // are refused as "busy"; the scope guard clears it on every way out.
    m_asking = true;
    const auto done = qScopeGuard([this] { m_asking = false; });
    const KeepBoxInFront front;
    return ConfirmDefaultNo(
        0,
        QStringLiteral("The page <B>%1</B> does not belong to the entry's site <B>%2</B>, so "
                       "nothing was filled.<P>Fill the login into this page once?")
            .arg(pageHost, entrySite),
        QStringLiteral("Attention"), FillOnceCaptions);
}

void BrowserLogins::FillRequest(int connection, const QJsonObject& message)
{
    const qint64 id = message.value(QStringLiteral("id")).toInteger();
    // Every refusal echoes the request's id so the extension can match it; a missing id reads as
    // 0.
    const auto refuse = [this, connection, id](const char* reason) {
        m_channel->Send(connection, {{QStringLiteral("type"), QStringLiteral("no-fill")},
                                     {QStringLiteral("id"), id},
                                     {QStringLiteral("reason"), QLatin1String(reason)}});
    };
    // The order of checks decides the reason reported: locked before not-armed before busy.
    if (!m_host->Unlocked())
        return refuse("locked");
    const std::optional<QString> address = m_host->ArmedWebAddress();
    if (!address)
        return refuse("not-armed");
    if (m_asking || m_host->FeedBusy())
        return refuse("busy");

    // Both the frame that asks and the page it is in must belong to the site.
    const SiteMatch frame = MatchSite(message.value(QStringLiteral("frameUrl")).toString(), *address);
    const SiteMatch top = MatchSite(message.value(QStringLiteral("topUrl")).toString(), *address);
    if (!frame.belongs || !top.belongs) {
        // The match shown to the user is the one that failed; when both fail, the page's own (top)
        // match is shown.
        const SiteMatch& other = top.belongs ? frame : top;
        TraceLine("BROWSER FILL REFUSED: the page is not of the entry's site");
        // Without both hosts to name, the user is not asked and the request is refused.
        if (other.pageHost.isEmpty() || other.entrySite.isEmpty())
            return refuse("site");
        if (!FillOnceAnyway(other.pageHost, other.entrySite))
            return refuse("declined");
        // The question waited: the program may have been locked or the entry changed.
        if (!m_host->Unlocked())
            return refuse("locked");
        // Compares the optionals, so an entry disarmed or re-armed with another address during the
        // question is refused.
        if (m_host->ArmedWebAddress() != address)
            return refuse("not-armed");
        if (m_host->FeedBusy())
            return refuse("busy");
    }

    const CredentialGroup group = m_host->TakeNextGroup();
    // Taking the group moves the entry on and may end its arming, so the state is re-sent before
    // answering.
    PushState();
    // An entry with no groups left gives "done" instead of an empty fill.
    if (group.steps.empty())
        return refuse("done");
    QJsonArray steps;
    int values = 0;
    for (const CredentialStep& step : group.steps) {
        switch (step.kind) {
        case CredentialStep::Kind::Value: {
            QJsonObject value = Step("value");
            value.insert(QStringLiteral("text"), QString::fromUtf8(ToUtf8Text(step.value).view()));
            steps.append(value);
            // Only the number of value steps reaches the trace, never their texts.
            ++values;
            break;
        }
        case CredentialStep::Kind::Tab:
            steps.append(Step("tab"));
            break;
        case CredentialStep::Kind::Enter:
            steps.append(Step("enter"));
            break;
        case CredentialStep::Kind::Delay: {
            QJsonObject delay = Step("delay");
            delay.insert(QStringLiteral("ms"), step.delayMs);
            steps.append(delay);
            break;
        }
        }
    }
    m_channel->Send(connection, {{QStringLiteral("type"), QStringLiteral("fill")},
                                 {QStringLiteral("id"), id},
                                 {QStringLiteral("steps"), steps}});
    TraceLine("BROWSER FILL=(" + QByteArray::number(values) +
              " values) INDEX=" + QByteArray::number(group.nextFieldIndex));
}

void BrowserLogins::LearnedForm(const QJsonObject& message)
{
    TNewEntryForm* editor = m_host->LearningEditor();
    // A learned form is dropped silently when no editor is learning or the database is locked; no
    // answer is sent.
    if (!editor || !m_host->Unlocked())
        return;
    QList<EntryLearner::LearnedField> fields;
    for (const QJsonValue& item : message.value(QStringLiteral("fields")).toArray()) {
        const QJsonObject field = item.toObject();
        // Missing keys give an empty value and false for password.
        fields.append({field.value(QStringLiteral("value")).toString(),
                       field.value(QStringLiteral("password")).toBool()});
    }
    QString address = message.value(QStringLiteral("topUrl")).toString();
    // The page's own address is preferred; the frame's is used only when the top address is not a
    // web address.
    if (!IsWebAddress(address))
        address = message.value(QStringLiteral("frameUrl")).toString();
    editor->Learner().LearnForm(address, message.value(QStringLiteral("title")).toString(), fields);
}

} // namespace keyfort
