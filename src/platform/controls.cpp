// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/controls.h"

#include <QLabel>

namespace dazi {

// Builds a label as a child of the given parent, which then owns it, at a fixed place.
QLabel* makeLabel(QWidget* parent, const char* name, const QRect& rect, const QString& text,
                  const QFont& font, const QColor& color) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(rect);
    label->setFont(font);
    // Otherwise Qt guesses the format, and text such as "<b>" could turn into markup.
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

}  // namespace dazi
