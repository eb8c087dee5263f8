// SPDX-License-Identifier: GPL-3.0-or-later
#include "teacher/roster/class_roster.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "storage/sqlite_store.h"

namespace dazi::teacher {

namespace {

// Beside the result history's tables, in its file; the history's layout version is not theirs.
// board_order is the place of a class on the board, NULL for a class kept but not shown.
const char* const kCreateTables[] = {
    "CREATE TABLE IF NOT EXISTS class_lists ("
    " class_name TEXT PRIMARY KEY,"
    " imported_ms INTEGER NOT NULL,"
    " source_file TEXT NOT NULL,"
    " board_order INTEGER)",
    "CREATE TABLE IF NOT EXISTS class_list_students ("
    " class_name TEXT NOT NULL REFERENCES class_lists(class_name) ON DELETE CASCADE,"
    " position INTEGER NOT NULL,"
    " name TEXT NOT NULL,"
    " student_number TEXT,"
    " PRIMARY KEY (class_name, position))",
};

// The classes of a list in the order they first appear.
QStringList classesOf(const std::vector<results::ClassListEntry>& entries) {
    // Rows of one class need not stand together: students of 二班, 一班, 二班 give 二班, 一班. The index in
    // this result becomes board_order in keep(), so the order here is the order the board gets
    // back at the next start.
    QStringList classes;
    for (const results::ClassListEntry& entry : entries) {
        if (!classes.contains(entry.className)) {
            classes << entry.className;
        }
    }
    return classes;
}

}  // namespace

// Only prepares: the database is opened by open() at the first call that needs it. The connection
// name holds this object's address, so two rosters alive together never share a connection.
ClassRoster::ClassRoster(board::ClassBoardModel* board, const QString& path, QObject* parent)
    : QObject(parent),
      board_(board),
      // Fixed now, as the history's: a file dialog may move the current directory later.
      path_(QDir::current().absoluteFilePath(path)),
      connection_(
          QStringLiteral("dazi-class-lists-%1").arg(reinterpret_cast<quintptr>(this), 0, 16)),
      importProgressTimer_(this) {
    importProgressTimer_.setInterval(100);
    // Runs on this object's thread and only reads the atomic the reading thread writes. Between
    // imports importControl_ is null and nothing is sent.
    connect(&importProgressTimer_, &QTimer::timeout, this, [this] {
        if (importControl_) {
            emit importProgressed(importControl_->permille.load());
        }
    });
}

ClassRoster::~ClassRoster() {
    // A std::thread destroyed while joinable ends the program, so it is joined here, and cancelled
    // first to keep the wait short. A joinable thread implies a live importControl_: startImport()
    // makes the control before the thread, and finishImport() joins before it drops the control.
    if (importThread_.joinable()) {
        importControl_->cancel.store(true);
        importThread_.join();
    }
    if (QSqlDatabase::contains(connection_)) {
        // The handle is a temporary that is gone by the end of this statement; removeDatabase()
        // must not be called while one is still held. The false keeps Qt from opening the
        // connection just to close it.
        QSqlDatabase::database(connection_, false).close();
        QSqlDatabase::removeDatabase(connection_);
    }
}

// Called by each method that needs the file; after the first success it returns at once, and after
// a failure the next call tries again. error may be null.
bool ClassRoster::open(QString* error) {
    if (open_) {
        return true;
    }
    static const SqliteSchema schema = [] {
        SqliteSchema made{1, {{}}, true};
        for (const char* statement : kCreateTables) {
            made.steps[0].append(QString::fromLatin1(statement));
        }
        return made;
    }();
    const SqliteOpening opening = openSqliteStore(connection_, path_, schema);
    if (!opening.movedAside.isEmpty()) {
        // The history opens the new file without knowing of the old one: the teacher hears of it
        // here.
        movedAside_ =
            QStringLiteral("成绩历史库（%1）已损坏：已改名为“%2”保存，另建了一个新的成绩历史库。")
                .arg(path_, opening.movedAside);
    }
    if (!opening.ok) {
        if (error) {
            *error =
                QStringLiteral("成绩历史库（%1）：%2。%3").arg(path_, opening.what, opening.reason);
        }
        return false;
    }
    // Lists kept before the student's number was kept have no column for it.
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    // CREATE TABLE IF NOT EXISTS leaves an older table as it is, so the column has to be looked
    // for. Column 1 of each table_info row is the column's name.
    QSqlQuery columns(db);
    bool hasNumber = false;
    if (columns.exec(QStringLiteral("PRAGMA table_info(class_list_students)"))) {
        while (columns.next()) {
            hasNumber = hasNumber || columns.value(1).toString() == QLatin1String("student_number");
        }
    }
    columns.finish();
    if (!hasNumber && !QSqlQuery(db).exec(QStringLiteral(
                          "ALTER TABLE class_list_students ADD COLUMN student_number TEXT"))) {
        if (error) {
            *error = QStringLiteral("成绩历史库（%1）：无法为班级名单加上学号：%2")
                         .arg(path_, sqliteErrorReason(db.lastError()));
        }
        return false;
    }
    // Set only once the column is there too, so a failed ALTER TABLE is tried again by the next
    // call rather than leaving later queries without student_number.
    open_ = true;
    return true;
}

// The one place where entries_ changes. It is replaced before the board is told and the signal
// sent, so a listener that calls entries() or summary() sees the new list. An empty vector takes
// the list off.
void ClassRoster::show(std::vector<results::ClassListEntry> entries) {
    entries_ = std::move(entries);
    if (board_) {
        board_->setClassList(entries_);
    }
    emit listChanged();
}

bool ClassRoster::restore() {
    restoreProblem_.clear();
    // A first start: nothing was kept, and the history makes its file when a test begins.
    if (!QFileInfo::exists(path_)) {
        return true;
    }
    QString problem;
    if (!open(&problem)) {
        restoreProblem_ = movedAside_ + QStringLiteral("无法读取保存的班级名单：") + problem;
        return false;
    }
    // Must come before the SELECT: it deletes overlong rows and may set each board_order to NULL,
    // in which case the query finds no rows and an empty list is shown.
    const QString heldToBounds = holdKeptListsToBounds();
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    query.setForwardOnly(true);
    std::vector<results::ClassListEntry> entries;
    // Students come back grouped by class, not in the order of the imported file: 甲 of 二班, 乙 of
    // 一班, 丙 of 二班 return as 甲, 丙, 乙.
    if (!query.exec(QStringLiteral(
            "SELECT s.class_name, s.name, s.student_number FROM class_lists l"
            " JOIN class_list_students s ON s.class_name = l.class_name"
            " WHERE l.board_order IS NOT NULL ORDER BY l.board_order, s.position"))) {
        restoreProblem_ = QStringLiteral("无法读取保存的班级名单：成绩历史库（%1）：%2")
                              .arg(path_, sqliteErrorReason(query.lastError()));
        return false;
    }
    while (query.next()) {
        // The entry takes the name before the class while the SELECT gives the class first, hence
        // 1 before 0. A NULL number becomes an empty string, the reverse of what keep() does.
        entries.push_back(
            {query.value(1).toString(), query.value(0).toString(), query.value(2).toString()});
    }
    restoreProblem_ = movedAside_ + heldToBounds;
    show(std::move(entries));
    return true;
}

QString ClassRoster::holdKeptListsToBounds() {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    QSqlQuery query(db);
    QString said;
    // The rollback matters for a failure between transaction() and commit(): without it a
    // half-done deletion would stay open on the connection.
    const auto failed = [&] {
        db.rollback();
        return QStringLiteral("无法检查保存的班级名单：成绩历史库（%1）：%2")
            .arg(path_, sqliteErrorReason(query.lastError()));
    };
    // Counted in SQL, whose length() counts characters: an overlong name is never read here.
    const QString overlong = QStringLiteral("length(name) > %1 OR length(class_name) > %1")
                                 .arg(kMaxClassListNameCharacters);
    // The single arg fills both %1, so with a bound of 64 a name of 64 characters stays and one of
    // 65 is counted. A student whose name and class are both too long counts once.
    if (!query.exec(QStringLiteral("SELECT count(*) FROM class_list_students WHERE ") + overlong) ||
        !query.next()) {
        return failed();
    }
    const qint64 dropped = query.value(0).toLongLong();
    query.finish();
    if (dropped > 0) {
        // The students go first, so that NOT EXISTS sees what is left: a class with one overlong
        // name among two students stays with the other, and a class whose only student was
        // overlong goes too. One transaction covers both deletions.
        if (!db.transaction() ||
            !query.exec(QStringLiteral("DELETE FROM class_list_students WHERE ") + overlong) ||
            !query.exec(QStringLiteral("DELETE FROM class_lists WHERE length(class_name) > %1 OR"
                                       " NOT EXISTS (SELECT 1 FROM class_list_students s"
                                       " WHERE s.class_name = class_lists.class_name)")
                            .arg(kMaxClassListNameCharacters)) ||
            !db.commit()) {
            return failed();
        }
        said += QStringLiteral(
                    "保存的班级名单里有 %1 名学生的姓名或班级超过 %2 个字符"
                    "（姓名和班级长度的上限），不像真实的姓名，已从名单里删去。")
                    .arg(dropped)
                    .arg(kMaxClassListNameCharacters);
    }
    // Counted after the deletion, and only for classes with a place on the board; lists that are
    // kept but not shown do not add to the sum.
    if (!query.exec(QStringLiteral("SELECT count(*) FROM class_lists l"
                                   " JOIN class_list_students s ON s.class_name = l.class_name"
                                   " WHERE l.board_order IS NOT NULL")) ||
        !query.next()) {
        return failed();
    }
    const qint64 listed = query.value(0).toLongLong();
    query.finish();
    // Exactly 10000 students still pass; with 10001 the whole list loses its place rather than
    // being cut short. The rows stay in the file, and keptClasses() still names the classes.
    if (listed > kMaxClassListRows) {
        if (!query.exec(QStringLiteral("UPDATE class_lists SET board_order = NULL"))) {
            return failed();
        }
        said += QStringLiteral(
                    "保存的班级名单有 %1 名学生，超过 %2 人（名单行数的上限），"
                    "没有放上看板；请重新导入名单。")
                    .arg(listed)
                    .arg(kMaxClassListRows);
    }
    return said;
}

// Everything from the UPDATE to the last student is one transaction: after a failure the file
// still holds the earlier lists and their places, never a mixture.
bool ClassRoster::keep(const std::vector<results::ClassListEntry>& entries, const QString& source,
                       QString* error) {
    if (!open(error)) {
        return false;
    }
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    auto failed = [&](const QSqlError& sqlError) {
        if (error) {
            *error = QStringLiteral("成绩历史库（%1）：%2").arg(path_, sqliteErrorReason(sqlError));
        }
        db.rollback();
        return false;
    };
    if (!db.transaction()) {
        return failed(db.lastError());
    }
    QSqlQuery query(db);
    // Classes of earlier imports stay kept but lose their place. With 一班 at 0 and 二班 at 1,
    // importing only 三班 leaves those two NULL and puts 三班 at 0.
    if (!query.exec(QStringLiteral("UPDATE class_lists SET board_order = NULL"))) {
        return failed(query.lastError());
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QStringList classes = classesOf(entries);
    for (int order = 0; order < classes.size(); ++order) {
        const QString& className = classes[order];
        // The old students must go before the new ones are added: their positions would collide
        // with the primary key (class_name, position), and a shorter new list would keep the tail
        // of the old one.
        query.prepare(QStringLiteral("DELETE FROM class_list_students WHERE class_name = ?"));
        query.addBindValue(className);
        if (!query.exec()) {
            return failed(query.lastError());
        }
        // The class row is written before its students, which refer to it. A class already kept is
        // updated in place.
        query.prepare(QStringLiteral(
            "INSERT INTO class_lists (class_name, imported_ms, source_file, board_order)"
            " VALUES (?, ?, ?, ?) ON CONFLICT (class_name) DO UPDATE SET"
            " imported_ms = excluded.imported_ms, source_file = excluded.source_file,"
            " board_order = excluded.board_order"));
        query.addBindValue(className);
        query.addBindValue(now);
        query.addBindValue(source);
        query.addBindValue(order);
        if (!query.exec()) {
            return failed(query.lastError());
        }
        query.prepare(QStringLiteral(
            "INSERT INTO class_list_students (class_name, position, name, student_number)"
            " VALUES (?, ?, ?, ?)"));
        int position = 0;
        // Positions count from 0 within each class: 甲 of 一班, 乙 of 二班, 丙 of 一班 are stored as 甲 0
        // and 丙 1 under 一班, and 乙 0 under 二班. The statement is prepared once per class, and each
        // exec() starts the binding over.
        for (const results::ClassListEntry& entry : entries) {
            if (entry.className != className) {
                continue;
            }
            query.addBindValue(className);
            query.addBindValue(position++);
            query.addBindValue(entry.name);
            query.addBindValue(entry.studentNumber.isEmpty()
                                   ? QVariant(QMetaType::fromType<QString>())
                                   : QVariant(entry.studentNumber));
            if (!query.exec()) {
                return failed(query.lastError());
            }
        }
    }
    if (!db.commit()) {
        return failed(db.lastError());
    }
    return true;
}

// Holds up the calling thread until the file is read, and without a control it can be neither
// followed nor cancelled.
bool ClassRoster::importFile(const QString& file, QString* error, QString* warning) {
    return apply(readClassList(file), file, error, warning);
}

bool ClassRoster::startImport(const QString& file) {
    // The thread stays joinable after its function has ended, until finishImport() joins it.
    // Assigning a new thread over a joinable one would end the program.
    if (importThread_.joinable()) {
        return false;
    }
    importControl_ = std::make_unique<ClassListReadControl>();
    importFile_ = file;
    // The thread works on its own copy of the file name and a plain pointer to the control, which
    // stays valid because the control is dropped only after the join. Of this object's fields it
    // touches only importResult_, under its lock.
    importThread_ = std::thread([this, file, control = importControl_.get()] {
        ClassListReading reading = readClassList(file, control);
        {
            const std::lock_guard lock(importResultLock_);
            importResult_ = std::move(reading);
        }
        // Dropped with this object should it go first (it waits for this thread before that).
        QMetaObject::invokeMethod(this, &ClassRoster::finishImport, Qt::QueuedConnection);
    });
    importProgressTimer_.start();
    emit importProgressed(0);
    return true;
}

void ClassRoster::cancelImport() {
    // Only raises the flag. The import still ends through finishImport(), which emits
    // importFinished with cancelled set.
    if (importControl_) {
        importControl_->cancel.store(true);
    }
}

void ClassRoster::finishImport() {
    // Joining comes first: it makes dropping the control below safe for the thread, and
    // importing() is already false when importFinished is emitted, so a listener may start the
    // next import from there.
    if (importThread_.joinable()) {
        importThread_.join();
    }
    importProgressTimer_.stop();
    std::optional<ClassListReading> reading;
    {
        const std::lock_guard lock(importResultLock_);
        // Swapping with an empty optional takes the result out and leaves importResult_ empty for
        // the next import.
        reading.swap(importResult_);
    }
    importControl_.reset();
    if (!reading) {
        return;
    }
    const bool cancelled = reading->cancelled;
    QString error;
    QString warning;
    const bool ok = apply(*std::move(reading), importFile_, &error, &warning);
    // The timer has stopped and may have missed the last steps, so the end value is sent here,
    // whatever the outcome.
    emit importProgressed(1000);
    emit importFinished(ok, cancelled, cancelled ? QString() : error, warning);
}

bool ClassRoster::apply(ClassListReading reading, const QString& file, QString* error,
                        QString* warning) {
    if (!reading.ok()) {
        if (error) {
            *error = reading.error;
        }
        return false;
    }
    QString problem;
    // keep() has to run before show(), which takes the entries away by move. Its failure does not
    // stop the list from going on the board; it only turns into the warning.
    const bool kept = keep(reading.entries, QDir::toNativeSeparators(file), &problem);
    // What the start found in the kept lists is over with a new list.
    restoreProblem_.clear();
    show(std::move(reading.entries));
    if (!kept && warning) {
        *warning = QStringLiteral("名单已放上看板，但未能保存以备下次测试：") + problem;
    }
    return true;
}

bool ClassRoster::clear(QString* warning) {
    restoreProblem_.clear();
    show({});
    // Without a file there is nothing to take off the next start, and open() would make one.
    if (!QFileInfo::exists(path_)) {
        return true;
    }
    QString problem;
    if (open(&problem)) {
        QSqlQuery query(QSqlDatabase::database(connection_, false));
        if (query.exec(QStringLiteral("UPDATE class_lists SET board_order = NULL"))) {
            return true;
        }
        problem =
            QStringLiteral("成绩历史库（%1）：%2").arg(path_, sqliteErrorReason(query.lastError()));
    }
    // Reached when the file could not be opened or the update failed. The board is already empty
    // by then, so false speaks only of the next start.
    if (warning) {
        *warning = QStringLiteral("名单已从看板上撤下，但下次启动时仍会出现：") + problem;
    }
    return false;
}

QString ClassRoster::summary() const {
    QStringList parts;
    for (const QString& className : classesOf(entries_)) {
        const auto count = std::count_if(
            entries_.begin(), entries_.end(),
            [&](const results::ClassListEntry& e) { return e.className == className; });
        parts << QStringLiteral("%1 %2 人").arg(className).arg(count);
    }
    return parts.join(u'、');
}

QStringList ClassRoster::keptClasses() {
    QStringList classes;
    if (!QFileInfo::exists(path_) || !open(nullptr)) {
        return classes;
    }
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    query.setForwardOnly(true);
    // SQLite compares text by its encoded value here, not by number or pronunciation: 一班, 二班, 三班
    // come back as 一班, 三班, 二班.
    if (query.exec(QStringLiteral("SELECT class_name FROM class_lists ORDER BY class_name"))) {
        while (query.next()) {
            classes << query.value(0).toString();
        }
    }
    return classes;
}

}  // namespace dazi::teacher
