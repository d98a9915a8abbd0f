#pragma once
// The main window's part for the entry editor in tests: a window and an open
// database (password "secret") that the editor stores into.

#include "core/common/SecureBytes.h"
#include "core/database/DatabaseSession.h"
#include "core/database/DelimitedList.h"
#include "core/database/EntryRecord.h"
#include "gui/launch/DlgNewEntry.h"

#include <QWidget>
#include <memory>

namespace keyfort::test {

class EditorTestHost : public EntryEditorHost
{
public:
    explicit EditorTestHost(const QString& path)
        : session(DatabaseSession::Create(path, SecureBytes(QByteArrayView("secret"))))
    {
        window.resize(300, 200);
    }

    QWidget* HostWindow() override { return &window; }
    void StoreEditedEntry(const QByteArray& group, const QByteArray& rememberedName,
                          const Entry& entry) override
    {
        session->StoreEntry(group, entry, rememberedName);
    }
    bool EntryExists(const QByteArray& group, const QByteArray& name) override
    {
        return session->HasEntry(group, name);
    }
    // The entry as stored (an empty one when there is none).
    Entry StoredEntry(const QByteArray& group, const QByteArray& name) const
    {
        return session->ReadEntry(group, name).value_or(Entry());
    }
    bool ConfirmMasterPassword(QWidget*) override
    {
        ++confirmations;
        return masterPasswordKnown;
    }

    QWidget window;
    std::unique_ptr<DatabaseSession> session;
    bool masterPasswordKnown = false;
    int confirmations = 0;
};

} // namespace keyfort::test
