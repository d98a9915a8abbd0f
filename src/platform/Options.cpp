/*
 * Reads and writes the program's options as keys of one settings section through AppRegistry,
 * passing each option's default to the read. The two macros generate a Get/Set pair per option
 * whose key is the option's name spelled as written. Nothing is cached: each getter reads the
 * settings again and each setter writes at once.
 */
#include "platform/Options.h"

#include "platform/AppReg.h"

namespace keyfort {

namespace {

// Built once, at static initialisation, from OptionsSection.
const QString Section = QString::fromLatin1(OptionsSection);

bool ReadFlag(const char* key, bool def)
{
    return AppRegistry().ReadBool(Section, QString::fromLatin1(key), def);
}

void WriteFlag(const char* key, bool value)
{
    AppRegistry().WriteBool(Section, QString::fromLatin1(key), value);
}

int ReadNumber(const char* key, int def)
{
    return AppRegistry().ReadInteger(Section, QString::fromLatin1(key), def);
}

void WriteNumber(const char* key, int value)
{
    AppRegistry().WriteInteger(Section, QString::fromLatin1(key), value);
}

} // namespace

// #Name turns the argument into the key string. Example: KEYFORT_BOOL_OPTION(StayOnTop, true)
// defines GetStayOnTop, reading key "StayOnTop" with default true, and SetStayOnTop writing it.
#define KEYFORT_BOOL_OPTION(Name, Default)                                                                   \
    bool Get##Name()                                                                                         \
    {                                                                                                        \
        return ReadFlag(#Name, Default);                                                                     \
    }                                                                                                        \
    void Set##Name(bool value)                                                                               \
    {                                                                                                        \
        WriteFlag(#Name, value);                                                                             \
    }
#define KEYFORT_INT_OPTION(Name, Default)                                                                    \
    int Get##Name()                                                                                          \
    {                                                                                                        \
        return ReadNumber(#Name, Default);                                                                   \
    }                                                                                                        \
    void Set##Name(int value)                                                                                \
    {                                                                                                        \
        WriteNumber(#Name, value);                                                                           \
    }

// Each name is the stored key exactly as spelled, so changing one stops finding values already
// saved under the old key.
KEYFORT_BOOL_OPTION(StayOnTop, true)
KEYFORT_BOOL_OPTION(StartOnWindowsStartup, false)
KEYFORT_BOOL_OPTION(StartMinimized, true)
KEYFORT_BOOL_OPTION(AddAutomaticEnter, true)
KEYFORT_BOOL_OPTION(BeepIsOn, false)
KEYFORT_BOOL_OPTION(UseContextMenu, true)
KEYFORT_BOOL_OPTION(UseDblClick, true)
KEYFORT_BOOL_OPTION(UseCopyAndPase, true)
KEYFORT_INT_OPTION(MinimizeToTrayAfter, 600)
KEYFORT_INT_OPTION(QueryPasswordOnRestoreAfter, 0)
KEYFORT_INT_OPTION(EntryIsActiveFor, 300)
KEYFORT_INT_OPTION(RedXButtonWill, 1)
KEYFORT_INT_OPTION(EnterCredentialsUsing, 0)

#undef KEYFORT_BOOL_OPTION
#undef KEYFORT_INT_OPTION

int GetClearClipboardAfter()
{
    constexpr int Default = 10;
    // Example: a stored 0 or -5 reads back as 10, while 30 stays 30; the setter below stores any
    // value, 0 included.
    const int seconds = ReadNumber("ClearClipboardAfter", Default);
    // Never "never": a password must not stay on the clipboard for good.
    return seconds > 0 ? seconds : Default;
}

void SetClearClipboardAfter(int seconds)
{
    WriteNumber("ClearClipboardAfter", seconds);
}

QString GetStartOnWindowsStartupLinkFileName()
{
    // A separate key from the StartOnWindowsStartup flag, told apart by its suffix; an empty
    // string when nothing is stored.
    return AppRegistry().ReadString(Section, QStringLiteral("StartOnWindowsStartup_LinkFileName"), QString());
}

void SetStartOnWindowsStartupLinkFileName(const QString& path)
{
    AppRegistry().WriteString(Section, QStringLiteral("StartOnWindowsStartup_LinkFileName"), path);
}

} // namespace keyfort
