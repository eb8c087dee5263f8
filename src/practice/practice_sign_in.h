// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "school/class_list_reader.h"

namespace dazi {

// Who practises: a student signed in with a name and a class, or nobody in particular.
struct PracticeSignInResult {
    enum class Kind { Anonymous, SignedIn };
    Kind kind = Kind::Anonymous;
    QString name;       // empty when anonymous
    QString className;  // empty when anonymous

    bool signedIn() const { return kind == Kind::SignedIn; }
    static PracticeSignInResult anonymous() { return {}; }
    static PracticeSignInResult student(QString name, QString className) {
        return {Kind::SignedIn, std::move(name), std::move(className)};
    }
    bool operator==(const PracticeSignInResult&) const = default;
};

// The sign-in before practice and the course, widget-free. It is asked only where the school has
// a results server (ResultsServer): without one practice stays anonymous and nothing is asked.
// The names and classes to pick from are the class lists the server knows, read on a thread of
// their own each time the sign-in begins; a student not on them types the name and class. An
// account may be shared by a whole class, so the sign-in is asked at every start, and the last
// name and class signed in with are kept beside the practice history only as a suggestion.
class PracticeSignIn final : public QObject {
    Q_OBJECT

  public:
    // The longest name or class the school's server keeps, in characters.
    static constexpr int kLongest = 64;

    enum class ListState { NotRead, Reading, Read, Failed };

    // serverSetting: the ResultsServer setting as written (empty: none). suggestionPath: the
    // file the last sign-in is kept in.
    PracticeSignIn(const QString& serverSetting, QString suggestionPath,
                   school::ClassListReader::Fetch fetch = school::ClassListReader::fetchFromServer,
                   QObject* parent = nullptr);

    // Whether practice asks who is practising: only with a results server.
    bool asks() const { return asks_; }
    // The checked connection string, empty when there is no server or the setting is refused.
    QString connection() const { return connection_; }

    // A sign-in begins: the class lists are read again and the suggestion loaded.
    void begin();

    ListState listState() const { return listState_; }
    // What the sign-in says of the class lists, in Chinese.
    QString listLine() const;
    // The classes of the lists, in the order the board sorts them, and the names of one.
    QStringList classes() const;
    QStringList names(const QString& className) const;

    QString suggestedName() const { return suggestedName_; }
    QString suggestedClass() const { return suggestedClass_; }

    // Why a name and class cannot be signed in with, in Chinese; empty when they can. They are
    // taken without the blanks around them, as the server keeps them.
    static QString problem(const QString& name, const QString& className);
    // Signs in; false with *error when the name or class cannot be used. The name and class are
    // kept as the next sign-in's suggestion.
    bool signIn(const QString& name, const QString& className, QString* error);
    void signInAnonymously();

    // The last sign-in's result (anonymous before any).
    PracticeSignInResult result() const { return result_; }

  signals:
    void classListsChanged();
    // A sign-in was made: the practice and the course that follow are this student's.
    void signedIn(const dazi::PracticeSignInResult& result);

  private:
    void loadSuggestion();

    bool asks_ = false;
    QString connection_;
    QString settingProblem_;
    QString suggestionPath_;
    school::ClassListReader reader_;
    ListState listState_ = ListState::NotRead;
    QString listError_;
    QList<school::ClassListName> names_;
    QStringList classes_;
    QString suggestedName_;
    QString suggestedClass_;
    PracticeSignInResult result_;
};

}  // namespace dazi
