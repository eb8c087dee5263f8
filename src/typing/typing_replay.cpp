// SPDX-License-Identifier: GPL-3.0-or-later
#include "typing/typing_replay.h"

#include <algorithm>
#include <utility>

#include "platform/gbk.h"

namespace dazi::typing {

// Replays a typing log on a TypingModel that reads its time from the replay. seek() gives the page
// the events up to the wanted time; going back builds a fresh page and replays from the first
// event, since steps are not undone. give() sets the clock before an event reaches the page, and
// next_ marks where a later seek goes on.
TypingReplay::TypingReplay(TypingLog log) : log_(std::move(log)) {
    restart();
}

TypingReplay::~TypingReplay() = default;

void TypingReplay::restart() {
    page_ = std::make_unique<TypingModel>(std::max(1, log_.rowCount));
    // The page calls back into this object for the time, so clockMs_ has to be 0 before
    // StartPage() runs below.
    page_->setClock([this] { return clockMs_; });
    page_->setErrorBeepOn(false);
    clockMs_ = 0;
    positionMs_ = 0;
    next_ = 0;
    misfit_ = -1;
    preedit_ = 0;
    away_ = false;
    refusedPastes_ = 0;
    refusedCommits_ = 0;
    page_->setSampleLines(log_.lines);
    page_->StartPage();
}

void TypingReplay::seek(qint64 ms) {
    ms = std::clamp<qint64>(ms, 0, log_.durationMs);
    if (ms < positionMs_) {
        restart();
    }
    // An event at exactly ms is given. The loop stops at the first later one, so it relies on the
    // log being in time order.
    while (misfit_ < 0 && next_ < log_.events.size() && log_.events.at(next_).atMs <= ms) {
        give(log_.events.at(next_));
        // After a misfit next_ stays on the failing step, so stepsGiven() leaves it out.
        if (misfit_ < 0) {
            ++next_;
        }
    }
    positionMs_ = ms;
}

void TypingReplay::give(const TypingLogEvent& event) {
    clockMs_ = event.atMs;
    using Kind = TypingLogEvent::Kind;
    switch (event.kind) {
        case Kind::Edit: {
            const QByteArray before = page_->rowBytes(event.row);
            if (event.row > page_->RowCount() || event.value + event.removed > before.size()) {
                misfit_ = next_;
                return;
            }
            // value counts the bytes kept in front: "abcdef" with value 2, removed 3 and inserted
            // "XY" becomes "abXYf".
            const QByteArray after = before.first(event.value) + event.inserted +
                                     before.sliced(event.value + event.removed);
            const QString text = fromGbk(after);
            if (event.commitStart >= 0) {
                if (event.commitStart + event.commitLength > after.size()) {
                    misfit_ = next_;
                    return;
                }
                // The commit's characters, where its bytes are.
                const qsizetype start = fromGbk(after.first(event.commitStart)).size();
                // GBK stores a Chinese character in two bytes, so a commit of 4 such bytes has
                // length 2.
                const qsizetype length =
                    fromGbk(after.sliced(event.commitStart, event.commitLength)).size();
                page_->RowChanged(event.row, text, start, length);
            } else {
                page_->RowChanged(event.row, text);
            }
            break;
        }
        case Kind::Recheck:
            page_->RowChanged(event.row);
            break;
        case Kind::Pager:
            page_->ShowLines(event.value);
            break;
        case Kind::Preedit:
            preedit_ = event.value;
            break;
        case Kind::FocusLost:
            away_ = true;
            break;
        case Kind::FocusRegained:
            away_ = false;
            break;
        case Kind::PasteRefused:
            ++refusedPastes_;
            break;
        case Kind::CommitRefused:
            ++refusedCommits_;
            preedit_ = 0;
            break;
    }
}

}  // namespace dazi::typing
