// SPDX-License-Identifier: GPL-3.0-or-later
#include "school/view_window.h"

#include <QChartView>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <utility>

#include "board/charts.h"
#include "board/panel.h"
#include "board/past_board.h"
#include "platform/dialogs.h"
#include "platform/gbk.h"
#include "platform/services.h"
#include "school/term_report_pdf.h"
#include "school/view_window_parts.h"

namespace dazi::school {

namespace {

// Shows the school's results in two tabs, by test and by class, and saves tables and term reports
// from them. A choice in a list is first noted in shown_, className_ or studentKey_ and then asked
// of school_; the answer comes later as a signal, and its slot drops it if the note has changed
// since. refresh asks again for whatever is noted, when the window is shown, on the button, or
// shortly after the server announces new reports. Term reports take a path of their own through
// terms_, with termPath_ holding the file name from the click until the answer or a failure.
constexpr int kTestIdRole = Qt::UserRole;

// The reader delivers UTC, so the time is made local here, both for the screen and for exported
// tables. An invalid time gives an empty text.
QString timeText(const QDateTime& time) {
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// Builds a list entry from start time, room, number of students and the start of the sample text,
// with a note in between when no end is recorded.
QString testCaption(const SchoolTest& school) {
    const results::PastTest& test = school.test;
    QString caption = timeText(test.started);
    caption += QStringLiteral("  %1  %2人").arg(test.teacherHost).arg(school.students);
    if (!test.ended.isValid()) {
        caption += QStringLiteral("（进行中或未记录结束）");
    }
    // Cut to 20 after decoding, not before: in GBK a Chinese character takes two bytes, and a cut
    // among the bytes could split one.
    return caption + QStringLiteral("  ") + fromGbk(test.sampleFirstLine).left(20);
}

// The term a report most likely asks for: the autumn term from September, the spring term from
// February, each up to today.
QDate termBegins(const QDate& today) {
    // 15 March 2025, for example, gives 1 February 2025.
    if (today.month() >= 2 && today.month() <= 7) {
        return QDate(today.year(), 2, 1);
    }
    // January still belongs to the autumn term of the year before: 10 January 2025 gives 1
    // September 2024.
    return QDate(today.month() >= 8 ? today.year() : today.year() - 1, 9, 1);
}

}  // namespace

// Builds both tabs and connects them to the readers; nothing is asked of the server until the
// window is shown. school is kept as a plain pointer and not taken over, so it must live as long
// as the window does.
SchoolResultsWindow::SchoolResultsWindow(SchoolResults* school, QWidget* parent)
    : QWidget(parent, Qt::Window), school_(school), board_(new board::ClassBoardModel(this)) {
    setObjectName(QStringLiteral("SchoolResultsWindow"));
    setWindowTitle(QStringLiteral("全校成绩"));
    resize(1100, 700);
    board_->setLive(false);

    // The tests by date and room, a test's board, and the speed of a student picked on it.
    tests_ = new QListWidget(this);
    tests_->setObjectName(QStringLiteral("schoolTestList"));
    // The item is null when the list has no current entry, and there is then no test to ask for.
    connect(tests_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (item) {
            showTest(item->data(kTestIdRole).toLongLong());
        }
    });
    // The panel shows board_, the same model that showTestAnswer fills, so a new test reaches the
    // panel through the model.
    panel_ = new board::BoardPanel(board_, this);
    connect(panel_, &board::BoardPanel::studentChosen, this, &SchoolResultsWindow::showStudent);
    studentChart_ = new QChartView(this);
    studentChart_->setObjectName(QStringLiteral("studentSpeedChart"));
    studentChart_->setRenderHint(QPainter::Antialiasing);
    studentChart_->setMinimumHeight(160);
    auto* student = new QWidget(this);
    auto* studentLayout = new QVBoxLayout(student);
    studentLayout->setContentsMargins(0, 0, 0, 0);
    studentLayout->addWidget(studentChart_, 1);
    auto* studentButtons = new QHBoxLayout;
    studentButtons->addStretch();
    connect(addButton(this, studentButtons, "studentExportCsvButton",
                      QStringLiteral("导出学生成绩 CSV")),
            &QPushButton::clicked, this, [this] { exportStudentCsv(false); });
    connect(addButton(this, studentButtons, "studentExportGbkCsvButton",
                      QStringLiteral("导出学生成绩 CSV（GBK）")),
            &QPushButton::clicked, this, [this] { exportStudentCsv(true); });
    connect(addButton(this, studentButtons, "studentExportXlsxButton",
                      QStringLiteral("导出学生成绩 Excel")),
            &QPushButton::clicked, this, &SchoolResultsWindow::exportStudentXlsx);
    studentLayout->addLayout(studentButtons);
    auto* right = new QSplitter(Qt::Vertical, this);
    right->addWidget(panel_);
    right->addWidget(student);
    right->setStretchFactor(0, 3);
    right->setStretchFactor(1, 1);
    auto* byTest = new QSplitter(Qt::Horizontal, this);
    byTest->setObjectName(QStringLiteral("testView"));
    byTest->addWidget(tests_);
    byTest->addWidget(right);
    byTest->setStretchFactor(1, 1);
    byTest->setSizes({320, 780});

