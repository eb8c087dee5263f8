// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/process_limits.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>
#include <cerrno>

namespace dazi {

// Reads and adjusts what the system grants the process: its limit of open files, the number open
// now, and the nice value of one thread.
void raiseOpenFileLimit() {
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
}

long long openFileLimit() {
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) {
        return -1;
    }
    return static_cast<long long>(files.rlim_cur);
}

long long openFileCount() {
    DIR* descriptors = opendir("/proc/self/fd");
    if (!descriptors) {
        return -1;
    }
    long long count = 0;
    while (const dirent* entry = readdir(descriptors)) {
        // Skips "." and "..", which are no descriptors.
        if (entry->d_name[0] != '.') {
            ++count;
        }
    }
    closedir(descriptors);
    return count - 1;  // the listing's own descriptor
}

void lowerCurrentThreadPriority(int niceSteps) {
    // Linux keeps a nice value for each thread, so the thread's id changes this thread alone.
    const auto thread = static_cast<id_t>(::gettid());
    // -1 is also a valid nice value; only errno, cleared first, tells it from a failure.
    errno = 0;
    const int now = ::getpriority(PRIO_PROCESS, thread);
    if (now == -1 && errno != 0) {
        return;
    }
    ::setpriority(PRIO_PROCESS, thread, now + niceSteps);
}

}  // namespace dazi
