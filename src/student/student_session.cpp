// SPDX-License-Identifier: GPL-3.0-or-later
#include "student/student_session.h"

#include "platform/settings.h"
#include "student/sign_in_record.h"

namespace dazi {

// Ties the typed page to the timed sitting, which knows nothing of the page and pulls its figures
// through three callbacks set at construction. Sign-in goes straight to the record functions, and
// the sitting later picks the record up from disk.
StudentSession::StudentSession(QObject* parent)
    : StudentSession(protocol::StudentEndpoints{Settings::teacherHostName()}, parent) {}

StudentSession::StudentSession(const protocol::StudentEndpoints& endpoints, QObject* parent)
    : QObject(parent), page_(StudentSitting::kRows), sitting_(endpoints) {
    setObjectName(QStringLiteral("StudentSession"));
    // The callbacks capture this and read page_, which is declared before sitting_ and so outlives
    // it.
    sitting_.setCorrectTotalSource([this] { return page_.CorrectTotal(); });
    sitting_.setEvidenceSource(
        [this] { return evidenceOf(page_.keystrokeCounts(), Settings::examMode()); });
    sitting_.setTypingLogSource([this] { return page_.typingLog(); });
}

// Leaves person and elapsedSeconds unset; the sitting's tick fills them in before the line is
// composed.
protocol::EvidenceLine StudentSession::evidenceOf(const typing::KeystrokeCounts& counts,
                                                  bool examMode) {
    protocol::EvidenceLine line;
    line.keysPressed = counts.keysPressed;
    line.charactersCommitted = counts.charactersCommitted;
    line.charactersTakenBack = counts.charactersTakenBack;
    line.imeCommits = counts.imeCommits;
    line.largestCommit = counts.largestCommit;
    line.refusedPastes = counts.refusedPastes;
    line.refusedCommits = counts.refusedCommits;
    line.focusLosses = counts.focusLosses;
    line.msAway = counts.msAway;
    line.longestPauseMs = counts.longestPauseMs;
    line.elapsedMs = counts.elapsedMs;
    line.examMode = examMode;
    return line;
}

StudentSession::~StudentSession() = default;

QString StudentSession::signInQuestion(const QString& name, const QString& className) {
    // Without the dazi:: qualifier the name would find this member first and call itself without
    // end.
    return dazi::signInQuestion(name, className);
}

bool StudentSession::signIn(const QString& name, const QString& className, QString* error) {
    return saveSignInRecord(name, className, error);
}

}  // namespace dazi
