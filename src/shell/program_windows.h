#pragma once

#include <QList>
#include <QRect>
#include <memory>

class QWidget;

namespace dazi {

class TForm1;
class TForm2;
class TForm4;
class TForm5;
class TForm6;
class TForm7;
class TForm8;

// Every window of the program. The main window is made at once; each other window is made the
// first time it is needed and then kept for the life of the process. The windows know nothing of
// each other: each asks for the next one through a signal, and the connections made here show
// it. A window that asks hides itself; the order (the next shown first, or the asking one hidden
// first) is each window's own.
class ProgramWindows {
  public:
    ProgramWindows();
    ~ProgramWindows();
    ProgramWindows(const ProgramWindows&) = delete;
    ProgramWindows& operator=(const ProgramWindows&) = delete;

    void show();

    TForm1* form1() const { return form1_.get(); }
    TForm2* form2();
    TForm4* form4();
    TForm5* form5();
    TForm6* form6();
    TForm7* form7();
    TForm8* form8();

    // The windows made so far, in the order they were made.
    QList<QWidget*> createdWindows() const;

  private:
    // Shows a window above the others and gives it the focus.
    static void bringUp(QWidget* window);
    // The practice text choice has no frame and cannot be moved: it comes up centred over the
    // place the main window had.
    void bringUpTextChoice();
    void connectClassBoard(TForm7* console);

    std::unique_ptr<TForm1> form1_;
    std::unique_ptr<TForm2> form2_;
    std::unique_ptr<TForm4> form4_;
    std::unique_ptr<TForm5> form5_;
    std::unique_ptr<TForm6> form6_;
    std::unique_ptr<TForm7> form7_;
    std::unique_ptr<TForm8> form8_;
    // The teacher's live class board and result history, made with the teacher console.
    struct ClassBoard;
    std::unique_ptr<ClassBoard> classBoard_;
    QList<QWidget*> created_;
    QRect mainWindowFrame_;
};

}  // namespace dazi
