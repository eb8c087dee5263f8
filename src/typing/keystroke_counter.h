// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

namespace dazi::typing {

// What a typist did on a page since it started. Characters are counted as the rows hold them
// (a Chinese character is one), times are milliseconds of the caller's clock.
struct KeystrokeCounts {
    // Every key press, whether the program saw it or only the input method did (see
    // KeystrokeCounter).
    qint64 keysPressed = 0;
    // Characters that entered the rows: input-method commits and keys typed straight into a box.
    qint64 charactersCommitted = 0;
    // Characters the typist took out of the rows again (回改).
    qint64 charactersTakenBack = 0;
    // Commits an input method made, and the most characters one of them held.
    qint64 imeCommits = 0;
    qint64 largestCommit = 0;
    // Pastes the rows refused, and commits refused as too long to have been composed.
    qint64 refusedPastes = 0;
    qint64 refusedCommits = 0;
    // How often the page's window lost the focus, and how long it was away in all.
    qint64 focusLosses = 0;
    qint64 msAway = 0;
    // The longest time without any typing, the time still running since the last included.
    qint64 longestPauseMs = 0;
    qint64 elapsedMs = 0;
};

// 击键: keys pressed per second of the time counted; 0 before any time has passed.
double keysPerSecond(const KeystrokeCounts& counts);
// 码长: keys pressed per character committed; 0 before any character.
double keysPerCharacter(const KeystrokeCounts& counts);

// Counts the keys and characters of one page's typing from the events the page sees.
//
// An input method takes the keys before the program does: the program may see the key press
// (fcitx5's and ibus's Qt modules filter keys that the window system has already delivered), or
// only what the input method makes of it (a longer or shorter preedit, a commit). Each key the
// program sees counts at once and stays open to account for the next step of the input method;
// a step that no seen key accounts for counts as a key of its own:
//   - the preedit grows by n letters: n keys;
//   - it shrinks, without a commit (Backspace or Escape in the input method): one key;
//   - a commit: one key (the space, digit or letter that chose or completed the code), unless
//     the same key also begins the next code: a preedit that grows out of nothing together with
//     the commit, or right after it with no other key seen between, belongs to the commit's key.
// A key that the program handles itself (a letter typed into a box, Backspace in a box) is used
// up by that edit and accounts for no later step of an input method.
class KeystrokeCounter {
  public:
    // Two input-method steps this close after one another, with no key seen between, came from
    // one key: the commit of a code and the first letter of the next.
    static constexpr qint64 kSameKeyMs = 20;

    // Starts counting afresh at now.
    void start(qint64 nowMs);

    // A key press the program saw.
    void keyPressed(qint64 nowMs);
    // The input method's preedit is now this text.
    void preeditChanged(const QString& preedit, qint64 nowMs);
    // The preedit was thrown away by the program (a composition left by a click elsewhere): no
    // key of the typist's.
    void preeditDiscarded(qint64 nowMs);
    // Text entered the rows: an input method's commit, or a key typed straight into a box.
    void committed(const QString& text, bool fromInputMethod, qint64 nowMs);
    // Characters the typist deleted from the rows (also those a replacing edit took away).
    void deleted(qint64 characters, qint64 nowMs);
    void pasteRefused(qint64 nowMs);
    void commitRefused(qint64 nowMs);
    void focusLost(qint64 nowMs);
    void focusRegained(qint64 nowMs);

    // The counts as of now, with a pause and a time away still running included.
    KeystrokeCounts counts(qint64 nowMs) const;

    // The letters of a preedit: an input method's code or pinyin, without the separators and
    // the characters some engines show for the candidate.
    static qint64 preeditLetters(const QString& preedit);
    // Characters as the rows count them: a pair of UTF-16 surrogates is one.
    static qint64 characterCount(const QString& text);

  private:
    // Counts one step of the input method as a key unless a seen key accounts for it.
    void countInputMethodKeys(qint64 keys);
    void typed(qint64 nowMs);

    KeystrokeCounts counts_;
    qint64 startMs_ = 0;
    qint64 lastTypingMs_ = 0;
    // Keys seen and not yet used up by an input method's step or an edit of the program.
    qint64 openKeys_ = 0;
    qint64 preeditLetters_ = 0;
    // When the last input-method commit came, and whether a key was seen since.
    qint64 lastCommitMs_ = -1;
    bool keySinceCommit_ = false;
    qint64 awaySinceMs_ = -1;
};

}  // namespace dazi::typing
