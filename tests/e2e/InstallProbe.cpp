// Copied into an installed bin folder by the installation test: prints where a
// program running from there finds each file named on the command line.
#include "platform/ProgramFolder.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    // "lib:name" asks for a library the program loads at run time.
    for (const QString& name : args)
        std::printf("%s\n", qPrintable(name.startsWith(QLatin1String("lib:"))
                                           ? keyfort::LibraryBesideProgram(name.mid(4))
                                           : keyfort::FileBesideProgram(name)));
    return 0;
}
