#pragma once

#include <stdexcept>
#include <string>

namespace keyfort {

// Base of every error the core raises; what() is a message fit to show the user.
class KeyfortError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A file could not be read, created or written; the message names the path and the reason.
class FileError : public KeyfortError
{
public:
    using KeyfortError::KeyfortError;
};

// The file on disk is no longer the one that was loaded: another program saved
// it meanwhile. Nothing was written, so that its change is not lost.
class FileChangedError : public FileError
{
public:
    using FileError::FileError;
};

// The database file looks damaged (cut short): it is not saved over until the
// user chose to keep the damaged file beside the repaired one.
class DamagedDatabaseError : public FileError
{
public:
    using FileError::FileError;
};

// A value that the database could not read back (line break in a name, "=" in an entry name, ...).
class InvalidValueError : public KeyfortError
{
public:
    using KeyfortError::KeyfortError;
};

// A file read from outside (an import) is not in its format; the message names
// the line or position.
class FormatError : public KeyfortError
{
public:
    using KeyfortError::KeyfortError;
};

} // namespace keyfort
