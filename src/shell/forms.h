#pragma once

class QWidget;

namespace dazi {

// The program's windows, created once at start-up and only shown and hidden afterwards. Windows
// move between each other through these pointers, knowing nothing of one another's classes.
struct Forms {
    QWidget* form1 = nullptr;  // main window
    QWidget* form2 = nullptr;  // student test window
    QWidget* form4 = nullptr;  // practice text choice
    QWidget* form5 = nullptr;  // student sign-in
    QWidget* form6 = nullptr;  // about window
    QWidget* form7 = nullptr;  // teacher window
    QWidget* form8 = nullptr;  // practice window
};

// Shows target, then hides source: the order the main window, the about window, the sign-in
// window and the practice window use.
void showThenHide(QWidget* target, QWidget* source);
// Hides source, then shows target: the order of the practice text choice.
void hideThenShow(QWidget* source, QWidget* target);

}  // namespace dazi
