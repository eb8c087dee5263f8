// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtTest>

namespace dazi::test {

// Types text as key presses, one character each; unlike QTest::keyClicks it also takes Chinese
// characters, as an input method commits them key by key.
inline void typeKeys(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

}  // namespace dazi::test
