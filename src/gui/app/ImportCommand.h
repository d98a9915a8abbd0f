#pragma once

#include <QString>
#include <functional>

namespace keyfort {

class DatabaseSession;
class DatabaseWindow;

// File > Import: brings the logins of a password export into the open
// database. The user picks the file, the group (the shown one, or the file's
// own groups), what happens to names that exist already, and confirms a
// summary; only then is the database saved, in one save. Afterwards the file,
// which holds the passwords in clear, can be deleted.
class ImportCommand
{
public:
    using SessionSource = std::function<DatabaseSession*()>;

    ImportCommand(DatabaseWindow& window, SessionSource session);

    // Asks for the file, then imports it.
    void Run();
    // Imports one file, asking each question with the message boxes. True when
    // something was stored.
    bool ImportFile(const QString& path);

private:
    void ShowDatabase(const QString& group);

    DatabaseWindow& m_window;
    SessionSource m_session;
};

} // namespace keyfort
