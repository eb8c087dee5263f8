// SPDX-License-Identifier: GPL-3.0-or-later
#include "board/class_board.h"

#include <algorithm>

#include "platform/gbk.h"
#include "protocol/score_report_line.h"
#include "results/class_order.h"

namespace dazi::board {

namespace {

// A frame of the screen: reports that come closer together than this are shown together.
constexpr int kFrameMs = 16;

// Sorts only as far as needed: nth_element puts the upper middle value in place with nothing
// larger before it, and reorders the caller's vector on the way. With an even count the lower
// middle is then the largest value of the front part. For {40, 10, 30, 20} the upper is 30, the
// lower is 20, and the median is 25. An empty vector gives 0.
double median(std::vector<qint32>& values) {
    if (values.empty()) {
        return 0;
    }
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    if (values.size() % 2 == 1) {
        return *middle;
    }
    const qint32 upper = *middle;
    const qint32 lower = *std::max_element(values.begin(), middle);
    // Widened before the addition, so that two large speeds cannot overflow qint32 and a half is
    // kept.
    return (static_cast<double>(lower) + static_cast<double>(upper)) / 2;
}

}  // namespace

// Counts the class in one pass over the rows. A row without a report adds to absent and nothing
// else. A row with reports but no readable figures counts among students, and among unlisted where
// that applies, but stays out of the speeds, the mean and the median.
ClassFigures classFigures(const std::vector<BoardStudent>& students) {
    ClassFigures figures;
    std::vector<qint32> speeds;
    speeds.reserve(students.size());
    double sum = 0;
    for (const BoardStudent& student : students) {
        if (student.reports == 0) {
            ++figures.absent;
            continue;
        }
        ++figures.students;
        if (student.listing == BoardStudent::Listing::Unlisted) {
            ++figures.unlisted;
        }
        if (!student.figures) {
            continue;
        }
        const qint32 speed = student.figures->charsPerMinute;
        // The first speed is taken whatever it is, so a class whose best speed is 0 still has a
        // fastest name. After that only a strictly higher speed replaces it, so in a tie the
        // earlier row keeps the place.
        if (speeds.empty() || speed > figures.fastestCharsPerMinute) {
            figures.fastestCharsPerMinute = speed;
            figures.fastestName = student.figures->name;
        }
        speeds.push_back(speed);
        sum += speed;
    }
    figures.withFigures = static_cast<int>(speeds.size());
    // Without any speed the mean, median and fastest fields keep their defaults, and there is no
    // division by zero.
    if (!speeds.empty()) {
        figures.meanCharsPerMinute = sum / static_cast<double>(speeds.size());
        figures.medianCharsPerMinute = median(speeds);
    }
    return figures;
}

// Takes the first width that puts the fastest speed in bin 14 or lower, which means at most 15
// bins. A fastest speed of 299 gives 299 / 20 = 14 and a width of 20; 300 gives 15, so the next
// width, 50, is taken and 300 falls in bin 6.
qint32 speedHistogramWidth(qint32 fastest) {
    static constexpr qint32 kWidths[] = {20, 50, 100, 200, 500, 1000, 10000, 100000, 1000000};
    for (const qint32 width : kWidths) {
        if (fastest / width < 15) {
            return width;
        }
    }
    // Reached from 15,000,000 upwards. The added 1 keeps the quotient below 15: 15,000,000 gives a
    // width of 1,000,001, and the fastest speed lands in bin 14.
    return fastest / 15 + 1;
}

// Needs two passes, because the width depends on the fastest speed and must be known before
// anything is counted. Without readable figures the width is the one for 0, which is 20, and
// counts stays empty.
SpeedHistogram speedHistogram(const std::vector<BoardStudent>& students) {
    qint32 fastest = 0;
    for (const BoardStudent& student : students) {
        if (student.figures) {
            fastest = std::max(fastest, student.figures->charsPerMinute);
        }
    }
    SpeedHistogram histogram;
    histogram.width = speedHistogramWidth(fastest);
    for (const BoardStudent& student : students) {
        // A negative speed has no bin: -100 / 20 is -5, which would become a huge index once
        // converted to size_t.
        if (!student.figures || student.figures->charsPerMinute < 0) {
            continue;
        }
        const auto bin =
            static_cast<std::size_t>(student.figures->charsPerMinute / histogram.width);
        // The bins grow as speeds need them, and the skipped ones are filled with 0. The last bin
        // therefore holds at least one student.
        if (histogram.counts.size() <= bin) {
            histogram.counts.resize(bin + 1);
        }
        ++histogram.counts[bin];
    }
    return histogram;
}

QString studentName(const BoardStudent& student) {
    if (student.figures) {
        return fromGbk(student.figures->name);
    }
    // The name from the list comes before the key, so the key shows only for a student with
    // neither readable figures nor a listed name.
    return student.listedName.isEmpty() ? fromGbk(student.key).trimmed() : student.listedName;
}

QString studentClass(const BoardStudent& student) {
    // Empty for a student who has neither readable figures nor a place on the class list.
    return student.figures ? fromGbk(student.figures->className) : student.listedClass;
}

QString stateText(BoardStudent::State state) {
    switch (state) {
        case BoardStudent::State::Typing:
            return QStringLiteral("正在打字");
        case BoardStudent::State::Silent:
            return QStringLiteral("无报告超过65秒");
        case BoardStudent::State::ToldToEnd:
            return QStringLiteral("已通知结束");
        case BoardStudent::State::Absent:
            return QStringLiteral("未到");
    }
    // Reached only by a value outside the enumerators; the switch has no default.
    return {};
}

QString stateText(const BoardStudent& student) {
    const QString text = stateText(student.state);
    return student.listing == BoardStudent::Listing::Unlisted ? text + QStringLiteral("（名单外）")
                                                              : text;
}

// Sets up the two timers without starting either. The frame timer fires once for each batch and is
// started by the first report queued; the silence timer repeats each second and is started by
// flush() or setLive().
ClassBoardModel::ClassBoardModel(QObject* parent) : QAbstractTableModel(parent) {
    frameTimer_.setSingleShot(true);
    frameTimer_.setInterval(kFrameMs);
    connect(&frameTimer_, &QTimer::timeout, this, &ClassBoardModel::flush);
    silenceTimer_.setInterval(1000);
    connect(&silenceTimer_, &QTimer::timeout, this, &ClassBoardModel::checkSilence);
}

int ClassBoardModel::rowCount(const QModelIndex& parent) const {
    // A table has no rows below its cells, so a valid parent has none; the same goes for the
    // columns.
    return parent.isValid() ? 0 : static_cast<int>(students_.size());
}

int ClassBoardModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

// Answers the roles that concern the whole row first, then the tooltip of the trust column, and
// lets just DisplayRole and SortRole through to the switch. The two share the switch, so a column
// has its shown text and its sort value side by side. An order changed here has to be changed in
// sortsBefore() too.
QVariant ClassBoardModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const BoardStudent& student = students_[static_cast<std::size_t>(index.row())];
    if (role == StateRole) {
        return static_cast<int>(student.state);
    }
    if (role == ListingRole) {
        return static_cast<int>(student.listing);
    }
    if (role == SuspiciousRole) {
        return student.trust.suspicious();
    }
    if (role == Qt::ToolTipRole && index.column() == TrustColumn) {
        if (!student.trust.checked) {
            return QStringLiteral("这些报告没有经过检查");
        }
        QString tip = student.trust.suspicious() ? student.trust.reasons.join(u'\n')
                                                 : QStringLiteral("检查没有发现问题");
        // What the student machine says of the time spent away, flagged or not.
        if (const QString away = student.trust.evidence.awayText(); !away.isEmpty()) {
            tip += u'\n' + away;
        }
        return tip;
    }
    if (role != Qt::DisplayRole && role != SortRole) {
        return {};
    }
    const bool sorting = role == SortRole;
    const results::ReportFigures* figures = student.figures ? &*student.figures : nullptr;
    // Reads one field of the figures through a member pointer. Without figures the cell is blank,
    // while the sort value is -1, which puts the student below one with a real 0.
    auto number = [&](qint32 results::ReportFigures::*field) -> QVariant {
        if (!figures) {
            return sorting ? QVariant(-1) : QVariant();
        }
        return figures->*field;
    };
    switch (index.column()) {
        case NameColumn:
            // A student none of whose reports could be read is named by the key.
            return studentName(student);
        case ClassColumn:
            // By grade and class number, as a school reads its classes.
            return sorting ? QVariant(results::classSortKey(studentClass(student)))
                           : QVariant(studentClass(student));
        case CorrectBytesColumn:
            return number(&results::ReportFigures::correctBytes);
        case SecondsColumn:
            return number(&results::ReportFigures::elapsedSeconds);
        case CharsPerMinuteColumn:
            return number(&results::ReportFigures::charsPerMinute);
        case HanziPerMinuteColumn:
            return number(&results::ReportFigures::hanziPerMinute);
        case LastReportColumn:
            if (sorting) {
                // Sorted as the full date and time; the text shows only the time of day, which
                // would misplace reports from either side of midnight.
                return student.lastReport;
            }
            return student.lastReport.toLocalTime().toString(QStringLiteral("HH:mm:ss"));
        case ReportsColumn:
            return student.reports;
        case StateColumn:
            return sorting ? QVariant(static_cast<int>(student.state))
                           : QVariant(stateText(student));
        case KeysPerSecondColumn:
        case KeysPerCharacterColumn:
        case TakenBackColumn: {
            const results::TypingEvidence& evidence = student.trust.evidence;
            if (!evidence.present) {
                // The sort value -1 keeps rows without evidence below those whose evidence gives
                // 0.
                return sorting ? QVariant(-1.0) : QVariant(QStringLiteral("—"));
            }
            const double value = index.column() == KeysPerSecondColumn ? evidence.keysPerSecond()
                                 : index.column() == KeysPerCharacterColumn
                                     ? evidence.keysPerCharacter()
                                     : static_cast<double>(evidence.charactersTakenBack);
            if (sorting) {
                return value;
            }
            // The count is printed from the evidence itself, as a whole number; value holds it as
            // a double for sorting. The two rates are shown with two decimals.
            return index.column() == TakenBackColumn ? QString::number(evidence.charactersTakenBack)
                                                     : QString::number(value, 'f', 2);
        }
        case TrustColumn:
            if (sorting) {
                // Ranks unchecked as 0, checked without a flag as 1 and suspicious as 2.
                // sortsBefore() uses the same ranks.
                return student.trust.checked ? (student.trust.suspicious() ? 2 : 1) : 0;
            }
            return results::trustCellText(student.trust);
        case UnreadLineColumn:
            return fromGbk(student.unreadLine);
        case StudentNumberColumn:
            // Numbers in their order, whether written with or without leading letters.
            return sorting ? QVariant(results::classSortKey(student.listedNumber))
                           : QVariant(student.listedNumber);
        default:
            return {};
    }
}

