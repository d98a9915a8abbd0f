#pragma once

namespace keyfort {

// How a database file is opened.
enum class OpenMode
{
    // A missing file is created as a new database; a "2.0" database is
    // converted and saved.
    Normal,
    // Nothing is ever written: a missing file is a FileError, a "2.0" database
    // is converted in memory only, a save refuses.
    ReadOnly,
    // A new database replaces whatever file is there (atomically: the old file
    // stays when the save fails).
    Replace,
};

} // namespace keyfort
