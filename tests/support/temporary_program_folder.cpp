// SPDX-License-Identifier: GPL-3.0-or-later
#include "temporary_program_folder.h"

#include <QDir>
#include <QDirIterator>

namespace dazi::test {

namespace {

// Builds the temporary folder tree, moves the process into it by its current directory and HOME,
// and restores both on destruction. Both are settings of the whole process, so two such objects
// must not overlap unless they are nested. The listings walk the tree and sort the relative paths,
// because a directory iterator promises no order and tests compare whole lists.
QStringList allUnder(const QString& root, QDir::Filters filters) {
    QStringList entries;
    QDirIterator it(root, filters, QDirIterator::Subdirectories);
    const QDir base(root);
    while (it.hasNext()) {
        entries.append(base.relativeFilePath(it.next()));
    }
    entries.sort();
    return entries;
}

}  // namespace

TemporaryProgramFolder::TemporaryProgramFolder() {
    // Both old values are saved before the early return, since the destructor puts them back even
    // when no folder was made.
    savedCurrent_ = QDir::currentPath();
    savedHome_ = qgetenv("HOME");
    if (!dir_.isValid()) {
        return;
    }
    QDir base(dir_.path());
    valid_ = base.mkpath(QStringLiteral("prog/qv30cj/cj")) && base.mkpath(QStringLiteral("home")) &&
             base.mkpath(QStringLiteral("outside"));
    qputenv("HOME", home().toLocal8Bit());
    // The change of directory is tried first, so it happens even if a folder failed, while valid_
    // still remembers that failure.
    valid_ = QDir::setCurrent(program()) && valid_;
}

TemporaryProgramFolder::~TemporaryProgramFolder() {
    // Leaving the folder comes first; dir_ removes it only after this body.
    QDir::setCurrent(savedCurrent_);
    qputenv("HOME", savedHome_);
}

QString TemporaryProgramFolder::program() const {
    return QDir(dir_.path()).filePath(QStringLiteral("prog"));
}

QString TemporaryProgramFolder::home() const {
    return QDir(dir_.path()).filePath(QStringLiteral("home"));
}

QString TemporaryProgramFolder::file(const QString& relative) const {
    return QDir(program()).filePath(relative);
}

QStringList TemporaryProgramFolder::allFiles() const {
    return allUnder(dir_.path(), QDir::Files | QDir::Hidden | QDir::System);
}

QStringList TemporaryProgramFolder::allFolders() const {
    return allUnder(dir_.path(), QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
}

}  // namespace dazi::test
