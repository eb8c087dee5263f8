#pragma once

#include <QWidget>

namespace dazi {

struct Forms;
class TypingPage;

// The practice window: three typing rows, the clock with speed figures and Wubi code hints.
class TForm8 : public QWidget {
    Q_OBJECT

public:
    explicit TForm8(QWidget* parent = nullptr);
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
