#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

namespace dazi {

// The report line a student machine sends every 30 seconds, in GBK:
// person + " " + total + "个字符/" + seconds + "秒,速度:" + chars + "字符／分钟。（计算成汉字：" +
// hanzi + "个/分钟。）". person is the sign-in line without its "xm": name, four blanks, class.
// The teacher names the student's score file after its first 8 bytes.
QByteArray scoreReport(QByteArrayView person, qint32 correctTotal, qint32 elapsedSeconds,
                       qint32 charsPerMinute, qint32 hanziPerMinute);

}  // namespace dazi
