/*
 * Calls ProtectProcessMemory first, then passes the arguments after the program name to RunCli and
 * returns its exit code.
 */
#include "cli/CliCommands.h"
#include "core/common/ProcessGuard.h"

#include <QByteArrayList>

int main(int argc, char** argv)
{
    keyfort::ProtectProcessMemory();
    QByteArrayList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QByteArray(argv[i]));
    return keyfort::cli::RunCli(arguments);
}