// Compares straight from students_, with no bounds check, so both rows must exist. Equal values
// give false in both directions, as a sort needs.
std::optional<bool> ClassBoardModel::sortsBefore(int leftRow, int rightRow, int column) const {
    const BoardStudent& left = students_[static_cast<std::size_t>(leftRow)];
    const BoardStudent& right = students_[static_cast<std::size_t>(rightRow)];
    auto number = [](const BoardStudent& student, qint32 results::ReportFigures::*field) {
        // The same -1 for missing figures as in data(), so both ways of sorting put these students
        // in the same place.
        return student.figures ? (*student.figures).*field : -1;
    };
    switch (column) {
        case CorrectBytesColumn:
            return number(left, &results::ReportFigures::correctBytes) <
                   number(right, &results::ReportFigures::correctBytes);
        case SecondsColumn:
            return number(left, &results::ReportFigures::elapsedSeconds) <
                   number(right, &results::ReportFigures::elapsedSeconds);
        case CharsPerMinuteColumn:
            return number(left, &results::ReportFigures::charsPerMinute) <
                   number(right, &results::ReportFigures::charsPerMinute);
        case HanziPerMinuteColumn:
            return number(left, &results::ReportFigures::hanziPerMinute) <
                   number(right, &results::ReportFigures::hanziPerMinute);
        case LastReportColumn:
            return left.lastReport < right.lastReport;
        case ReportsColumn:
            return left.reports < right.reports;
        case StateColumn:
            return static_cast<int>(left.state) < static_cast<int>(right.state);
        case TrustColumn: {
            const auto rank = [](const BoardStudent& student) {
                return student.trust.checked ? (student.trust.suspicious() ? 2 : 1) : 0;
            };
            return rank(left) < rank(right);
        }
        case ClassColumn:
            // By grade and class number, as a school reads its classes.
            return results::classSortKey(studentClass(left)) <
                   results::classSortKey(studentClass(right));
        default:
            // Covers the name, the three evidence columns, the unread line and the student number.
            // For these the caller gets no order here and has to compare the values data() gives.
            return std::nullopt;
    }
}

