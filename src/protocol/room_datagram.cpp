#include "protocol/room_datagram.h"

#include <QStringDecoder>
#include <QtEndian>

namespace dazi::protocol {

namespace {

constexpr char kMagic[] = "DAZIROOM";
constexpr qsizetype kMagicSize = sizeof(kMagic) - 1;
constexpr char kVersion = 1;
constexpr qsizetype kHeaderSize = kMagicSize + 1 + 1 + 1 + 4;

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
    if (bytes.size() - *at < size) {
        return std::nullopt;
    }
    const QByteArrayView text = bytes.sliced(*at, size);
    *at += size;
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

RoomDatagram RoomDatagram::notice(const QString& text) {
    RoomDatagram datagram;
    datagram.kind = Kind::Notice;
    datagram.text = text;
    return datagram;
}

QByteArray RoomDatagram::write() const {
    QByteArray out(kMagic, kMagicSize);
    out.append(kVersion);
    out.append(static_cast<char>(kind));
    out.append(static_cast<char>(flags));
    char nonceBytes[4];
    qToBigEndian(nonce, nonceBytes);
    out.append(nonceBytes, 4);
    appendText(out, name);
    appendText(out, room.toUtf8());
    appendText(out, text.toUtf8());
    if (out.size() > kMaxRoomDatagram) {
        return QByteArray();
    }
    return out;
}

std::optional<RoomDatagram> RoomDatagram::read(QByteArrayView bytes) {
    if (bytes.size() < kHeaderSize || bytes.size() > kMaxRoomDatagram ||
        bytes.first(kMagicSize) != QByteArrayView(kMagic, kMagicSize) ||
        bytes.at(kMagicSize) != kVersion) {
        return std::nullopt;
    }
    RoomDatagram datagram;
    const char kind = bytes.at(kMagicSize + 1);
    if (kind != static_cast<char>(Kind::Query) && kind != static_cast<char>(Kind::Answer) &&
        kind != static_cast<char>(Kind::Notice)) {
        return std::nullopt;
    }
    datagram.kind = static_cast<Kind>(kind);
    datagram.flags = static_cast<quint8>(bytes.at(kMagicSize + 2));
    datagram.nonce = qFromBigEndian<quint32>(bytes.data() + kMagicSize + 3);
    qsizetype at = kHeaderSize;
    const auto name = takeText(bytes, &at);
    const auto room = name ? takeText(bytes, &at) : std::nullopt;
    const auto text = room ? takeText(bytes, &at) : std::nullopt;
    if (!text || at != bytes.size()) {
        return std::nullopt;
    }
    if (datagram.kind != Kind::Notice && name->isEmpty()) {
        return std::nullopt;
    }
    datagram.name = *name;
    datagram.room = QString::fromUtf8(*room);
    datagram.text = QString::fromUtf8(*text);
    return datagram;
}

QByteArray comparedName(const QString& computerName) {
    return computerName.toUpper().toUtf8();
}

}  // namespace dazi::protocol
