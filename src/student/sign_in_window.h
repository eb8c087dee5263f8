#pragma once

#include <QWidget>

namespace dazi {

struct Forms;

// The student's sign-in: rules, name and class, the sign-in record.
class TForm5 : public QWidget {
    Q_OBJECT

public:
    explicit TForm5(QWidget* parent = nullptr);
    void setForms(const Forms* forms) { forms_ = forms; }

private:
    const Forms* forms_ = nullptr;
};

}  // namespace dazi