QVariant ClassBoardModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        // Row headers and the other roles are left to the base class, which numbers the rows from
        // 1.
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    switch (section) {
        case NameColumn:
            return QStringLiteral("姓名");
        case ClassColumn:
            return QStringLiteral("班级");
        case CorrectBytesColumn:
            return QStringLiteral("正确字节");
        case SecondsColumn:
            return QStringLiteral("用时（秒）");
        case CharsPerMinuteColumn:
            return QStringLiteral("字符/分钟");
        case HanziPerMinuteColumn:
            return QStringLiteral("汉字/分钟");
        case LastReportColumn:
            return QStringLiteral("最后报告");
        case ReportsColumn:
            return QStringLiteral("报告次数");
        case StateColumn:
            return QStringLiteral("状态");
        case TrustColumn:
            return QStringLiteral("可信");
        case KeysPerSecondColumn:
            return QStringLiteral("击键");
        case KeysPerCharacterColumn:
            return QStringLiteral("码长");
        case TakenBackColumn:
            return QStringLiteral("回改");
        case UnreadLineColumn:
            return QStringLiteral("无法识别的报告");
        case StudentNumberColumn:
            return QStringLiteral("学号");
        default:
            return {};
    }
}

// Turning a board live while it has no rows starts no timer; flush() starts it once the first
// reports are applied.
void ClassBoardModel::setLive(bool live) {
    live_ = live;
    if (!live_) {
        silenceTimer_.stop();
    } else if (!students_.empty()) {
        silenceTimer_.start();
    }
}

