// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own boxes and file dialogs read Chinese once Qt's translations are loaded, and
// "帮助(？)" says which package to install when nothing can show help.chm.

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "fakes.h"
#include "platform/dialogs.h"
#include "platform/production.h"
#include "platform/qt_desktop.h"
#include "platform/qt_translations.h"
#include "platform/services.h"
#include "shell/main_window.h"

using namespace dazi;
using namespace dazi::test;

namespace {

// The texts of a dialog's push buttons, without their keyboard accelerators.
QStringList buttonTexts(QWidget* dialog) {
    QStringList texts;
    // findChildren walks the whole widget tree, so buttons nested inside a file dialog's inner
    // widgets are found too. Hidden ones and those that show only an icon are left out.
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
        if (button->isVisible() && !button->text().isEmpty()) {
            // The mark is dropped but the letter stays: "否(&N)" becomes "否(N)", which is the form
            // the expected texts use.
            texts.append(button->text().remove(QLatin1Char('&')));
        }
    }
    // Button order depends on the widget style, so the texts are sorted by character code.
    // Expected lists must be written in that order too: "取消" (U+53D6) before "确定" (U+786E).
    texts.sort();
    return texts;
}

// Runs inspect on the next modal dialog once it is shown, then closes it.
void whenModalShown(std::function<void(QDialog*)> inspect) {
    // Call this before the dialog is opened: a modal call blocks its caller, and only a timer that
    // already runs can fire inside the dialog's own event loop.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, inspect] {
        // With no modal widget, or one that is not a QDialog, the cast gives null and the next
        // tick tries again.
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) {
            return;
        }
        // Stopped before inspect runs, so that one call serves one dialog. The timer is deleted
        // later because this code is still running inside its own signal.
        poll->stop();
        poll->deleteLater();
        inspect(dialog);
        // Rejecting ends the blocking call in the test as if the user had cancelled, which is why
        // fileDialogs expects empty paths.
        dialog->reject();
    });
    poll->start(20);
}

// Stands in for the desktop without starting anything. It records what it is asked to open and
// answers hasOpenerFor from viewer, whatever the file, so one flag decides whether a help viewer
// "exists".
class NoViewerDesktop final : public Desktop {
  public:
    bool viewer = false;
    QStringList opened;
    void open(const QString& documentOrUrl) override { opened.append(documentOrUrl); }
    void startHidden(const QString&, const QStringList&) override {}
    bool hasOpenerFor(const QString&) override { return viewer; }
};

}  // namespace

