// SPDX-License-Identifier: GPL-3.0-or-later
#include "school/term_report_pdf.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <cmath>

#include "board/charts.h"
#include "board/printed_pages.h"
#include "board/speed_histogram.h"
#include "board/speed_trend.h"

namespace dazi::school {

namespace {

// Turns a finished term report into a PDF, beginning each student on a new page. The writer is
// handed a drawing callback, which goes through the students and gives each a short-lived page
// drawer. That drawer works downward from a running vertical position: a block asks for room
// first, which may turn the page and repeat the heading, then draws and moves the position on. The
// position must therefore be read only after room was asked for. Where the server's tables are too
// old to tell, the report's notes are printed instead of empty sections.
QString dayText(const QDate& date) {
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

QString timeText(const QDateTime& time) {
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// Gives 52 for 52.0 and 52.5 for 52.5; the small tolerance lets a value that is whole but for
// floating-point error print without a decimal.
QString speedText(double speed) {
    // A median of an even number of students may fall halfway.
    return std::abs(speed - std::round(speed)) < 0.01 ? QString::number(std::lround(speed))
                                                      : QString::number(speed, 'f', 1);
}

const QColor kStudentColor(0x3c, 0x7d, 0xd0);
const QColor kClassColor(0x88, 0x88, 0x88);
const QColor kPracticeColor(0x2e, 0x9b, 0x5a);

std::vector<board::TrendSeries> speedSeries(const TermStudent& student) {
    board::TrendSeries tests{QStringLiteral("测试速度"), kStudentColor, false, {}};
    board::TrendSeries median{QStringLiteral("班级中位数"), kClassColor, true, {}};
    board::TrendSeries practice{
        QStringLiteral("练习速度（每周中位数）"), kPracticeColor, false, {}};
    // A test the student missed gives no point on the student's line but still one on the class's,
    // so the median line runs through all the tests.
    for (const TermTest& test : student.tests) {
        if (test.charsPerMinute) {
            tests.points.push_back({test.started, static_cast<double>(*test.charsPerMinute)});
        }
        median.points.push_back({test.started, test.classMedianCharsPerMinute});
    }
    for (const TermWeek& week : student.weeks) {
        // A week without a run long enough to time is left out, not drawn as zero. Three days
        // after Monday at 12:00 is Thursday noon, halfway through the week.
        if (week.medianCharsPerMinute) {
            // In the middle of its week.
            practice.points.push_back(
                {QDateTime(week.monday.addDays(3), QTime(12, 0)), *week.medianCharsPerMinute});
        }
    }
    return {tests, median, practice};
}

// Draws one student's pages on a painter that is already on a fresh page.
class StudentPages {
  public:
    // Keeps references only, so the painter, writer, report and student must outlive it. The page
    // size is taken once from the painter and holds for all of the student's pages.
    StudentPages(QPainter& painter, QPdfWriter& writer, const TermReport& report,
                 const TermStudent& student)
        : painter_(painter),
          writer_(writer),
          report_(report),
          student_(student),
          page_(painter.viewport()) {}

    void draw() {
        heading();
        text(termFiguresText(student_), board::printedFont(10));
        chart();
        section(QStringLiteral("测试成绩"));
        tests();
        section(QStringLiteral("每周练习（分钟）"));
        // With old tables the weeks are all empty, and the bars' own text would claim that there
        // was no practice.
        if (!report_.practiceNote.isEmpty()) {
            text(report_.practiceNote, board::printedFont(9));
        } else {
            weeks();
        }
        section(QStringLiteral("已通过的课程"));
        // Lessons are found from the practice runs, so the same note covers them.
        if (!report_.practiceNote.isEmpty()) {
            text(report_.practiceNote, board::printedFont(9));
        } else {
            QStringList lessons;
            for (const TermLesson& lesson : student_.lessons) {
                lessons.append(lesson.lesson);
            }
            text(lessons.isEmpty() ? QStringLiteral("本学期没有通过的课程")
                                   : lessons.join(QStringLiteral("、")),
                 board::printedFont(9));
        }
        section(QStringLiteral("作业"));
        assignments();
    }

  private:
    // Drawn through text(), which itself asks for room. When room() calls it the position is
    // already 0, so the heading fits and does not turn the page again.
    void heading(bool continued = false) {
        text(continued ? QStringLiteral("学期报告（续）") : QStringLiteral("学期报告"),
             board::printedFont(16, true));
        text(QStringLiteral("姓名：%1　　班级：%2　　学期：%3 至 %4")
                 .arg(student_.name, report_.ask.className, dayText(report_.ask.from),
                      dayText(report_.ask.to)),
             board::printedFont(11));
    }

    // A new page when `height` more does not fit on this one.
    void room(int height) {
        // A block that ends exactly at the foot of the page still fits. Otherwise the position is
        // reset before the heading is drawn, and callers go on below that heading.
        if (y_ + height <= page_.height()) {
            return;
        }
        writer_.newPage();
        y_ = 0;
        heading(true);
    }

    void text(const QString& line, const QFont& font) {
        painter_.setFont(font);
        // Measured as wrapped to the page's width before anything is drawn, so that a paragraph
        // moves to the next page whole instead of being cut at the foot.
        const QRect box = painter_.boundingRect(QRect(0, 0, page_.width(), page_.height()),
                                                Qt::TextWordWrap, line);
        room(box.height());
        painter_.drawText(QRect(0, y_, page_.width(), box.height()), Qt::TextWordWrap, line);
        y_ += box.height() + painter_.fontMetrics().height() / 3;
    }

    void section(const QString& caption) {
        painter_.setFont(board::printedFont(11, true));
        // A caption is never left alone at the foot of a page.
        room(painter_.fontMetrics().height() * 3);
        y_ += painter_.fontMetrics().height() / 4;
        text(caption, board::printedFont(11, true));
    }

    void chart() {
        const int height = page_.width() / 3;
        room(height);
        // Built after room(), which may have moved the position to a new page.
        const QRectF target(0, y_, page_.width(), height);
        board::paintSpeedTrend(
            painter_,
            board::layoutSpeedTrend(QStringLiteral("本学期的速度（字符/分钟）"),
                                    speedSeries(student_), report_.ask.start(), report_.ask.end(),
                                    target, board::printedFont(8), &writer_),
            board::printedHistogramColors());
        y_ += height + 10;
    }

    // Rows of cells under bold captions, the captions again at the top of a new page.
    void table(const QStringList& captions, const QList<QStringList>& rows) {
        const auto columns = static_cast<int>(captions.size());
        QList<QStringList> all{captions};
        all.append(rows);
        painter_.setFont(board::printedFont(9, true));
        // Worked out from the captions and all the rows together, so the columns keep their widths
        // when the table runs over several pages.
        const QList<int> widths =
            board::classSheetColumnWidths(painter_.fontMetrics(), all, columns, page_.width());
        const int height = painter_.fontMetrics().height() + 2;
        const auto line = [&](const QStringList& fields, bool bold) {
            painter_.setFont(board::printedFont(9, bold));
            int x = 0;
            for (int c = 0; c < columns; ++c) {
                // The 4 units taken off keep neighbouring columns apart. value(c) gives an empty
                // text past the end of a short row, which the last row of weeks() may be.
                painter_.drawText(QRect(x, y_, widths[c] - 4, height),
                                  Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                                  fields.value(c));
                x += widths[c];
            }
            y_ += height;
        };
        // Room for two lines, so the captions are not left at the foot of a page without a row
        // below them.
        room(2 * height);
        line(captions, true);
        for (const QStringList& fields : rows) {
            // If one line does not fit, two do not either, so room() is sure to turn the page here
            // and the captions are repeated just once.
            if (y_ + height > page_.height()) {
                room(2 * height);
                line(captions, true);
            }
            line(fields, false);
        }
        y_ += height / 2;
    }

    void tests() {
        if (student_.tests.isEmpty()) {
            text(QStringLiteral("本学期班级没有测试"), board::printedFont(9));
            return;
        }
        QList<QStringList> rows;
        // A test not sat says so in the column of characters and leaves the one of hanzi empty;
        // the class's median and number of students are shown either way.
        for (const TermTest& test : student_.tests) {
            rows.append({timeText(test.started), test.room,
                         test.charsPerMinute ? QString::number(*test.charsPerMinute)
                                             : QStringLiteral("未参加"),
                         test.hanziPerMinute ? QString::number(*test.hanziPerMinute) : QString(),
                         speedText(test.classMedianCharsPerMinute),
                         QString::number(test.classStudents)});
        }
        table({QStringLiteral("日期"), QStringLiteral("教室"), QStringLiteral("字符/分钟"),
               QStringLiteral("汉字/分钟"), QStringLiteral("班级中位数（字符/分钟）"),
               QStringLiteral("班级人数")},
              rows);
    }

    // The minutes of each week as bars, drawn as the board's histogram is; and as numbers in
    // rows of weeks side by side where the bars are too narrow to carry them all.
    void weeks() {
        if (student_.practiceRuns() == 0) {
            text(QStringLiteral("本学期没有练习记录"), board::printedFont(9));
            return;
        }
        board::BarChart chart;
        chart.title = QStringLiteral("每周从周一开始，柱上为分钟数");
        chart.emptyText = QStringLiteral("本学期没有练习记录");
        int weeksWithMinutes = 0;
        for (const TermWeek& week : student_.weeks) {
            chart.counts.push_back(static_cast<int>(week.minutes()));
            chart.labels.push_back(week.monday.toString(QStringLiteral("MM-dd")));
            // Counts by the rounded minutes: a week of 20 seconds shows as 0 and needs no number
            // of its own.
            weeksWithMinutes += week.minutes() > 0 ? 1 : 0;
        }
        const int height = page_.width() / 5;
        room(height);
        const board::HistogramDrawing drawing = board::layoutBarChart(
            chart, QRectF(0, y_, page_.width(), height), board::printedFont(8), &writer_);
        board::paintSpeedHistogram(painter_, drawing, board::printedHistogramColors());
        y_ += height + 6;
        // The table is left out when the bars carry a number for every week that has minutes. With
        // 18 such weeks and 10 numbers drawn, it follows below the bars.
        if (static_cast<int>(drawing.barCounts.size()) >= weeksWithMinutes) {
            return;
        }
        constexpr int kPerLine = 6;
        QStringList captions;
        QList<QStringList> rows;
        for (int c = 0; c < kPerLine; ++c) {
            captions.append(QStringLiteral("周一"));
            captions.append(QStringLiteral("分钟"));
        }
        QStringList row;
        // Six weeks to a line, two cells each: 20 weeks fill three lines and leave a fourth with 4
        // of its 12 cells, which is added after the loop.
        for (const TermWeek& week : student_.weeks) {
            row.append(week.monday.toString(QStringLiteral("MM-dd")));
            row.append(QString::number(week.minutes()));
            if (row.size() == 2 * kPerLine) {
                rows.append(row);
                row.clear();
            }
        }
        if (!row.isEmpty()) {
            rows.append(row);
        }
        table(captions, rows);
    }

    void assignments() {
        // Looked at before the empty list, because old tables leave the list empty too and the
        // page would then say that no homework was set.
        if (!report_.assignmentsNote.isEmpty()) {
            text(report_.assignmentsNote, board::printedFont(9));
            return;
        }
        if (student_.assignments.isEmpty()) {
            text(QStringLiteral("本学期没有布置作业"), board::printedFont(9));
            return;
        }
        QList<QStringList> rows;
        for (const TermAssignment& assignment : student_.assignments) {
            rows.append({assignment.title,
                         assignment.due.isValid() ? timeText(assignment.due) : QStringLiteral("无"),
                         assignment.done ? QStringLiteral("已完成") : QStringLiteral("未完成")});
        }
        table({QStringLiteral("作业"), QStringLiteral("截止"), QStringLiteral("状态")}, rows);
    }

    QPainter& painter_;
    QPdfWriter& writer_;
    const TermReport& report_;
    const TermStudent& student_;
    QRect page_;
    // The top of the free space on the current page. Each block adds its own height and a gap, and
    // room() sets it back to 0 on a new page.
    int y_ = 0;
};

}  // namespace

QString termFiguresText(const TermStudent& student) {
    QString text = QStringLiteral("本学期测试 %1 次（班级共 %2 次）")
                       .arg(student.testsSat())
                       .arg(student.tests.size());
    // The total is rounded once, to the nearest minute: 89 seconds give 1 and 90 give 2. It may
    // differ from the sum of the weeks' minutes, each of which is rounded by itself.
    text += QStringLiteral("；练习 %1 分钟，%2 次")
                .arg((student.practiceSeconds() + 30) / 60)
                .arg(student.practiceRuns());
    text += QStringLiteral("；通过课程 %1 课").arg(student.lessons.size());
    // Left out when there are no assignments, which is also so when the server's tables are too
    // old to have them, so that no 0/0 is shown.
    if (!student.assignments.isEmpty()) {
        text += QStringLiteral("；完成作业 %1/%2")
                    .arg(student.assignmentsDone())
                    .arg(student.assignments.size());
    }
    return text;
}

bool writeTermReportPdf(const QString& path, const TermReport& report, QString* error) {
    // Refused before the writer is called, so no PDF without pages is begun.
    if (report.students.isEmpty()) {
        if (error) {
            *error = QStringLiteral("本学期这个班级没有学生的记录");
        }
        return false;
    }
    const QString who = report.ask.student.isEmpty() ? report.ask.className : report.ask.student;
    const QString title = QStringLiteral("%1 学期报告 %2 至 %3")
                              .arg(who, dayText(report.ask.from), dayText(report.ask.to));
    const auto draw = [&](QPainter& painter, QPdfWriter& writer) {
        bool first = true;
        for (const TermStudent& student : report.students) {
            // The painter starts on a fresh page, so a page is turned before each student but the
            // first: three students need two turns here, and no blank page leads or ends the file.
            if (!first) {
                writer.newPage();
            }
            first = false;
            StudentPages(painter, writer, report, student).draw();
        }
    };
    return board::writePrintedPdf(path, {title}, draw, error);
}

}  // namespace dazi::school
