// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/room_datagram.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QStringDecoder>
#include <QtEndian>

namespace dazi::protocol {

namespace {

// Writes and reads the room's datagrams in their plain and signed forms, and refuses signed ones
// that are stale or repeated. One writer and one reader serve both forms: a null key pointer
// selects the plain one, and the public overloads turn an empty key into that. The reader checks
// size, magic and version, then the code if there is a key, and only then the fields. A receiver
// with a key passes what it has read on to ReplayGuard, which relies on the code and sending time
// the reader filled in.
constexpr char kMagic[] = "DAZIROOM";
constexpr qsizetype kMagicSize = sizeof(kMagic) - 1;
constexpr char kVersion = 1;
constexpr char kSignedVersion = 2;
// Eight bytes of magic, then version, kind, flags and a four-byte nonce make 15; the sending time
// brings the signed header to 23.
constexpr qsizetype kHeaderSize = kMagicSize + 1 + 1 + 1 + 4;
constexpr qsizetype kSignedHeaderSize = kHeaderSize + 8;

QByteArray macOf(QByteArrayView signedBytes, const QByteArray& key) {
    return QMessageAuthenticationCode::hash(signedBytes.toByteArray(), key,
                                            QCryptographicHash::Sha256);
}

// Equal without telling by its time how much of the code was right.
bool sameCode(QByteArrayView a, QByteArrayView b) {
    if (a.size() != b.size()) {
        return false;
    }
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return difference == 0;
}

// The length counts bytes, high byte first: 300 is written as 0x01 0x2c. A text too long for 16
// bits would wrap here, but writeDatagram() then drops the whole datagram for its size.
void appendText(QByteArray& out, const QByteArray& text) {
    const auto size = static_cast<quint16>(text.size());
    out.append(static_cast<char>(size >> 8));
    out.append(static_cast<char>(size & 0xff));
    out.append(text);
}

// The next text at *at, moved past it; nothing when it runs past the end or is not UTF-8.
std::optional<QByteArray> takeText(QByteArrayView bytes, qsizetype* at) {
    if (bytes.size() - *at < 2) {
        return std::nullopt;
    }
    const qsizetype size = qFromBigEndian<quint16>(bytes.data() + *at);
    *at += 2;
    // Compared with what is left rather than by adding to *at; a length of zero is valid and gives
    // an empty text.
    if (bytes.size() - *at < size) {
        return std::nullopt;
    }
    const QByteArrayView text = bytes.sliced(*at, size);
    *at += size;
    // Stateless makes a character cut off at the end of the text an error, instead of a state kept
    // for more input.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8(text);
    if (utf8.hasError()) {
        return std::nullopt;
    }
    return text.toByteArray();
}

}  // namespace

RoomDatagram RoomDatagram::query(const QByteArray& name, quint32 nonce, quint8 flags) {
    RoomDatagram datagram;
    datagram.kind = Kind::Query;
    datagram.flags = flags;
    datagram.nonce = nonce;
    datagram.name = name;
    return datagram;
}

RoomDatagram RoomDatagram::answer(const QByteArray& name, quint32 nonce, const QString& room) {
    RoomDatagram datagram;
    datagram.kind = Kind::Answer;
    datagram.nonce = nonce;
    datagram.name = name;
    datagram.room = room;
    return datagram;
}

// The name stays empty, which the reader accepts for a notice only.
RoomDatagram RoomDatagram::notice(const QString& text) {
    RoomDatagram datagram;
    datagram.kind = Kind::Notice;
    datagram.text = text;
    return datagram;
}

namespace {

QByteArray writeDatagram(const RoomDatagram& datagram, const QByteArray* key) {
    QByteArray out(kMagic, kMagicSize);
    out.append(key ? kSignedVersion : kVersion);
    out.append(static_cast<char>(datagram.kind));
    out.append(static_cast<char>(datagram.flags));
    char nonceBytes[4];
    qToBigEndian(datagram.nonce, nonceBytes);
    out.append(nonceBytes, 4);
    if (key) {
        // The caller sets sentAtMs before writing, as no clock is read here. Left at 0, it would
        // be far too old for ReplayGuard.
        char timeBytes[8];
        qToBigEndian(datagram.sentAtMs, timeBytes);
        out.append(timeBytes, 8);
    }
    appendText(out, datagram.name);
    appendText(out, datagram.room.toUtf8());
    appendText(out, datagram.text.toUtf8());
    if (key) {
        // The code covers everything from the magic to the last text, so nothing may be appended
        // after it.
        out.append(macOf(out, *key));
    }
    // Checked last, so that the code counts too. Headers, three lengths and code take 61 bytes
    // when signed, which leaves 451 for the texts; unsigned, 21 and 491.
    if (out.size() > kMaxRoomDatagram) {
        return QByteArray();
    }
    return out;
}

}  // namespace

QByteArray RoomDatagram::write() const {
    return writeDatagram(*this, nullptr);
}

QByteArray RoomDatagram::write(const QByteArray& key) const {
    return writeDatagram(*this, key.isEmpty() ? nullptr : &key);
}

namespace {

std::optional<RoomDatagram> readDatagram(QByteArrayView bytes, const QByteArray* key) {
    const qsizetype headerSize = key ? kSignedHeaderSize : kHeaderSize;
    const qsizetype macSize = key ? kRoomMacSize : 0;
    // The size comes first, because the header reads that follow rely on it. The version must fit
    // the key: a signed datagram is refused without one, a plain one with it.
    if (bytes.size() < headerSize + macSize || bytes.size() > kMaxRoomDatagram ||
        bytes.first(kMagicSize) != QByteArrayView(kMagic, kMagicSize) ||
        bytes.at(kMagicSize) != (key ? kSignedVersion : kVersion)) {
        return std::nullopt;
    }
    RoomDatagram datagram;
    if (key) {
        // Nothing of a datagram is looked at before its code is known to be right.
        const QByteArrayView mac = bytes.last(macSize);
        // With the code cut off, bytes ends at the last text, as the check of the end position
        // further down needs.
        bytes.chop(macSize);
        if (!sameCode(mac, macOf(bytes, *key))) {
            return std::nullopt;
        }
        datagram.mac = mac.toByteArray();
        datagram.sentAtMs = qFromBigEndian<qint64>(bytes.data() + kHeaderSize);
    }
    // The raw byte is compared with the known kinds before the cast, so kind holds no other value.
    const char kind = bytes.at(kMagicSize + 1);
    if (kind != static_cast<char>(RoomDatagram::Kind::Query) &&
        kind != static_cast<char>(RoomDatagram::Kind::Answer) &&
        kind != static_cast<char>(RoomDatagram::Kind::Notice)) {
        return std::nullopt;
    }
    datagram.kind = static_cast<RoomDatagram::Kind>(kind);
    datagram.flags = static_cast<quint8>(bytes.at(kMagicSize + 2));
    datagram.nonce = qFromBigEndian<quint32>(bytes.data() + kMagicSize + 3);
    qsizetype at = headerSize;
    // A text that fails makes the later ones empty optionals too, so testing the last one covers
    // all three.
    const auto name = takeText(bytes, &at);
    const auto room = name ? takeText(bytes, &at) : std::nullopt;
    const auto text = room ? takeText(bytes, &at) : std::nullopt;
    if (!text || at != bytes.size()) {
        return std::nullopt;
    }
    if (datagram.kind != RoomDatagram::Kind::Notice && name->isEmpty()) {
        return std::nullopt;
    }
    datagram.name = *name;
    datagram.room = QString::fromUtf8(*room);
    datagram.text = QString::fromUtf8(*text);
    return datagram;
}

}  // namespace

std::optional<RoomDatagram> RoomDatagram::read(QByteArrayView bytes) {
    return readDatagram(bytes, nullptr);
}

std::optional<RoomDatagram> RoomDatagram::read(QByteArrayView bytes, const QByteArray& key) {
    return readDatagram(bytes, key.isEmpty() ? nullptr : &key);
}

// The window includes both ends: with 300,000 ms, a datagram sent exactly that long ago is still
// taken, one a millisecond older is not. Unsigned datagrams have no code and are refused.
bool ReplayGuard::admit(const RoomDatagram& datagram, qint64 nowMs) {
    if (datagram.mac.isEmpty() || datagram.sentAtMs < nowMs - windowMs_ ||
        datagram.sentAtMs > nowMs + windowMs_) {
        return false;
    }
    // What is older than the window is refused by its time already.
    while (!bySentTime_.empty() && bySentTime_.begin()->first < nowMs - windowMs_) {
        // seen_ and bySentTime_ hold the same codes and must change together. The set goes first,
        // since its key is read from the map entry about to be erased.
        seen_.remove(bySentTime_.begin()->second);
        bySentTime_.erase(bySentTime_.begin());
    }
    if (seen_.contains(datagram.mac)) {
        return false;
    }
    // When full, the entry with the earliest sending time makes room, not the one that arrived
    // first.
    if (seen_.size() >= capacity_ && !bySentTime_.empty()) {
        seen_.remove(bySentTime_.begin()->second);
        bySentTime_.erase(bySentTime_.begin());
    }
    seen_.insert(datagram.mac);
    bySentTime_.emplace(datagram.sentAtMs, datagram.mac);
    return true;
}

// Capitals are made before the conversion to UTF-8, so letters outside ASCII are covered as well.
QByteArray comparedName(const QString& computerName) {
    return computerName.toUpper().toUtf8();
}

}  // namespace dazi::protocol
