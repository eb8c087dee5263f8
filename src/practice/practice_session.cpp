#include "practice/practice_session.h"

#include <QFileInfo>

#include "platform/program_end.h"
#include "platform/services.h"
#include "practice/practice_drill.h"

namespace dazi {

PracticeSession::PracticeSession(const QString& historyPath, QObject* parent)
    : QObject(parent),
      history_(QFileInfo(historyPath).absoluteFilePath()),
      page_(kRows),
      run_(&page_),
      recorder_(&run_, &page_, &history_) {
    setObjectName(QStringLiteral("PracticeSession"));
}

PracticeSession::~PracticeSession() = default;

bool PracticeSession::writeDrill(quint32 seed, QString* error) {
    return writeWeakCharacterDrill(history_, seed, error);
}

void PracticeSession::end() {
    recorder_.keepRowInProgress();
    services().programEnd->end(0);
}

}  // namespace dazi
