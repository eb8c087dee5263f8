/*
 * Switches from one window to another in either order, skipping the half whose pointer is null and
 * raising and activating the shown window so that it comes to the front.
 */
#include "shell/forms.h"

#include <QWidget>

namespace dazi {

void showThenHide(QWidget* target, QWidget* source) {
    if (target) {
        target->show();
        target->raise();
        target->activateWindow();
    }
    if (source) {
        source->hide();
    }
}

void hideThenShow(QWidget* source, QWidget* target) {
    if (source) {
        source->hide();
    }
    if (target) {
        target->show();
        target->raise();
        target->activateWindow();
    }
}

}  // namespace dazi
