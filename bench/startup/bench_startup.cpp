// Start-up benchmark: the time from fork to the first top-level window mapped on the X server,
// and the peak resident memory until then, for the program and for a bare Qt window built in the
// same tree. Runs are interleaved (bare, program, bare, program, ...), so that both see the same
// machine. Needs an X server (scripts/bench.sh starts Xvfb).
//
//   bench_startup --program PATH --folder DIR --bare PATH [--rounds N]

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Sample {
    double milliseconds;
    long peakKiB;
};

struct Connection {
    xcb_connection_t* x = nullptr;
    ~Connection() {
        if (x) {
            xcb_disconnect(x);
        }
    }
};

// Waits for the next MapNotify of a top-level window; false after the time limit.
bool waitForMap(xcb_connection_t* x, int limitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(x)) {
            const bool mapped =
                (event->response_type & 0x7f) == XCB_MAP_NOTIFY &&
                !reinterpret_cast<xcb_map_notify_event_t*>(event)->override_redirect;
            std::free(event);
            if (mapped) {
                return true;
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd fd{xcb_get_file_descriptor(x), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left.count()));
    }
}

bool runOnce(xcb_connection_t* x, const std::string& program, const std::string& folder,
             Sample* sample) {
    // Events of an earlier run that came late are not this run's.
    while (xcb_generic_event_t* event = xcb_poll_for_event(x)) {
        std::free(event);
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        if (!folder.empty() && chdir(folder.c_str()) != 0) {
            _exit(127);
        }
        const int devNull = open("/dev/null", O_WRONLY);
        if (devNull >= 0) {
            dup2(devNull, STDOUT_FILENO);
            dup2(devNull, STDERR_FILENO);
        }
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    const bool mapped = waitForMap(x, 10000);
    const auto end = std::chrono::steady_clock::now();
    kill(child, SIGKILL);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    sample->milliseconds = std::chrono::duration<double, std::milli>(end - start).count();
    sample->peakKiB = usage.ru_maxrss;
    return mapped;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char* argv[]) {
    std::string program;
    std::string folder;
    std::string bare;
    int rounds = 10;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--program") {
            program = argv[i + 1];
        } else if (option == "--folder") {
            folder = argv[i + 1];
        } else if (option == "--bare") {
            bare = argv[i + 1];
        } else if (option == "--rounds") {
            rounds = std::max(1, std::atoi(argv[i + 1]));
        }
    }
    if (program.empty() || bare.empty()) {
        std::fprintf(stderr, "usage: %s --program PATH --folder DIR --bare PATH [--rounds N]\n",
                     argv[0]);
        return 2;
    }
    Connection connection;
    connection.x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection.x)) {
        std::fprintf(stderr, "bench_startup: no X server (DISPLAY is not usable)\n");
        return 2;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection.x)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection.x, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection.x);

    std::vector<double> bareMs, programMs, bareKiB, programKiB;
    // One run of each first, not counted: it fills the file cache for both alike.
    Sample warm{};
    runOnce(connection.x, bare, folder, &warm);
    runOnce(connection.x, program, folder, &warm);
    for (int round = 0; round < rounds; ++round) {
        Sample sample{};
        if (!runOnce(connection.x, bare, folder, &sample)) {
            std::fprintf(stderr, "bench_startup: the bare window did not appear\n");
            return 1;
        }
        bareMs.push_back(sample.milliseconds);
        bareKiB.push_back(double(sample.peakKiB));
        if (!runOnce(connection.x, program, folder, &sample)) {
            std::fprintf(stderr, "bench_startup: the program's window did not appear\n");
            return 1;
        }
        programMs.push_back(sample.milliseconds);
        programKiB.push_back(double(sample.peakKiB));
    }
    const double timeRatio = median(programMs) / median(bareMs);
    const double memoryRatio = median(programKiB) / median(bareKiB);
    std::printf("start-up, median of %d interleaved rounds (fork to first window mapped)\n",
                rounds);
    std::printf("  bare Qt window: %7.1f ms  %7.1f MiB peak\n", median(bareMs),
                median(bareKiB) / 1024);
    std::printf("  dazi          : %7.1f ms  %7.1f MiB peak\n", median(programMs),
                median(programKiB) / 1024);
    std::printf("  ratio         : %7.2f x time (goal 1.15)  %5.2f x memory (goal 1.25)\n",
                timeRatio, memoryRatio);
    return 0;
}
