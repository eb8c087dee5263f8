// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/connection_watch.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace dazi::protocol {

ConnectionWatch::~ConnectionWatch() {
    release();
}

void ConnectionWatch::attach(qintptr descriptor) {
    release();
    if (descriptor >= 0) {
        descriptor_ = ::fcntl(static_cast<int>(descriptor), F_DUPFD_CLOEXEC, 0);
    }
}

bool ConnectionWatch::wasLost() const {
    if (descriptor_ < 0) {
        return false;
    }
    // A peer's orderly close leaves our side waiting to close (CLOSE_WAIT) as long as this
    // descriptor keeps it open; a reset or a broken connection leaves it closed at once.
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(descriptor_, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) {
        return true;
    }
    return info.tcpi_state == TCP_CLOSE;
}

void ConnectionWatch::release() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
        descriptor_ = -1;
    }
}

}  // namespace dazi::protocol
