// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/score_report_line.h"

#include <limits>

#include "platform/gbk.h"

namespace dazi::protocol {

namespace {

// The fixed parts between the numbers. The teacher's summary is read by people and by nothing
// else; its punctuation mixes ASCII and full-width forms and must stay exactly so.
struct FixedParts {
    QByteArray chars = toGbk(QStringLiteral("个字符/"));
    QByteArray seconds = toGbk(QStringLiteral("秒,速度:"));
    QByteArray perMinute = toGbk(QStringLiteral("字符／分钟。（计算成汉字："));
    QByteArray hanzi = toGbk(QStringLiteral("个/分钟。）"));
};

const FixedParts& fixedParts() {
    static const FixedParts parts;
    return parts;
}

// Reads the line backwards: each step takes a fixed part or a number off the end of `rest`.
class BackwardReader {
  public:
    explicit BackwardReader(QByteArrayView line) : rest_(line) {}

    bool takeText(const QByteArray& text) {
        if (!rest_.endsWith(text)) {
            return false;
        }
        rest_.chop(text.size());
        return true;
    }

    // Decimal digits ending the rest; ASCII digits are never the second byte of a GBK character,
    // so a digit before them always stands on its own.
    std::optional<qint32> takeNumber() {
        qsizetype start = rest_.size();
        while (start > 0 && rest_[start - 1] >= '0' && rest_[start - 1] <= '9') {
            --start;
        }
        const QByteArrayView digits = rest_.sliced(start);
        if (digits.isEmpty()) {
            return std::nullopt;
        }
        qint64 value = 0;
        for (const char digit : digits) {
            value = value * 10 + (digit - '0');
            if (value > std::numeric_limits<qint32>::max()) {
                return std::nullopt;
            }
        }
        rest_.chop(digits.size());
        return static_cast<qint32>(value);
    }

    qsizetype takeBlanks() {
        qsizetype count = 0;
        while (rest_.endsWith(' ')) {
            rest_.chop(1);
            ++count;
        }
        return count;
    }

    QByteArrayView rest() const { return rest_; }

  private:
    QByteArrayView rest_;
};

// Where the person splits into name and class: [start, end) is the run of blanks between them,
// or start is -1 when the person holds no blank.
struct PersonSplit {
    qsizetype start = -1;
    qsizetype end = -1;
};

PersonSplit splitOf(QByteArrayView person) {
    // A blank is never the second byte of a GBK character, so blanks can be looked for byte by
    // byte.
    PersonSplit split;
    const qsizetype four = person.indexOf(QByteArrayView("    "));
    if (four >= 0) {
        split.start = four;
        split.end = four;
        while (split.end < person.size() && person[split.end] == ' ') {
            ++split.end;
        }
        return split;
    }
    const qsizetype last = person.lastIndexOf(' ');
    if (last >= 0) {
        split.end = last + 1;
        split.start = last;
        while (split.start > 0 && person[split.start - 1] == ' ') {
            --split.start;
        }
    }
    return split;
}

}  // namespace

QByteArray ScoreReportLine::compose() const {
    const FixedParts& parts = fixedParts();
    QByteArray line;
    line.append(person);
    line.append(' ');
    line.append(QByteArray::number(correctBytes));
    line.append(parts.chars);
    line.append(QByteArray::number(elapsedSeconds));
    line.append(parts.seconds);
    line.append(QByteArray::number(charsPerMinute));
    line.append(parts.perMinute);
    line.append(QByteArray::number(hanziPerMinute));
    line.append(parts.hanzi);
    return line;
}

std::optional<ScoreReportLine> ScoreReportLine::parse(QByteArrayView line) {
    const FixedParts& parts = fixedParts();
    BackwardReader reader(line);
    if (!reader.takeText(parts.hanzi)) {
        return std::nullopt;
    }
    const auto hanzi = reader.takeNumber();
    if (!hanzi || !reader.takeText(parts.perMinute)) {
        return std::nullopt;
    }
    const auto chars = reader.takeNumber();
    if (!chars || !reader.takeText(parts.seconds)) {
        return std::nullopt;
    }
    const auto seconds = reader.takeNumber();
    if (!seconds || !reader.takeText(parts.chars)) {
        return std::nullopt;
    }
    const auto correct = reader.takeNumber();
    if (!correct || reader.takeBlanks() == 0) {
        return std::nullopt;
    }
    return ScoreReportLine{reader.rest().toByteArray(), *correct, *seconds, *chars, *hanzi};
}

QByteArray ScoreReportLine::keyOf(QByteArrayView line) {
    return line.first(qMin(line.size(), kKeyLength)).toByteArray();
}

QByteArray ScoreReportLine::name() const {
    const PersonSplit split = splitOf(person);
    return split.start < 0 ? person : person.first(split.start);
}

QByteArray ScoreReportLine::className() const {
    const PersonSplit split = splitOf(person);
    return split.start < 0 ? QByteArray() : person.sliced(split.end);
}

}  // namespace dazi::protocol
