#include "student/sign_in_window.h"

#include "shell/forms.h"

namespace dazi {

TForm5::TForm5(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Form5"));
    setWindowTitle(QStringLiteral("打字测试----登录    （学生机）"));
    setFixedSize(467, 204);
    move(177, 107);
}

}  // namespace dazi
