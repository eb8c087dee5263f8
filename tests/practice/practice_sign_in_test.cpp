// SPDX-License-Identifier: GPL-3.0-or-later
// Who practises: without a school results server nothing is asked and practice stays anonymous;
// with one, every start of practice asks for a class and a name (picked from the class lists or
// typed) or anonymous practice, and a signed-in student's runs and course attempts are kept
// under that name and class, and put in the outbox for the server.
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "fakes.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "practice/assignment_list_window.h"
#include "practice/course_window.h"
#include "practice/practice_history_writer.h"
#include "practice/practice_session.h"
#include "practice/practice_sign_in.h"
#include "practice/practice_sign_in_dialog.h"
#include "practice/text_choice_window.h"
#include "school/practice_outbox.h"
#include "shell/main_window.h"
#include "test_program.h"

using namespace dazi;

// Follows a student from the sign-in question to the stored and outgoing results. Some tests run
// the whole program with scripted dialogs, others put the dialog on a sign-in object whose class
// lists come from a function given to it, and the last goes through a session's history writer to
// the database. The sign-in object holds the result that the dialog sets, and the session passes
// that student on to windows and stored records. The results server is a global setting, so it has
// to be set before the program object is made and emptied between tests.
Q_DECLARE_METATYPE(dazi::PracticeSignInResult)
using dazi::test::gbk;
using dazi::test::writeBytes;

namespace {

// A server setting that names a socket nobody listens on: reading the lists fails at once, and
// nothing goes out on any network.
const QString kAbsentServer =
    QStringLiteral("host=/nonexistent/dazi-test-socket dbname=dazi connect_timeout=2");

using Names = QList<school::ClassListName>;

// Class lists read "from the server" on the reader's thread, or a failure.
school::ClassListReader::Fetch fetchOf(std::optional<Names> names) {
    // The names are captured by value because the function runs later, on the reader's thread,
    // when the caller's argument is gone. Both outcomes go the same way: no value, with the error
    // text filled in, means the reading failed.
    return [names](const QString&, QString* error) {
        if (!names) {
            *error = QStringLiteral("连接被拒绝");
        }
        return names;
    };
}

// 10班 stands before 2班 here, so the order checked in signInPaths() has to come from sorting. 一年级2班
// has two students, which gives its name list a count to check.
const Names kLists = {{QStringLiteral("一年级10班"), QStringLiteral("王五")},
                      {QStringLiteral("一年级2班"), QStringLiteral("张三")},
                      {QStringLiteral("一年级2班"), QStringLiteral("李四")}};

// Finds a widget by its object name, and prints the name if there is none, so that a renamed
// widget can be told from other failures.
template <typename T>
T* child(QWidget* parent, const char* name) {
    T* found = parent->findChild<T*>(QString::fromLatin1(name));
    if (!found) {
        qWarning("no %s", name);
    }
    return found;
}

// Replaces whatever the box holds, a suggestion included. insert() keeps to the line edit's
// maximum length, which matters to the test of a name that is too long.
void type(QComboBox* box, const QString& text) {
    box->lineEdit()->clear();
    // As an input method commits it: the whole text at once.
    box->lineEdit()->insert(text);
}

}  // namespace

// The files these tests name without a path, such as suggestion.txt and machine-id, lie in the
// temporary folder that init() makes the current directory.
class PracticeSignInTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();
    void withoutAServerNothingIsAsked();
    void everyStartAsksAndCancelGoesBack();
    void signInPaths_data();
    void signInPaths();
    void aNameThatCannotBeKeptIsRefused_data();
    void aNameThatCannotBeKeptIsRefused();
    void theLastStudentIsOnlySuggested();
    void runsAndAttemptsAreKeptUnderTheStudentThroughTheWriter();

  private:
    // Stands in for the dialogs during a test: it runs the scripted answers and records which
    // dialogs were asked for.
    std::unique_ptr<test::FakeServices> fakes_;
    std::unique_ptr<QTemporaryDir> folder_;
    // The directory to restore before folder_ is deleted.
    QString saved_;
};

