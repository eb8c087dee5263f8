#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QWidget>

#include "teacher/log_queue.h"
#include "teacher/score_files.h"
#include "teacher/teacher_servers.h"

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace dazi {


// The teacher window: the steps of one test, the servers and the scores. The step the teacher
// has reached is held by which buttons are enabled, and nothing else.
class TForm7 : public QWidget {
    Q_OBJECT

  public:
    explicit TForm7(QWidget* parent = nullptr);
    ~TForm7() override;

    // Where the servers listen; the installation's ports on all local addresses unless a test
    // moves them.
    void setServerEndpoints(const QHostAddress& address,
                            const teacher::TeacherServers::Ports& ports);
    QByteArray testStateWord() const { return testState_.word(); }
    int snapshotTick() const { return snapshotTick_; }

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

  protected:
    void showEvent(QShowEvent* event) override;
    // Any request to close the window asks the same question as "退出".
    void closeEvent(QCloseEvent* event) override;

  private:
    void leave();
    void appendLog(const QByteArray& line);
    // memo1 shows text; the program holds it as GBK bytes with CR LF line breaks.
    QByteArray memoBytes() const;
    // Shows a file in memo1, or reports why it cannot be read and leaves memo1 as it was.
    bool loadMemoFrom(const QString& path);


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
    QTimer* Timer1;

    teacher::TestState testState_;
    teacher::ScoreFiles scoreFiles_;
    teacher::LogQueue* logQueue_;
    teacher::TeacherServers* servers_;
    int snapshotTick_ = 0;
    // The save dialog's file name; it keeps the last choice, and a cancel leaves it as it was.
    QString saveFileName_ = QStringLiteral("dzcj");
};

}  // namespace dazi
