#pragma once

#include <QFont>
#include <QString>

namespace dazi {

// The named Windows font first, then fonts that Debian ships. For "宋体" the fallbacks are
// monospaced CJK fonts that draw an ASCII character exactly half as wide as a Chinese one, so
// each "-" of a marker line stands over its byte.
QFont windowsFont(const QString& family, int pixelSize, bool bold = false, bool italic = false);

}  // namespace dazi
