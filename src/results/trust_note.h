// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace dazi::results {

// What the teacher's checks found wrong with a report, each with its reason in Chinese. A report
// is answered and kept whatever they find: they only mark it for the teacher to look at.
enum TrustFlag : quint32 {
    // Where the report came from.
    kNoSampleFetched = 1u << 0,   // no sample was fetched under this name
    kOtherAddress = 1u << 1,      // from another machine than the one that fetched the sample
    kTwoAddresses = 1u << 2,      // this name reported from two machines
    kAddressForOthers = 1u << 3,  // a machine that fetched under other names reports for this one
    // Its figures.
    kSpeedsDoNotFollow = 1u << 4,  // the speeds do not follow from the bytes and seconds
    kMoreThanSample = 1u << 5,     // more correct bytes than the sample holds
    // Its time.
    kSecondsDoNotMatch = 1u << 6,  // the seconds disagree with the time since the sample's fetch
    kTooSoon = 1u << 7,            // much less than a report interval after the last report
    // Its pace.
    kInhumanPace = 1u << 8,  // more correct bytes gained than a person types in that time
    // The evidence of the student machine.
    kEvidenceContradicts = 1u << 9,   // more correct bytes than characters committed
    kFewKeysPerCharacter = 1u << 10,  // far fewer keys per character than any input method needs
    kEvidenceMissing = 1u << 11,      // no evidence from a machine where the room sends it
    // Time spent away from the test window.
    kLongAway = 1u << 12,        // away from the test window longer than the limit
    kLeftExamWindow = 1u << 13,  // left the test window in exam mode
};

// What a student machine counted of the typing, as its latest evidence line gave it: the
// board's 击键 (keys a second), 码长 (keys a character) and 回改 (characters taken back).
struct TypingEvidence {
    bool present = false;  // false: the machine sent none ("—")
    qint64 keysPressed = 0;
    qint64 charactersCommitted = 0;
    qint64 charactersTakenBack = 0;
    qint64 elapsedMs = 0;
    // How often the test window lost the focus and how long it was away in all; whether the
    // machine was in exam mode, where every loss counts.
    qint64 focusLosses = 0;
    qint64 msAway = 0;
    bool examMode = false;

    double keysPerSecond() const {
        return elapsedMs > 0
                   ? static_cast<double>(keysPressed) * 1000 / static_cast<double>(elapsedMs)
                   : 0;
    }
    double keysPerCharacter() const {
        return charactersCommitted > 0
                   ? static_cast<double>(keysPressed) / static_cast<double>(charactersCommitted)
                   : 0;
    }
    // The time away as the board's tooltip says it: "离开窗口 2 次，共 35 秒"; empty: none.
    QString awayText() const;
    // Kept as one text in the history: "keys committed takenBack elapsedMs focusLosses msAway
    // exam" (exam 0 or 1); empty: none. A text of the first four alone (kept before the time
    // away was) reads with no time away.
    QString text() const;
    static TypingEvidence fromText(const QString& text);

    friend bool operator==(const TypingEvidence&, const TypingEvidence&) = default;
};

// The flags of a report and their reasons, one reason a line.
struct TrustNote {
    // False for a report kept before the checks existed, or not looked at: shown as "—".
    bool checked = false;
    quint32 flags = 0;
    QStringList reasons;
    // The student machine's latest evidence when the report came (or since).
    TypingEvidence evidence;

    bool suspicious() const { return flags != 0; }
    // Adds a flag with its reason; a reason already given is not repeated.
    void add(TrustFlag flag, const QString& reason);
    // Takes in another note's flags and reasons (a student's reports add up on the board).
    void merge(const TrustNote& other);

    // The reasons as one text, for a table cell or a column of a file.
    QString reasonText() const { return reasons.join(QStringLiteral("；")); }
    static QStringList splitReasons(const QString& text);

    friend bool operator==(const TrustNote&, const TrustNote&) = default;
};

// What the board's column 可信 shows: "—" unchecked, "是" with no flag, otherwise "否：" and the
// short names of the kinds of flags (来源、算术、时间、速度、证据、离开).
QString trustCellText(const TrustNote& note);

}  // namespace dazi::results
