// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCloseEvent>
#include <QMetaObject>
#include <QShowEvent>

namespace dazi {

// A window's activation handler runs when the window is shown by another window of the program,
// not when it merely regains focus from its own message box or dialog. It is queued, so that it
// runs once the window is on screen.
template <typename Window>
void queueActivation(Window* window, QShowEvent* event, void (Window::*handler)()) {
    if (!event->spontaneous()) {
        QMetaObject::invokeMethod(window, handler, Qt::QueuedConnection);
    }
}

// A close request goes through the window's close-query handler, which says whether the window
// may close.
template <typename Window>
void runCloseQuery(Window* window, QCloseEvent* event, void (Window::*query)(bool&)) {
    bool canClose = true;
    (window->*query)(canClose);
    event->setAccepted(canClose);
}

}  // namespace dazi
