// SPDX-License-Identifier: GPL-3.0-or-later
#include "school/assignment_window.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include "platform/dialogs.h"
#include "platform/gbk.h"
#include "platform/program_files.h"
#include "platform/services.h"
#include "platform/text_lines.h"
#include "practice/course_lessons.h"

namespace dazi::school {

namespace {

// Lets a teacher pick a class, look through its assignments and how the students stand in them,
// and set a new one. The window holds no database code: requests go to desk_ and the answers come
// back later as signals. A chosen class becomes className_, its answer fills shown_ and the upper
// table, and the current row there decides whose standings are asked for the lower table. The form
// is read by formAssignment, checked by assignmentRefusal and handed to desk_, which then asks for
// the list again. Rows of the upper table and entries of shown_ must keep the same order, since a
// row number is used as an index.
QTableWidget* makeTable(QWidget* parent, const char* name, const QStringList& headers) {
    auto* table = new QTableWidget(0, int(headers.size()), parent);
    table->setObjectName(QString::fromLatin1(name));
    table->setHorizontalHeaderLabels(headers);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    return table;
}

// A spin box shows its special text in place of the number when it stands at its minimum, so the
// range has to start at 0 for "none" to appear. setOrNone reads the same 0 back as no value.
QSpinBox* makeSpin(QWidget* parent, const char* name, int most, const QString& suffix,
                   const QString& none) {
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(QString::fromLatin1(name));
    spin->setRange(0, most);
    spin->setSuffix(suffix);
    // 0 asks nothing: the box says so.
    spin->setSpecialValueText(none);
    return spin;
}

// Turns the 0 of a box made by makeSpin into an empty optional: 0 gives no target, 30 gives 30.
std::optional<int> setOrNone(const QSpinBox* spin) {
    return spin->value() > 0 ? std::optional<int>(spin->value()) : std::nullopt;
}

// The short text of the 内容 column. Whatever is neither a text nor a lesson leaves the switch and
// is described by its minutes, with 0 standing in when none are set.
QString contentText(const Assignment& assignment) {
    switch (assignment.kind) {
        case Assignment::Text: {
            // Just the first line is shown, and at most 20 characters of it: a line of 20 stays
            // whole, one of 21 becomes its first 20 and "…".
            const QString first = assignment.text.section(QLatin1Char('\n'), 0, 0);
            return first.size() > 20 ? first.left(20) + QStringLiteral("…") : first;
        }
        case Assignment::Lesson: {
            // The assignment keeps the lesson's id, not its title. An id that the course of this
            // program does not have is shown as it is, so the row still says something.
            const int index = lessonIndex(assignment.lesson);
            return index >= 0 ? courseLessons().at(index).title : assignment.lesson;
        }
        case Assignment::Minutes:
            break;
    }
    return QStringLiteral("%1 分钟").arg(assignment.targetMinutes.value_or(0));
}

}  // namespace

AssignmentWindow::AssignmentWindow(TeacherAssignments* desk, QWidget* parent)
    : QWidget(parent, Qt::Window), desk_(desk) {
    setObjectName(QStringLiteral("AssignmentWindow"));
    setWindowTitle(QStringLiteral("练习任务"));
    resize(960, 760);

    classBox_ = new QComboBox(this);
    classBox_->setObjectName(QStringLiteral("classBox"));
    classBox_->setEditable(true);
    classBox_->setMinimumWidth(200);
    auto* readButton = new QPushButton(QStringLiteral("读取"), this);
    readButton->setObjectName(QStringLiteral("readButton"));
    connect(readButton, &QPushButton::clicked, this,
            [this] { showClass(classBox_->currentText().trimmed()); });
    // activated comes from the user's choice and not from changes made in code, so refilling the
    // box or setting its text does not start another request.
    connect(classBox_, &QComboBox::activated, this,
            [this](int index) { showClass(classBox_->itemText(index)); });
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("班级："), this));
    top->addWidget(classBox_);
    top->addWidget(readButton);
    top->addStretch(1);

    assignmentTable_ =
        makeTable(this, "assignmentTable",
                  {QStringLiteral("名称"), QStringLiteral("类型"), QStringLiteral("内容"),
                   QStringLiteral("目标"), QStringLiteral("截止"), QStringLiteral("次数限制"),
                   QStringLiteral("状态")});
    standingTable_ = makeTable(this, "standingTable",
                               {QStringLiteral("学生"), QStringLiteral("次数"),
                                QStringLiteral("状态"), QStringLiteral("完成时间")});
    // Runs when the current cell changes, so a move to another column of the same row asks again
    // too. The old standings are cleared at once, so that they do not stand beside another
    // assignment while the answer is on its way. The two buttons used here are created further
    // down, which works because the table has no rows yet and sends nothing before then.
    connect(assignmentTable_, &QTableWidget::currentCellChanged, this, [this] {
        standingTable_->setRowCount(0);
        const Assignment* current = currentAssignment();
        closeButton_->setEnabled(current && current->isOpen());
        removeButton_->setEnabled(current != nullptr);
        if (current) {
            desk_->askStandings(current->id);
        }
    });

    closeButton_ = new QPushButton(QStringLiteral("关闭练习"), this);
    closeButton_->setObjectName(QStringLiteral("closeButton"));
    closeButton_->setEnabled(false);
    connect(closeButton_, &QPushButton::clicked, this, &AssignmentWindow::closeCurrent);
    removeButton_ = new QPushButton(QStringLiteral("删除练习"), this);
    removeButton_->setObjectName(QStringLiteral("removeButton"));
    removeButton_->setEnabled(false);
    connect(removeButton_, &QPushButton::clicked, this, &AssignmentWindow::removeCurrent);
    auto* listButtons = new QHBoxLayout;
    listButtons->addWidget(closeButton_);
    listButtons->addWidget(removeButton_);
    listButtons->addStretch(1);

    // The form of a new assignment.
    auto* form = new QGroupBox(QStringLiteral("布置新练习"), this);
    title_ = new QLineEdit(form);
    title_->setObjectName(QStringLiteral("titleEdit"));
    title_->setMaxLength(kAssignmentTitleLength);
    kind_ = new QButtonGroup(form);
    auto* kinds = new QHBoxLayout;
    // The button ids are the enum's own values, which lets formAssignment cast checkedId back to a
    // Kind and kindChanged compare it directly.
    for (const Assignment::Kind kind :
         {Assignment::Text, Assignment::Lesson, Assignment::Minutes}) {
        auto* button = new QRadioButton(kindText(kind), form);
        button->setObjectName(QStringLiteral("kind%1").arg(int(kind)));
        kind_->addButton(button, int(kind));
        kinds->addWidget(button);
    }
    // Checked before the signal is connected: kindChanged touches fields that do not exist yet at
    // this point. The constructor calls it once itself when the form is complete.
    kind_->button(Assignment::Text)->setChecked(true);
    kinds->addStretch(1);
    // One change of kind toggles two buttons, the old one off and the new one on; reacting to the
    // one switched on runs kindChanged once.
    connect(kind_, &QButtonGroup::idToggled, this, [this](int, bool on) {
        if (on) {
            kindChanged();
        }
    });
    chooseText_ = new QPushButton(QStringLiteral("从文章文件夹选择……"), form);
    chooseText_->setObjectName(QStringLiteral("chooseTextButton"));
    connect(chooseText_, &QPushButton::clicked, this, &AssignmentWindow::chooseText);
    text_ = new QPlainTextEdit(form);
    text_->setObjectName(QStringLiteral("textEdit"));
    text_->setPlaceholderText(QStringLiteral("选择一篇文章，或把文章粘贴在这里（3 到 200 行）"));
    lesson_ = new QComboBox(form);
    lesson_->setObjectName(QStringLiteral("lessonBox"));
    // The title is what the teacher sees, the id travels as the item's data and is what
    // formAssignment stores.
    for (const CourseLesson& lesson : courseLessons()) {
        lesson_->addItem(lesson.title, lesson.id);
    }
    // The upper ends of minutes, speed and attempts equal kMostMinutes, kMostHanziPerMinute and
    // kMostAttempts in assignments.cpp. A limit changed in one place has to be changed in the
    // other, or the form offers values that assignmentRefusal turns down.
    minutes_ = makeSpin(form, "minutesSpin", 600, QStringLiteral(" 分钟"), QStringLiteral("不限"));
    speed_ = makeSpin(form, "speedSpin", 400, QStringLiteral(" 字/分钟"), QStringLiteral("不限"));
    accuracy_ = makeSpin(form, "accuracySpin", 100, QStringLiteral("%"), QStringLiteral("不限"));
    limit_ = makeSpin(form, "limitSpin", 100, QStringLiteral(" 次"), QStringLiteral("不限"));
    dueSet_ = new QCheckBox(QStringLiteral("截止时间"), form);
    dueSet_->setObjectName(QStringLiteral("dueCheck"));
    // The suggested time is a week after the window was built. It counts for nothing until the box
    // beside it is ticked.
    due_ = new QDateTimeEdit(QDateTime::currentDateTime().addDays(7), form);
    due_->setObjectName(QStringLiteral("dueEdit"));
    due_->setCalendarPopup(true);
    due_->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    due_->setEnabled(false);
    connect(dueSet_, &QCheckBox::toggled, due_, &QWidget::setEnabled);
    auto* dueRow = new QHBoxLayout;
    dueRow->addWidget(dueSet_);
    dueRow->addWidget(due_);
    dueRow->addStretch(1);
    auto* setButton = new QPushButton(QStringLiteral("布置"), form);
    setButton->setObjectName(QStringLiteral("setButton"));
    connect(setButton, &QPushButton::clicked, this, &AssignmentWindow::setAssignment);
    auto* formLayout = new QFormLayout(form);
    formLayout->addRow(QStringLiteral("名称："), title_);
    formLayout->addRow(QStringLiteral("内容："), kinds);
    formLayout->addRow(QString(), chooseText_);
    formLayout->addRow(QStringLiteral("文章："), text_);
    formLayout->addRow(QStringLiteral("课程："), lesson_);
    formLayout->addRow(QStringLiteral("练习时间："), minutes_);
    formLayout->addRow(QStringLiteral("目标速度："), speed_);
    formLayout->addRow(QStringLiteral("目标正确率："), accuracy_);
    formLayout->addRow(QStringLiteral("次数限制："), limit_);
    formLayout->addRow(QString(), dueRow);
    formLayout->addRow(QString(), setButton);

    state_ = new QLabel(this);
    state_->setObjectName(QStringLiteral("assignmentState"));
    state_->setWordWrap(true);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(assignmentTable_, 2);
    layout->addLayout(listButtons);
    layout->addWidget(standingTable_, 1);
    layout->addWidget(form);
    layout->addWidget(state_);
    kindChanged();

    // Clearing an editable box also clears what was typed in it, so the text is taken out first
    // and put back after. With nothing typed the first class is filled in, but its assignments are
    // not asked for until the teacher reads it.
    connect(desk_, &TeacherAssignments::classesAnswered, this, [this](const QStringList& classes) {
        const QString typed = classBox_->currentText();
        classBox_->clear();
        classBox_->addItems(classes);
        classBox_->setCurrentText(typed.isEmpty() && !classes.isEmpty() ? classes.first() : typed);
    });
    connect(desk_, &TeacherAssignments::assignmentsAnswered, this,
            &AssignmentWindow::showAssignments);
    connect(desk_, &TeacherAssignments::standingsAnswered, this, &AssignmentWindow::showStandings);
    // The title is needed for the message, so it is cleared after that. Targets, due time and
    // attempt limit stay as they are for the next assignment.
    connect(desk_, &TeacherAssignments::added, this, [this] {
        say(QStringLiteral("已布置：%1").arg(title_->text().trimmed()));
        title_->clear();
        text_->clear();
    });
    connect(desk_, &TeacherAssignments::closedOne, this,
            [this] { say(QStringLiteral("已关闭这项练习")); });
    connect(desk_, &TeacherAssignments::removed, this,
            [this] { say(QStringLiteral("已删除这项练习")); });
    connect(desk_, &TeacherAssignments::failed, this,
            [this](const QString& error) { say(QStringLiteral("未能完成：%1").arg(error)); });
    // The connecting text covers the last message only while a request runs; said_ still holds
    // that message and brings it back afterwards.
    connect(desk_, &TeacherAssignments::busyChanged, this, [this](bool busy) {
        state_->setText(busy ? QStringLiteral("正在连接学校成绩服务器……") : said_);
    });
}

