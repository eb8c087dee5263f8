// SPDX-License-Identifier: GPL-3.0-or-later
#include "results/trust_note.h"

namespace dazi::results {

void TrustNote::add(TrustFlag flag, const QString& reason) {
    checked = true;
    flags |= flag;
    if (!reason.isEmpty() && !reasons.contains(reason)) {
        reasons.append(reason);
    }
}

QString TypingEvidence::text() const {
    if (!present) {
        return {};
    }
    return QStringLiteral("%1 %2 %3 %4")
        .arg(keysPressed)
        .arg(charactersCommitted)
        .arg(charactersTakenBack)
        .arg(elapsedMs);
}

TypingEvidence TypingEvidence::fromText(const QString& text) {
    TypingEvidence evidence;
    const QStringList parts = text.split(u' ', Qt::SkipEmptyParts);
    if (parts.size() != 4) {
        return evidence;
    }
    bool ok[4] = {};
    evidence.keysPressed = parts[0].toLongLong(&ok[0]);
    evidence.charactersCommitted = parts[1].toLongLong(&ok[1]);
    evidence.charactersTakenBack = parts[2].toLongLong(&ok[2]);
    evidence.elapsedMs = parts[3].toLongLong(&ok[3]);
    evidence.present = ok[0] && ok[1] && ok[2] && ok[3];
    return evidence.present ? evidence : TypingEvidence{};
}

void TrustNote::merge(const TrustNote& other) {
    checked = checked || other.checked;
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
    static constexpr Kind kKinds[] = {
        {kNoSampleFetched | kOtherAddress | kTwoAddresses | kAddressForOthers, u"来源"},
        {kSpeedsDoNotFollow | kMoreThanSample, u"算术"},
        {kSecondsDoNotMatch | kTooSoon, u"时间"},
        {kInhumanPace, u"速度"},
        {kEvidenceContradicts | kFewKeysPerCharacter | kEvidenceMissing, u"证据"},
    };
    QStringList names;
    for (const Kind& kind : kKinds) {
        if (note.flags & kind.flags) {
            names.append(QString::fromUtf16(kind.name));
        }
    }
    return QStringLiteral("否：") + names.join(QStringLiteral("、"));
}

}  // namespace dazi::results
