#include "student/student_session.h"

#include "platform/settings.h"
#include "student/sign_in_record.h"

namespace dazi {

StudentSession::StudentSession(QObject* parent)
    : StudentSession(protocol::StudentEndpoints{Settings::teacherHostName()}, parent) {}

StudentSession::StudentSession(const protocol::StudentEndpoints& endpoints, QObject* parent)
    : QObject(parent), page_(StudentSitting::kRows), sitting_(endpoints) {
    setObjectName(QStringLiteral("StudentSession"));
    sitting_.setCorrectTotalSource([this] { return page_.CorrectTotal(); });
}

StudentSession::~StudentSession() = default;

QString StudentSession::signInQuestion(const QString& name, const QString& className) {
    return dazi::signInQuestion(name, className);
}

bool StudentSession::signIn(const QString& name, const QString& className, QString* error) {
    return saveSignInRecord(name, className, error);
}

}  // namespace dazi