// Builds the rows from classList_ by score key, in the order in which each key first appears.
// rows, namesAndClasses and numbers grow together, so one index fits all three. If entries named
// 王一 and 王二 have the same key, they become one row named 王一、王二.
std::vector<BoardStudent> ClassBoardModel::listedRows() const {
    std::vector<BoardStudent> rows;
    std::vector<std::pair<QStringList, QStringList>> namesAndClasses;
    std::vector<QStringList> numbers;
    QHash<QByteArray, std::size_t> rowOfKey;
    for (const results::ClassListEntry& entry : classList_) {
        const QByteArray key = results::classListKey(entry);
        auto found = rowOfKey.constFind(key);
        if (found == rowOfKey.cend()) {
            // The stored index is the size before the push_back below, which is the place the new
            // row takes. found then points at the new entry, so the code after this block works
            // for new and known keys alike.
            found = rowOfKey.insert(key, rows.size());
            BoardStudent student;
            student.key = key;
            student.state = BoardStudent::State::Absent;
            student.listing = BoardStudent::Listing::Listed;
            rows.push_back(std::move(student));
            namesAndClasses.emplace_back();
            numbers.emplace_back();
        }
        // A number, name or class that repeats within one key is joined once. An empty number is
        // left out, so no stray separator appears.
        if (!entry.studentNumber.isEmpty() && !numbers[*found].contains(entry.studentNumber)) {
            numbers[*found] << entry.studentNumber;
        }
        auto& [names, classes] = namesAndClasses[*found];
        if (!names.contains(entry.name)) {
            names << entry.name;
        }
        if (!classes.contains(entry.className)) {
            classes << entry.className;
        }
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i].listedName = namesAndClasses[i].first.join(u'、');
        rows[i].listedClass = namesAndClasses[i].second.join(u'、');
        rows[i].listedNumber = numbers[i].join(u'、');
    }
    return rows;
}

