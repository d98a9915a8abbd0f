#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <map>
#include <span>
#include <stdexcept>

namespace keyfort::cli {

// Exit codes of keyfort-cli.
inline constexpr int ExitOk = 0;
inline constexpr int ExitFailure = 1; // database cannot be opened, wrong password, operation failed
inline constexpr int ExitUsage = 2;

// Bad command line: reported with a hint to --help, exit code 2.
class UsageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Any other failure the user is told about, exit code 1.
class CliFailure : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct OptionSpec
{
    const char* name;  // "--url"
    const char* value; // "U", or nullptr for a switch
    const char* help;
};

// One parsed command line: positional arguments and options as given (bytes).
struct Invocation
{
    QByteArrayList arguments;
    std::map<QByteArray, QByteArrayList> options;

    bool has(const char* option) const { return options.count(option) != 0; }
    QByteArray value(const char* option) const
    {
        const auto found = options.find(option);
        return found == options.end() ? QByteArray() : found->second.last();
    }
    QString path(int index) const;
};

// A subcommand: add one by writing its function and a row of the table.
struct Command
{
    const char* name;
    const char* synopsis; // arguments after the name
    int minArguments;
    int maxArguments;
    std::span<const OptionSpec> options;
    const char* summary;
    const char* details;
    int (*run)(const Invocation&);
};

std::span<const Command> Commands();

// Runs the tool on its raw arguments (argv without the program name).
int RunCli(const QByteArrayList& arguments);

} // namespace keyfort::cli
