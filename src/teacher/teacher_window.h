#pragma once

#include <QWidget>

namespace dazi {

struct Forms;

// The teacher window: the steps of one test, the servers and the scores.
class TForm7 : public QWidget {
    Q_OBJECT

public:
    explicit TForm7(QWidget* parent = nullptr);
    void setForms(const Forms* forms) { forms_ = forms; }

private:
    const Forms* forms_ = nullptr;
};

}  // namespace dazi