// Each showing of the window asks for the classes again, and for the assignments as well once a
// class has been picked, so the lists follow changes made elsewhere.
void AssignmentWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    desk_->askClasses();
    if (!className_.isEmpty()) {
        desk_->askAssignments(className_);
    }
}

// A message given during a request is kept in said_ and appears when busyChanged reports the end
// of the work.
void AssignmentWindow::say(const QString& text) {
    said_ = text;
    state_->setText(desk_->isBusy() ? QStringLiteral("正在连接学校成绩服务器……") : text);
}

// className_ is set before the request because showAssignments compares each answer with it: a
// late answer for the class shown before is then dropped.
void AssignmentWindow::showClass(const QString& className) {
    if (className.isEmpty()) {
        say(QStringLiteral("请先填写或选择班级"));
        return;
    }
    className_ = className;
    classBox_->setCurrentText(className);
    desk_->askAssignments(className);
}

// Switches off the fields of the other kinds without emptying them, so going back to a kind finds
// its text or minutes again. formAssignment leaves those switched-off values out.
void AssignmentWindow::kindChanged() {
    const int kind = kind_->checkedId();
    chooseText_->setEnabled(kind == Assignment::Text);
    text_->setEnabled(kind == Assignment::Text);
    lesson_->setEnabled(kind == Assignment::Lesson);
    minutes_->setEnabled(kind == Assignment::Minutes);
}

