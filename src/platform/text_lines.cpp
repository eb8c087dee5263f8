// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/text_lines.h"

#include "platform/files.h"

namespace dazi {

namespace {

// Calls line(begin, length) for each line; stops when it returns false.
template <typename F>
void forEachLine(QByteArrayView text, F&& line) {
    const char* data = text.data();
    const qsizetype size = text.size();
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < size) {
        const char c = data[i];
        // CR LF has to go as one break, or every such line would be followed by an empty one.
        // "a\r\n\nb" gives "a", "" and "b": the pair is skipped together, and the second LF ends
        // an empty line.
        if (c == '\r' || c == '\n') {
            if (!line(start, i - start)) {
                return;
            }
            i += (c == '\r' && i + 1 < size && data[i + 1] == '\n') ? 2 : 1;
            start = i;
        } else {
            ++i;
        }
    }
    // Only data after the last break makes a further line. "a\n" leaves start equal to size, so it
    // has one line, not two.
    if (start < size) {
        line(start, size - start);
    }
}

}  // namespace

QList<QByteArray> splitLines(QByteArrayView text, qsizetype maxLines) {
    QList<QByteArray> lines;
    // The callback below appends before it compares with the limit, so a limit of 0 must be caught
    // here or one line would come back.
    if (maxLines == 0) {
        return lines;
    }
    forEachLine(text, [&](qsizetype begin, qsizetype length) {
        lines.append(text.sliced(begin, length).toByteArray());
        return maxLines < 0 || lines.size() < maxLines;
    });
    return lines;
}

qsizetype countLines(QByteArrayView text) {
    qsizetype count = 0;
    forEachLine(text, [&](qsizetype, qsizetype) {
        ++count;
        return true;
    });
    return count;
}

// The limit applies only to the splitting; the file is read before it. An empty file gives an
// empty list, which differs from the nullopt of a failed read.
std::optional<QList<QByteArray>> readLines(const QString& path, qsizetype maxLines,
                                           QString* error) {
    const std::optional<QByteArray> bytes = readFile(path, error);
    if (!bytes) {
        return std::nullopt;
    }
    return splitLines(*bytes, maxLines);
}

}  // namespace dazi
