// SPDX-License-Identifier: GPL-3.0-or-later
#include "results/trust_note.h"

namespace dazi::results {

// Gathers what checks found about a student's typing, turns the typing counts into text and back,
// and words both for display. Flags and reasons accumulate, through add for one finding and merge
// for a whole note, while merged evidence replaces what was there. text and fromText must keep the
// same field order, and trustCellText sums up the gathered flags.
void TrustNote::add(TrustFlag flag, const QString& reason) {
    checked = true;
    flags |= flag;
    if (!reason.isEmpty() && !reasons.contains(reason)) {
        reasons.append(reason);
    }
}

QString TypingEvidence::text() const {
    // Absent evidence becomes empty text, which fromText rejects for its field count.
    if (!present) {
        return {};
    }
    return QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
        .arg(keysPressed)
        .arg(charactersCommitted)
        .arg(charactersTakenBack)
        .arg(elapsedMs)
        .arg(focusLosses)
        .arg(msAway)
        .arg(examMode ? 1 : 0);
}

QString TypingEvidence::awayText() const {
    if (!present) {
        return {};
    }
    // Time away is rounded to the nearest second: 1499 ms shows 1, 1500 ms shows 2.
    QString text = focusLosses == 0 ? QStringLiteral("没有离开过测试窗口")
                                    : QStringLiteral("离开测试窗口 %1 次，共 %2 秒")
                                          .arg(focusLosses)
                                          .arg((msAway + 500) / 1000);
    if (examMode) {
        text += QStringLiteral("（考试模式）");
    }
    return text;
}

TypingEvidence TypingEvidence::fromText(const QString& text) {
    TypingEvidence evidence;
    const QStringList parts = text.split(u' ', Qt::SkipEmptyParts);
    if (parts.size() != 4 && parts.size() != 7) {
        return evidence;
    }
    // Zeroed so that a text of four fields gives no focus losses, no time away and no exam mode.
    qint64 values[7] = {};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        bool ok = false;
        values[i] = parts[i].toLongLong(&ok);
        if (!ok || values[i] < 0) {
            return evidence;
        }
    }
    // Set only once all fields have parsed as non-negative numbers, so one bad field discards the
    // whole text.
    evidence.present = true;
    evidence.keysPressed = values[0];
    evidence.charactersCommitted = values[1];
    evidence.charactersTakenBack = values[2];
    evidence.elapsedMs = values[3];
    evidence.focusLosses = values[4];
    evidence.msAway = values[5];
    evidence.examMode = values[6] != 0;
    return evidence;
}

void TrustNote::merge(const TrustNote& other) {
    checked = checked || other.checked;
    // A note without evidence must not wipe out evidence merged earlier.
    if (other.evidence.present) {
        evidence = other.evidence;
    }
    flags |= other.flags;
    for (const QString& reason : other.reasons) {
        if (!reasons.contains(reason)) {
            reasons.append(reason);
        }
    }
}

QStringList TrustNote::splitReasons(const QString& text) {
    // A reason that itself contains this separator comes back as two.
    return text.split(QStringLiteral("；"), Qt::SkipEmptyParts);
}

QString trustCellText(const TrustNote& note) {
    if (!note.checked) {
        return QStringLiteral("—");
    }
    if (!note.suspicious()) {
        return QStringLiteral("是");
    }
    struct Kind {
        quint32 flags;
        const char16_t* name;
    };
    // A new flag needs a place in a row here, or the cell will not name it.
    static constexpr Kind kKinds[] = {
        {kNoSampleFetched | kOtherAddress | kTwoAddresses | kAddressForOthers, u"来源"},
        {kSpeedsDoNotFollow | kMoreThanSample, u"算术"},
        {kSecondsDoNotMatch | kTooSoon, u"时间"},
        {kInhumanPace, u"速度"},
        {kEvidenceContradicts | kFewKeysPerCharacter | kEvidenceMissing, u"证据"},
        {kLongAway | kLeftExamWindow, u"离开"},
    };
    QStringList names;
    for (const Kind& kind : kKinds) {
        // One set flag is enough, and a kind is named once: kTooSoon with kInhumanPace gives
        // "否：时间、速度".
        if (note.flags & kind.flags) {
            names.append(QString::fromUtf16(kind.name));
        }
    }
    return QStringLiteral("否：") + names.join(QStringLiteral("、"));
}

}  // namespace dazi::results
