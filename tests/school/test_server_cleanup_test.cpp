// SPDX-License-Identifier: GPL-3.0-or-later
// A test's PostgreSQL server goes with the test, however the test ends: killed at its time-out,
// aborted, left through exit() or ended normally. The test is played by a helper that holds a
// server of its own.

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QThread>

namespace {

constexpr int kWait = 60000;

// The process runs (a zombie has ended) and is a PostgreSQL server's.
bool serverProcessRuns(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return line.contains("(postgres)") && close >= 0 && close + 2 < line.size() &&
           line[close + 2] != 'Z';
}

}  // namespace

class TestServerCleanupTest : public QObject {
    Q_OBJECT

  private slots:
    void serverGoesWithItsTest_data();
    void serverGoesWithItsTest();
};

void TestServerCleanupTest::serverGoesWithItsTest_data() {
    QTest::addColumn<QString>("ending");
    QTest::newRow("killed") << QStringLiteral("killed");
    QTest::newRow("aborted") << QStringLiteral("aborted");
    QTest::newRow("exited") << QStringLiteral("exited");
    QTest::newRow("returned") << QStringLiteral("returned");
}

void TestServerCleanupTest::serverGoesWithItsTest() {
    QFETCH(QString, ending);
    QProcess holder;
    holder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    holder.start(QStringLiteral(DAZI_HELD_SERVER), {ending});
    QVERIFY(holder.waitForStarted(kWait));
    while (!holder.canReadLine() && holder.waitForReadyRead(kWait)) {
    }
    const QByteArray said = holder.readLine().trimmed();
    if (said.startsWith("skip ")) {
        QSKIP(said.constData());
    }
    QVERIFY2(said.startsWith("ready "), said.constData());
    const QString folder = QString::fromLocal8Bit(said.mid(6));
    QFile pidFile(QDir(folder).filePath(QStringLiteral("data/postmaster.pid")));
    QVERIFY2(pidFile.open(QIODevice::ReadOnly), qPrintable(pidFile.errorString()));
    const qint64 postmaster = pidFile.readLine().trimmed().toLongLong();
    pidFile.close();
    QVERIFY(serverProcessRuns(postmaster));

    if (ending == QLatin1String("killed")) {
        holder.kill();
    }
    QVERIFY(holder.waitForFinished(kWait));
    // Waited for by hand: a failing QTRY waits three times its time-out before it says so.
    QDeadlineTimer deadline(kWait);
    while ((serverProcessRuns(postmaster) || QFileInfo::exists(folder)) && !deadline.hasExpired()) {
        QThread::msleep(100);
    }
    QVERIFY2(!serverProcessRuns(postmaster),
             qPrintable(QStringLiteral("the server %1 still runs after the test %2")
                            .arg(postmaster)
                            .arg(ending)));
    QVERIFY2(
        !QFileInfo::exists(folder),
        qPrintable(
            QStringLiteral("the folder %1 is still there after the test %2").arg(folder, ending)));
}

QTEST_GUILESS_MAIN(TestServerCleanupTest)
#include "test_server_cleanup_test.moc"
