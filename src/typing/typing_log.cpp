// SPDX-License-Identifier: GPL-3.0-or-later
#include "typing/typing_log.h"

#include <algorithm>

namespace dazi::typing {

namespace {

// Converts a typing recording to a compact byte form and back. The layout is magic, version,
// flags, duration, row count, sample lines, step count and then the steps, each a time difference,
// a kind byte and a payload. The recorder encodes steps into body_ as they happen and puts a
// current head and count before them when asked; encode() writes the same layout from a TypingLog.
// start() must come before recording, and once truncated_ is set further steps are dropped until
// the next start(). decode() refuses malformed input instead of repairing it.
constexpr char kMagic[4] = {'D', 'Z', 'T', 'L'};
constexpr quint8 kTruncatedFlag = 1;
// The magic, version, flags, the duration, the rows and the count of steps take at most this.
constexpr qsizetype kHeadReserve = 4 + 1 + 1 + 5 + 1 + 5;
// A varint of this project never holds more than 32 bits.
constexpr int kMaxVarintBytes = 5;

// Writes seven bits per byte, lowest first, with the high bit saying that more follow: 300 becomes
// AC 02. Zero still takes one byte.
void putVarint(QByteArray& out, quint64 value) {
    while (value >= 0x80) {
        out.append(static_cast<char>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    out.append(static_cast<char>(value));
}

// Reads the encoding in order; the first failure stops every later read.
class Reader {
  public:
    // Keeps only a view, so the bytes must outlive the reader.
    explicit Reader(QByteArrayView bytes) : bytes_(bytes) {}

    // The reason doubles as the failure flag, so a reason passed to fail() must not be empty.
    bool failed() const { return !why_.isEmpty(); }
    const QString& why() const { return why_; }
    bool atEnd() const { return at_ == bytes_.size(); }
    void fail(const QString& why) {
        // The first reason is kept; later ones would only be consequences of it.
        if (why_.isEmpty()) {
            why_ = why;
        }
    }

    // Returns 0 on failure, which is also a valid byte, so callers have to ask failed() before
    // judging the value.
    quint8 byte() {
        if (failed()) {
            return 0;
        }
        if (at_ >= bytes_.size()) {
            fail(QStringLiteral("记录在第 %1 字节处不完整").arg(at_));
            return 0;
        }
        return static_cast<quint8>(bytes_.at(at_++));
    }

    // An unsigned varint in its shortest form, at most `most`.
    qint64 number(qint64 most, const char* what) {
        quint64 value = 0;
        // Five groups of seven bits reach 35 bits, so the value is gathered in 64 bits and
        // compared with the limit only when complete.
        for (int i = 0; i < kMaxVarintBytes; ++i) {
            const quint8 b = byte();
            if (failed()) {
                return 0;
            }
            value |= quint64(b & 0x7F) << (7 * i);
            if ((b & 0x80) == 0) {
                // A final zero byte adds nothing: 80 00 would be a second spelling of 0. Refusing
                // it leaves one spelling per number.
                if (b == 0 && i > 0) {
                    fail(QStringLiteral("%1 不是最短的写法").arg(QLatin1String(what)));
                    return 0;
                }
                if (value > quint64(most)) {
                    fail(QStringLiteral("%1 为 %2，超出上限 %3")
                             .arg(QLatin1String(what))
                             .arg(value)
                             .arg(most));
                    return 0;
                }
                return qint64(value);
            }
        }
        // Reached when the fifth byte still announces another.
        fail(QStringLiteral("%1 过长").arg(QLatin1String(what)));
        return 0;
    }

    QByteArray bytes(qsizetype count) {
        if (failed()) {
            return {};
        }
        // Compared with what remains instead of adding count to at_, so the sum cannot overflow.
        if (count > bytes_.size() - at_) {
            fail(QStringLiteral("记录在第 %1 字节处不完整").arg(at_));
            return {};
        }
        const QByteArray taken = bytes_.sliced(at_, count).toByteArray();
        at_ += count;
        return taken;
    }

  private:
    QByteArrayView bytes_;
    qsizetype at_ = 0;
    QString why_;
};

QByteArray encodedLines(const QList<QByteArray>& lines) {
    QByteArray out;
    putVarint(out, quint64(lines.size()));
    for (const QByteArray& line : lines) {
        putVarint(out, quint64(line.size()));
        out.append(line);
    }
    return out;
}

// Writes the fields of a step after its time and kind, in exactly the order in which decode()
// reads them. A change here needs the same change there.
QByteArray payloadOf(const TypingLogEvent& event) {
    QByteArray out;
    using Kind = TypingLogEvent::Kind;
    switch (event.kind) {
        case Kind::Edit:
            putVarint(out, quint64(event.row));
            putVarint(out, quint64(event.value));
            putVarint(out, quint64(event.removed));
            putVarint(out, quint64(event.inserted.size()));
            out.append(event.inserted);
            // Shifted by one so that 0 can mean no commit: a start of 0 is written as 1 and
            // followed by the length, a negative start as a lone 0.
            putVarint(out, event.commitStart >= 0 ? quint64(event.commitStart) + 1 : 0);
            if (event.commitStart >= 0) {
                putVarint(out, quint64(event.commitLength));
            }
            break;
        case Kind::Recheck:
            putVarint(out, quint64(event.row));
            break;
        case Kind::Pager:
        case Kind::Preedit:
            putVarint(out, quint64(event.value));
            break;
        case Kind::FocusLost:
        case Kind::FocusRegained:
        case Kind::PasteRefused:
        case Kind::CommitRefused:
            break;
    }
    return out;
}

QByteArray headOf(qint64 durationMs, bool truncated, int rowCount) {
    QByteArray out(kMagic, sizeof kMagic);
    out.append(static_cast<char>(TypingLog::kVersion));
    out.append(static_cast<char>(truncated ? kTruncatedFlag : 0));
    // Clamped to the range decode() accepts.
    putVarint(out, quint64(std::clamp<qint64>(durationMs, 0, TypingLog::kMaxDurationMs)));
    putVarint(out, quint64(rowCount));
    return out;
}

}  // namespace

// Events must be in time order: a step earlier than the one before would turn the difference into
// a huge unsigned number that decode() refuses. The limits on lines and steps are not checked
// here.
QByteArray TypingLog::encode() const {
    QByteArray out = headOf(durationMs, truncated, rowCount);
    out.append(encodedLines(lines));
    putVarint(out, quint64(events.size()));
    // The first step is measured from the start of the log: steps at 100 and 250 are written as
    // 100 and 150.
    qint64 last = 0;
    for (const TypingLogEvent& event : events) {
        putVarint(out, quint64(event.atMs - last));
        last = event.atMs;
        out.append(static_cast<char>(event.kind));
        out.append(payloadOf(event));
    }
    return out;
}

std::optional<TypingLog> TypingLog::decode(QByteArrayView bytes, QString* why) {
    const auto refuse = [why](const QString& reason) -> std::optional<TypingLog> {
        // The caller may pass null when it does not want the reason.
        if (why) {
            *why = reason;
        }
        return std::nullopt;
    };
    if (bytes.size() > kMaxEncodedBytes) {
        return refuse(
            QStringLiteral("记录有 %1 字节，超出上限 %2").arg(bytes.size()).arg(kMaxEncodedBytes));
    }
    if (bytes.size() < qsizetype(sizeof kMagic) ||
        bytes.first(sizeof kMagic) != QByteArrayView(kMagic, sizeof kMagic)) {
        return refuse(QStringLiteral("不是打字记录"));
    }
    Reader in(bytes.sliced(sizeof kMagic));
    const quint8 version = in.byte();
    // A missing byte reads as 0; without the failed() check it would be reported as a wrong
    // version instead of an incomplete record.
    if (!in.failed() && version != kVersion) {
        return refuse(QStringLiteral("记录的版本 %1 无法读取").arg(version));
    }
    const quint8 flags = in.byte();
    // An unknown flag bit may change the meaning of what follows, so it is refused.
    if (!in.failed() && (flags & ~kTruncatedFlag) != 0) {
        return refuse(QStringLiteral("记录的标志 %1 无法读取").arg(flags));
    }
    TypingLog log;
    log.truncated = (flags & kTruncatedFlag) != 0;
    log.durationMs = in.number(kMaxDurationMs, "时长");
    log.rowCount = int(in.number(kMaxRows, "行数"));
    // number() only checks the upper limit, so zero rows has to be caught here.
    if (!in.failed() && log.rowCount < 1) {
        return refuse(QStringLiteral("记录没有输入行"));
    }
    const int lineCount = int(in.number(kMaxLines, "样文行数"));
    // A failed count reads as 0 and a failed line ends the loop, so damaged input does not keep it
    // running.
    for (int i = 0; i < lineCount && !in.failed(); ++i) {
        log.lines.append(in.bytes(in.number(kMaxLineBytes, "样文行长")));
    }
    // Every step takes at least two bytes: no count can be larger than that allows.
    const qint64 eventCount = in.number(kMaxEncodedBytes / 2, "步数");
    qint64 at = 0;
    using Kind = TypingLogEvent::Kind;
    for (qint64 i = 0; i < eventCount && !in.failed(); ++i) {
        TypingLogEvent event;
        // Adds up the stored differences. The total is checked against the duration after each
        // step, so it stays small enough not to overflow.
        at += in.number(kMaxDurationMs, "时间");
        if (at > log.durationMs) {
            in.fail(QStringLiteral("第 %1 步在记录的时长之后").arg(i + 1));
            break;
        }
        event.atMs = at;
        const quint8 kind = in.byte();
        // Rows are numbered from 1. The value is returned even when it is refused; the failure
        // recorded in the reader stops the loop.
        const auto row = [&] {
            const int k = int(in.number(kMaxRows, "行号"));
            if (!in.failed() && (k < 1 || k > log.rowCount)) {
                in.fail(QStringLiteral("第 %1 步的行号 %2 不在 1 到 %3 之间")
                            .arg(i + 1)
                            .arg(k)
                            .arg(log.rowCount));
            }
            return k;
        };
        switch (kind) {
            case quint8(Kind::Edit): {
                event.kind = Kind::Edit;
                event.row = row();
                // An edit is stored as the bytes kept at the front, the bytes removed after them
                // and the bytes put in their place.
                event.value = int(in.number(kMaxLineBytes, "保留字节"));
                event.removed = int(in.number(kMaxLineBytes, "删除字节"));
                event.inserted = in.bytes(in.number(kMaxLineBytes, "录入字节"));
                const int commit = int(in.number(kMaxLineBytes, "上屏位置"));
                // Undoes the shift made when writing. A commit that is announced must have a
                // length, so a length of 0 is refused.
                if (commit > 0) {
                    event.commitStart = commit - 1;
                    event.commitLength = int(in.number(kMaxLineBytes, "上屏字节"));
                    if (!in.failed() && event.commitLength == 0) {
                        in.fail(QStringLiteral("第 %1 步的上屏内容为空").arg(i + 1));
                    }
                }
                break;
            }
            case quint8(Kind::Recheck):
                event.kind = Kind::Recheck;
                event.row = row();
                break;
            case quint8(Kind::Pager):
                event.kind = Kind::Pager;
                event.value = int(in.number(kMaxLines, "翻页位置"));
                break;
            case quint8(Kind::Preedit):
                event.kind = Kind::Preedit;
                event.value = int(in.number(kMaxLineBytes, "编码长度"));
                break;
            case quint8(Kind::FocusLost):
            case quint8(Kind::FocusRegained):
            case quint8(Kind::PasteRefused):
            case quint8(Kind::CommitRefused):
                // The case labels have already limited the value to these four kinds.
                event.kind = Kind(kind);
                break;
            default:
                if (!in.failed()) {
                    in.fail(QStringLiteral("第 %1 步的种类 %2 无法读取").arg(i + 1).arg(kind));
                }
                break;
        }
        // A step whose reading failed is appended too, but the whole log is then refused below.
        log.events.append(event);
    }
    // Leftover bytes mean that the count and the steps disagree.
    if (!in.failed() && !in.atEnd()) {
        in.fail(QStringLiteral("记录的末尾有多余的字节"));
    }
    if (in.failed()) {
        return refuse(in.why());
    }
    return log;
}

// Resets the recording and encodes the sample lines once, since they stay the same while it runs.
// Row count, number of lines and line length are cut to the limits decode() enforces, with at
// least one row.
void TypingLogRecorder::start(int rowCount, const QList<QByteArray>& lines, qint64 nowMs) {
    started_ = true;
    truncated_ = false;
    startMs_ = nowMs;
    lastMs_ = nowMs;
    rowCount_ = std::clamp(rowCount, 1, TypingLog::kMaxRows);
    QList<QByteArray> kept = lines.first(std::min<qsizetype>(lines.size(), TypingLog::kMaxLines));
    for (QByteArray& line : kept) {
        line.truncate(TypingLog::kMaxLineBytes);
    }
    lines_ = encodedLines(kept);
    if (kHeadReserve + lines_.size() > TypingLog::kMaxEncodedBytes) {
        // A text too large to keep beside its typing: the log holds no lines and no steps.
        lines_ = encodedLines({});
        truncated_ = true;
    }
    body_.clear();
    body_.squeeze();
    events_ = 0;
}

void TypingLogRecorder::append(qint64 nowMs, TypingLogEvent::Kind kind, const QByteArray& payload) {
    if (!started_ || truncated_) {
        return;
    }
    // A clock that steps back is held at the last step, and one that runs too far at the maximum
    // duration. With the last step at 1500, a time of 1400 is recorded as 1500, a difference of 0.
    const qint64 at = std::clamp(nowMs, lastMs_, startMs_ + TypingLog::kMaxDurationMs);
    QByteArray step;
    putVarint(step, quint64(at - lastMs_));
    step.append(static_cast<char>(kind));
    step.append(payload);
    // Counts the head at its largest, so a duration or step count that grows later cannot push the
    // result over the limit. The step is dropped whole and what was kept before it stays readable.
    if (kHeadReserve + lines_.size() + body_.size() + step.size() > TypingLog::kMaxEncodedBytes) {
        truncated_ = true;
        return;
    }
    // Moved only for a step that is kept, because the next difference is measured from here.
    lastMs_ = at;
    body_.append(step);
    ++events_;
}

// Records the smallest single replacement that turns before into after. From "abcd" to "abXd" the
// head is 2 and the tail 1, so one byte is removed and "X" inserted. Bytes are compared singly, so
// the boundary may fall inside a multi-byte character. Equal texts still record a step, with
// nothing removed or inserted.
void TypingLogRecorder::edit(int row, QByteArrayView before, QByteArrayView after, int commitStart,
                             int commitLength, qint64 nowMs) {
    qsizetype head = 0;
    const qsizetype shorter = std::min(before.size(), after.size());
    while (head < shorter && before.at(head) == after.at(head)) {
        ++head;
    }
    qsizetype tail = 0;
    // The tail may not reach into the head: from "aa" to "aaa" the head is 2, which leaves no tail
    // and one inserted "a".
    while (tail < shorter - head &&
           before.at(before.size() - 1 - tail) == after.at(after.size() - 1 - tail)) {
        ++tail;
    }
    TypingLogEvent event;
    event.kind = TypingLogEvent::Kind::Edit;
    event.row = row;
    // The limit here only makes the narrowing to int fit; the real sizes are tested below, and a
    // larger edit is not recorded.
    event.value = int(std::min<qsizetype>(head, TypingLog::kMaxLineBytes));
    event.removed = int(std::min<qsizetype>(before.size() - head - tail, TypingLog::kMaxLineBytes));
    event.inserted = after.sliced(head, after.size() - head - tail).toByteArray();
    if (head > TypingLog::kMaxLineBytes || before.size() - head - tail > TypingLog::kMaxLineBytes ||
        event.inserted.size() > TypingLog::kMaxLineBytes) {
        // No box holds this much; a step that cannot be kept whole ends the log here.
        truncated_ = true;
        return;
    }
    if (commitLength > 0 && commitStart >= 0) {
        // One below the limit, because the start is written plus one and decode() allows at most
        // kMaxLineBytes.
        event.commitStart = std::min(commitStart, TypingLog::kMaxLineBytes - 1);
        event.commitLength = std::min(commitLength, TypingLog::kMaxLineBytes);
    }
    append(nowMs, event.kind, payloadOf(event));
}

void TypingLogRecorder::recheck(int row, qint64 nowMs) {
    TypingLogEvent event;
    event.kind = TypingLogEvent::Kind::Recheck;
    event.row = row;
    append(nowMs, event.kind, payloadOf(event));
}

void TypingLogRecorder::pager(int position, qint64 nowMs) {
    TypingLogEvent event;
    event.kind = TypingLogEvent::Kind::Pager;
    // A position outside this range would make decode() refuse the whole log.
    event.value = std::clamp(position, 0, TypingLog::kMaxLines);
    append(nowMs, event.kind, payloadOf(event));
}

void TypingLogRecorder::preedit(int characters, qint64 nowMs) {
    TypingLogEvent event;
    event.kind = TypingLogEvent::Kind::Preedit;
    event.value = std::clamp(characters, 0, TypingLog::kMaxLineBytes);
    append(nowMs, event.kind, payloadOf(event));
}

// Only for kinds without a payload. Any other kind would make decode() take the bytes of the
// following step as its fields.
void TypingLogRecorder::mark(TypingLogEvent::Kind kind, qint64 nowMs) {
    append(nowMs, kind, {});
}

QByteArray TypingLogRecorder::head(qint64 nowMs) const {
    // The duration must not end before the last step, which decode() would refuse, so a clock that
    // went back is raised to lastMs_.
    return headOf(std::max(nowMs, lastMs_) - startMs_, truncated_, rowCount_);
}

// Changes nothing in the recorder, so it can be called while recording goes on. Before start() the
// result is empty.
QByteArray TypingLogRecorder::encoded(qint64 nowMs) const {
    if (!started_) {
        return {};
    }
    QByteArray out = head(nowMs);
    out.reserve(out.size() + lines_.size() + 5 + body_.size());
    out.append(lines_);
    // Written only now, between lines and steps, because the count grows with each step kept.
    putVarint(out, quint64(events_));
    out.append(body_);
    return out;
}

qsizetype TypingLogRecorder::size() const {
    if (!started_) {
        return 0;
    }
    QByteArray count;
    putVarint(count, quint64(events_));
    // Measured with the duration at the last step; encoded() at a later time can be slightly
    // longer, as the duration may need more bytes.
    return head(lastMs_).size() + lines_.size() + count.size() + body_.size();
}

}  // namespace dazi::typing
