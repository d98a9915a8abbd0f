#pragma once

#include <QString>

namespace keyfort {

// The version information of a program file. On Linux the running program's
// version and build flags are compiled in from the build system; other files
// carry none.
class TVersionInfo
{
public:
    // An empty file name or the running program's own path: the compiled-in data.
    explicit TVersionInfo(const QString& fileName = QString());

    bool HasVersionInfo() const { return m_has; }
    int Major() const { return m_numbers[0]; }
    int Minor() const { return m_numbers[1]; }
    int Release() const { return m_numbers[2]; }
    int Build() const { return m_numbers[3]; }
    bool IsDebug() const { return m_debug; }
    bool IsPreRelease() const { return m_preRelease; }
    bool IsPrivateBuild() const { return false; }
    bool IsSpecialBuild() const { return false; }

    // "FileVersion", "ProductVersion", "ProductName", "CompanyName",
    // "FileDescription"; empty for other names or without version information.
    QString GetVersionString(const QString& name) const;

private:
    bool m_has = false;
    int m_numbers[4] = {0, 0, 0, 0};
    bool m_debug = false;
    bool m_preRelease = false;
    QString m_version;
};

// The version text shown in the main window's caption and the about dialog:
// "0.1.0", followed by two blanks and "(Debug, Beta)" (the flags that apply) for a
// debug or pre-release build. Empty for a file without version information.
QString GetFileVersionText(const QString& fileName = QString());

} // namespace keyfort
