// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The room's own datagrams, sent by UDP on the local network: a student's question for the
// teacher machine of a name, a teacher console's answer to it, and the notice a teacher sends to
// every student machine when the test starts. One class writes and reads them all, so both ends
// agree on every byte.

#include <QByteArray>
#include <QByteArrayView>
#include <QSet>
#include <QString>
#include <map>
#include <optional>

namespace dazi::protocol {

// Teacher consoles listen here for questions; student programs listen here for the notice.
inline constexpr quint16 kTeacherQueryPort = 2061;
inline constexpr quint16 kStudentNoticePort = 2062;
// No datagram of the room is longer; a longer one is nobody's and is dropped unread.
inline constexpr qsizetype kMaxRoomDatagram = 512;

// How far a signed datagram's time may lie from the receiver's clock, either way. The room's PCs
// keep their clocks within this of each other; a copy sent again later is too old.
inline constexpr qint64 kSignedWindowMs = 5 * 60 * 1000;
inline constexpr qsizetype kRoomMacSize = 32;

// Layout: "DAZIROOM", a version byte (1), a kind byte ('Q', 'A' or 'N'), a flags byte, a 32-bit
// nonce (big-endian), then three texts, each a 16-bit big-endian length and that many bytes of
// UTF-8: the computer name asked for or answered for (capital letters), the room's name, and the
// notice's text. A datagram is read only when it is exactly that and no byte more.
//
// A room with a key signs its datagrams: version byte 2, the sending time (milliseconds since the
// epoch, 64 bits big-endian) after the nonce, and after the texts the HMAC-SHA-256 under the key
// of every byte before it. A room with a key reads only those whose code is right; a room without
// one reads only the unsigned form, so the two never mistake each other.
class RoomDatagram {
  public:
    enum class Kind : char { Query = 'Q', Answer = 'A', Notice = 'N' };
    // A question sent by a teacher console about its own name: whoever answers it is a second
    // console of that name.
    static constexpr quint8 kFromConsole = 0x01;

    Kind kind = Kind::Query;
    quint8 flags = 0;
    // Ties an answer to its question; a notice carries none.
    quint32 nonce = 0;
    QByteArray name;
    QString room;
    QString text;
    // Signed datagrams only: when it was sent, and its code as read (what a copy repeats).
    qint64 sentAtMs = 0;
    QByteArray mac;

    static RoomDatagram query(const QByteArray& name, quint32 nonce, quint8 flags = 0);
    static RoomDatagram answer(const QByteArray& name, quint32 nonce, const QString& room);
    static RoomDatagram notice(const QString& text);

    bool fromConsole() const { return (flags & kFromConsole) != 0; }

    // The bytes on the wire; empty when a text is too long for the datagram.
    QByteArray write() const;
    // Signed with the key, stamped with sentAtMs; the unsigned form when the key is empty.
    QByteArray write(const QByteArray& key) const;
    // The datagram, or nothing for anything that is not exactly one (wrong magic or version,
    // unknown kind, a length past the end, bytes after the end, text that is not UTF-8, a query
    // or answer without a name, more than kMaxRoomDatagram bytes).
    static std::optional<RoomDatagram> read(QByteArrayView bytes);
    // With a key: only a signed datagram whose code is right for the key. Without: read(bytes).
    static std::optional<RoomDatagram> read(QByteArrayView bytes, const QByteArray& key);
};

// A receiver's memory of the signed datagrams it took: one whose time lies outside the window,
// or a copy of one already taken (whoever sends it again), is refused. Past its capacity the
// oldest are forgotten; only a holder of the key can make that many distinct ones.
class ReplayGuard {
  public:
    explicit ReplayGuard(qint64 windowMs = kSignedWindowMs, qsizetype capacity = 4096)
        : windowMs_(windowMs), capacity_(capacity) {}

    // Takes a datagram read with a key, or refuses it.
    bool admit(const RoomDatagram& datagram, qint64 nowMs);

  private:
    qint64 windowMs_;
    qsizetype capacity_;
    QSet<QByteArray> seen_;
    std::multimap<qint64, QByteArray> bySentTime_;
};

// A computer name as the room compares it: capital letters, UTF-8.
QByteArray comparedName(const QString& computerName);

}  // namespace dazi::protocol
