// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

namespace dazi {

// The sign-in record denglu.txt that a confirmed sign-in writes and the test run reads: one GBK
// line, "xm" + name + four blanks + class + CR LF, name and class exactly as typed.

QByteArray signInRecord(const QString& name, const QString& className);

// The confirmation asked before the record is written; "\r" is a line break.
QString signInQuestion(const QString& name, const QString& className);

// Creates or replaces the record. A record that could not be written whole is no sign-in: the
// result is false, *error says why, and an earlier record is left as it was.
bool saveSignInRecord(const QString& name, const QString& className, QString* error);

}  // namespace dazi