    // One class across its tests.
    classes_ = makeClassList(this, QStringLiteral("schoolClassList"),
                             [this](const QString& className) { showClass(className); });
    classTable_ = makeFigureTable(this, QStringLiteral("classTestTable"));
    classChart_ = new QChartView(this);
    classChart_->setObjectName(QStringLiteral("classSpeedChart"));
    classChart_->setRenderHint(QPainter::Antialiasing);
    classChart_->setMinimumHeight(160);
    auto* classButtons = new QHBoxLayout;
    classButtons->addStretch();
    connect(addButton(this, classButtons, "classExportCsvButton", QStringLiteral("导出 CSV")),
            &QPushButton::clicked, this, [this] { exportClassCsv(false); });
    connect(
        addButton(this, classButtons, "classExportGbkCsvButton", QStringLiteral("导出 CSV（GBK）")),
        &QPushButton::clicked, this, [this] { exportClassCsv(true); });
    connect(addButton(this, classButtons, "classExportXlsxButton", QStringLiteral("导出 Excel")),
            &QPushButton::clicked, this, &SchoolResultsWindow::exportClassXlsx);
    // The term report of the class or of one student, for a parents' meeting.
    auto* termRow = new QHBoxLayout;
    termRow->addWidget(new QLabel(QStringLiteral("学期："), this));
    // Read once, so that both ends of the term come from the same day even around midnight.
    const QDate today = QDate::currentDate();
    termFrom_ = new QDateEdit(termBegins(today), this);
    termFrom_->setObjectName(QStringLiteral("termFromEdit"));
    termTo_ = new QDateEdit(today, this);
    termTo_->setObjectName(QStringLiteral("termToEdit"));
    // The names depend on the term, so either date asks for them again. The dates are given to the
    // constructors, ahead of this connection, because the slot reads termStudent_, which is only
    // created further down.
    for (QDateEdit* edit : {termFrom_, termTo_}) {
        setUpDayEdit(edit);
        connect(edit, &QDateEdit::dateChanged, this, &SchoolResultsWindow::askTermStudents);
    }
    termRow->addWidget(termFrom_);
    termRow->addWidget(new QLabel(QStringLiteral("至"), this));
    termRow->addWidget(termTo_);
    termStudent_ = new QComboBox(this);
    termStudent_->setObjectName(QStringLiteral("termStudentBox"));
    // Entry 0 stands for the whole class. termAsk takes a student's name only from an index above
    // 0, so this entry must stay first.
    termStudent_->addItem(QStringLiteral("全班"));
    termStudent_->setMinimumContentsLength(8);
    termRow->addWidget(termStudent_);
    termButton_ = new QPushButton(QStringLiteral("学期报告…"), this);
    termButton_->setObjectName(QStringLiteral("termReportButton"));
    connect(termButton_, &QPushButton::clicked, this, &SchoolResultsWindow::saveTermReport);
    termRow->addWidget(termButton_);
    termRow->addStretch();
    // A second reader on the same server with a thread of its own, so that a long report does not
    // hold up the asks of the lists and boards.
    terms_ = new TermReports(school_->connection(), this);
    connect(terms_, &TermReports::studentsAnswered, this, &SchoolResultsWindow::showTermStudents);
    connect(terms_, &TermReports::reportAnswered, this, &SchoolResultsWindow::writeTermReport);
    connect(terms_, &TermReports::failed, this,
            [this](TermReports::Kind kind, const QString& error) {
                setSummary(QStringLiteral("无法读取学期报告：%1").arg(error));
                // A failed ask for names only changes the state line. A failed report also has to
                // give up the waiting path and free the button, or no further report could be
                // started; both are done before the message is shown.
                if (kind == TermReports::Report && !termPath_.isEmpty()) {
                    termPath_.clear();
                    termButton_->setEnabled(true);
                    services().dialogs->information(
                        this, QStringLiteral("无法生成学期报告：%1").arg(error));
                }
            });
    auto* classSplitter = new QSplitter(Qt::Vertical, this);
    classSplitter->addWidget(classTable_);
    classSplitter->addWidget(classChart_);
    classSplitter->setStretchFactor(0, 2);
    classSplitter->setStretchFactor(1, 1);
    auto* classRight = new QWidget(this);
    auto* classRightLayout = new QVBoxLayout(classRight);
    classRightLayout->setContentsMargins(0, 0, 0, 0);
    classRightLayout->addWidget(classSplitter, 1);
    classRightLayout->addLayout(classButtons);
    classRightLayout->addLayout(termRow);
    auto* byClass = new QSplitter(Qt::Horizontal, this);
    byClass->setObjectName(QStringLiteral("classView"));
    byClass->addWidget(classes_);
    byClass->addWidget(classRight);
    byClass->setStretchFactor(1, 1);
    byClass->setSizes({200, 900});

