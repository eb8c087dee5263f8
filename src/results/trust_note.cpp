#include "results/trust_note.h"

namespace dazi::results {

void TrustNote::add(TrustFlag flag, const QString& reason) {
    checked = true;
    flags |= flag;
    if (!reason.isEmpty() && !reasons.contains(reason)) {
        reasons.append(reason);
    }
}

void TrustNote::merge(const TrustNote& other) {
    checked = checked || other.checked;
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
