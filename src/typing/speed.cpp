// SPDX-License-Identifier: GPL-3.0-or-later
#include "typing/speed.h"

#include <cmath>

namespace dazi {

// Computes typing speeds from correct bytes and seconds, rounding halves to the even neighbour at
// both stages.
qint32 roundHalfEven(long double value) {
    const long double floor = std::floor(value);
    const long double fraction = value - floor;
    long double rounded = floor;
    if (fraction > 0.5L) {
        rounded = floor + 1;
    } else if (fraction == 0.5L) {
        // 2.5 has the even floor 2 and stays 2; 3.5 has the odd floor 3 and becomes 4.
        rounded = std::fmod(floor, 2.0L) == 0 ? floor : floor + 1;
    }
    return static_cast<qint32>(rounded);
}

Speeds computeSpeeds(qint32 correctTotal, qint32 elapsedSeconds) {
    Speeds speeds;
    if (elapsedSeconds <= 0) {
        return speeds;
    }
    // Wraps like the 32-bit product it has always been, without undefined behaviour.
    const auto product = static_cast<qint32>(static_cast<quint32>(correctTotal) * 60u);
    speeds.charsPerMinute = roundHalfEven(static_cast<long double>(product) / elapsedSeconds);
    // Halves the rounded figure: 13 bytes in 300 seconds give 2.6, then 3, then 1.5, then 2.
    speeds.hanziPerMinute = roundHalfEven(static_cast<long double>(speeds.charsPerMinute) / 2);
    return speeds;
}

}  // namespace dazi
