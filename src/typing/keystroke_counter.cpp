// SPDX-License-Identifier: GPL-3.0-or-later
#include "typing/keystroke_counter.h"

#include <utility>

namespace dazi::typing {

// Estimates keys and pauses from a stream of typing events and derives rates from the totals. Seen
// key presses count at once and wait in openKeys_, from which later input-method steps are paid
// before new keys are added. preeditLetters_, lastCommitMs_ and keySinceCommit_ carry the state
// between steps, so events must arrive in the order they happened, after start(). counts() adds
// the intervals still running to a copy.
double keysPerSecond(const KeystrokeCounts& counts) {
    return counts.elapsedMs > 0 ? double(counts.keysPressed) * 1000.0 / double(counts.elapsedMs)
                                : 0.0;
}

double keysPerCharacter(const KeystrokeCounts& counts) {
    return counts.charactersCommitted > 0
               ? double(counts.keysPressed) / double(counts.charactersCommitted)
               : 0.0;
}

// Replaces the whole object, so open keys, a running composition and an unfinished absence are
// dropped along with the counts.
void KeystrokeCounter::start(qint64 nowMs) {
    *this = KeystrokeCounter();
    startMs_ = nowMs;
    lastTypingMs_ = nowMs;
}

void KeystrokeCounter::typed(qint64 nowMs) {
    // A time earlier than the last one gives a negative pause, which the maximum discards;
    // lastTypingMs_ likewise does not move back.
    counts_.longestPauseMs = qMax(counts_.longestPauseMs, nowMs - lastTypingMs_);
    lastTypingMs_ = qMax(lastTypingMs_, nowMs);
}

void KeystrokeCounter::countInputMethodKeys(qint64 keys) {
    // With 1 open key and a step of 3 keys, the open one pays for the first and 2 are added.
    const qint64 accounted = qMin(openKeys_, keys);
    openKeys_ -= accounted;
    counts_.keysPressed += keys - accounted;
}

void KeystrokeCounter::keyPressed(qint64 nowMs) {
    typed(nowMs);
    ++counts_.keysPressed;
    ++openKeys_;
    keySinceCommit_ = true;
}

void KeystrokeCounter::preeditChanged(const QString& preedit, qint64 nowMs) {
    const qint64 letters = preeditLetters(preedit);
    // The new count is stored at once, so the next change is measured from it.
    const qint64 before = std::exchange(preeditLetters_, letters);
    if (letters == before) {
        // The candidate shown changed, or only the caret within the code: no key of its own
        // that the counting can tell.
        return;
    }
    typed(nowMs);
    // After a commit at 1000, a preedit going from 0 to 1 letter at 1010 with no key seen adds 1 -
    // 0 - 1 = 0 keys.
    const bool commitsKey = before == 0 && lastCommitMs_ >= 0 && !keySinceCommit_ &&
                            nowMs - lastCommitMs_ <= kSameKeyMs;
    // Only the first change in letters after a commit may share its key.
    lastCommitMs_ = -1;
    if (letters > before) {
        countInputMethodKeys(letters - before - (commitsKey ? 1 : 0));
    } else {
        // One key, however many letters vanished: Escape can clear a whole code.
        countInputMethodKeys(1);
    }
}

void KeystrokeCounter::preeditDiscarded(qint64) {
    // Otherwise the next composition would be compared with letters that are gone and might look
    // like a shrinking code.
    preeditLetters_ = 0;
    lastCommitMs_ = -1;
}

void KeystrokeCounter::committed(const QString& text, bool fromInputMethod, qint64 nowMs) {
    const qint64 characters = characterCount(text);
    if (characters == 0) {
        return;
    }
    typed(nowMs);
    counts_.charactersCommitted += characters;
    if (fromInputMethod) {
        ++counts_.imeCommits;
        counts_.largestCommit = qMax(counts_.largestCommit, characters);
        countInputMethodKeys(1);
        // An empty preedit reported after the commit then shows no change and costs no key.
        preeditLetters_ = 0;
        lastCommitMs_ = nowMs;
        keySinceCommit_ = false;
    } else {
        // The box took the key itself: it is used up.
        openKeys_ = 0;
    }
}

void KeystrokeCounter::deleted(qint64 characters, qint64 nowMs) {
    if (characters <= 0) {
        return;
    }
    typed(nowMs);
    counts_.charactersTakenBack += characters;
    openKeys_ = 0;
}

void KeystrokeCounter::pasteRefused(qint64) {
    // Does not count as typing, so the current pause runs on.
    ++counts_.refusedPastes;
}

void KeystrokeCounter::commitRefused(qint64 nowMs) {
    ++counts_.refusedCommits;
    // The input method's state is gone with the commit it tried.
    preeditLetters_ = 0;
    // Treated like a commit for timing: a code beginning right after it can share the key. No key
    // is counted here.
    lastCommitMs_ = nowMs;
    keySinceCommit_ = false;
}

void KeystrokeCounter::focusLost(qint64 nowMs) {
    // A repeated loss keeps the first time and counts once.
    if (awaySinceMs_ >= 0) {
        return;
    }
    ++counts_.focusLosses;
    awaySinceMs_ = nowMs;
}

void KeystrokeCounter::focusRegained(qint64 nowMs) {
    if (awaySinceMs_ < 0) {
        return;
    }
    counts_.msAway += qMax<qint64>(0, nowMs - awaySinceMs_);
    awaySinceMs_ = -1;
}

KeystrokeCounts KeystrokeCounter::counts(qint64 nowMs) const {
    // Works on a copy, so asking repeatedly does not add the running absence twice.
    KeystrokeCounts counts = counts_;
    counts.elapsedMs = qMax<qint64>(0, nowMs - startMs_);
    counts.longestPauseMs = qMax(counts.longestPauseMs, nowMs - lastTypingMs_);
    if (awaySinceMs_ >= 0) {
        counts.msAway += qMax<qint64>(0, nowMs - awaySinceMs_);
    }
    return counts;
}

qint64 KeystrokeCounter::preeditLetters(const QString& preedit) {
    qint64 letters = 0;
    for (const QChar c : preedit) {
        const char16_t u = c.unicode();
        if ((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z')) {
            ++letters;
        }
    }
    return letters;
}

qint64 KeystrokeCounter::characterCount(const QString& text) {
    qint64 characters = 0;
    for (const QChar c : text) {
        // A surrogate pair is counted by its high half.
        if (!c.isLowSurrogate()) {
            ++characters;
        }
    }
    return characters;
}

}  // namespace dazi::typing