// The fakes are made before any program or session, so no dialog can open unanswered. The setting
// is emptied here as well as in cleanup(), so a test starts without a server whatever was set
// before it.
void PracticeSignInTest::init() {
    fakes_ = std::make_unique<test::FakeServices>();
    folder_ = std::make_unique<QTemporaryDir>();
    saved_ = QDir::currentPath();
    QVERIFY(QDir::setCurrent(folder_->path()));
    writeBytes("default.txt", gbk("第一行\r\n第二行\r\n第三行\r\n"));
    writeBytes("wbhelp.txt", gbk("第 tx\r\n一 g\r\n行 tf\r\n"));
    Settings::setResultsServer({});
}

// Undoes init() even after a failed test. The server setting outlives the test object, so leaving
// it set would make a later test ask for a sign-in.
void PracticeSignInTest::cleanup() {
    Settings::setResultsServer({});
    QDir::setCurrent(saved_);
    folder_.reset();
    fakes_.reset();
}

// With an empty server setting the click leads straight to the choice of text. The session has no
// forwarder either, so nothing would be sent.
void PracticeSignInTest::withoutAServerNothingIsAsked() {
    TestProgram program;
    program.show();
    // Calls the button's handler directly; this is the start of practice.
    program.mainWindow()->BitBtn2Click();
    QVERIFY(fakes_->dialogs.dialogsRun.isEmpty());
    QVERIFY(program.textChoiceWindow()->isVisible());
    QVERIFY(!program.practiceSession().signIn().asks());
    QVERIFY(!program.practiceSession().student().signedIn());
    QVERIFY(!program.practiceSession().forwarder());
    // Practice as it always was: no identity made, nothing remembered.
    QVERIFY(!QFileInfo::exists(QStringLiteral("machine-id")));
    QVERIFY(!QFileInfo::exists(QStringLiteral("practice-sign-in.txt")));
}

