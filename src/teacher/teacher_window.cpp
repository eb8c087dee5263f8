#include "teacher/teacher_window.h"

#include "shell/forms.h"

namespace dazi {

TForm7::TForm7(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Form7"));
    setFixedSize(733, 460);
    move(48, 75);
}

}  // namespace dazi
