// SPDX-License-Identifier: GPL-3.0-or-later
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "platform/command_line.h"
#include "platform/program_version.h"

using namespace dazi;

// Checks the version and release date built into the program, the caption form of a version, and
// the search for the page that describes the project. The expected version and date come from the
// build's own definitions, so a new release needs no change here. The page test starts with an
// install prefix that has no README and then adds one, which must change the answer.
class ProgramVersionTest : public QObject {
    Q_OBJECT

  private slots:
    void versionIsTheBuilds() {
        QCOMPARE(programVersion(), QStringLiteral(DAZI_PROJECT_VERSION));
        QCOMPARE(programReleaseDate(),
                 QDate::fromString(QStringLiteral(DAZI_PROJECT_RELEASE_DATE), Qt::ISODate));
        // Two invalid dates compare equal, so a malformed release date would pass the comparison
        // above; this check catches it.
        QVERIFY(programReleaseDate().isValid());
        const QString version = versionText();
        QVERIFY2(version.startsWith(QStringLiteral("dazi（打字）") + programVersion() +
                                    QLatin1Char('\n')),
                 qPrintable(version));
        QVERIFY2(version.contains(QStringLiteral("GPL-3.0-or-later")), qPrintable(version));
    }

    void fullWidthVersion_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("caption");
        QTest::newRow("3.0") << QStringLiteral("3.0") << QStringLiteral("３.0");
        QTest::newRow("3.1.2") << QStringLiteral("3.1.2") << QStringLiteral("３.1.2");
        // The digits before the first dot are widened and the rest stays ASCII: 10.2 gives two
        // full-width digits, then a plain .2.
        QTest::newRow("10.2") << QStringLiteral("10.2") << QStringLiteral("１０.2");
        QTest::newRow("4") << QStringLiteral("4") << QStringLiteral("４");
    }
    void fullWidthVersion() {
        QFETCH(QString, version);
        QFETCH(QString, caption);
        QCOMPARE(dazi::fullWidthVersion(version), caption);
    }

    // The installed README beside the program is the project's page; a build tree's program
    // names the sources' one.
    void projectPageIsTheInstalledReadme() {
        QTemporaryDir prefix;
        QVERIFY(prefix.isValid());
        const QString bin = prefix.filePath(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(bin));
        // With no README under the prefix yet, the answer has to be an existing file outside it.
        const QString source = projectPage(bin);
        QCOMPARE(QFileInfo(source).fileName(), QStringLiteral("README.md"));
        QVERIFY2(QFileInfo(source).isFile() && !source.startsWith(prefix.path()),
                 qPrintable(source));

        QVERIFY(QDir().mkpath(prefix.filePath(QStringLiteral("share/doc/dazi"))));
        QFile readme(prefix.filePath(QStringLiteral("share/doc/dazi/README.md")));
        // An empty file is enough: its presence decides the answer, not its content.
        QVERIFY(readme.open(QIODevice::WriteOnly));
        readme.close();
        QCOMPARE(projectPage(bin), prefix.filePath(QStringLiteral("share/doc/dazi/README.md")));
    }
};

QTEST_GUILESS_MAIN(ProgramVersionTest)
#include "program_version_test.moc"
