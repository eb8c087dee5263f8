#include "practice/text_choice_window.h"

#include "platform/files.h"
#include "shell/forms.h"

namespace dazi {

TForm4::TForm4(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Form4"));
    setWindowTitle(QStringLiteral("确定样文"));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    FormCreate();
}

void TForm4::FormCreate() {
    copyFileReplacing(QStringLiteral("default.txt"), QStringLiteral("yangwen.txt"));
}

}  // namespace dazi