// Reads the form without judging it; the checks are in assignmentRefusal. Only the field of the
// chosen kind is taken, so 30 minutes left over in the box do not become a target of a text.
Assignment AssignmentWindow::formAssignment() const {
    Assignment made;
    made.className = classBox_->currentText().trimmed();
    made.title = title_->text().trimmed();
    made.kind = Assignment::Kind(kind_->checkedId());
    if (made.kind == Assignment::Text) {
        made.text = text_->toPlainText();
    } else if (made.kind == Assignment::Lesson) {
        made.lesson = lesson_->currentData().toString();
    } else {
        made.targetMinutes = setOrNone(minutes_);
    }
    made.targetHanziPerMinute = setOrNone(speed_);
    // The box counts in percent, the assignment in a fraction: 95 becomes 0.95, and 0 leaves the
    // target unset.
    if (accuracy_->value() > 0) {
        made.targetAccuracy = accuracy_->value() / 100.0;
    }
    made.attemptLimit = setOrNone(limit_);
    if (dueSet_->isChecked()) {
        made.due = due_->dateTime().toUTC();
    }
    return made;
}

// The current row is -1 when there is none, which gives null here. The pointer leads into shown_
// and lasts until showAssignments replaces that list.
const Assignment* AssignmentWindow::currentAssignment() const {
    const int row = assignmentTable_->currentRow();
    return row >= 0 && row < shown_.size() ? &shown_.at(row) : nullptr;
}

