// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLineEdit>
#include <QList>
#include <QScrollBar>
#include <QTest>
#include <QWidget>
#include <memory>

#include "fakes.h"
#include "platform/gbk.h"
#include "typing/typing_page.h"
#include "typing_keys.h"

namespace dazi::test {

// A window holding one typing page of the given row count, laid out plainly.
struct PageHost {
    QWidget window;
    // A raw pointer that the host never deletes; makePage gives the page the host's window when it
    // constructs it.
    TypingPage* page = nullptr;
};

// The page comes back with its lines set but not started, its window not shown: tests do both
// themselves.
inline std::unique_ptr<PageHost> makePage(int rows, const QList<QByteArray>& lines) {
    auto host = std::make_unique<PageHost>();
    TypingPageLayout layout;
    for (int k = 0; k < rows; ++k) {
        const int y = 10 + k * 70;
        // Three strips of 18, 22 and 24 pixels make 64 of the 70 per row, so row 0 spans y 10 to
        // 74 and the next starts at 80.
        layout.rows.append(
            {QRect(10, y, 600, 18), QRect(10, y + 18, 600, 22), QRect(10, y + 40, 600, 24)});
    }
    layout.scrollBar = QRect(620, 10, 19, rows * 70);
    layout.beepBox = QRect(10, rows * 70 + 10, 100, 20);
    layout.beepBoxName = QStringLiteral("CheckBox2");
    layout.beepBoxText = Qt::black;
    layout.labelBackground = Qt::white;
    layout.shortTextMessage = QStringLiteral("too short");
    host->page = new TypingPage(&host->window, layout);
    // With 3 rows the height is 250, which leaves 10 pixels below the beep box at 220 to 240.
    host->window.resize(660, rows * 70 + 40);
    host->page->setSampleLines(lines);
    return host;
}

// Lines "L1", "L2", ... of the given count.
inline QList<QByteArray> numberedLines(int count) {
    QList<QByteArray> lines;
    for (int i = 1; i <= count; ++i) {
        // Numbers are not padded, so "L9" has two bytes and "L10" three; expected totals of
        // correct bytes count on that.
        lines.append("L" + QByteArray::number(i));
    }
    return lines;
}

}  // namespace dazi::test