// Rebuilds the rows around the new list without losing a report. Listed students come first, in
// the order of the list, followed by the reported students who are not on it, in their old order.
// Unlike resetRows(), this leaves ended_ alone, since the test goes on.
void ClassBoardModel::setClassList(const std::vector<results::ClassListEntry>& entries) {
    // Every report given so far has its row before the rows are matched with the list.
    flush();
    classList_ = entries;
    hasStudentNumbers_ = std::any_of(
        entries.begin(), entries.end(),
        [](const results::ClassListEntry& entry) { return !entry.studentNumber.isEmpty(); });
    std::vector<BoardStudent> rows = listedRows();
    QHash<QByteArray, std::size_t> listedRow;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        listedRow.insert(rows[i].key, i);
    }
    // Taking the list away leaves the reported students as NoList rather than Unlisted, so they
    // are not shown as outside a list that no longer exists.
    const auto listing =
        classList_.empty() ? BoardStudent::Listing::NoList : BoardStudent::Listing::Unlisted;
    for (BoardStudent& student : students_) {
        if (student.reports == 0) {
            continue;  // absent, of the list before
        }
        const auto listed = listedRow.constFind(student.key);
        // The listed texts may come from the list before, so they are cleared before the student
        // is kept as an extra row.
        if (listed == listedRow.cend()) {
            student.listing = listing;
            student.listedName.clear();
            student.listedClass.clear();
            student.listedNumber.clear();
            rows.push_back(std::move(student));
            continue;
        }
        // The listed texts are copied out of the absent row first, because the last assignment
        // overwrites that whole row with the student and their reports.
        BoardStudent& row = rows[*listed];
        student.listing = BoardStudent::Listing::Listed;
        student.listedName = row.listedName;
        student.listedClass = row.listedClass;
        student.listedNumber = row.listedNumber;
        row = std::move(student);
    }
    beginResetModel();
    students_ = std::move(rows);
    // Row numbers have changed, so the index is rebuilt before endResetModel() lets the views read
    // again. rowOfKey_ must give the position in students_ for each key; flush() and addTrust()
    // index with it unchecked.
    rowOfKey_.clear();
    for (std::size_t i = 0; i < students_.size(); ++i) {
        rowOfKey_.insert(students_[i].key, static_cast<int>(i));
    }
    endResetModel();
    // The running figures were kept for the old row numbers, so they start afresh from the new
    // rows.
    running_.reset(students_);
    figures_ = running_.figures(students_);
    emit figuresChanged();
}

// Drops the queue along with the timer; otherwise reports of the test before would be applied to
// the new board at the next frame.
void ClassBoardModel::startTest() {
    frameTimer_.stop();
    queued_.clear();
    resetRows(listedRows());
}

// Shared by startTest() and setRecordedStudents(). It replaces the rows and their index inside one
// model reset, then recomputes the figures.
void ClassBoardModel::resetRows(std::vector<BoardStudent> rows) {
    beginResetModel();
    students_ = std::move(rows);
    rowOfKey_.clear();
    rowOfKey_.reserve(static_cast<qsizetype>(students_.size()));
    for (std::size_t i = 0; i < students_.size(); ++i) {
        rowOfKey_.insert(students_[i].key, static_cast<int>(i));
    }
    // The end word of the test before no longer holds, so new reports are queued as coming before
    // the end until setStateWord() says otherwise.
    ended_ = false;
    endResetModel();
    running_.reset(students_);
    figures_ = running_.figures(students_);
    emit figuresChanged();
}

void ClassBoardModel::addReport(const QByteArray& line, const QDateTime& received,
                                const results::TrustNote& trust) {
    // ended_ is read on arrival, not in flush(). A report queued just before the end word keeps
    // afterEnd false, even if it is applied after the word has changed.
    addRecordedReport(line, received, ended_, trust);
}

void ClassBoardModel::addTrust(const QByteArray& key, const results::TrustNote& trust) {
    if (!queued_.empty()) {
        flush();  // the student's row may be coming with them
    }
    const auto row = rowOfKey_.constFind(key);
    if (row == rowOfKey_.cend()) {
        // The note is dropped when the key has no row, even after the flush; no row is made for
        // it.
        return;
    }
    BoardStudent& student = students_[static_cast<std::size_t>(*row)];
    student.trust.merge(trust);
    emit dataChanged(index(*row, 0), index(*row, ColumnCount - 1));
    emit refreshed();
}

void ClassBoardModel::addRecordedReport(const QByteArray& line, const QDateTime& received,
                                        bool afterEnd, const results::TrustNote& trust) {
    queued_.push_back({line, received, afterEnd, trust});
    // A running timer is not restarted. Otherwise a steady stream of reports less than 16 ms apart
    // would keep pushing the frame back and nothing would be shown.
    if (!frameTimer_.isActive()) {
        frameTimer_.start();
    }
}

