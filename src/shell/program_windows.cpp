#include "shell/program_windows.h"

#include "practice/practice_window.h"
#include "practice/text_choice_window.h"
#include "shell/about_window.h"
#include "shell/main_window.h"
#include "student/sign_in_window.h"
#include "student/test_window.h"
#include "teacher/teacher_window.h"

namespace dazi {

ProgramWindows::ProgramWindows() {
    // The order matters: creating the practice text choice already copies the default text.
    form1_ = std::make_unique<TForm1>();
    form2_ = std::make_unique<TForm2>();
    form4_ = std::make_unique<TForm4>();
    form5_ = std::make_unique<TForm5>();
    form6_ = std::make_unique<TForm6>();
    form7_ = std::make_unique<TForm7>();
    form8_ = std::make_unique<TForm8>();
    forms_ = Forms{form1_.get(), form2_.get(), form4_.get(), form5_.get(),
                   form6_.get(), form7_.get(), form8_.get()};
    form1_->setForms(&forms_);
    form2_->setForms(&forms_);
    form4_->setForms(&forms_);
    form5_->setForms(&forms_);
    form6_->setForms(&forms_);
    form7_->setForms(&forms_);
    form8_->setForms(&forms_);
}

ProgramWindows::~ProgramWindows() = default;

void ProgramWindows::show() {
    form1_->show();
}

}  // namespace dazi
