// ZORV's entry point: the start-up sequence lives in the shell layer
// (shell/app_startup.h) so the benchmark can run it the same way.

#include "shell/app_startup.h"

#include <QString>
#include <QStringList>

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    return zorv::run_app(args);
}
