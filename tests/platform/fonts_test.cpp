// SPDX-License-Identifier: GPL-3.0-or-later
// The fonts that stand in for the Windows fonts the windows name, and the interface font. The
// machines here have fonts-wqy-zenhei and DejaVu (scripts/setup.sh), and none of the Windows
// fonts.
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QTest>

#include "platform/fonts.h"

using namespace dazi;

class PlatformFontsTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        // As the program does at start: the font configuration read, and the Windows fonts'
        // aliases resolved, on a thread of their own.
        FontConfigurationLoad load;
        load.wait();
    }

    void windowsFontsStandIn_data() {
        QTest::addColumn<QString>("named");
        QTest::addColumn<QString>("standIn");
        QTest::newRow("typing rows")
            << QStringLiteral("宋体") << QStringLiteral("WenQuanYi Zen Hei Mono");
        QTest::newRow("kai") << QStringLiteral("楷体_GB2312")
                             << QStringLiteral("WenQuanYi Zen Hei");
        QTest::newRow("fangsong") << QStringLiteral("仿宋_GB2312")
                                  << QStringLiteral("WenQuanYi Zen Hei");
        QTest::newRow("ms sans serif")
            << QStringLiteral("MS Sans Serif") << QStringLiteral("DejaVu Sans");
        QTest::newRow("installed")
            << QStringLiteral("DejaVu Sans") << QStringLiteral("DejaVu Sans");
    }

    void windowsFontsStandIn() {
        QFETCH(QString, named);
        QFETCH(QString, standIn);
        const QFont font = windowsFont(named, 16, true, false);
        QCOMPARE(font.families(), QStringList{standIn});
        QCOMPARE(QFontInfo(font).family(), standIn);
        QCOMPARE(font.pixelSize(), 16);
        QVERIFY(font.bold());
        if (named == QStringLiteral("宋体")) {
            const QFontMetrics metrics(font);
            QCOMPARE(2 * metrics.horizontalAdvance(QLatin1Char('-')),
                     metrics.horizontalAdvance(QStringLiteral("中")));
        }
    }

    void interfaceFontDrawsChineseFromOneFont_data() {
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<QString>("expected");
        QTest::newRow("latin desktop font")
            << QStringLiteral("DejaVu Sans") << QStringLiteral("WenQuanYi Zen Hei");
        QTest::newRow("chinese desktop font kept")
            << QStringLiteral("WenQuanYi Zen Hei") << QStringLiteral("WenQuanYi Zen Hei");
    }

    void interfaceFontDrawsChineseFromOneFont() {
        QFETCH(QString, desktop);
        QFETCH(QString, expected);
        QApplication::setFont(QFont(desktop, 11));
        useChineseInterfaceFont();
        const QFont font = QApplication::font();
        QCOMPARE(font.families(), QStringList{expected});
        QCOMPARE(font.pointSize(), 11);
        QCOMPARE(QFontInfo(font).family(), expected);
    }
};

QTEST_MAIN(PlatformFontsTest)
#include "fonts_test.moc"
