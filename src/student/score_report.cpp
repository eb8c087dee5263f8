#include "student/score_report.h"

#include "platform/gbk.h"

namespace dazi {

QByteArray scoreReport(QByteArrayView person, qint32 correctTotal, qint32 elapsedSeconds,
                       qint32 charsPerMinute, qint32 hanziPerMinute) {
    // The teacher's summary is read by people and by nothing else; its punctuation mixes ASCII
    // and full-width forms and must stay exactly so.
    static const QByteArray chars = toGbk(QStringLiteral("个字符/"));
    static const QByteArray seconds = toGbk(QStringLiteral("秒,速度:"));
    static const QByteArray perMinute = toGbk(QStringLiteral("字符／分钟。（计算成汉字："));
    static const QByteArray hanzi = toGbk(QStringLiteral("个/分钟。）"));
    QByteArray line;
    line.append(person);
    line.append(' ');
    line.append(QByteArray::number(correctTotal));
    line.append(chars);
    line.append(QByteArray::number(elapsedSeconds));
    line.append(seconds);
    line.append(QByteArray::number(charsPerMinute));
    line.append(perMinute);
    line.append(QByteArray::number(hanziPerMinute));
    line.append(hanzi);
    return line;
}

}  // namespace dazi
