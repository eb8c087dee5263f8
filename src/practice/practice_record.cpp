// SPDX-License-Identifier: GPL-3.0-or-later
#include "practice/practice_record.h"

#include <QHash>
#include <utility>

#include "platform/gbk.h"
#include "platform/text_lines.h"
#include "practice/hint_table.h"

namespace dazi {

PracticeRecord::PracticeRecord(PracticeHistory* history, QString tablePath)
    : history_(history), tablePath_(std::move(tablePath)) {}

bool PracticeRecord::load(QString* error) {
    // Emptied before the history is opened, so a failed load leaves an empty record and not the
    // figures of the last one.
    speeds_ = {};
    wrong_.clear();
    courseAttempts_.clear();
    if (!history_->open()) {
        *error = history_->lastError();
        return false;
    }
    speeds_ = history_->speeds();
    courseAttempts_ = history_->courseAttempts();
    const QList<WeakCharacter> weak = history_->weakCharacters(kListedCharacters);

    // The first line of the table for each character, as the code hints show it.
    QHash<QByteArray, QByteArray> codes;
    const std::optional<QList<QByteArray>> table = readLines(tablePath_, kMaxHintEntries, nullptr);
    if (table) {
        for (const QByteArray& line : *table) {
            const QByteArray key = hintKey(line).toByteArray();
            // A character may have several lines; the first one wins and later ones are ignored.
            if (!codes.contains(key)) {
                codes.insert(key, line.mid(key.size()).trimmed());
            }
        }
    }
    for (const WeakCharacter& character : weak) {
        wrong_.append(
            {character.character, fromGbk(codes.value(character.character)), character.mistakes});
    }
    return true;
}

QList<QPointF> PracticeRecord::chartPoints(const QList<qint32>& speeds, int points) {
    const qsizetype runs = speeds.size();
    // No runs give no groups, so the divisions below are never by zero; points below 1 counts as
    // 1.
    const qsizetype groups = qMin<qsizetype>(runs, qMax(1, points));
    QList<QPointF> chart;
    chart.reserve(groups);
    for (qsizetype group = 0; group < groups; ++group) {
        // Integer bounds that meet without gaps: 5 runs in 2 groups give the indexes 0 to 1 and 2
        // to 4, drawn at 1.5 and 4. As groups never exceeds runs, no group is empty.
        const qsizetype first = group * runs / groups;
        const qsizetype end = (group + 1) * runs / groups;
        qint64 sum = 0;
        for (qsizetype k = first; k < end; ++k) {
            sum += speeds.at(k);
        }
        const qreal size = qreal(end - first);
        // Runs first + 1 … end: their mean number is halfway between.
        chart.append(QPointF(qreal(first + 1 + end) / 2, qreal(sum) / size));
    }
    return chart;
}

QString PracticeRecord::durationText(qint64 seconds) {
    const qint64 hours = seconds / 3600;
    // 3725 seconds: 1 hour, the 125 left over give 2 minutes, and 5 seconds remain.
    const qint64 minutes = seconds % 3600 / 60;
    const qint64 rest = seconds % 60;
    // Minutes are written even when 0 once there are hours: 3605 gives "1 小时 0 分 5 秒".
    if (hours > 0) {
        return QStringLiteral("%1 小时 %2 分 %3 秒").arg(hours).arg(minutes).arg(rest);
    }
    if (minutes > 0) {
        return QStringLiteral("%1 分 %2 秒").arg(minutes).arg(rest);
    }
    return QStringLiteral("%1 秒").arg(rest);
}

}  // namespace dazi
