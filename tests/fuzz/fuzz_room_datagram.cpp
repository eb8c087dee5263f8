// SPDX-License-Identifier: GPL-3.0-or-later
// The room's datagrams as any machine of the network may send them: whatever the bytes, a reader
// takes them only when they are exactly a datagram of its kind, signed or unsigned.
//
// Checked: a datagram read without a key writes back to the very same bytes; one read with the
// key does too, signed with that key at its own time (so no byte of it went unchecked by the
// code); no bytes are both a signed and an unsigned datagram; and a signed datagram is never
// read with another key.

#include <QByteArray>
#include <cstdint>
#include <cstdlib>

#include "protocol/room_datagram.h"

using namespace dazi::protocol;

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

const QByteArray kKey("the room's key");
const QByteArray kOtherKey("another room's key");

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto plain = RoomDatagram::read(bytes);
    const auto keyed = RoomDatagram::read(bytes, kKey);
    check(!(plain && keyed));
    if (plain) {
        check(plain->write() == bytes);
        check(plain->mac.isEmpty());
    }
    if (keyed) {
        check(keyed->write(kKey) == bytes);
        check(keyed->mac == bytes.right(kRoomMacSize));
        check(!RoomDatagram::read(bytes, kOtherKey));
    }
    // The same bytes signed: read back whole with the key, and by nobody else.
    if (plain) {
        RoomDatagram stamped = *plain;
        stamped.sentAtMs = static_cast<qint64>(size) * 1000;
        const QByteArray signedBytes = stamped.write(kKey);
        if (!signedBytes.isEmpty()) {
            const auto back = RoomDatagram::read(signedBytes, kKey);
            check(back && back->name == plain->name && back->room == plain->room &&
                  back->text == plain->text && back->sentAtMs == stamped.sentAtMs);
            check(!RoomDatagram::read(signedBytes));
            check(!RoomDatagram::read(signedBytes, kOtherKey));
        }
    }
    return 0;
}
