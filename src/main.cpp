#include <QApplication>
#include <cstdio>

#include "platform/process_limits.h"
#include "platform/production.h"
#include "platform/settings.h"
#include "shell/program_windows.h"

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fputs("dazi needs a graphical display, and none was found (DISPLAY is not set).\n",
                   stderr);
        return 2;
    }
    dazi::raiseOpenFileLimit();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("打字"));
    dazi::Settings::load(QApplication::arguments());
    dazi::installProductionServices();
    dazi::ProgramWindows windows;
    windows.show();
    return QApplication::exec();
}