void AssignmentWindow::chooseText() {
    const QString chosen = services().dialogs->openFile(
        this, QStringLiteral("请选择练习的文章"),
        QDir::current().absoluteFilePath(programFile(program_files::kTextFolder)),
        QStringLiteral("*.txt (*.txt)"), QString());
    if (chosen.isEmpty()) {
        return;
    }
    QString error;
    // One more than the most a text may have, so that a longer one is refused rather than cut.
    const auto lines = readLines(chosen, kAssignmentTextLines + 1, &error);
    if (!lines) {
        say(error);
        return;
    }
    QStringList text;
    for (const QByteArray& line : *lines) {
        text.append(fromGbk(line));
    }
    text_->setPlainText(text.join(QLatin1Char('\n')));
    // A title the teacher has already typed is kept; a blank one takes the file's name without its
    // last ending, so "a.b.txt" gives "a.b".
    if (title_->text().trimmed().isEmpty()) {
        title_->setText(QFileInfo(chosen).completeBaseName());
    }
}

// Checking here gives the refusal without a request to the server. className_ moves to the new
// assignment's class before add, because the list that follows the change is for that class and
// showAssignments would drop it otherwise.
void AssignmentWindow::setAssignment() {
    const Assignment made = formAssignment();
    const QString refusal = assignmentRefusal(made, QDateTime::currentDateTimeUtc());
    if (!refusal.isEmpty()) {
        say(refusal);
        return;
    }
    className_ = made.className;
    desk_->add(made);
}

