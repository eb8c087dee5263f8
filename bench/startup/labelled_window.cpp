// SPDX-License-Identifier: GPL-3.0-or-later
// The second yardstick for the program's start-up: the bare window with one line of Chinese text,
// in the desktop's own font. What it takes beyond the bare window is what any window that shows
// text pays for its fonts, before the program does anything of its own.
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("labelled"));
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("打字测试")));
    window.resize(400, 300);
    window.show();
    return QApplication::exec();
}
