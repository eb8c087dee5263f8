// SPDX-License-Identifier: GPL-3.0-or-later
// The program as it is really made: the shell and the platform linked in, the roles loaded from
// the dazi-roles module beside the test program. The module's calls into the platform must find
// the program's own functions, or no role can ever be opened.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "platform/dialogs.h"
#include "platform/services.h"
#include "shell/main_window.h"
#include "shell/program_windows.h"

namespace dazi {

namespace {

// Records the boxes instead of showing them.
class RecordingDialogs final : public Dialogs {
  public:
    Answer message(QWidget*, Icon, const QString&, const QString& text, Buttons) override {
        texts << text;
        return Answer::Ok;
    }
    QString openFile(QWidget*, const QString&, const QString&, const QString&,
                     const QString&) override {
        return QString();
    }
    QString saveFile(QWidget*, const QString&, const QString&, const QString&, const QString&,
                     const QString&) override {
        return QString();
    }
    QStringList texts;
};

QWidget* visibleWindowNamed(const QString& name) {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == name && window->isVisible()) {
            return window;
        }
    }
    return nullptr;
}

}  // namespace

class RoleModuleTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        QVERIFY(folder_.isValid());
        QVERIFY(QDir::setCurrent(folder_.path()));
        services().dialogs = &dialogs_;
        dialogs_.texts.clear();
    }

    void practiceOpensFromTheModule() {
        ProgramWindows windows;
        windows.show();
        QVERIFY(QTest::qWaitForWindowExposed(windows.mainWindow()));
        windows.mainWindow()->findChild<QToolButton*>(QStringLiteral("BitBtn2"))->click();
        QTRY_VERIFY(visibleWindowNamed(QStringLiteral("Form4")));
        QVERIFY(!windows.mainWindow()->isVisible());
        QCOMPARE(windows.createdWindows().size(), 2);
    }

    void rolesThatCannotBeMadeLeaveTheMainWindow() {
        ProgramWindows windows([](const RoleContext&) {
            return MadeRoles{nullptr, QStringLiteral("模块已损坏")};
        });
        windows.show();
        QVERIFY(QTest::qWaitForWindowExposed(windows.mainWindow()));
        windows.mainWindow()->findChild<QToolButton*>(QStringLiteral("BitBtn1"))->click();
        QCOMPARE(dialogs_.texts.size(), 1);
        QVERIFY(dialogs_.texts.first().contains(QStringLiteral("模块已损坏")));
        QTRY_VERIFY(windows.mainWindow()->isVisible());
        QVERIFY(!windows.roles());
    }

  private:
    QTemporaryDir folder_;
    RecordingDialogs dialogs_;
};

}  // namespace dazi

QTEST_MAIN(dazi::RoleModuleTest)
#include "role_module_test.moc"