// Goes through one program twice: a cancelled start that leads back to the main window, then a
// start where the student types class and name because the lists cannot be read.
void PracticeSignInTest::everyStartAsksAndCancelGoesBack() {
    // Set before the program is made, so that its session starts out with a server.
    Settings::setResultsServer(kAbsentServer);
    TestProgram program;
    program.show();
    TForm1* main = program.mainWindow();
    // The scripted answer receives the dialog itself, presses the real button and returns the
    // result, so the dialog's own code decides the outcome.
    fakes_->dialogs.dialogAnswers.append([](QDialog* dialog) {
        dialog->findChild<QPushButton*>(QStringLiteral("CancelButton"))->click();
        return dialog->result();
    });
    main->BitBtn2Click();
    // One dialog ran, and it was the sign-in.
    QCOMPARE(fakes_->dialogs.dialogsRun, QStringList{QStringLiteral("PracticeSignInDialog")});
    QTRY_VERIFY(main->isVisible());
    QVERIFY(!program.textChoiceWindow()->isVisible());

    // The next start asks again; the lists cannot be read, and the student types.
    PracticeSignInResult told;
    // Notes the student the signal announces, to be compared below with the one the session holds.
    QObject::connect(&program.practiceSession(), &PracticeSession::studentChanged,
                     [&told](const PracticeSignInResult& student) { told = student; });
    fakes_->dialogs.dialogAnswers.append([](QDialog* dialog) {
        // The lists fail on another thread. qWaitFor() keeps events running so that the news can
        // reach the label; a plain loop would block it.
        auto* line = dialog->findChild<QLabel*>(QStringLiteral("ListLine"));
        if (!QTest::qWaitFor([line] { return line->text().startsWith("无法读取班级名单"); },
                             30000)) {
            qWarning("the list line says %s", qPrintable(line->text()));
            // Ends the scripted dialog as rejected after the time limit, so the checks below fail
            // instead of hanging.
            return int(QDialog::Rejected);
        }
        type(dialog->findChild<QComboBox*>(QStringLiteral("ClassBox")), QStringLiteral("三班"));
        type(dialog->findChild<QComboBox*>(QStringLiteral("NameBox")), QStringLiteral("赵六"));
        dialog->findChild<QPushButton*>(QStringLiteral("SignInButton"))->click();
        return dialog->result();
    });
    main->BitBtn2Click();
    QCOMPARE(fakes_->dialogs.dialogsRun.size(), 2);
    // A signed-in student sees the class's assignments first; free practice is one click on.
    AssignmentListWindow* assignments = program.assignmentListWindow();
    QVERIFY(assignments && assignments->isVisible());
    QVERIFY(!program.textChoiceWindow()->isVisible());
    QTest::mouseClick(assignments->findChild<QPushButton*>(QStringLiteral("freeButton")),
                      Qt::LeftButton);
    QTRY_VERIFY(program.textChoiceWindow()->isVisible());
    QVERIFY(!main->isVisible());
    // student() takes the name first and the class second, the other way round from the order of
    // the boxes.
    QCOMPARE(told, PracticeSignInResult::student(QStringLiteral("赵六"), QStringLiteral("三班")));
    QCOMPARE(program.practiceSession().student(), told);
    // The machine's text ends with this folder's identity in full-width brackets; the last test
    // compares it in full.
    QVERIFY(program.practiceSession().machine().contains(QStringLiteral("（")));
    QVERIFY(program.practiceSession().forwarder());
    // Any dialog without a prepared answer would be counted here.
    QCOMPARE(fakes_->dialogs.unscripted, 0);
    // The course says whose attempts it keeps.
    QTest::mouseClick(program.textChoiceWindow()->findChild<QPushButton*>("CourseButton"),
                      Qt::LeftButton);
    auto* course = program.textChoiceWindow()->findChild<CourseWindow*>();
    QVERIFY(course);
    QCOMPARE(course->windowTitle(), QStringLiteral("打字课程 — 赵六（三班）"));
    // The course window is still open: its title has to follow the change of student and drop the
    // name and class.
    program.practiceSession().signIn().signInAnonymously();
    QCOMPARE(course->windowTitle(), QStringLiteral("打字课程"));
}

// The columns give the class before the name, while student() wants the name first; a new row has
// to keep both orders.
void PracticeSignInTest::signInPaths_data() {
    QTest::addColumn<bool>("listsRead");
    QTest::addColumn<QString>("action");  // pick, type, anonymous
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("code");
    QTest::addColumn<PracticeSignInResult>("expected");
    const auto student = PracticeSignInResult::student;
    QTest::newRow("picked from the lists")
        << true << "pick"
        << "一年级2班"
        << "李四" << int(QDialog::Accepted)
        << student(QStringLiteral("李四"), QStringLiteral("一年级2班"));
    QTest::newRow("typed, not on the lists")
        << true << "type"
        << "一年级2班"
        << "新同学" << int(QDialog::Accepted)
        << student(QStringLiteral("新同学"), QStringLiteral("一年级2班"));
    // Blanks around the typed texts are cut off: " 五班 " is kept as 五班. The lists failed here,
    // which must not stop a typed sign-in.
    QTest::newRow("typed with blanks around, lists away")
        << false << "type"
        << " 五班 "
        << "  钱七 " << int(QDialog::Accepted)
        << student(QStringLiteral("钱七"), QStringLiteral("五班"));
    // Anonymous practice ends the dialog with a code of its own, so the caller can tell it from a
    // sign-in.
    QTest::newRow("anonymous") << true << "anonymous"
                               << ""
                               << "" << PracticeSignInDialog::kAnonymous
                               << PracticeSignInResult::anonymous();
}

