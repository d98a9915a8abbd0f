#pragma once

// What the browser side of Keyfort needs of the program: the lock state, the
// armed entry and its next group, and the entry editor while it learns.

#include "core/launch/CredentialGroup.h"

#include <QList>
#include <QString>
#include <optional>

class QWidget;

namespace keyfort {

class TNewEntryForm;

class BrowserLoginHost
{
public:
    virtual ~BrowserLoginHost() = default;

    // A database is open and unlocked.
    virtual bool Unlocked() const = 0;
    // The armed entry's web address; none when no entry with a web address is armed.
    virtual std::optional<QString> ArmedWebAddress() const = 0;
    // The desktop engine is feeding the entry right now.
    virtual bool FeedBusy() const = 0;
    // The next group of the armed entry; the entry moves on as after a double click.
    virtual CredentialGroup TakeNextGroup() = 0;
    // The entry editor while it is open in Learn mode.
    virtual TNewEntryForm* LearningEditor() const = 0;
    // The browser processes the extension serves now.
    virtual void SetServedBrowsers(const QList<qint64>& pids) = 0;
};

} // namespace keyfort
