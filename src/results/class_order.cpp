// SPDX-License-Identifier: GPL-3.0-or-later
#include "results/class_order.h"

#include <optional>

namespace dazi::results {

namespace {

// The value of a digit, ASCII, full-width or Chinese; nothing for any other character.
std::optional<int> digitOf(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') {
        return u - u'0';
    }
    if (u >= u'０' && u <= u'９') {
        return u - u'０';
    }
    switch (u) {
        case u'零':
        case u'〇':
            return 0;
        case u'一':
            return 1;
        case u'二':
        case u'两':
            return 2;
        case u'三':
            return 3;
        case u'四':
            return 4;
        case u'五':
            return 5;
        case u'六':
            return 6;
        case u'七':
            return 7;
        case u'八':
            return 8;
        case u'九':
            return 9;
        default:
            return std::nullopt;
    }
}

std::optional<int> unitOf(QChar c) {
    switch (c.unicode()) {
        case u'十':
            return 10;
        case u'百':
            return 100;
        case u'千':
            return 1000;
        default:
            return std::nullopt;
    }
}

// Digits and Chinese numerals are numbers of their own: "七1班" is seven, then one.
enum class Script { Text, Digits, Numerals };

Script scriptOf(QChar c) {
    const char16_t u = c.unicode();
    if ((u >= u'0' && u <= u'9') || (u >= u'０' && u <= u'９')) {
        return Script::Digits;
    }
    return digitOf(c) || unitOf(c) ? Script::Numerals : Script::Text;
}

// The value of a run of numerals: "12", "十二", "二十三", "一百零五", or digit by digit
// ("二〇二六").
qint64 valueOf(QStringView run) {
    bool hasUnit = false;
    for (QChar c : run) {
        hasUnit = hasUnit || unitOf(c).has_value();
    }
    qint64 value = 0;
    if (!hasUnit) {
        for (QChar c : run) {
            value = value * 10 + *digitOf(c);
        }
        return value;
    }
    qint64 pending = 0;
    bool anyDigit = false;
    for (QChar c : run) {
        if (const auto digit = digitOf(c)) {
            pending = *digit;
            anyDigit = true;
        } else {
            // "十" alone is ten: the digit before a unit may be left out.
            value += (anyDigit ? pending : 1) * *unitOf(c);
            pending = 0;
            anyDigit = false;
        }
    }
    return value + pending;
}

}  // namespace

QString classSortKey(const QString& name) {
    // Each run becomes a marked part: a number as \1 and twelve digits, text as \2 and itself; the
    // name itself follows \0, so that the key ends before any further run and equal orders fall
    // back to the names.
    QString key;
    key.reserve(name.size() * 2 + 16);
    qsizetype i = 0;
    while (i < name.size()) {
        const Script script = scriptOf(name[i]);
        qsizetype end = i;
        while (end < name.size() && scriptOf(name[end]) == script) {
            ++end;
        }
        const QStringView run = QStringView(name).mid(i, end - i);
        if (script == Script::Text) {
            key += QChar(2);
            key += run;
        } else {
            key += QChar(1);
            key += QStringLiteral("%1").arg(valueOf(run), 12, 10, QLatin1Char('0'));
        }
        i = end;
    }
    key += QChar(0);
    key += name;
    return key;
}

int compareClassNames(const QString& left, const QString& right) {
    return classSortKey(left).compare(classSortKey(right));
}

}  // namespace dazi::results
