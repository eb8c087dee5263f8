// SPDX-License-Identifier: GPL-3.0-or-later
#include "practice/practice_run.h"

#include <QFile>
#include <QFileInfo>
#include <optional>

#include "platform/text_lines.h"
#include "typing/typing_model.h"

namespace dazi {

// Ties a typing page to a table of code hints and keeps the run's clock. open() loads the table
// before it hands the text to the page, because the page's textStarted signal filters that table
// down to the entries the text needs. While hints are on, nextCharacter looks its key up among
// those entries. tick() works apart from the hints and turns the elapsed seconds into speeds.
PracticeRun::PracticeRun(TypingModel* page, QObject* parent) : QObject(parent), page_(page) {
    connect(page_, &TypingModel::nextCharacter, this, [this](const QByteArray& key) {
        if (hintsOn_ == 1) {
            ShowCodeHint(key);
        }
    });
    connect(page_, &TypingModel::textStarted, this, &PracticeRun::FilterHints);
}

PracticeRun::Opening PracticeRun::open() {
    Opening opening;
    hintsOn_ = 1;
    if (!LoadHintLines(&opening.error)) {
        opening.stop = OpeningStop::TableUnreadable;
        return opening;
    }
    const QString textFile = programFile(program_files::kPracticeText);
    if (!QFile::exists(textFile)) {
        opening.stop = OpeningStop::TextMissing;
        return opening;
    }
    // The page holds 200 lines: the rest of a longer text is not read.
    const std::optional<QList<QByteArray>> lines =
        readLines(textFile, TypingModel::kMaxLines, &opening.error);
    if (!lines) {
        opening.stop = OpeningStop::TextUnreadable;
        return opening;
    }
    page_->setSampleLines(*lines);
    return opening;
}

void PracticeRun::tick() {
    ++elapsedSeconds_;
    speeds_ = computeSpeeds(page_->CorrectTotal(), elapsedSeconds_);
    emit ticked();
}

bool PracticeRun::LoadHintLines(QString* error) {
    const QFileInfo table(programFile(program_files::kHintTable));
    const QDateTime changed = table.lastModified();
    // A missing file has an invalid time, and so has tableChanged_ before the first reading;
    // without isValid() two such times could pass for a match.
    if (changed.isValid() && changed == tableChanged_ && table.size() == tableSize_) {
        hintCount_ = qint32(hintLines_.size());
        return true;
    }
    // A longer table keeps its first lines; the rest is not split or stored.
    std::optional<QList<QByteArray>> lines =
        readLines(programFile(program_files::kHintTable), kMaxHintEntries, error);
    if (!lines) {
        return false;
    }
    // Remembered after a successful read, so a failure leaves the earlier table together with the
    // time and size that belong to it.
    tableChanged_ = changed;
    tableSize_ = table.size();
    hintLines_ = std::move(*lines);
    hintIndex_ = HintIndex(hintLines_);
    hintCount_ = qint32(hintLines_.size());
    return true;
}

void PracticeRun::FilterHints(const QList<QByteArray>& lines) {
    textHints_ = filterHints(lines, hintLines_, hintIndex_);
    // Replaces the whole table's count set by LoadHintLines(), since findHint() is given this
    // count together with textHints_.
    hintCount_ = qint32(textHints_.size());
}

void PracticeRun::ShowCodeHint(const QByteArray& key) {
    const qsizetype found = findHint(textHints_, hintCount_, key);
    if (found >= 0) {
        hint_ = textHints_.at(found);
        emit hintChanged(hint_);
    }
}

}  // namespace dazi
