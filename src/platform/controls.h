// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

class QLabel;
class QWidget;

namespace dazi {

// A plain-text label with its object name, place, font and text colour, as the windows lay
// out their fixed controls.
QLabel* makeLabel(QWidget* parent, const char* name, const QRect& rect, const QString& text,
                  const QFont& font, const QColor& color);

}  // namespace dazi
