// Writes values into a settings file from a separate process, so the tests can
// run several writers at once:  appreg_writer FILE PREFIX COUNT
#include "platform/AppReg.h"

#include <QString>
#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    try {
        keyfort::TAppRegIniFile reg(QString::fromLocal8Bit(argv[1]), QStringLiteral("Software\\Test"));
        const QString prefix = QString::fromLocal8Bit(argv[2]);
        const int count = QString::fromLocal8Bit(argv[3]).toInt();
        for (int i = 0; i < count; ++i) {
            reg.WriteInteger(QStringLiteral("Shared"), prefix + QString::number(i), i);
            reg.WriteString(prefix + QStringLiteral("\\Own"), QStringLiteral("Last"), QString::number(i));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
