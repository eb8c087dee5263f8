// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

#include "protocol/student_client.h"
#include "student/student_sitting.h"
#include "typing/typing_model.h"

namespace dazi {

// The student's side of a test, as long as the program runs: the sign-in record, the page being
// typed (its model) and the timed sitting, which fetches the sample from the teacher, counts the
// page's correct bytes into its reports and ends the program. The roles make it once; the sign-in
// window and the test window show it and pass the student's input on to it.
class StudentSession : public QObject {
    Q_OBJECT

  public:
    // The teacher machine of the settings on the installation's ports.
    explicit StudentSession(QObject* parent = nullptr);
    explicit StudentSession(const protocol::StudentEndpoints& endpoints, QObject* parent = nullptr);
    ~StudentSession() override;

    // The confirmation asked before the sign-in is written; "\r" is a line break.
    static QString signInQuestion(const QString& name, const QString& className);
    // Writes the sign-in record that the sitting reads. False with *error when it could not be
    // written whole; an earlier record is then left as it was.
    bool signIn(const QString& name, const QString& className, QString* error);

    TypingModel& page() { return page_; }
    StudentSitting& sitting() { return sitting_; }

    // The page's counts as the evidence line after a report carries them.
    static protocol::EvidenceLine evidenceOf(const typing::KeystrokeCounts& counts,
                                             bool examMode = false);

  private:
    TypingModel page_;
    StudentSitting sitting_;
};

}  // namespace dazi