// Runs the production dialogs with their real modal loops and reads the texts off the widgets.
// Tests that change process-wide state (the services, PATH, the current directory) put it back
// before comparing results, because a failed QCOMPARE or QVERIFY returns at once and would skip
// the restoring.
class ChineseDialogsTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test runs this first and skips the test functions if it fails, so missing translations
    // give one clear message instead of many wrong texts.
    void initTestCase() {
        QVERIFY2(installQtChineseTranslations(),
                 "Qt's Chinese translations are missing: install qt6-translations-l10n");
    }

    // The button set travels as an int and is cast back to Dialogs::Buttons in messageBoxButtons.
    // Each list of texts is in the sorted order that buttonTexts returns.
    void messageBoxButtons_data() {
        QTest::addColumn<int>("buttons");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("OK") << int(Dialogs::Buttons::Ok) << QStringList{QStringLiteral("确定")};
        QTest::newRow("OK, Cancel") << int(Dialogs::Buttons::OkCancel)
                                    << QStringList{QStringLiteral("取消"), QStringLiteral("确定")};
        QTest::newRow("Yes, No") << int(Dialogs::Buttons::YesNo)
                                 << QStringList{QStringLiteral("否(N)"), QStringLiteral("是(Y)")};
    }
    void messageBoxButtons() {
        QFETCH(int, buttons);
        QFETCH(QStringList, texts);
        // A copy of the whole service table, so that the assignment after the box closes undoes
        // installProductionServices.
        const Services saved = services();
        installProductionServices();
        QStringList seen;
        // The lambda may write to the local seen because it runs while message() is still
        // blocking. If it never ran, seen would stay empty and the comparison would fail.
        whenModalShown([&](QDialog* box) { seen = buttonTexts(box); });
        services().dialogs->message(nullptr, Dialogs::Icon::Question, QStringLiteral("打字"),
                                    QStringLiteral("继续吗？"),
                                    static_cast<Dialogs::Buttons>(buttons));
        services() = saved;
        QCOMPARE(seen, texts);
    }

    void fileDialogs() {
        QTemporaryDir dir;
        const Services saved = services();
        installProductionServices();
        QStringList openButtons;
        QStringList openLabels;
        whenModalShown([&](QDialog* dialog) {
            openButtons = buttonTexts(dialog);
            // The field captions of the file dialog are labels, not buttons, so they are gathered
            // separately, with the accelerator mark removed in the same way.
            for (QLabel* label : dialog->findChildren<QLabel*>()) {
                openLabels.append(label->text().remove(QLatin1Char('&')));
            }
        });
        const QString opened = services().dialogs->openFile(
            nullptr, QStringLiteral("请选择"), dir.path(), QStringLiteral("*.txt (*.txt)"), {});
        QStringList saveButtons;
        // The first poll ended with the first dialog, so the save dialog needs one of its own.
        whenModalShown([&](QDialog* dialog) { saveButtons = buttonTexts(dialog); });
        const QString saved2 = services().dialogs->saveFile(
            nullptr, QStringLiteral("保存"), dir.path(), QStringLiteral("*.txt (*.txt)"),
            QStringLiteral("a.txt"), QStringLiteral("txt"));
        services() = saved;
        // Both dialogs were rejected, and a cancelled dialog must give an empty path.
        QVERIFY(opened.isEmpty());
        QVERIFY(saved2.isEmpty());
        // The dialogs hold further buttons and labels, so the expected ones are looked up rather
        // than the lists compared whole. On failure the texts found are printed, joined by '|'.
        QVERIFY2(openButtons.contains(QStringLiteral("打开(O)")),
                 qPrintable(openButtons.join(u'|')));
        QVERIFY2(openButtons.contains(QStringLiteral("取消")), qPrintable(openButtons.join(u'|')));
        for (const QString& label : {QStringLiteral("查找范围："), QStringLiteral("文件名称(N)："),
                                     QStringLiteral("文件类型：")}) {
            QVERIFY2(openLabels.contains(label), qPrintable(openLabels.join(u'|')));
        }
        QVERIFY2(saveButtons.contains(QStringLiteral("保存(S)")),
                 qPrintable(saveButtons.join(u'|')));
    }

    // Qt's own error texts, which the program puts into its messages, read Chinese as well.
    void qtErrorTexts() {
        // Without a port argument the system picks a free one. The second server then asks for
        // that same port while the first still holds it, which makes listen fail with the "address
        // in use" error on any machine.
        QTcpServer first;
        QVERIFY(first.listen(QHostAddress::LocalHost));
        QTcpServer second;
        QVERIFY(!second.listen(QHostAddress::LocalHost, first.serverPort()));
        QCOMPARE(second.errorString(), QStringLiteral("要启用的地址已经被使用"));
    }

    // The sizes and dates of the file dialogs follow the default locale, whatever LANG says.
    void defaultLocaleIsChinese() {
        QCOMPARE(QLocale().language(), QLocale::Chinese);
        QVERIFY2(QLocale()
                     .toString(QDate(2026, 12, 16), QLocale::LongFormat)
                     .contains(QStringLiteral("年")),
                 qPrintable(QLocale().toString(QDate(2026, 12, 16), QLocale::LongFormat)));
    }

    // A CHM viewer on the path gets the help file directly: no desktop opener is needed.
    void helpOpensTheViewerDirectly() {
        QTemporaryDir dir;
        const QString viewer = dir.filePath(QStringLiteral("xchm"));
        // The script stands in for the viewer: it writes its first argument, without a line end,
        // to a file named after itself, here "xchm.opened".
        writeBytes(viewer, "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.opened\"\n");
        QVERIFY(QFile::setPermissions(
            viewer, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        const QByteArray savedPath = qgetenv("PATH");
        // The temporary folder comes first, so this xchm is found before one that is installed on
        // the machine.
        qputenv("PATH", QFile::encodeName(dir.path()) + ":/usr/bin:/bin");
        const QString saved = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        writeBytes(QStringLiteral("help.chm"), "ITSF");
        QtDesktop desktop;
        QVERIFY(desktop.hasOpenerFor(QStringLiteral("help.chm")));
        desktop.open(QStringLiteral("help.chm"));
        // Folder and PATH go back before the waiting comparison, which may fail and return.
        QDir::setCurrent(saved);
        qputenv("PATH", savedPath);
        // The viewer is a separate process, so its output file is polled for. It must have been
        // given the absolute path although open() got only the relative name.
        QTRY_COMPARE(readBytes(viewer + QStringLiteral(".opened")),
                     QFile::encodeName(dir.filePath(QStringLiteral("help.chm"))));
    }

    void helpNeedsAViewer_data() {
        QTest::addColumn<bool>("viewer");
        QTest::newRow("a viewer is installed") << true;
        QTest::newRow("no viewer") << false;
    }
    void helpNeedsAViewer() {
        QFETCH(bool, viewer);
        QTemporaryDir dir;
        const QString saved = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        writeBytes(QStringLiteral("help.chm"), "ITSF");
        FakeServices fakes;
        NoViewerDesktop desktop;
        desktop.viewer = viewer;
        services().desktop = &desktop;
        {
            // The window lives only in this block, so it is gone before the current directory is
            // restored and the results are checked.
            TForm1 form;
            form.findChild<QAction*>(QStringLiteral("N9"))->trigger();
        }
        QDir::setCurrent(saved);
        if (viewer) {
            // With a viewer the relative name is passed on unchanged and no box appears. Without
            // one nothing is opened and exactly one box explains what to install.
            QCOMPARE(desktop.opened, QStringList{QStringLiteral("help.chm")});
            QVERIFY(fakes.dialogs.shown.isEmpty());
        } else {
            QVERIFY(desktop.opened.isEmpty());
            QCOMPARE(fakes.dialogs.shown.size(), 1);
            QCOMPARE(fakes.dialogs.shown[0].caption, QStringLiteral("打字"));
            QCOMPARE(fakes.dialogs.shown[0].text,
                     QStringLiteral(
                         "这台计算机上没有阅读帮助文件（help.chm）的程序。\r"
                         "请安装软件包 xchm（命令：sudo apt install xchm），然后再打开帮助。"));
        }
    }
};

// Widgets and modal dialogs need a QApplication, which QTEST_MAIN creates.
QTEST_MAIN(ChineseDialogsTest)
#include "chinese_dialogs_test.moc"