void AssignmentWindow::closeCurrent() {
    const Assignment* current = currentAssignment();
    if (!current || !current->isOpen()) {
        return;
    }
    if (services().dialogs->question(
            this, QStringLiteral("请确认"),
            QStringLiteral("关闭“%1”？关闭后学生不能再开始这项练习，已做的仍然保留。")
                .arg(current->title),
            Dialogs::Buttons::OkCancel) != Dialogs::Answer::Ok) {
        return;
    }
    desk_->close(current->id);
}

void AssignmentWindow::removeCurrent() {
    const Assignment* current = currentAssignment();
    if (!current) {
        return;
    }
    if (services().dialogs->question(
            this, QStringLiteral("请确认"),
            QStringLiteral("删除“%1”？学生的练习记录仍然保留，但不再属于这项练习。")
                .arg(current->title),
            Dialogs::Buttons::OkCancel) != Dialogs::Answer::Ok) {
        return;
    }
    desk_->remove(current->id);
}

void AssignmentWindow::showAssignments(const QString& className,
                                       const QList<Assignment>& assignments) {
    // An answer for a class no longer chosen is ignored. Before a class has been chosen, any
    // answer is taken.
    if (className != className_ && !className_.isEmpty()) {
        return;
    }
    // The id has to be read before shown_ is replaced, since currentAssignment looks into shown_.
    // 0 stands for no row chosen.
    const qint64 kept = currentAssignment() ? currentAssignment()->id : 0;
    shown_ = assignments;
    // Filling the table would otherwise set off the currentCellChanged handler in the middle of
    // the work. With it silent until the end of this method, the buttons and standings are brought
    // up to date by hand below, once.
    QSignalBlocker quiet(assignmentTable_);
    assignmentTable_->setRowCount(int(assignments.size()));
    int keptRow = -1;
    for (int row = 0; row < assignments.size(); ++row) {
        const Assignment& a = assignments.at(row);
        const QStringList cells = {
            a.title,
            kindText(a.kind),
            contentText(a),
            targetsText(a),
            dueText(a),
            a.attemptLimit ? QString::number(*a.attemptLimit) : QStringLiteral("不限"),
            a.isOpen() ? QStringLiteral("进行中") : QStringLiteral("已关闭")};
        for (int column = 0; column < cells.size(); ++column) {
            assignmentTable_->setItem(row, column, new QTableWidgetItem(cells.at(column)));
        }
        // The row is found again by id, not by number: the newest assignment comes first, so after
        // one is added the row that was 0 is now 1.
        if (a.id == kept) {
            keptRow = row;
        }
    }
    // When the kept assignment is gone keptRow is still -1, and setting that cell leaves the table
    // with no current row.
    assignmentTable_->setCurrentCell(keptRow, 0);
    const Assignment* current = currentAssignment();
    closeButton_->setEnabled(current && current->isOpen());
    removeButton_->setEnabled(current != nullptr);
    if (!current) {
        standingTable_->setRowCount(0);
    } else {
        desk_->askStandings(current->id);
    }
    say(assignments.isEmpty()
            ? QStringLiteral("%1 还没有练习任务").arg(className)
            : QStringLiteral("%1 的练习任务：%2 项").arg(className).arg(assignments.size()));
}

// The teacher may have moved to another row while the server answered, so standings whose id is
// not that of the current assignment are dropped.
void AssignmentWindow::showStandings(qint64 id, const QList<AssignmentStanding>& standings) {
    const Assignment* current = currentAssignment();
    if (!current || current->id != id) {
        return;
    }
    standingTable_->setRowCount(int(standings.size()));
    for (int row = 0; row < standings.size(); ++row) {
        const AssignmentStanding& s = standings.at(row);
        // A student who has not finished has no valid time, and the last cell stays empty.
        const QStringList cells = {s.name, QString::number(s.attempts), stateText(s.state),
                                   s.finished.isValid() ? s.finished.toLocalTime().toString(
                                                              QStringLiteral("yyyy-MM-dd HH:mm"))
                                                        : QString()};
        for (int column = 0; column < cells.size(); ++column) {
            standingTable_->setItem(row, column, new QTableWidgetItem(cells.at(column)));
        }
    }
}

}  // namespace dazi::school
