// SPDX-License-Identifier: GPL-3.0-or-later
#include "results/class_list_entry.h"

#include "platform/gbk.h"
#include "protocol/score_report_line.h"

namespace dazi::results {

QByteArray classListKey(const ClassListEntry& entry) {
    // As sign-in joins them: the name, four blanks, the class; then the blank that begins the
    // figures. Only a person of fewer than 7 bytes (a one-letter name and a one-letter class)
    // has figures in its key, which change from report to report: such a student cannot be
    // matched, as they cannot be kept in one score file.
    return protocol::ScoreReportLine::keyOf(toGbk(entry.name) + QByteArray("    ") +
                                            toGbk(entry.className) + ' ');
}

}  // namespace dazi::results
