// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>

#include "typing/typing_log.h"
#include "typing/typing_model.h"

namespace dazi::typing {

// A test's typing played back from its log: a typing page started with the log's rows and lines
// and given the log's steps in order, up to a position in time, so that the rows, marker lines
// and pager at any moment are those the typist's page showed then. Moving back starts the page
// again and gives it the steps up to the new position.
class TypingReplay {
  public:
    explicit TypingReplay(TypingLog log);
    TypingReplay(const TypingReplay&) = delete;
    TypingReplay& operator=(const TypingReplay&) = delete;
    ~TypingReplay();

    const TypingLog& log() const { return log_; }
    qint64 durationMs() const { return log_.durationMs; }
    qint64 positionMs() const { return positionMs_; }
    // Shows the page as it was at ms (bounded to the log): every step at or before it given.
    void seek(qint64 ms);

    // The page as of the position: rowText(k), markerLine(k), sampleLabelLine(k), CorrectTotal().
    const TypingModel& page() const { return *page_; }
    // The characters of the input method's preedit at the position (a code being typed).
    int preeditCharacters() const { return preedit_; }
    // Whether the test window had lost the focus to another program at the position.
    bool away() const { return away_; }
    int refusedPastes() const { return refusedPastes_; }
    int refusedCommits() const { return refusedCommits_; }
    // Steps given so far.
    qsizetype stepsGiven() const { return next_; }
    // The first step that did not fit the page it was given to (an edit of more than the row
    // held): that step and the rest are not given; -1 while every step fitted.
    qsizetype misfit() const { return misfit_; }

  private:
    void restart();
    void give(const TypingLogEvent& event);

    TypingLog log_;
    std::unique_ptr<TypingModel> page_;
    qint64 clockMs_ = 0;
    qint64 positionMs_ = 0;
    qsizetype next_ = 0;
    qsizetype misfit_ = -1;
    int preedit_ = 0;
    bool away_ = false;
    int refusedPastes_ = 0;
    int refusedCommits_ = 0;
};

}  // namespace dazi::typing
