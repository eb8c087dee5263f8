#pragma once

#include <QWidget>

class QLabel;

namespace dazi {

struct Forms;
class TypingPage;

// The student's test window: eight typing rows, the clock and the reports to the teacher.
class TForm2 : public QWidget {
    Q_OBJECT

public:
    explicit TForm2(QWidget* parent = nullptr);
    void setForms(const Forms* forms) { forms_ = forms; }

    TypingPage* page() const { return page_; }

    void FormActivate();

protected:
    void showEvent(QShowEvent* event) override;

private:
    const Forms* forms_ = nullptr;
    TypingPage* page_;
};

}  // namespace dazi