// Works the dialog without the program around it. Whatever the path, the dialog has to close with
// the expected code and the sign-in object has to hold the expected student.
void PracticeSignInTest::signInPaths() {
    QFETCH(bool, listsRead);
    QFETCH(QString, action);
    QFETCH(QString, className);
    QFETCH(QString, name);
    QFETCH(int, code);
    QFETCH(PracticeSignInResult, expected);
    PracticeSignIn signIn(kAbsentServer, QStringLiteral("suggestion.txt"),
                          fetchOf(listsRead ? std::optional<Names>(kLists) : std::nullopt));
    QVERIFY(signIn.asks());
    // Starts the reading of the lists; the dialog is built and opened without waiting for it.
    signIn.begin();
    PracticeSignInDialog dialog(signIn);
    // open() returns at once, unlike exec(), so the test can go on to work the widgets.
    dialog.open();
    auto* classBox = child<QComboBox>(&dialog, "ClassBox");
    auto* nameBox = child<QComboBox>(&dialog, "NameBox");
    // The window is there before the lists: they come from a thread of their own.
    QTRY_VERIFY_WITH_TIMEOUT(signIn.listState() != PracticeSignIn::ListState::Reading, 30000);
    if (listsRead) {
        // Sorted as the board sorts classes.
        QCOMPARE(classBox->count(), 2);
        // The numbers in the names are compared as numbers: 2 comes before 10, where a plain
        // comparison of characters would put 10 first.
        QCOMPARE(classBox->itemText(0), QStringLiteral("一年级2班"));
        QCOMPARE(classBox->itemText(1), QStringLiteral("一年级10班"));
    } else {
        QVERIFY(child<QLabel>(&dialog, "ListLine")->text().contains(QStringLiteral("连接被拒绝")));
    }
    if (action == QLatin1String("pick")) {
        // The class has to be picked first, because that choice fills the name box with the
        // class's two students.
        classBox->setCurrentIndex(classBox->findText(className));
        QCOMPARE(nameBox->count(), 2);
        nameBox->setCurrentIndex(nameBox->findText(name));
        child<QPushButton>(&dialog, "SignInButton")->click();
    } else if (action == QLatin1String("type")) {
        // Typed texts do not have to be on the lists; 新同学 is not among the names of 一年级2班 and is
        // accepted.
        type(classBox, className);
        type(nameBox, name);
        child<QPushButton>(&dialog, "SignInButton")->click();
    } else {
        child<QPushButton>(&dialog, "AnonymousButton")->click();
    }
    QCOMPARE(dialog.result(), code);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(signIn.result(), expected);
}

void PracticeSignInTest::aNameThatCannotBeKeptIsRefused_data() {
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("problem");
    QTest::newRow("no name") << "一班"
                             << ""
                             << "请填写姓名";
    // A name of blanks is nothing once they are cut off, so it gets the same message as an empty
    // one.
    QTest::newRow("blanks only") << "一班"
                                 << "   "
                                 << "请填写姓名";
    QTest::newRow("no class") << ""
                              << "张三"
                              << "请填写班级";
    // One character more than the longest name allowed, so the row follows the limit if it is
    // changed.
    QTest::newRow("too long") << "一班" << QString(PracticeSignIn::kLongest + 1, QChar(0x5F20))
                              << "姓名太长";
    // The tab stands inside the class name, where cutting off blanks at the ends does not remove
    // it.
    QTest::newRow("a control character") << "一\t班"
                                         << "张三"
                                         << "控制字符";
}

