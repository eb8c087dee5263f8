// SPDX-License-Identifier: GPL-3.0-or-later
#include "practice/practice_session.h"

#include <QFileInfo>

#include "platform/files.h"
#include "platform/gbk.h"
#include "platform/program_end.h"
#include "platform/program_files.h"
#include "platform/services.h"
#include "practice/practice_drill.h"

namespace dazi {

PracticeSession::PracticeSession(const QString& historyPath, QObject* parent)
    : QObject(parent),
      history_(QFileInfo(historyPath).absoluteFilePath()),
      writer_(QFileInfo(historyPath).absoluteFilePath()),
      page_(kRows),
      run_(&page_),
      recorder_(&run_, &page_, &writer_) {
    setObjectName(QStringLiteral("PracticeSession"));
    connect(&writer_, &PracticeHistoryWriter::cleared, this, &PracticeSession::historyCleared);
}

PracticeSession::~PracticeSession() = default;

bool PracticeSession::writeDrill(quint32 seed, QString* error) {
    return writeWeakCharacterDrill(history_, seed, error);
}

bool PracticeSession::writePracticeText(const QString& name, const QString& text, QString* error) {
    QByteArray bytes;
    // A last line break ends the last line; it does not begin another.
    const QString whole = text.endsWith(QLatin1Char('\n')) ? text.chopped(1) : text;
    for (const QString& line : whole.split(QLatin1Char('\n'))) {
        QString kept = line;
        kept.remove(QLatin1Char('\r'));
        bytes += toGbk(kept);
        bytes += "\r\n";
    }
    if (!writeFile(programFile(program_files::kPracticeText), bytes, error)) {
        return false;
    }
    setTextName(name);
    return true;
}

void PracticeSession::end() {
    recorder_.keepRowInProgress();
    if (!recorder_.waitForWritten(kEndWaitMs)) {
        emit historyNotKept(
            QStringLiteral("本次练习未能全部记入练习记录：练习历史库（%1）一直无法写入，"
                           "可能另一个程序正在使用它。")
                .arg(writer_.path()));
    }
    services().programEnd->end(0);
}

}  // namespace dazi
