// A typing page in a window of its own, for driving with a real input method: it reads commands
// on standard input ("dump" prints the page's state, "clip TEXT" puts TEXT on the clipboard, "quit"
// ends) and gives up by itself after a minute.
#include <unistd.h>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <cstdio>

#include "fakes.h"
#include "platform/gbk.h"
#include "typing/typing_page.h"

using namespace dazi;

namespace {

void print(const QString& line) {
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void dump(QWidget& window, TypingPage* page, const test::FakeServices& services) {
    print(QStringLiteral("top %1").arg(page->TopLine()));
    int focus = 0;
    for (int k = 1; k <= page->RowCount(); ++k) {
        if (page->input(k)->hasFocus()) {
            focus = k;
        }
        const QPoint centre = page->input(k)->mapToGlobal(page->input(k)->rect().center());
        print(QStringLiteral("box %1 %2 %3").arg(k).arg(centre.x()).arg(centre.y()));
        const QLabel* sample = page->sampleLabel(k);
        const QPoint top = sample->mapToGlobal(QPoint(0, 0));
        print(
            QStringLiteral("sample %1 %2 %3").arg(k).arg(top.y()).arg(top.y() + sample->height()));
    }
    print(QStringLiteral("focus %1").arg(focus));
    for (int i = 1; i <= page->LineCount(); ++i) {
        print(QStringLiteral("line %1 [%2]").arg(i).arg(fromGbk(page->TypedLine(i))));
    }
    print(QStringLiteral("correct %1").arg(page->CorrectTotal()));
    print(QStringLiteral("active %1").arg(window.isActiveWindow() ? 1 : 0));
    print(QStringLiteral("beeps %1").arg(services.speaker.beeps.size()));
    print(QStringLiteral("clipboard [%1]").arg(QApplication::clipboard()->text()));
    print(QStringLiteral("end"));
}

}  // namespace

int main(int argc, char** argv) {
    // xdotool finds, focuses and types into the window on the X server: a platform without one
    // (offscreen, as the rest of the suite runs) would leave it nothing to drive.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    test::FakeServices services;
    QWidget window;
    window.setWindowTitle(QStringLiteral("ime-probe"));
    TypingPageLayout layout;
    for (int k = 0; k < 3; ++k) {
        const int y = 10 + k * 70;
        layout.rows.append(
            {QRect(10, y, 600, 18), QRect(10, y + 18, 600, 22), QRect(10, y + 40, 600, 24)});
    }
    layout.scrollBar = QRect(620, 10, 19, 210);
    layout.beepBox = QRect(10, 230, 100, 20);
    layout.beepBoxName = QStringLiteral("CheckBox2");
    layout.beepBoxText = Qt::black;
    layout.labelBackground = Qt::white;
    layout.focusFirstRowAtStart = true;
    auto* page = new TypingPage(&window, layout);
    QList<QByteArray> lines;
    for (int i = 1; i < argc; ++i) {
        lines.append(toGbk(QString::fromUtf8(argv[i])));
    }
    page->setSampleLines(lines);
    window.setGeometry(0, 0, 660, 260);
    window.show();
    window.activateWindow();
    page->StartPage();

    QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&commands, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            QApplication::quit();
            return;
        }
        pending.append(buffer, got);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString command = QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
            if (command == QLatin1String("dump")) {
                dump(window, page, services);
            } else if (command.startsWith(QLatin1String("clip "))) {
                QApplication::clipboard()->setText(command.mid(5));
                print(QStringLiteral("ok"));
            } else if (command == QLatin1String("quit")) {
                QApplication::quit();
            }
        }
    });
    QTimer::singleShot(60000, &app, &QApplication::quit);
    print(QStringLiteral("ready"));
    return app.exec();
}
