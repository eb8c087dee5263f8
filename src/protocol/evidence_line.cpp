// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/evidence_line.h"

#include <QList>
#include <limits>

namespace dazi::protocol {

namespace {

// Turns a student's typing counts, and the header that goes before a typing log, into one line of
// ASCII text and back. Writing and reading the counts walk the same list of member pointers, so
// the order of the figures is set in one place. Reading is all or nothing: the line is split at
// blanks, its first word, version and number of parts are checked, and the person and the figures
// pass strict hex and decimal helpers before a value is returned. No line end is added or stripped
// here.
constexpr char kWord[] = "dazi-evidence";
constexpr char kLogWord[] = "dazi-typing-log";
constexpr char kLogVersion[] = "1";
constexpr char kFirstVersion[] = "1";
constexpr char kVersion[] = "2";
// No count of one test comes near a year of milliseconds.
constexpr qint64 kMostCount = 366LL * 24 * 3600 * 1000;

// The order of the figures on the wire. Moving an entry changes the format for both compose() and
// parse(); adding one also shifts the part counts 15 and 16 and the index 15 that parse() uses.
std::array<qint64 EvidenceLine::*, 11> counts() {
    return {&EvidenceLine::keysPressed,
            &EvidenceLine::charactersCommitted,
            &EvidenceLine::charactersTakenBack,
            &EvidenceLine::imeCommits,
            &EvidenceLine::largestCommit,
            &EvidenceLine::refusedPastes,
            &EvidenceLine::refusedCommits,
            &EvidenceLine::focusLosses,
            &EvidenceLine::msAway,
            &EvidenceLine::longestPauseMs,
            &EvidenceLine::elapsedMs};
}

// At most 13 digits are read, so the sum cannot overflow qint64 before it is held against
// kMostCount. Signs and leading zeros are refused, which leaves each value one spelling: "0"
// reads, "007" and "-1" do not.
std::optional<qint64> number(QByteArrayView text) {
    if (text.isEmpty() || text.size() > 13 || (text.size() > 1 && text[0] == '0')) {
        return std::nullopt;
    }
    qint64 value = 0;
    for (const char digit : text) {
        if (digit < '0' || digit > '9') {
            return std::nullopt;
        }
        value = value * 10 + (digit - '0');
    }
    if (value > kMostCount) {
        return std::nullopt;
    }
    return value;
}

// QByteArray::fromHex skips characters that are not hex, so they are refused beforehand. Only
// small letters pass, as toHex() writes them; an empty text gives an empty person.
std::optional<QByteArray> personOfHex(const QByteArray& hex) {
    if (hex.size() % 2 != 0 || hex.size() > 2 * kEvidencePersonBytes) {
        return std::nullopt;
    }
    for (const char c : hex) {
        const bool isHex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        if (!isHex) {
            return std::nullopt;
        }
    }
    return QByteArray::fromHex(hex);
}

}  // namespace

QByteArray EvidenceLine::compose() const {
    QByteArray line = QByteArray(kWord) + ' ' + kVersion + ' ' +
                      person.left(kEvidencePersonBytes).toHex() + ' ' +
                      QByteArray::number(elapsedSeconds);
    const EvidenceLine& self = *this;
    for (const auto field : counts()) {
        line += ' ' + QByteArray::number(self.*field);
    }
    line += examMode ? " 1" : " 0";
    return line;
}

std::optional<EvidenceLine> EvidenceLine::parse(QByteArrayView line) {
    if (line.size() > kMaxEvidenceLineLength) {
        return std::nullopt;
    }
    // split() keeps empty parts: an empty person still holds its place between two blanks, while a
    // stray blank makes the number of parts wrong.
    const QList<QByteArray> parts = line.toByteArray().split(' ');
    if (parts.isEmpty() || parts[0] != kWord) {
        return std::nullopt;
    }
    // Four leading parts and eleven counts make 15; the second form adds exam mode as the
    // sixteenth.
    const bool first = parts.size() == 15 && parts[1] == kFirstVersion;
    if (!first && (parts.size() != 16 || parts[1] != kVersion)) {
        return std::nullopt;
    }
    const std::optional<QByteArray> person = personOfHex(parts[2]);
    if (!person) {
        return std::nullopt;
    }
    EvidenceLine evidence;
    evidence.person = *person;
    const std::optional<qint64> seconds = number(parts[3]);
    // number() lets through values up to 31,622,400,000, more than a qint32 holds, so the range is
    // checked before the cast.
    if (!seconds || *seconds > std::numeric_limits<qint32>::max()) {
        return std::nullopt;
    }
    evidence.elapsedSeconds = static_cast<qint32>(*seconds);
    int i = 4;
    for (const auto field : counts()) {
        const std::optional<qint64> value = number(parts[i++]);
        if (!value) {
            return std::nullopt;
        }
        evidence.*field = *value;
    }
    if (!first) {
        if (parts[15] != "0" && parts[15] != "1") {
            return std::nullopt;
        }
        evidence.examMode = parts[15] == "1";
    }
    return evidence;
}

QByteArray TypingLogHeader::compose() const {
    return QByteArray(kLogWord) + ' ' + kLogVersion + ' ' +
           person.left(kEvidencePersonBytes).toHex() + ' ' + QByteArray::number(elapsedSeconds) +
           ' ' + QByteArray::number(bytes);
}

std::optional<TypingLogHeader> TypingLogHeader::parse(QByteArrayView line) {
    if (line.size() > kMaxEvidenceLineLength) {
        return std::nullopt;
    }
    const QList<QByteArray> parts = line.toByteArray().split(' ');
    if (parts.size() != 5 || parts[0] != kLogWord || parts[1] != kLogVersion) {
        return std::nullopt;
    }
    const std::optional<QByteArray> person = personOfHex(parts[2]);
    const std::optional<qint64> seconds = number(parts[3]);
    const std::optional<qint64> bytes = number(parts[4]);
    // Each optional is tested before it is read, so the order of these conditions matters.
    if (!person || !seconds || *seconds > std::numeric_limits<qint32>::max() || !bytes ||
        *bytes > kMaxTypingLogBytes) {
        return std::nullopt;
    }
    return TypingLogHeader{*person, static_cast<qint32>(*seconds), static_cast<qsizetype>(*bytes)};
}

}  // namespace dazi::protocol
