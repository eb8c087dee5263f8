// SPDX-License-Identifier: GPL-3.0-or-later
#include "practice/assignment_list_window.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "platform/dialogs.h"
#include "platform/services.h"
#include "practice/course_lessons.h"

namespace dazi {

namespace {

// Shows a student's assignments in a table and leads from there to an attempt or to free practice.
// The window does no reading itself: showFor() and the row buttons call the StudentAssignments
// object, and its signals bring back the list, an error, a permission or a refusal. A permitted
// start is first described in a dialog, then the window hides and passes the assignment on by
// signal, while a refused one reads the list again. The texts of a table row and of that dialog
// come from the same helpers, so they describe an assignment alike.
QString contentText(const school::Assignment& assignment) {
    switch (assignment.kind) {
        case school::Assignment::Text:
            // Line breaks separate the lines here, so there is one line more than breaks:
            // "a\nb\nc" has two and is shown as 3.
            return QStringLiteral("文章：%1 行").arg(assignment.text.count(QLatin1Char('\n')) + 1);
        case school::Assignment::Lesson: {
            // An id that is not in this program's course gives -1; the bare id is then shown,
            // since at(-1) must not be reached.
            const int index = lessonIndex(assignment.lesson);
            return QStringLiteral("课程：%1")
                .arg(index >= 0 ? courseLessons().at(index).title : assignment.lesson);
        }
        // Leaves the switch for the shared return below, which also serves a kind outside the
        // enumeration.
        case school::Assignment::Minutes:
            break;
    }
    return QStringLiteral("自由练习 %1 分钟").arg(assignment.targetMinutes.value_or(0));
}

}  // namespace

AssignmentListWindow::AssignmentListWindow(school::StudentAssignments* assignments, QWidget* parent)
    : QWidget(parent, Qt::Window), assignments_(assignments) {
    setObjectName(QStringLiteral("AssignmentListWindow"));
    setWindowTitle(QStringLiteral("练习任务"));
    resize(760, 420);

    auto* heading = new QLabel(QStringLiteral("本班的练习任务"), this);
    QFont big = heading->font();
    big.setPointSize(big.pointSize() + 4);
    big.setBold(true);
    heading->setFont(big);
    who_ = new QLabel(this);
    who_->setObjectName(QStringLiteral("whoLabel"));
    list_ = new QTableWidget(0, 6, this);
    list_->setObjectName(QStringLiteral("assignmentList"));
    list_->setHorizontalHeaderLabels({QStringLiteral("名称"), QStringLiteral("内容"),
                                      QStringLiteral("目标"), QStringLiteral("截止"),
                                      QStringLiteral("状态"), QString()});
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->verticalHeader()->hide();
    list_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    list_->horizontalHeader()->setStretchLastSection(true);
    state_ = new QLabel(this);
    state_->setObjectName(QStringLiteral("listState"));
    state_->setWordWrap(true);
    auto* free = new QPushButton(QStringLiteral("不做任务，自由练习"), this);
    free->setObjectName(QStringLiteral("freeButton"));
    // The window hides before the signal goes out, so whatever the receiver opens does not appear
    // beside this list.
    connect(free, &QPushButton::clicked, this, [this] {
        hide();
        emit freePracticeChosen();
    });
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(state_, 1);
    bottom->addWidget(free);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(who_);
    layout->addWidget(list_, 1);
    layout->addLayout(bottom);

    connect(assignments_, &school::StudentAssignments::answered, this,
            &AssignmentListWindow::showList);
    // The rows go as well as the message changing: rows left from an earlier answer would still
    // offer start buttons.
    connect(assignments_, &school::StudentAssignments::failed, this, [this](const QString& error) {
        list_->setRowCount(0);
        state_->setText(QStringLiteral("无法读取练习任务：%1").arg(error));
    });
    connect(assignments_, &school::StudentAssignments::startAllowed, this,
            [this](const school::Assignment& assignment, const QString& name,
                   const QString& className) {
                // What is asked, said before the clock starts.
                QString text = QStringLiteral("练习任务“%1”\r%2\r目标：%3")
                                   .arg(assignment.title, contentText(assignment),
                                        school::targetsText(assignment));
                // The due time is optional; without a valid one the dialog leaves the line out
                // instead of showing an empty date.
                if (assignment.due.isValid()) {
                    text += QStringLiteral("\r截止：%1").arg(school::dueText(assignment));
                }
                services().dialogs->information(this, text);
                hide();
                emit assignmentStarted(assignment, name, className);
            });
    connect(assignments_, &school::StudentAssignments::startRefused, this,
            [this](const QString& message) {
                // The refusal is shown first, because the new reading replaces the state line and
                // the rows. The name and class come from the assignments object; this window keeps
                // no copy of them besides the label text.
                services().dialogs->information(this, message);
                // What else changed meanwhile is shown too.
                assignments_->ask(assignments_->name(), assignments_->className());
            });
    connect(assignments_, &school::StudentAssignments::busyChanged, this, [this](bool busy) {
        // The start buttons are children of the table, so disabling it stops a second click while
        // a request is under way. When busy ends only the table is enabled again: the state line
        // is left to the handlers of the answer or the failure.
        list_->setEnabled(!busy);
        if (busy) {
            state_->setText(QStringLiteral("正在读取学校服务器上的练习任务……"));
        }
    });
}

void AssignmentListWindow::showFor(const QString& name, const QString& className) {
    who_->setText(QStringLiteral("%1（%2）").arg(name, className));
    // Emptied before the window is shown, so that a student never sees the rows of the one before
    // while the new list is being read.
    list_->setRowCount(0);
    show();
    // show() does nothing for a window that is already visible, perhaps behind others; these two
    // calls bring it to the front and give it the focus.
    raise();
    activateWindow();
    assignments_->ask(name, className);
}

void AssignmentListWindow::showList(const QList<school::StudentAssignment>& items) {
    // Taken once, so that every row's status is judged against the same moment even if a deadline
    // passes while the table is being filled.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Rows may remain from the previous answer. setItem() and setCellWidget() replace what a cell
    // held, and the table deletes the old item or button.
    list_->setRowCount(int(items.size()));
    for (int row = 0; row < items.size(); ++row) {
        const school::StudentAssignment& item = items.at(row);
        const school::Assignment& a = item.assignment;
        QString targets = school::targetsText(a);
        if (a.attemptLimit) {
            targets += QStringLiteral("；最多 %1 次").arg(*a.attemptLimit);
        }
        // The order must match the header labels set in the constructor: these five fill columns 0
        // to 4, and the button goes into column 5, whose header is empty.
        const QStringList cells = {a.title, contentText(a), targets, school::dueText(a),
                                   school::studentStatusText(item, now)};
        for (int column = 0; column < cells.size(); ++column) {
            list_->setItem(row, column, new QTableWidgetItem(cells.at(column)));
        }
        auto* start =
            new QPushButton(item.done ? QStringLiteral("再做一次") : QStringLiteral("开始"), list_);
        start->setObjectName(QStringLiteral("startButton%1").arg(a.id));
        // This reflects the list as it was read. The click asks again through start(), so an
        // enabled button is no promise that the attempt will be allowed.
        start->setEnabled(item.mayAttempt);
        // Copied because the button outlives this call: a and item refer into the list passed in,
        // which the click handler must not rely on.
        const qint64 id = a.id;
        connect(start, &QPushButton::clicked, this, [this, id] { assignments_->start(id); });
        list_->setCellWidget(row, 5, start);
    }
    state_->setText(items.isEmpty() ? QStringLiteral("本班现在没有练习任务")
                                    : QStringLiteral("点“开始”做一项任务"));
}

}  // namespace dazi
