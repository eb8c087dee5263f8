// SPDX-License-Identifier: GPL-3.0-or-later
#include "practice/course_session.h"

#include <QFile>
#include <utility>

#include "platform/gbk.h"
#include "platform/program_files.h"
#include "practice/practice_history_writer.h"
#include "typing/speed.h"

namespace dazi {

namespace {

// Keeps only the letters a to z, lowercased, and drops separators, digits and Chinese characters:
// "Wo'" gives "wo". An empty result tells composedLetters() that the preedit shows no letters at
// all.
QString letters(const QString& preedit) {
    QString found;
    for (const QChar c : preedit) {
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) {
            found.append(c.toLower());
        }
    }
    return found;
}

// A prefix test: an empty typed string matches as soon as there is one sequence, while an empty
// list of sequences never matches.
bool matchesAny(const QStringList& sequences, const QString& typed) {
    for (const QString& sequence : sequences) {
        if (sequence.startsWith(typed)) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Folds the attempts into one entry per lesson. Attempts broken off count only as attempts:
// completed runs at speeds 40 and 55 plus one left at 90 give attempts 3, completed 2 and a best
// of 55.
QHash<QString, LessonProgress> courseProgress(const QList<CourseAttemptRecord>& attempts) {
    QHash<QString, LessonProgress> found;
    for (const CourseAttemptRecord& attempt : attempts) {
        const int index = lessonIndex(attempt.lesson);
        if (index < 0) {
            // A lesson this program no longer has.
            continue;
        }
        const CourseLesson& lesson = courseLessons().at(index);
        // operator[] makes the entry on first use, so the check for unknown lessons has to come
        // before it.
        LessonProgress& progress = found[attempt.lesson];
        ++progress.attempts;
        // A few quick keys and away is not a lesson's best.
        if (!attempt.completed) {
            continue;
        }
        // The first completed run is taken whatever its speed; a run at speed 0 would not beat the
        // default figures. On a tie the earlier one stays.
        if (progress.completed == 0 ||
            lessonSpeed(lesson, attempt.figures) > lessonSpeed(lesson, progress.best)) {
            progress.best = attempt.figures;
        }
        ++progress.completed;
        // Once passed stays passed: a later, slower run does not lock the next lesson again.
        progress.passed = progress.passed || attempt.passed;
    }
    return found;
}

CourseSession::CourseSession(PracticeHistory& history, PracticeHistoryWriter& writer,
                             QObject* parent)
    : QObject(parent), history_(history), writer_(writer), page_(kRows) {
    connect(&page_, &TypingModel::changed, this, &CourseSession::pageChanged);
    connect(&page_, &TypingModel::preeditChanged, this, &CourseSession::preeditChanged);
    // Collects the plain letter keys as they are pressed, for input methods whose preedit shows no
    // letters. composedLetters() falls back on them.
    connect(&page_, &TypingModel::keyPressed, this, [this](QChar key) {
        if (key == u'\b') {
            keyLetters_.chop(1);
        } else if (key >= u'a' && key <= u'z') {
            keyLetters_.append(key);
        }
    });
    // The attempt's clock starts at the first key or committed character, not when the lesson
    // appears. A negative firstTypingMs_ means nothing was typed yet, and the stamp is set once
    // per attempt.
    connect(&page_, &TypingModel::keystrokesCounted, this, [this] {
        if (running() && firstTypingMs_ < 0) {
            const typing::KeystrokeCounts counts = page_.keystrokeCounts();
            if (counts.keysPressed > 0 || counts.charactersCommitted > 0) {
                firstTypingMs_ = page_.clockMs();
            }
        }
        if (running()) {
            emit figuresChanged();
        }
    });
    // keep() updates the progress in memory whatever becomes of the write, so a failed write is
    // reported only from here.
    connect(&writer_, &PracticeHistoryWriter::courseAttemptWritten, this,
            [this](bool ok, const QString& error) {
                if (!ok) {
                    emit attemptNotKept(error);
                }
            });
}

// Loads a table when the first lesson needing it starts. The flag is set only on success, so a
// failed load is tried again next time. The first failure skips the later steps, and its reason is
// the one handed to error, which may be null.
bool CourseSession::readTablesFor(const CourseLesson& lesson, QString* error) {
    QString reason;
    bool ok = true;
    // Lessons of roots belong to the Wubi stage too but type plain letters, so they start without
    // the code table.
    const bool wubi = lesson.stage == CourseStage::Wubi && lesson.typesChinese();
    if (wubi && !wubiRead_) {
        ok = tables_.wubi.load(programFile(program_files::kHintTable), &reason);
        wubiRead_ = ok;
    }
    if (ok && lesson.source == LessonSource::WubiWords && !wordsRead_) {
        // Failure shows only in the reason here, so an empty reason stands for success.
        tables_.words = readWords(programFile(program_files::kDrillWords), &reason);
        ok = reason.isEmpty();
        wordsRead_ = ok;
    }
    if (ok && lesson.stage == CourseStage::Pinyin && !pinyinRead_) {
        ok = tables_.pinyin.load(programFile(program_files::kPinyinTable), &reason);
        pinyinRead_ = ok;
    }
    if (!ok && error) {
        *error = reason;
    }
    return ok;
}

// Checks only that the files exist; one that is there but cannot be read shows up in
// readTablesFor().
QStringList CourseSession::missingTables() {
    QStringList missing;
    for (const char* name :
         {program_files::kHintTable, program_files::kDrillWords, program_files::kPinyinTable}) {
        if (!QFile::exists(programFile(name))) {
            missing.append(QString::fromLatin1(name));
        }
    }
    return missing;
}

// passed_ is derived from progress_ and decides which lessons are open, so the two are rebuilt
// together; keep() likewise updates both.
void CourseSession::reloadProgress() {
    passed_.clear();
    progress_.clear();
    if (!history_.open()) {
        return;
    }
    progress_ = courseProgress(history_.courseAttempts());
    for (auto it = progress_.cbegin(); it != progress_.cend(); ++it) {
        if (it->passed) {
            passed_.insert(it.key());
        }
    }
    keyStats_ = history_.courseKeyStats();
    emit progressChanged();
}

// The first open lesson not yet passed: with lessons 0 and 1 passed it gives 2. When all are
// passed it gives the last one.
int CourseSession::nextLesson() const {
    const QList<CourseLesson>& lessons = courseLessons();
    int last = 0;
    for (int i = 0; i < lessons.size(); ++i) {
        if (!unlocked(i)) {
            break;
        }
        last = i;
        if (!passed_.contains(lessons.at(i).id)) {
            return i;
        }
    }
    return last;
}

const CourseLesson* CourseSession::lesson() const {
    return lesson_ >= 0 ? &courseLessons().at(lesson_) : nullptr;
}

// Everything that can refuse the start comes before leaveLesson(), so a refused start leaves the
// lesson under way untouched. For a locked lesson lastError_ stays empty.
bool CourseSession::startLesson(int index, quint32 seed) {
    lastError_.clear();
    if (!unlocked(index)) {
        return false;
    }
    if (!readTablesFor(courseLessons().at(index), &lastError_)) {
        return false;
    }
    CourseText text = makeLessonText(courseLessons().at(index), tables_, keyStats_, seed);
    // The page has kRows rows and is filled once, so fewer lines than that cannot make a lesson.
    if (text.lines.size() < kRows) {
        lastError_ = QStringLiteral("它的编码表或拼音表里没有这一课的字");
        return false;
    }
    // The lesson under way, left for this one, is kept as it stands.
    leaveLesson();
    // From here the state of the previous attempt is overwritten. keep(), called through
    // leaveLesson(), reads lesson_, the times and attemptKeys_, so it must have run by now.
    lesson_ = index;
    text_ = std::move(text);
    finished_ = false;
    started_ = QDateTime::currentDateTimeUtc();
    firstTypingMs_ = -1;
    finishedMs_ = -1;
    preedit_.clear();
    keyLetters_.clear();
    attemptKeys_.clear();
    lastCharacterMs_ = -1;
    // The page holds its lines as GBK bytes, while text_ stays in QString for looking up keys by
    // character.
    QList<QByteArray> lines;
    for (const QString& line : std::as_const(text_.lines)) {
        lines.append(toGbk(line));
    }
    page_.setSampleLines(lines);
    page_.StartPage();
    // locate() goes first, since updateMark() looks up the key at line_ and character_.
    locate();
    updateMark();
    emit figuresChanged();
    return true;
}

// Out of range gives an empty list, also for a character past the end of its line, so callers need
// not check the position locate() leaves at the end of the text.
QStringList CourseSession::keysAt(int line, int character) const {
    if (line < 0 || line >= text_.keys.size()) {
        return {};
    }
    return text_.keys.at(line).value(character);
}

// Finds the first line with fewer typed bytes than its sample and counts the whole characters
// typed on it. Three Chinese characters take 6 bytes; with 4 typed, character_ is 2. When every
// line is full, line_ equals the number of lines, which pageChanged() takes as the end of the
// lesson.
void CourseSession::locate() {
    for (int l = 0; l < text_.lines.size(); ++l) {
        const QByteArray sample = page_.SampleLine(l + 1);
        const QByteArray typed = page_.TypedLine(l + 1);
        if (typed.size() < sample.size()) {
            int character = 0;
            qsizetype at = 0;
            while (at < sample.size()) {
                const qsizetype length = gbkCharacterLength(sample, at);
                if (at + length > typed.size()) {
                    break;
                }
                at += length;
                ++character;
            }
            line_ = l;
            character_ = character;
            return;
        }
    }
    line_ = int(text_.lines.size());
    character_ = 0;
}

void CourseSession::updateMark() {
    const QChar key =
        running() ? nextKeyToPress(keysAt(line_, character_), composedLetters(preedit_)) : QChar();
    if (key != marked_) {
        marked_ = key;
        emit markedKeyChanged(key);
    }
}

// Judges what was typed by comparing the position before and after locate(). Taking characters
// back moves the position backwards, so nothing is judged and only the mark follows.
void CourseSession::pageChanged() {
    if (!running()) {
        return;
    }
    const int line = line_;
    const int character = character_;
    locate();
    // The characters just typed on the line that was being typed: a wrong one flashes the key
    // that should have been pressed; lessons of keys keep the figures of every key.
    const bool sameLine = line_ == line;
    // On the same line, going from 3 to 5 judges characters 3 and 4; after moving on to a later
    // line, the old one is judged to its end.
    const int typedUpTo = sameLine ? character_ : int(text_.lines.value(line).size());
    if (line_ != line || character_ != character) {
        // A new character: what was composed for the last one is used up.
        keyLetters_.clear();
    }
    if ((line_ > line || (sameLine && character_ > character)) && line < text_.lines.size()) {
        const QString sample = text_.lines.at(line);
        const QString typed = fromGbk(page_.TypedLine(line + 1));
        const qint64 now = page_.clockMs();
        for (int c = character; c < typedUpTo && c < sample.size(); ++c) {
            const QChar expected = sample.at(c);
            const bool wrong = c >= typed.size() || typed.at(c) != expected;
            if (!text_.throughInputMethod) {
                KeyStat& stat = attemptKeys_[expected.toLower()];
                ++stat.typed;
                stat.wrong += wrong ? 1 : 0;
                // The time since the previous character is charged to this key: stamps of 1200 and
                // 1600 add 400 ms. The first character has no predecessor, so it counts as typed
                // without any time.
                if (lastCharacterMs_ >= 0) {
                    stat.totalMs += now - lastCharacterMs_;
                }
            }
            if (wrong) {
                // The first sequence is the one taught first, so its first key is the one flashed.
                const QStringList keys = keysAt(line, c);
                if (!keys.isEmpty() && !keys.first().isEmpty()) {
                    emit wrongKey(keys.first().at(0));
                }
            }
        }
        lastCharacterMs_ = now;
    }
    // finish() clears the mark through keep(), hence the return before updateMark().
    if (line_ >= text_.lines.size()) {
        finish();
        return;
    }
    updateMark();
}

// Flashes a key only at the step where the letters leave every sequence. With the sequence "wo",
// going from "w" to "wi" flashes o; going on to "wiz" flashes nothing more, as "wi" already
// matched nothing.
void CourseSession::preeditChanged(const QString& preedit) {
    if (!running()) {
        return;
    }
    const QStringList sequences = keysAt(line_, character_);
    const QString before = composedLetters(preedit_);
    // An empty preedit ends the composition, so its raw letters must not run into the next one.
    if (preedit.isEmpty()) {
        keyLetters_.clear();
    }
    const QString now = composedLetters(preedit);
    if (now.size() > before.size() && matchesAny(sequences, before) &&
        !matchesAny(sequences, now)) {
        const QChar expected = nextKeyToPress(sequences, before);
        if (!expected.isNull()) {
            emit wrongKey(expected);
        }
    }
    preedit_ = preedit;
    updateMark();
}

// Letters shown in the preedit win; without any, the keys pressed stand in: a preedit of "木" after
// the key s gives "s". An empty preedit gives nothing, even if keyLetters_ still holds something.
QString CourseSession::composedLetters(const QString& preedit) const {
    if (preedit.isEmpty()) {
        return QString();
    }
    const QString shown = letters(preedit);
    return shown.isEmpty() ? keyLetters_ : shown;
}

// Zero before the first key, running during the attempt, and frozen once keep() has set
// finishedMs_.
qint64 CourseSession::typingMs() const {
    if (finishedMs_ >= 0) {
        return finishedMs_;
    }
    return firstTypingMs_ < 0 ? 0 : page_.clockMs() - firstTypingMs_;
}

// Compares character by character at the same place, stepping by the sample's character lengths:
// 中口人 typed for 中国人 counts 2. A character not fully typed ends its line.
qint32 CourseSession::correctCharacters() const {
    qint32 correct = 0;
    for (int l = 0; l < text_.lines.size(); ++l) {
        const QByteArray sample = page_.SampleLine(l + 1);
        const QByteArray typed = page_.TypedLine(l + 1);
        qsizetype at = 0;
        while (at < sample.size()) {
            const qsizetype length = gbkCharacterLength(sample, at);
            if (at + length > typed.size()) {
                break;
            }
            if (QByteArrayView(sample).sliced(at, length) ==
                QByteArrayView(typed).sliced(at, length)) {
                ++correct;
            }
            at += length;
        }
    }
    return correct;
}

CourseFigures CourseSession::figures() const {
    CourseFigures figures;
    const qint64 ms = typingMs();
    // Rounds to the nearest second, 1499 ms to 1 and 1500 ms to 2, and never below 1, so that the
    // speeds have a time to divide by.
    figures.seconds = qint32(qMax<qint64>(1, (ms + 500) / 1000));
    figures.correctBytes = page_.CorrectTotal();
    const Speeds speeds = computeSpeeds(figures.correctBytes, figures.seconds);
    figures.charsPerMinute = speeds.charsPerMinute;
    figures.hanziPerMinute = speeds.hanziPerMinute;
    typing::KeystrokeCounts counts = page_.keystrokeCounts();
    // The attempt's time runs from its first key, not from the showing of the lesson.
    counts.elapsedMs = ms;
    figures.keysPerSecond = typing::keysPerSecond(counts);
    figures.keysPerCharacter = typing::keysPerCharacter(counts);
    figures.takenBack = counts.charactersTakenBack;
    // Right characters against all those committed: 50 right out of 55 committed give about 90.9
    // percent. With nothing committed it is 0 rather than a division by zero.
    figures.accuracy =
        counts.charactersCommitted > 0
            ? qMin(100.0, 100.0 * correctCharacters() / double(counts.charactersCommitted))
            : 0.0;
    if (ms == 0) {
        figures.charsPerMinute = 0;
        figures.hanziPerMinute = 0;
    }
    return figures;
}

// Returns true only if an attempt was kept. One with nothing typed is closed without keep(), so
// neither the history nor the progress counts it.
bool CourseSession::leaveLesson() {
    if (!running()) {
        return false;
    }
    const typing::KeystrokeCounts counts = page_.keystrokeCounts();
    if (firstTypingMs_ < 0 || (counts.keysPressed == 0 && counts.charactersCommitted == 0)) {
        // Nothing typed: no attempt to keep.
        finished_ = true;
        marked_ = QChar();
        emit markedKeyChanged(marked_);
        return false;
    }
    keep(false);
    return true;
}

// Both signals go out after keep() has updated progress_ and passed_, so their receivers already
// find the next lesson open after a pass.
void CourseSession::finish() {
    const auto [result, passed] = keep(true);
    emit lessonFinished(result, passed);
    emit progressChanged();
}

std::pair<CourseFigures, bool> CourseSession::keep(bool completed) {
    // Stops the clock first: figures() takes its time from typingMs(), and later calls then give
    // the same time as the one recorded.
    finishedMs_ = typingMs();
    const CourseFigures result = figures();
    finished_ = true;
    const CourseLesson& lesson = courseLessons().at(lesson_);
    const bool passed = completed && meetsTarget(lesson, result);
    CourseAttemptRecord attempt;
    attempt.lesson = lesson.id;
    attempt.started = started_;
    attempt.figures = result;
    attempt.passed = passed;
    attempt.completed = completed;
    writer_.writeCourseAttempt(attempt, attemptKeys_);
    // Repeats for one attempt what courseProgress() does for the whole history, so the progress is
    // current without reading it again.
    LessonProgress& progress = progress_[lesson.id];
    ++progress.attempts;
    if (completed) {
        if (progress.completed == 0 ||
            lessonSpeed(lesson, result) > lessonSpeed(lesson, progress.best)) {
            progress.best = result;
        }
        ++progress.completed;
    }
    if (passed) {
        progress.passed = true;
        passed_.insert(lesson.id);
    }
    // Adds this attempt's keys to the running totals, from which the next lesson's text is made.
    for (auto it = attemptKeys_.cbegin(); it != attemptKeys_.cend(); ++it) {
        KeyStat& total = keyStats_[it.key()];
        total.typed += it->typed;
        total.wrong += it->wrong;
        total.totalMs += it->totalMs;
    }
    marked_ = QChar();
    emit markedKeyChanged(marked_);
    // finish() emits progressChanged itself, after lessonFinished, so only an attempt broken off
    // signals it here.
    if (!completed) {
        emit progressChanged();
    }
    return {result, passed};
}

}  // namespace dazi