// Starts from the absent rows of the class list, fills in those that have a tally, and appends a
// row for each other key. Everything is built aside and handed to resetRows() in one go, so there
// are no queued reports and no signals per row.
void ClassBoardModel::setRecordedStudents(std::vector<results::ReportTally> tallies) {
    frameTimer_.stop();
    queued_.clear();
    std::vector<BoardStudent> rows = listedRows();
    QHash<QByteArray, std::size_t> rowOfKey;
    rowOfKey.reserve(static_cast<qsizetype>(rows.size()) + static_cast<qsizetype>(tallies.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rowOfKey.insert(rows[i].key, i);
    }
    const auto listing =
        classList_.empty() ? BoardStudent::Listing::NoList : BoardStudent::Listing::Unlisted;
    const QDateTime now = clock_();
    rows.reserve(rows.size() + tallies.size());
    for (results::ReportTally& tally : tallies) {
        const auto listed = rowOfKey.constFind(tally.key);
        BoardStudent* student = nullptr;
        if (listed == rowOfKey.cend()) {
            // The index is taken before emplace_back(), while rows.size() is still the position of
            // the new row. A second tally with the same key would find this entry and replace the
            // first one's figures.
            rowOfKey.insert(tally.key, rows.size());
            student = &rows.emplace_back();
            student->listing = listing;
        } else {
            student = &rows[*listed];
        }
        // Assigns only the ReportTally part of the row, so listing and the listed name, class and
        // number stay. The state is worked out after it, because stateOf() reads the tally.
        static_cast<results::ReportTally&>(*student) = std::move(tally);
        student->state = stateOf(*student, now);
    }
    resetRows(std::move(rows));
}

void ClassBoardModel::setStateWord(const QByteArray& word) {
    // Any other word turns the mark off again. Reports already in the queue keep the mark they
    // came with.
    ended_ = word == "jieshuok";
}

// The order of the tests decides. A student without reports is absent before their last report
// time is looked at, and one told to end does not turn silent later. The limit itself still counts
// as typing: 65,000 ms after the last report is Typing, 65,001 ms is Silent.
BoardStudent::State ClassBoardModel::stateOf(const BoardStudent& student,
                                             const QDateTime& now) const {
    if (student.reports == 0) {
        return BoardStudent::State::Absent;
    }
    if (student.toldToEnd) {
        return BoardStudent::State::ToldToEnd;
    }
    if (student.lastReport.msecsTo(now) > kSilentAfterMs) {
        return BoardStudent::State::Silent;
    }
    return BoardStudent::State::Typing;
}

// Applies the queue in this order: add rows for new keys, note the old figures of the changed
// rows, apply the reports, bring the class figures up to date, then tell the views. It may be
// called at any time; with an empty queue it just stops the timer and emits nothing.
void ClassBoardModel::flush() {
    frameTimer_.stop();
    if (queued_.empty()) {
        return;
    }
    std::vector<Queued> reports;
    // The queue is emptied before any signal goes out, so a report added by a slot during this
    // flush waits in a fresh queue instead of changing the vector being read.
    reports.swap(queued_);

    // New students first, as one block of rows at the end.
    const int oldCount = rowCount();
    // Each unknown key is collected once, in order of arrival. With 3 rows on the board and
    // reports for a known student, X, Y and X again, newKeys is X, Y, and rows 3 to 4 are
    // announced.
    std::vector<QByteArray> newKeys;
    QHash<QByteArray, int> newRows;
    for (const Queued& report : reports) {
        QByteArray key = protocol::ScoreReportLine::keyOf(report.line);
        if (!rowOfKey_.contains(key) && !newRows.contains(key)) {
            newRows.insert(key, oldCount + static_cast<int>(newKeys.size()));
            newKeys.push_back(std::move(key));
        }
    }
    if (!newKeys.empty()) {
        beginInsertRows({}, oldCount, oldCount + static_cast<int>(newKeys.size()) - 1);
        for (QByteArray& key : newKeys) {
            // rowCount() grows with each push_back below, so it is the number of the row about to
            // be added. The key goes into the index before it is moved into the student.
            rowOfKey_.insert(key, rowCount());
            BoardStudent student;
            student.key = std::move(key);
            // The students of the list have their rows already.
            if (!classList_.empty()) {
                student.listing = BoardStudent::Listing::Unlisted;
            }
            students_.push_back(std::move(student));
        }
    }

    const QDateTime now = clock_();
    std::vector<int> rows;
    // rows[i] is the row of reports[i], with repeats. touched holds the same rows sorted and once
    // each, so a student with several reports in one frame is counted and announced once.
    rows.reserve(reports.size());
    for (const Queued& report : reports) {
        rows.push_back(rowOfKey_.value(protocol::ScoreReportLine::keyOf(report.line)));
    }
    std::vector<int> touched = rows;
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    // The class figures follow the changed rows: their old figures out, their new ones in.
    const auto firstNew = std::lower_bound(touched.begin(), touched.end(), oldCount);
    // New rows have numbers from oldCount up, so they form the tail of touched. before lines up
    // with its head and must be filled before any report is applied, as the old figures are gone
    // afterwards.
    std::vector<RunningClassFigures::Part> before;
    before.reserve(static_cast<std::size_t>(firstNew - touched.begin()));
    for (auto row = touched.begin(); row != firstNew; ++row) {
        before.push_back(RunningClassFigures::partOf(students_[static_cast<std::size_t>(*row)]));
    }
    // Reports are applied in order of arrival, and the state follows from the tally after each
    // one, so the last report of a student decides what is shown.
    for (std::size_t i = 0; i < reports.size(); ++i) {
        const Queued& report = reports[i];
        BoardStudent& student = students_[static_cast<std::size_t>(rows[i])];
        results::addToTally(student, report.line, results::parseReportLine(report.line),
                            report.received, report.afterEnd, report.trust);
        student.state = stateOf(student, now);
    }
    for (std::size_t i = 0; i < touched.size(); ++i) {
        const int row = touched[i];
        const RunningClassFigures::Part after =
            RunningClassFigures::partOf(students_[static_cast<std::size_t>(row)]);
        // Below before.size() the row was there already and its old part is exchanged for the new
        // one; from there on the row is new and has nothing to take out.
        if (i < before.size()) {
            running_.change(before[i], after, row);
        } else {
            running_.add(after, row);
        }
    }
    // The insertion is closed only now, when the new rows hold their reports. Views read them
    // complete the first time, and they need no dataChanged.
    if (!newKeys.empty()) {
        endInsertRows();
    }
    // One change for each run of neighbouring rows, not one from the first to the last: a view
    // repaints, and a sorting proxy re-sorts, only what it is told changed.
    const std::vector<int> changed(touched.begin(), firstNew);
    // Walks over the sorted rows and stretches last while the next number follows on. Rows 1, 2
    // and 5 give two signals, one for 1 to 2 and one for 5.
    for (std::size_t first = 0; first < changed.size();) {
        std::size_t last = first;
        while (last + 1 < changed.size() && changed[last + 1] == changed[last] + 1) {
            ++last;
        }
        emit dataChanged(index(changed[first], 0), index(changed[last], ColumnCount - 1));
        first = last + 1;
    }
    ClassFigures figures = running_.figures(students_);
    if (!(figures == figures_)) {
        figures_ = std::move(figures);
        emit figuresChanged();
    }
    emit refreshed();
    // The constructor leaves this timer stopped, so on a live board it starts here with the first
    // reports applied.
    if (live_ && !silenceTimer_.isActive()) {
        silenceTimer_.start();
    }
}

void ClassBoardModel::checkSilence() {
    const QDateTime now = clock_();
    // Starts as an empty range, first past the end and last at -1, so last tells below whether any
    // row changed.
    int first = rowCount();
    int last = -1;
    for (int row = 0; row < rowCount(); ++row) {
        BoardStudent& student = students_[static_cast<std::size_t>(row)];
        const BoardStudent::State state = stateOf(student, now);
        if (state != student.state) {
            student.state = state;
            first = std::min(first, row);
            last = std::max(last, row);
        }
    }
    if (last >= 0) {
        // One signal covers the span from the lowest to the highest changed row, with unchanged
        // rows between them included: changes in rows 2 and 7 announce 2 to 7. Only the state
        // column is named, as nothing else was touched.
        emit dataChanged(index(first, StateColumn), index(last, StateColumn));
        emit refreshed();
    }
}

}  // namespace dazi::board
