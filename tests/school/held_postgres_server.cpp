// SPDX-License-Identifier: GPL-3.0-or-later
// Plays a test that ends while its PostgreSQL server runs: starts the server, says where its
// folder is, then ends as the argument says: "killed" waits to be killed (as CTest kills a test
// at its time-out), "aborted" aborts, "exited" leaves through exit() with the server's object
// still alive, "returned" lets the object go.
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "postgres_server.h"

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const char* ending = argc > 1 ? argv[1] : "killed";
    dazi::test::PostgresServer server;
    if (!server.start()) {
        std::printf("skip %s\n", server.why().toLocal8Bit().constData());
        return 0;
    }
    std::printf("ready %s\n", server.socketFolder().toLocal8Bit().constData());
    std::fflush(stdout);
    if (std::strcmp(ending, "aborted") == 0) {
        // No core file left behind in the build folder.
        const rlimit none{0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
        std::abort();
    }
    if (std::strcmp(ending, "exited") == 0) {
        std::exit(1);
    }
    if (std::strcmp(ending, "returned") == 0) {
        return 0;
    }
    for (;;) {
        ::pause();
    }
}
