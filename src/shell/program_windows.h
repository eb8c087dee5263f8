#pragma once

#include <memory>

#include "shell/forms.h"

namespace dazi {

class TForm1;
class TForm2;
class TForm4;
class TForm5;
class TForm6;
class TForm7;
class TForm8;

// Every window of the program, created once in a fixed order and kept for the life of the
// process. The first, the main window, is shown by show(); the others start hidden.
class ProgramWindows {
  public:
    ProgramWindows();
    ~ProgramWindows();

    void show();
    const Forms& forms() const { return forms_; }

    TForm1* form1() const { return form1_.get(); }
    TForm2* form2() const { return form2_.get(); }
    TForm4* form4() const { return form4_.get(); }
    TForm5* form5() const { return form5_.get(); }
    TForm6* form6() const { return form6_.get(); }
    TForm7* form7() const { return form7_.get(); }
    TForm8* form8() const { return form8_.get(); }

  private:
    std::unique_ptr<TForm1> form1_;
    std::unique_ptr<TForm2> form2_;
    std::unique_ptr<TForm4> form4_;
    std::unique_ptr<TForm5> form5_;
    std::unique_ptr<TForm6> form6_;
    std::unique_ptr<TForm7> form7_;
    std::unique_ptr<TForm8> form8_;
    Forms forms_;
};

}  // namespace dazi
