// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

namespace dazi {

// Rounds to the nearest integer, halves going to the even neighbour.
qint32 roundHalfEven(long double value);

// The two speed figures of a typing clock: correct bytes per minute, and that halved as Chinese
// characters per minute. The product total × 60 is a 32-bit integer product, as the figures have
// always been computed; the division is exact.
struct Speeds {
    qint32 charsPerMinute = 0;
    qint32 hanziPerMinute = 0;
};

Speeds computeSpeeds(qint32 correctTotal, qint32 elapsedSeconds);

}  // namespace dazi
