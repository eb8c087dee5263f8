// SPDX-License-Identifier: GPL-3.0-or-later
#include "practice/practice_sign_in.h"

#include <QSet>
#include <algorithm>
#include <utility>

#include "platform/files.h"
#include "results/class_order.h"
#include "school/server_link.h"

namespace dazi {

// Settles who practises: a name with a class, or nobody. begin() recalls the last pair from the
// suggestion file and, where a server is set, has the reader fetch the class lists. The reader's
// answer or failure comes back as a signal that moves listState_, which listLine() puts into words
// for the user. signIn() does not look at that state, so a typed name and class are accepted while
// the lists are being read or after they failed.
PracticeSignIn::PracticeSignIn(const QString& serverSetting, QString suggestionPath,
                               school::ClassListReader::Fetch fetch, QObject* parent)
    : QObject(parent), suggestionPath_(std::move(suggestionPath)), reader_(std::move(fetch)) {
    if (!serverSetting.trimmed().isEmpty()) {
        asks_ = true;
        const school::ResultsServerSetting checked =
            school::checkResultsServerSetting(serverSetting);
        connection_ = checked.connection;
        settingProblem_ = checked.refusal;
    }
    connect(&reader_, &school::ClassListReader::answered, this,
            [this](const QList<school::ClassListName>& names) {
                names_ = names;
                QSet<QString> seen;
                classes_.clear();
                // One entry stands for one name, so a class recurs: three entries of classes A, A
                // and B give two classes, while names_ keeps all three for names().
                for (const school::ClassListName& entry : std::as_const(names_)) {
                    if (!seen.contains(entry.className)) {
                        seen.insert(entry.className);
                        classes_.append(entry.className);
                    }
                }
                std::sort(classes_.begin(), classes_.end(), results::classNameBefore);
                listState_ = ListState::Read;
                listError_.clear();
                emit classListsChanged();
            });
    // names_ and classes_ are left as they were, so lists from an earlier reading can still be
    // picked from.
    connect(&reader_, &school::ClassListReader::failed, this, [this](const QString& error) {
        listState_ = ListState::Failed;
        listError_ = error;
        emit classListsChanged();
    });
}

void PracticeSignIn::begin() {
    loadSuggestion();
    if (!asks_) {
        return;
    }
    if (connection_.isEmpty()) {
        listState_ = ListState::Failed;
        listError_ = settingProblem_;
        emit classListsChanged();
        return;
    }
    // The lists read last time stay to pick from while they are read again.
    listState_ = ListState::Reading;
    // Reading is set before this call: if an answer came within it, setting the state afterwards
    // would overwrite Read or Failed.
    reader_.read(connection_);
    emit classListsChanged();
}

QString PracticeSignIn::listLine() const {
    switch (listState_) {
        case ListState::NotRead:
            return QString();
        case ListState::Reading:
            return QStringLiteral("正在读取学校服务器上的班级名单……（也可以直接输入姓名和班级）");
        case ListState::Read:
            return classes_.isEmpty()
                       ? QStringLiteral("学校服务器上还没有班级名单：请输入姓名和班级")
                       : QStringLiteral("从名单中选择班级和姓名，名单上没有的请直接输入");
        case ListState::Failed:
            return QStringLiteral("无法读取班级名单：%1（请直接输入姓名和班级）").arg(listError_);
    }
    return QString();
}

QStringList PracticeSignIn::classes() const {
    return classes_;
}

QStringList PracticeSignIn::names(const QString& className) const {
    // The wanted class is trimmed but the list's entry is compared as it stands; an unknown or
    // empty class simply finds no names.
    const QString wanted = className.trimmed();
    QStringList found;
    for (const school::ClassListName& entry : names_) {
        if (entry.className == wanted) {
            found.append(entry.name);
        }
    }
    return found;
}

// Returns the first rule broken, or an empty string when the pair is acceptable. signIn() and
// loadSuggestion() both rely on it. Lengths are measured after trimming, in UTF-16 units, so a
// character outside the basic plane counts as two.
QString PracticeSignIn::problem(const QString& name, const QString& className) {
    const QString trimmedName = name.trimmed();
    const QString trimmedClass = className.trimmed();
    if (trimmedName.isEmpty()) {
        return QStringLiteral("请填写姓名");
    }
    if (trimmedClass.isEmpty()) {
        return QStringLiteral("请填写班级");
    }
    // The server refuses longer ones, and a refused row would hold up every run after it.
    if (trimmedName.size() > kLongest) {
        return QStringLiteral("姓名太长（最多 %1 个字）").arg(kLongest);
    }
    if (trimmedClass.size() > kLongest) {
        return QStringLiteral("班级太长（最多 %1 个字）").arg(kLongest);
    }
    // The suggestion file separates its fields by line breaks: a name "A\nB" with class "C" would
    // be read back as name A and class B. Trimming removes breaks at the ends but not inside.
    const auto controls = [](const QString& text) {
        return std::any_of(text.cbegin(), text.cend(),
                           [](QChar c) { return c.category() == QChar::Other_Control; });
    };
    if (controls(trimmedName) || controls(trimmedClass)) {
        return QStringLiteral("姓名和班级中不能有控制字符");
    }
    return QString();
}

bool PracticeSignIn::signIn(const QString& name, const QString& className, QString* error) {
    const QString why = problem(name, className);
    if (!why.isEmpty()) {
        if (error) {
            *error = why;
        }
        return false;
    }
    result_ = PracticeSignInResult::student(name.trimmed(), className.trimmed());
    suggestedName_ = result_.name;
    suggestedClass_ = result_.className;
    // Only a suggestion: a sign-in that cannot be remembered is still made.
    writeFile(suggestionPath_,
              (result_.name + QLatin1Char('\n') + result_.className + QLatin1Char('\n')).toUtf8());
    emit signedIn(result_);
    return true;
}

// Leaves the suggestion alone, so the last named student is still offered next time.
void PracticeSignIn::signInAnonymously() {
    result_ = PracticeSignInResult::anonymous();
    emit signedIn(result_);
}

void PracticeSignIn::loadSuggestion() {
    suggestedName_.clear();
    suggestedClass_.clear();
    const std::optional<QByteArray> bytes = readFile(suggestionPath_);
    if (!bytes || bytes->size() > 4096) {
        return;
    }
    const QStringList lines = QString::fromUtf8(*bytes).split(QLatin1Char('\n'));
    // A file holding "name\nclass\n" splits into three parts, the last one empty, hence at least
    // two. The pair must pass the same checks as typed input; otherwise both suggestions stay
    // empty.
    if (lines.size() >= 2 && problem(lines.at(0), lines.at(1)).isEmpty()) {
        suggestedName_ = lines.at(0).trimmed();
        suggestedClass_ = lines.at(1).trimmed();
    }
}

}  // namespace dazi
