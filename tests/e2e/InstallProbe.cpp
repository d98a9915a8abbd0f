// Copied into an installed bin folder by the installation test: prints where a
// program running from there finds each file named on the command line.
#include "platform/ProgramFolder.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    for (const QString& name : args)
        std::printf("%s\n", qPrintable(keyfort::FileBesideProgram(name)));
    return 0;
}
