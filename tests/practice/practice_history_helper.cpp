// SPDX-License-Identifier: GPL-3.0-or-later
// Types a practice text through the real page model and recorder into the history given as the
// only argument: two lines completed (the first with a wrong character), half of the third, then
// says "ready" and waits to be killed.
#include <QCoreApplication>
#include <QThread>
#include <cstdio>

#include "platform/gbk.h"
#include "practice/practice_session.h"

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc != 2) {
        return 2;
    }
    dazi::PracticeSession session(QString::fromLocal8Bit(argv[1]));
    dazi::TypingModel& page = session.page();
    dazi::PracticeRun& run = session.run();
    page.setSampleLines(
        {dazi::toGbk(QStringLiteral("春天来了")), dazi::toGbk(QStringLiteral("小草绿了")),
         dazi::toGbk(QStringLiteral("花儿开了")), dazi::toGbk(QStringLiteral("燕子回来"))});
    page.StartPage();
    run.tick();
    page.RowChanged(1, QStringLiteral("春大来了"));
    run.tick();
    page.RowChanged(2, QStringLiteral("小草绿了"));
    page.RowChanged(3, QStringLiteral("花儿"));
    if (!session.recorder().waitForWritten(30000) || session.recorder().runId() == 0) {
        return 3;
    }
    std::puts("ready");
    std::fflush(stdout);
    for (;;) {
        QThread::sleep(1);
    }
}