// The lists are not waited for, since the refusal rests on the typed texts alone.
void PracticeSignInTest::aNameThatCannotBeKeptIsRefused() {
    QFETCH(QString, className);
    QFETCH(QString, name);
    QFETCH(QString, problem);
    PracticeSignIn signIn(kAbsentServer, QStringLiteral("suggestion.txt"), fetchOf(kLists));
    signIn.begin();
    PracticeSignInDialog dialog(signIn);
    dialog.open();
    type(child<QComboBox>(&dialog, "ClassBox"), className);
    // The box's own limit would cut the long name down before the sign-in could look at it, so the
    // limit is lifted first.
    child<QComboBox>(&dialog, "NameBox")->lineEdit()->setMaxLength(1000);
    type(child<QComboBox>(&dialog, "NameBox"), name);
    child<QPushButton>(&dialog, "SignInButton")->click();
    // The window stays, says why, and nothing was signed in.
    QVERIFY(dialog.isVisible());
    QVERIFY2(child<QLabel>(&dialog, "ProblemLine")->text().contains(problem),
             qPrintable(child<QLabel>(&dialog, "ProblemLine")->text()));
    QVERIFY(!signIn.result().signedIn());
    // A refused name must not come back as a suggestion at the next start, so no file may have
    // been written.
    QVERIFY(!QFileInfo::exists(QStringLiteral("suggestion.txt")));
    // The refusal left the dialog open; Cancel closes it and shows that it still ends as rejected.
    child<QPushButton>(&dialog, "CancelButton")->click();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

// Two sign-in objects share one suggestion file, one after the other, as two starts of the program
// would. The file carries the last student over to the boxes but signs nobody in.
void PracticeSignInTest::theLastStudentIsOnlySuggested() {
    {
        PracticeSignIn signIn(kAbsentServer, QStringLiteral("suggestion.txt"), fetchOf(kLists));
        signIn.begin();
        // There is no suggestion file yet, so there is nothing to fill in.
        QVERIFY(signIn.suggestedName().isEmpty());
        // This successful sign-in is what writes the file that the second object reads.
        QVERIFY(signIn.signIn(QStringLiteral("张三"), QStringLiteral("一年级2班"), nullptr));
    }
    // The next start of the program (or of practice) asks again, with the last one filled in.
    PracticeSignIn signIn(kAbsentServer, QStringLiteral("suggestion.txt"), fetchOf(kLists));
    signIn.begin();
    // Reading the suggestion leaves the result as not signed in until the button is pressed.
    QVERIFY(!signIn.result().signedIn());
    PracticeSignInDialog dialog(signIn);
    dialog.open();
    QCOMPARE(child<QComboBox>(&dialog, "NameBox")->currentText(), QStringLiteral("张三"));
    QCOMPARE(child<QComboBox>(&dialog, "ClassBox")->currentText(), QStringLiteral("一年级2班"));
    // The next student types over it, also while the lists come in.
    type(child<QComboBox>(&dialog, "NameBox"), QStringLiteral("李四"));
    QTRY_COMPARE_WITH_TIMEOUT(signIn.listState(), PracticeSignIn::ListState::Read, 30000);
    // The lists arrived after the typing and refilled the boxes' choices; the text typed meanwhile
    // has to survive that.
    QCOMPARE(child<QComboBox>(&dialog, "NameBox")->currentText(), QStringLiteral("李四"));
    child<QPushButton>(&dialog, "SignInButton")->click();
    // The class was not touched, so the suggested one is used together with the newly typed name.
    QCOMPARE(signIn.result(),
             PracticeSignInResult::student(QStringLiteral("李四"), QStringLiteral("一年级2班")));
}

// Changes the student while writes may still be waiting in the writer. What was handed over before
// the change has to stay under 张三, and what follows has to be anonymous.
void PracticeSignInTest::runsAndAttemptsAreKeptUnderTheStudentThroughTheWriter() {
    const QString path = QDir::current().filePath(QStringLiteral("practice.sqlite"));
    PracticeSession session(path, kAbsentServer, fetchOf(kLists));
    const QDateTime started(QDate(2026, 12, 18), QTime(9, 0), Qt::UTC);
    // One attempt is written twice, once under each student, so a difference in the stored records
    // comes from the sign-in.
    CourseAttemptRecord attempt;
    attempt.lesson = QStringLiteral("home-row");
    attempt.started = started;
    attempt.figures.seconds = 45;
    attempt.passed = true;

    QVERIFY(session.signIn().signIn(QStringLiteral("张三"), QStringLiteral("一班"), nullptr));
    PracticeHistoryWriter& writer = session.historyWriter();
    // Both calls name run 1 with the same start, so the second adds to the run instead of making a
    // new one: three calls to write() leave two runs.
    writer.write(1, started, QStringLiteral("练习一.txt"), {{1, {}}}, {30, 50, 100, 50});
    writer.write(1, started, QStringLiteral("练习一.txt"), {{2, {}}}, {60, 100, 100, 50});
    // An assignment started: what follows is done for it.
    session.setAssignment(7);
    // Written after the assignment was set, so this attempt carries its number 7; the run above
    // was written before that and carries none.
    writer.writeCourseAttempt(attempt, {});
    // The next student of the same account, anonymously.
    session.signIn().signInAnonymously();
    writer.write(2, started, QStringLiteral("练习二.txt"), {{1, {}}}, {10, 10, 60, 30});
    writer.writeCourseAttempt(attempt, {});
    // The writer works in the background; reading the database earlier could miss some of the
    // records.
    QVERIFY(writer.waitForWritten(30000));

    PracticeHistory& history = session.history();
    QVERIFY(history.open());
    const QList<PracticeRunRecord> runs = history.runs();
    // Run 1 with its two writes, and run 2.
    QCOMPARE(runs.size(), 2);
    QCOMPARE(runs.at(0).studentName, QStringLiteral("张三"));
    QCOMPARE(runs.at(0).studentClass, QStringLiteral("一班"));
    QVERIFY(runs.at(1).studentName.isEmpty());
    const QList<CourseAttemptRecord> attempts = history.courseAttempts();
    QCOMPARE(attempts.size(), 2);
    QCOMPARE(attempts.at(0).studentName, QStringLiteral("张三"));
    QVERIFY(attempts.at(1).studentName.isEmpty());

    // Only the signed-in student's go to the server: two revisions of the run and the attempt,
    // under this folder's whole identity.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "outbox-read");
    // A connection of its own to the same file, so the outbox is read as stored and not through
    // the session.
    db.setDatabaseName(path);
    QVERIFY(db.open());
    // The limit lies well above the 3 rows expected, so surplus rows would show in the count.
    const auto rows = school::practice_outbox::oldest(db, 100);
    QVERIFY(rows.has_value());
    QCOMPARE(rows->size(), 3);
    // The text is trimmed before it is compared. A missing file becomes an empty identity, which
    // the check of the length then catches.
    const QString id = QString::fromLatin1(
        readFile(QStringLiteral("machine-id")).value_or(QByteArray()).trimmed());
    QCOMPARE(id.size(), 36);
    for (const school::PracticeRevision& row : *rows) {
        QCOMPARE(row.name, QStringLiteral("张三"));
        QCOMPARE(row.machine, session.machine());
        // The machine's text has to end with the whole identity, not a shortened form of it.
        QVERIFY(row.machine.endsWith(QStringLiteral("（%1）").arg(id)));
    }
    // The oldest come first: rows 0 and 1 are the two states of the run, row 2 is the attempt. The
    // anonymous run and attempt have no row.
    QCOMPARE(rows->at(2).kind, school::PracticeRevision::Course);
    QCOMPARE(rows->at(1).assignmentId, std::nullopt);
    QCOMPARE(rows->at(2).assignmentId, std::optional<qint64>(7));
    db.close();
    // Lets go of the last handle to the connection. removeDatabase() warns that the connection is
    // still in use if a QSqlDatabase copy remains.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("outbox-read"));
}

// Creates the QApplication that the dialogs and windows need.
QTEST_MAIN(PracticeSignInTest)
#include "practice_sign_in_test.moc"
