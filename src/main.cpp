// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <cstdio>

#include "platform/command_line.h"
#include "platform/fonts.h"
#include "platform/paint_threads.h"
#include "platform/pictures.h"
#include "platform/process_limits.h"
#include "platform/production.h"
#include "platform/qt_translations.h"
#include "platform/settings.h"
#include "shell/main_window.h"
#include "shell/program_windows.h"
#include "shell/start_up.h"

int main(int argc, char* argv[]) {
    const dazi::CommandLineAnswer answer = dazi::answerCommandLine(argc, argv);
    if (answer.action == dazi::CommandLineAnswer::Print) {
        std::fputs(answer.text.toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (answer.action == dazi::CommandLineAnswer::Refuse) {
        std::fputs(answer.text.toLocal8Bit().constData(), stderr);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fputs(dazi::noDisplayMessage().toLocal8Bit().constData(), stderr);
        return 2;
    }
    dazi::raiseOpenFileLimit();
    dazi::ProgramIconLoad programIcon;
    dazi::FontConfigurationLoad fontConfiguration;
    const dazi::PaintThreadsStart paintThreads;
    // The main window's menu stays in the window, where the window's layout has it, on every
    // desktop. Asking the session bus for a global menu bar first would hold up the first window.
    QApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
    QApplication app(argc, argv);
    fontConfiguration.wait();
    QApplication::setApplicationName(QStringLiteral("打字"));
    QApplication::setDesktopFileName(QStringLiteral("dazi"));
    dazi::installQtChineseTranslations();
    dazi::useProgramStyle();
    dazi::useChineseInterfaceFont();
    programIcon.setProgramIcon();
    if (!dazi::enterProgramFolder(QApplication::arguments())) {
        return 1;
    }
    dazi::decodePicturesAhead(dazi::TForm1::pictureFiles());
    dazi::Settings::load(QApplication::arguments());
    // Said where every role can be heard; the teacher's console says them in its log as well.
    for (const QString& warning : dazi::Settings::warnings()) {
        std::fputs((warning + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
    }
    dazi::installProductionServices();
    dazi::ProgramWindows windows;
    windows.show();
    return QApplication::exec();
}
