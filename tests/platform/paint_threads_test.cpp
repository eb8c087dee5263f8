// SPDX-License-Identifier: GPL-3.0-or-later
// The paint threads started ahead of the first paint: they never hold the pool, however few
// threads it may run.
#include <QTest>
#include <QThreadPool>
#include <atomic>

#include "platform/paint_threads.h"

using namespace dazi;

class PlatformPaintThreadsTest : public QObject {
    Q_OBJECT

  private slots:
    void startedThreadsLeaveThePoolFree_data() {
        QTest::addColumn<int>("most");
        QTest::newRow("one thread") << 1;
        QTest::newRow("fewer than the parts") << 2;
        QTest::newRow("more than the parts") << 16;
    }

    void startedThreadsLeaveThePoolFree() {
        QFETCH(int, most);
        QThreadPool pool;
        pool.setMaxThreadCount(most);
        { const PaintThreadsStart start(&pool); }
        QVERIFY(pool.waitForDone(60000));
        // The pool still runs a fill's parts afterwards.
        std::atomic<int> parts{0};
        for (int i = 0; i < PaintThreadsStart::kMostParts; ++i) {
            pool.start([&parts] { ++parts; });
        }
        QVERIFY(pool.waitForDone(60000));
        QCOMPARE(parts.load(), PaintThreadsStart::kMostParts);
    }
};

QTEST_GUILESS_MAIN(PlatformPaintThreadsTest)
#include "paint_threads_test.moc"
