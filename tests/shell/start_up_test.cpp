// SPDX-License-Identifier: GPL-3.0-or-later
// The steps of starting the program that need no program folder.
#include <QApplication>
#include <QImage>
#include <QMenuBar>
#include <QPixmap>
#include <QStyle>
#include <QTest>
#include <QToolButton>

#include "shell/start_up.h"

using namespace dazi;

// Checks useProgramStyle() without any window of the program: the style must draw the two arrows
// of the menu bar's extension button itself and leave the desktop style's name and other icons as
// they were. The application's style is shared by all tests in this process, and Qt Test runs them
// in the order declared, so in a full run the second test applies the program's style again over
// an earlier call.
class StartUpTest : public QObject {
    Q_OBJECT

  private slots:
    void programStyleDrawsTheMenuBarArrows_data() {
        QTest::addColumn<int>("which");
        QTest::addColumn<int>("size");
        // The pixmap's number is kept as an int, a type the data table knows without registration,
        // and is cast back in the test.
        QTest::newRow("horizontal, small")
            << static_cast<int>(QStyle::SP_ToolBarHorizontalExtensionButton) << 16;
        QTest::newRow("horizontal, large")
            << static_cast<int>(QStyle::SP_ToolBarHorizontalExtensionButton) << 48;
        QTest::newRow("vertical") << static_cast<int>(QStyle::SP_ToolBarVerticalExtensionButton)
                                  << 24;
    }

    void programStyleDrawsTheMenuBarArrows() {
        QFETCH(int, which);
        QFETCH(int, size);
        useProgramStyle();
        const QIcon icon =
            QApplication::style()->standardIcon(static_cast<QStyle::StandardPixmap>(which));
        const QImage image = icon.pixmap(size).toImage();
        QCOMPARE(image.size(), QSize(size, size));
        // Drawn, and drawn inside the square: the corners stay clear.
        int drawn = 0;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                drawn += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
            }
        }
        // At size 16 this asks for more than 16 of the 256 pixels, so a single line one pixel
        // thick across the icon would not pass.
        QVERIFY(drawn > size);
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(image.pixel(size - 1, size - 1)), 0);
    }

    void programStyleKeepsTheDesktopStylesOtherIcons() {
        // Read before the call below, since afterwards there would be nothing to compare with.
        const QString desktopStyle = QApplication::style()->name();
        useProgramStyle();
        QCOMPARE(QApplication::style()->name(), desktopStyle);
        QVERIFY(!QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning).isNull());

        // The menu bar's button for hidden menus carries the arrows.
        QMenuBar bar;
        const auto buttons = bar.findChildren<QToolButton*>();
        QCOMPARE(buttons.size(), 1);
        QVERIFY(!buttons.first()->icon().pixmap(16).isNull());
    }
};

QTEST_MAIN(StartUpTest)
#include "start_up_test.moc"