    views_ = new QTabWidget(this);
    views_->setObjectName(QStringLiteral("schoolViews"));
    views_->addTab(byTest, QStringLiteral("按测试"));
    views_->addTab(byClass, QStringLiteral("按班级"));

    state_ = makeStateLabel(this, QStringLiteral("schoolState"));
    auto* refreshButton = makeRefreshButton(this);
    connect(refreshButton, &QPushButton::clicked, this, &SchoolResultsWindow::refresh);
    auto* assignmentsButton = new QPushButton(QStringLiteral("练习任务……"), this);
    assignmentsButton->setObjectName(QStringLiteral("assignmentsButton"));
    connect(assignmentsButton, &QPushButton::clicked, this,
            &SchoolResultsWindow::assignmentsRequested);
    auto* practiceButton = new QPushButton(QStringLiteral("练习情况"), this);
    practiceButton->setObjectName(QStringLiteral("practiceViewButton"));
    connect(practiceButton, &QPushButton::clicked, this,
            &SchoolResultsWindow::practiceViewRequested);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(state_, 1);
    bottom->addWidget(practiceButton);
    bottom->addWidget(assignmentsButton);
    bottom->addWidget(refreshButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(views_, 1);
    layout->addLayout(bottom);

    connect(school_, &SchoolResults::testsAnswered, this, &SchoolResultsWindow::showTests);
    connect(school_, &SchoolResults::testAnswered, this, &SchoolResultsWindow::showTestAnswer);
    connect(school_, &SchoolResults::classesAnswered, this, &SchoolResultsWindow::showClasses);
    connect(school_, &SchoolResults::classAnswered, this, &SchoolResultsWindow::showClassAnswer);
    connect(school_, &SchoolResults::speedsAnswered, this, &SchoolResultsWindow::showSpeeds);
    connect(school_, &SchoolResults::failed, this, [this](const QString& error) {
        setSummary(QStringLiteral("无法读取学校成绩服务器：%1").arg(error));
    });
    // The summary is kept in summary_, so it can be shown again when the reader stops being busy.
    connect(school_, &SchoolResults::busyChanged, this,
            [this](bool busy) { showState(state_, summary_, busy); });

    // A burst of reports from the rooms is one refresh: the notices are gathered for a moment.
    follow_ = new QTimer(this);
    follow_->setSingleShot(true);
    follow_->setInterval(500);
    connect(follow_, &QTimer::timeout, this, &SchoolResultsWindow::refresh);
    connect(school_, &SchoolResults::changed, this, [this] {
        // A hidden window ignores notices, as showEvent refreshes anyway. A running timer is not
        // started again: with notices at 0, 200 and 400 ms the refresh comes at 500 ms, and a
        // steady stream of reports cannot put it off for ever.
        if (isVisible() && !follow_->isActive()) {
            follow_->start();
        }
    });
}

// Brings the lists up to date with what was announced while the window was hidden.
void SchoolResultsWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

void SchoolResultsWindow::setSummary(const QString& text) {
    summary_ = text;
    showState(state_, summary_, school_->isBusy());
}

// Asks for both lists, and for the test, class and student on view. 0 or an empty value means that
// none has been chosen yet, and that ask is left out.
void SchoolResultsWindow::refresh() {
    school_->askTests();
    school_->askClasses();
    if (shown_ != 0) {
        school_->askTest(shown_);
    }
    if (!className_.isEmpty()) {
        school_->askClass(className_);
    }
    if (!studentKey_.isEmpty()) {
        school_->askSpeeds(studentKey_);
    }
}

void SchoolResultsWindow::showTests(const QList<SchoolTest>& tests) {
    setSummary(QStringLiteral("共 %1 场测试；有新成绩时自动更新").arg(tests.size()));
    // Clearing the list and choosing the entry again would otherwise emit currentItemChanged, and
    // showTest would send further asks to the server on each refresh.
    const QSignalBlocker blocker(tests_);
    tests_->clear();
    for (const SchoolTest& test : tests) {
        auto* item = new QListWidgetItem(testCaption(test), tests_);
        item->setData(kTestIdRole, test.test.id);
        // Finds the test on view again by its id, since new tests move the rows. If it is no
        // longer listed no entry is chosen, but its board stays.
        if (test.test.id == shown_) {
            tests_->setCurrentItem(item);
        }
    }
}

void SchoolResultsWindow::showTest(qint64 testId) {
    // Noted before asking, because showTestAnswer accepts only the test noted here.
    shown_ = testId;
    school_->askTest(testId);
}

void SchoolResultsWindow::showTestAnswer(const SchoolTest& test,
                                         const QList<results::PastReport>& reports) {
    // Another test may have been chosen while this answer was on its way.
    if (test.test.id != shown_) {
        return;
    }
    board::showPastTest(*board_, test.test, reports);
    panel_->setTitle(
        QStringLiteral("%1 测试 %2").arg(test.test.teacherHost, timeText(test.test.started)));
    // Comes after showPastTest, so that the histogram is drawn from the reports of the new test.
    panel_->updateHistogram();
}

// Takes the name from the student's figures on the board. Without figures the key itself, decoded
// from GBK and trimmed, serves as the name.
void SchoolResultsWindow::showStudent(const QByteArray& key) {
    QString name = fromGbk(key).trimmed();
    for (const board::BoardStudent& student : board_->students()) {
        if (student.key == key && student.figures) {
            name = fromGbk(student.figures->name);
        }
    }
    // Both are set before the ask: showSpeeds compares the key and puts the name on the chart, and
    // the answer carries only the key.
    studentKey_ = key;
    studentName_ = name;
    school_->askSpeeds(key);
}

void SchoolResultsWindow::showSpeeds(const QByteArray& key,
                                     const QList<results::SpeedInTest>& speeds) {
    if (key != studentKey_) {
        return;
    }
    // Kept for the export buttons, which write these speeds without asking the server again.
    speeds_ = speeds;
    // setChart does not delete the chart it replaces but leaves it to the caller. The old one is
    // deleted only after the change, so that the view never points to a deleted chart.
    QChart* old = studentChart_->chart();
    studentChart_->setChart(board::makeSpeedHistoryChart(studentName_, speeds));
    delete old;
}

void SchoolResultsWindow::showClasses(const QStringList& classes) {
    fillClassList(classes_, classes, className_);
}

// className_ comes first, since termAsk reads it and the answers are compared with it. The names
// for the term report depend on the class too, so they are asked for at the same time.
void SchoolResultsWindow::showClass(const QString& className) {
    className_ = className;
    school_->askClass(className);
    askTermStudents();
}

// Gathers the class, the term and the student from the controls. An empty student means the whole
// class.
TermReportAsk SchoolResultsWindow::termAsk() const {
    TermReportAsk ask;
    ask.className = className_;
    ask.from = termFrom_->date();
    ask.to = termTo_->date();
    if (termStudent_->currentIndex() > 0) {
        ask.student = termStudent_->currentText();
    }
    return ask;
}

void SchoolResultsWindow::askTermStudents() {
    const TermReportAsk ask = termAsk();
    // Runs on each change of a date, also before a class is chosen, so an ask that is not valid is
    // passed over in silence. saveTermReport gives a message instead.
    if (ask.isValid()) {
        terms_->askStudents(ask);
    }
}

void SchoolResultsWindow::showTermStudents(const QString& className, const QStringList& names) {
    if (className != className_) {
        return;
    }
    // The student picked stays picked while the class is the same.
    const QString picked =
        termStudent_->currentIndex() > 0 ? termStudent_->currentText() : QString();
    // clear() also drops the current text, which is why the picked name is read before it.
    termStudent_->clear();
    termStudent_->addItem(QStringLiteral("全班"));
    termStudent_->addItems(names);
    const int index = termStudent_->findText(picked);
    // findText gives -1 when the picked student is not among the new names, for instance after the
    // term was changed; the choice then falls back to the whole class.
    termStudent_->setCurrentIndex(picked.isEmpty() || index < 0 ? 0 : index);
}

// First half of saving a report: checks the choice, asks for a file name and sends the ask.
// writeTermReport does the rest when the answer arrives.
void SchoolResultsWindow::saveTermReport() {
    const TermReportAsk ask = termAsk();
    // Looked at before isValid, so that a missing class gets its own message and the one below can
    // speak of the dates.
    if (ask.className.isEmpty()) {
        services().dialogs->information(this, QStringLiteral("请先在左边选择班级"));
        return;
    }
    if (!ask.isValid()) {
        services().dialogs->information(this, QStringLiteral("学期的开始日期不能晚于结束日期"));
        return;
    }
    const QString who = ask.student.isEmpty() ? ask.className : ask.className + u' ' + ask.student;
    const QString path = askExportPath(this, QStringLiteral("保存学期报告"), ExportFile::Pdf,
                                       who + QStringLiteral(" 学期报告"));
    // An empty path means that no file was chosen; nothing has been changed up to here, so there
    // is nothing to undo.
    if (path.isEmpty()) {
        return;
    }
    // From here a path that is not empty means that a report is awaited. The button stays off
    // until the answer or the failure, so that a second click cannot change the path under the
    // first report.
    termPath_ = path;
    termButton_->setEnabled(false);
    setSummary(QStringLiteral("正在生成学期报告……"));
    terms_->askReport(ask);
}

void SchoolResultsWindow::writeTermReport(const TermReport& report) {
    // Without a waiting path there is no file to write, and the answer is dropped.
    if (termPath_.isEmpty()) {
        return;
    }
    // Takes the path and empties termPath_ in one step, ahead of the returns below, so that each
    // way out leaves the window ready for the next report.
    const QString path = std::exchange(termPath_, QString());
    termButton_->setEnabled(true);
    // Checked before writing, so that a term without records creates no file.
    if (report.students.isEmpty()) {
        setSummary(QStringLiteral("学期报告没有保存：这个学期班级里没有学生的记录"));
        services().dialogs->information(this, QStringLiteral("这个学期班级里没有学生的记录"));
        return;
    }
    QString error;
    if (!writeTermReportPdf(path, report, &error)) {
        setSummary(QStringLiteral("学期报告没有保存：%1").arg(error));
        services().dialogs->fileError(this, error);
        return;
    }
    setSummary(
        QStringLiteral("学期报告已保存（%1 名学生）：%2").arg(report.students.size()).arg(path));
    // Sent only once the file is written; the returns above skip it.
    emit termReportSaved(path, static_cast<int>(report.students.size()));
}

// Feeds both the table on screen and the exported files, so the two show the same columns and the
// same rounding.
board::ExportTable SchoolResultsWindow::classExport(const QList<SchoolClassTest>& tests) const {
    board::ExportTable table;
    table.sheet = QStringLiteral("班级");
    table.captions = {QStringLiteral("日期"),
                      QStringLiteral("教室"),
                      QStringLiteral("教师机"),
                      QStringLiteral("学生人数"),
                      QStringLiteral("速度中位数（字符/分钟）"),
                      QStringLiteral("平均速度（字符/分钟）"),
                      QStringLiteral("平均速度（汉字/分钟）"),
                      QStringLiteral("最快速度（字符/分钟）")};
    // Counted from 0: the number of students is column 3 and the fastest speed column 7. A caption
    // added before them must shift these numbers.
    table.numberColumns = {3, 4, 5, 6, 7};
    for (const SchoolClassTest& test : tests) {
        // The cells must follow the order of the captions. The median is written as short as it
        // goes, 55 or 55.5, while the means always have one decimal, such as 48.0.
        table.rows.append({timeText(test.started), test.room, test.machine,
                           QString::number(test.students),
                           QString::number(test.medianCharsPerMinute),
                           QString::number(test.meanCharsPerMinute, 'f', 1),
                           QString::number(test.meanHanziPerMinute, 'f', 1),
                           QString::number(test.fastestCharsPerMinute)});
    }
    return table;
}

board::ExportTable SchoolResultsWindow::studentExport(
    const QList<results::SpeedInTest>& speeds) const {
    board::ExportTable table;
    table.sheet = QStringLiteral("学生");
    table.captions = {QStringLiteral("日期"), QStringLiteral("字符/分钟"),
                      QStringLiteral("汉字/分钟")};
    // Column 0 is the date and stays text; the two speeds are numbers.
    table.numberColumns = {1, 2};
    for (const results::SpeedInTest& speed : speeds) {
        table.rows.append({timeText(speed.started), QString::number(speed.charsPerMinute),
                           QString::number(speed.hanziPerMinute)});
    }
    return table;
}

void SchoolResultsWindow::showClassAnswer(const QString& className,
                                          const QList<SchoolClassTest>& tests) {
    // Drops the answer for a class that is no longer the chosen one, before the table, the chart
    // or the kept tests change.
    if (className != className_) {
        return;
    }
    // Kept for the export buttons, which build their table from it again.
    classTests_ = tests;
    fillFigureTable(classTable_, classExport(tests));
    // The chart follows the class's median, the figure a few very fast or absent students move
    // least.
    QList<results::SpeedInTest> medians;
    // Each test becomes a point of the kind a student's chart uses, so that the same chart
    // function can draw a class. Only the characters per minute are set.
    for (const SchoolClassTest& test : tests) {
        results::SpeedInTest point;
        point.testId = test.testId;
        point.started = test.started;
        // The point holds a whole number, so a median between two speeds is rounded, halves
        // upwards: 55.5 is drawn as 56. The table keeps the half.
        point.charsPerMinute = static_cast<qint32>(std::lround(test.medianCharsPerMinute));
        medians.append(point);
    }
    // Replaced in the same order as the student's chart: take the old one, set the new one, then
    // delete.
    QChart* old = classChart_->chart();
    classChart_->setChart(
        board::makeSpeedHistoryChart(className + QStringLiteral(" 中位数"), medians));
    delete old;
}

// Turns the two flags into one format. xlsx is looked at first, so gbk counts only for CSV.
void SchoolResultsWindow::exportTable(const board::ExportTable& table, const QString& name,
                                      bool xlsx, bool gbk) {
    exportTableFile(
        this, xlsx ? QStringLiteral("导出成绩（Excel）") : QStringLiteral("导出成绩（CSV）"), table,
        name, xlsx ? TableFormat::Xlsx : (gbk ? TableFormat::GbkCsv : TableFormat::Utf8Csv));
}

void SchoolResultsWindow::exportClassCsv(bool gbk) {
    // Uses the tests of the last accepted answer. Before there is one, the table has its captions
    // and no rows.
    exportTable(classExport(classTests_), className_ + QStringLiteral(" 历次测试"), false, gbk);
}

void SchoolResultsWindow::exportClassXlsx() {
    exportTable(classExport(classTests_), className_ + QStringLiteral(" 历次测试"), true, false);
}

void SchoolResultsWindow::exportStudentCsv(bool gbk) {
    // Uses the speeds last shown in the chart, under the name that showStudent found.
    exportTable(studentExport(speeds_), studentName_ + QStringLiteral(" 历次测试"), false, gbk);
}

void SchoolResultsWindow::exportStudentXlsx() {
    exportTable(studentExport(speeds_), studentName_ + QStringLiteral(" 历次测试"), true, false);
}

}  // namespace dazi::school
