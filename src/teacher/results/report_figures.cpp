#include "teacher/results/report_figures.h"

#include <limits>

#include "platform/gbk.h"

namespace dazi::teacher {

namespace {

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

void splitPerson(QByteArrayView person, ReportFigures& figures) {
    // A blank is never the second byte of a GBK character, so blanks can be looked for byte by
    // byte.
    qsizetype splitStart = -1;
    qsizetype splitEnd = -1;
    const qsizetype four = person.indexOf(QByteArrayView("    "));
    if (four >= 0) {
        splitStart = four;
        splitEnd = four;
        while (splitEnd < person.size() && person[splitEnd] == ' ') {
            ++splitEnd;
        }
    } else {
        const qsizetype last = person.lastIndexOf(' ');
        if (last >= 0) {
            splitEnd = last + 1;
            splitStart = last;
            while (splitStart > 0 && person[splitStart - 1] == ' ') {
                --splitStart;
            }
        }
    }
    if (splitStart < 0) {
        figures.name = person.toByteArray();
        return;
    }
    figures.name = person.first(splitStart).toByteArray();
    figures.className = person.sliced(splitEnd).toByteArray();
}

}  // namespace

std::optional<ReportFigures> parseReportLine(QByteArrayView line) {
    const FixedParts& parts = fixedParts();
    BackwardReader reader(line);
    ReportFigures figures;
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
    figures.correctBytes = *correct;
    figures.elapsedSeconds = *seconds;
    figures.charsPerMinute = *chars;
    figures.hanziPerMinute = *hanzi;
    splitPerson(reader.rest(), figures);
    return figures;
}

}  // namespace dazi::teacher
