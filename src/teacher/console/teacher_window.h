// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QWidget>

#include "teacher/console/teacher_session.h"
#include "teacher/servers/teacher_servers.h"

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace dazi {

// The teacher window: a view of the teacher's session (teacher::TeacherSession), which the program
// makes and keeps. Its buttons and its guidance line follow the sitting's step, its clicks become
// the sitting's steps, and its messages are the boxes of those steps. memo1 is in turn the sample
// being edited, a view of the score log and the summary being edited. The session outlives it.
class TForm7 : public QWidget {
    Q_OBJECT

  public:
    explicit TForm7(teacher::TeacherSession& session, QWidget* parent = nullptr);
    ~TForm7() override;

    QByteArray testStateWord() const { return test_->stateWord(); }
    int snapshotTick() const { return test_->snapshotTick(); }
    teacher::TeacherSession& session() const { return session_; }

    // The console shows the newest lines of the log only, each cut after so many bytes: the
    // window's memory stays small whatever clients send, while every line reaches its snapshot
    // whole. A class of sixty that reports twice a minute fills it in forty minutes.
    static constexpr int kConsoleLines = 5000;
    static constexpr qsizetype kConsoleLineBytes = 256;

    void FormActivate();
    void Button6Click();
    void Button1Click();
    void memo1Change();
    void BitBtn2Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button7Click();
    void Button5Click();
    void BitBtn1Click();
    void Timer1Timer();
    // Beside the steps: takes up the test a killed program left running, and after the summary
    // is saved goes back to the first step for the next class.
    void continueClick();
    void nextTestClick();

    // A line in the console for something the teacher must know of (a score that could not be
    // kept); it is not part of the log.
    void showNotice(const QString& text);

  signals:
    // The class board is wanted; the program shows it beside the console.
    void boardRequested();

  protected:
    void showEvent(QShowEvent* event) override;
    // Any request to close the window asks the same question as "退出".
    void closeEvent(QCloseEvent* event) override;

  private:
    void leave();
    // memo1 becomes the read-only view of the score log.
    void showLogInMemo();
    // The server's line in the strip below the log, as tall as its text, beside the buttons
    // shown there.
    void placeSyncLine();
    // Buttons, Label1 and Panel1 as the step wants them.
    void showStep(teacher::TeacherSitting::Step step);
    bool memoShowsTheLog() const;
    // A line of the log, or a notice about it, at the end of the console.
    void showLogLine(const QByteArray& line);
    void appendToMemo(const QString& text);
    // A late report at the end of the edited summary.
    void appendToSummary(const QByteArray& line);
    // memo1 shows text; the program holds it as GBK bytes with CR LF line breaks.
    QByteArray memoBytes() const;
    // Shows GBK text in memo1; every line break it may hold becomes one break of the memo.
    void showInMemo(const QByteArray& bytes);

    QLabel* Label1;
    QPlainTextEdit* memo1;
    QFrame* Panel1;
    QFrame* Panel2;
    QPushButton* Button6;
    QPushButton* Button1;
    QPushButton* BitBtn2;
    QPushButton* Button2;
    QPushButton* Button3;
    QPushButton* Button4;
    QPushButton* Button7;
    QPushButton* Button5;
    QPushButton* BitBtn1;
    QPushButton* boardButton;
    QPushButton* continueButton;
    QPushButton* nextTestButton;
    // The school results server's line, in the strip below the log; hidden without a server.
    QLabel* syncLabel;
    QTimer* Timer1;

    teacher::TeacherSession& session_;
    teacher::TeacherSitting* test_;  // the session's
    // While the box that confirms the end is open, the summary waits.
    bool endNoticeOpen_ = false;
    // The save dialog's file name; it keeps the last choice, and a cancel leaves it as it was.
    QString saveFileName_ = QStringLiteral("dzcj");
};

}  // namespace dazi
