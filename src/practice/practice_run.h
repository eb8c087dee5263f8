// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include "platform/program_files.h"
#include "practice/hint_table.h"
#include "typing/speed.h"

namespace dazi {

class TypingModel;

// One practice run: the opening's decisions (code table, practice text), the one-second clock
// with its speed figures, and the Wubi code hints for the next character to type on the page.
// It listens to the page's model for the hint look-ups and the pre-filter; the practice window
// shows what it says.
class PracticeRun : public QObject {
    Q_OBJECT

  public:
    // Where the opening stopped, if it did.
    enum class OpeningStop {
        None,             // the text is on the page, ready to start
        TableUnreadable,  // wbhelp.txt could not be read: error holds the message
        TextMissing,      // yangwen.txt does not exist
        TextUnreadable,   // yangwen.txt could not be read: error holds the message
    };
    struct Opening {
        OpeningStop stop = OpeningStop::None;
        QString error;
    };

    explicit PracticeRun(TypingModel* page, QObject* parent = nullptr);

    // The opening up to the start of the page: hints on, the code table read again, the practice
    // text read into the page (its first 200 lines).
    Opening open();

    // One tick of the clock: one more second, and the speeds from the page's correct bytes.
    void tick();
    qint32 ElapsedSeconds() const { return elapsedSeconds_; }
    Speeds speeds() const { return speeds_; }

    // Reads the code table from wbhelp.txt. On failure returns false with the message for the
    // user in *error, and keeps the earlier table. A table file unchanged since it was last read
    // (same size, same time of change) is not read again.
    bool LoadHintLines(QString* error);
    // Reads the code table ahead of the opening, while the window is not yet shown.
    void prepare() { LoadHintLines(nullptr); }
    // Keeps the entries of the table whose key occurs in the text, for the look-ups.
    void FilterHints(const QList<QByteArray>& lines);
    // Shows the first kept entry with the given key; keeps the shown hint when there is none.
    void ShowCodeHint(const QByteArray& key);
    // The name of the practice text, as the history keeps it: the chosen file's name, or that of
    // the default text.
    void setTextName(const QString& name) { textName_ = name; }
    QString textName() const { return textName_; }

    // The hint check box: look-ups run only while hints are on.
    void setHintsOn(bool on) { hintsOn_ = on ? 1 : 0; }

    QByteArray hint() const { return hint_; }
    qint32 HintCount() const { return hintCount_; }
    bool HintsOn() const { return hintsOn_ != 0; }
    const QList<QByteArray>& HintLines() const { return hintLines_; }
    const QList<QByteArray>& TextHints() const { return textHints_; }

  signals:
    // The hint shown is now this table line.
    void hintChanged(const QByteArray& line);
    // The clock ticked; ElapsedSeconds() and speeds() hold the new figures.
    void ticked();

  private:
    TypingModel* page_;
    qint32 elapsedSeconds_ = 0;
    Speeds speeds_;
    QList<QByteArray> hintLines_;
    HintIndex hintIndex_;
    // The table file as it was when hintLines_ were read from it; null before any reading.
    QDateTime tableChanged_;
    qint64 tableSize_ = -1;
    QList<QByteArray> textHints_;
    qint32 hintCount_ = 0;
    qint32 hintsOn_ = 0;
    QByteArray hint_;
    QString textName_ = programFile(program_files::kDefaultText);
};

}  // namespace dazi
