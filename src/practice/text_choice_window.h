#pragma once

#include <QWidget>

namespace dazi {

struct Forms;

// The practice text choice: the default text or a picked one, copied to yangwen.txt.
class TForm4 : public QWidget {
    Q_OBJECT

public:
    explicit TForm4(QWidget* parent = nullptr);
    void setForms(const Forms* forms) { forms_ = forms; }

    void FormCreate();

private:
    const Forms* forms_ = nullptr;
};

}  // namespace dazi
