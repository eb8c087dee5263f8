// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up benchmark, for the program and for a bare Qt window built in the same tree:
//  - the time from fork to the first top-level window mapped on the X server;
//  - the time from fork to that window's first paint, the first damage the X server reports on
//    it (a Qt program draws the whole window at once, from its backing store);
//  - the peak resident memory of the process, killed right after that first paint.
// Runs are interleaved (bare, program, bare, program, ...), so that all see the same machine.
//
// With --practice N it then opens the practice N times, each time in a fresh program started in a
// fresh copy of the program folder: Return on the main window (the text choice window appears),
// then a click on the text choice's "确 定" (the practice window appears). Keys and clicks are
// sent through XTEST, as a user's would come; each step is timed to the new window's first
// paint. Needs an X server without a window manager (scripts/bench.sh starts Xvfb).
//
// With --course as well, every opening of the practice is paired with one of the course, in a
// fresh program of its own, the same way but for the button: a click on the text choice's
// "打字课程", timed to the course window's first paint. The two alternate which goes first, and
// the course's opening is held to the practice's.
//
// With --labelled it also times a second yardstick, the bare window with one label of Chinese
// text: what any window that shows text pays for fonts, beside what the program itself does.
// The program's start-up is then held to it.
//
//   bench_startup --program PATH --folder DIR --bare PATH [--labelled PATH] [--rounds N]
//                 [--practice N [--course]] [--trace]

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kStartLimitMs = 10000;
constexpr int kStepLimitMs = 5000;
// Time left to the program between two steps of the user, so that a step does not land in the
// work of the one before.
constexpr int kSettleMs = 300;
// The time a finger holds a key or a mouse button down.
constexpr int kHoldMs = 80;
constexpr double kFrameMs = 1000.0 / 60;

constexpr const char* kMainWindowTitle = "欢迎使用!";
constexpr const char* kTextChoiceTitle = "确定样文";
constexpr const char* kCourseTitle = "打字课程";

// A button of the text choice window, in the window's own coordinates, and the title of the
// window it opens (null: not checked).
struct ChoiceButton {
    const char* caption;
    int x, y, width, height;
    const char* opens;
};
constexpr ChoiceButton kConfirmButton{"确 定", 190, 136, 90, 30, nullptr};
constexpr ChoiceButton kCourseButton{"打字课程", 91, 182, 73, 30, kCourseTitle};

constexpr uint32_t kReturnKeysym = 0xff0d;

double millisecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// What the X server told about one top-level window since it was created.
struct TopLevel {
    bool overrideRedirect = false;
    uint16_t width = 0;
    uint16_t height = 0;
    bool mapped = false;
    Clock::time_point mappedAt;
    // The paints since the window was last mapped: each time its damage went from none to some.
    std::vector<Clock::time_point> paints;
    xcb_rectangle_t firstPaintArea{};
};

// The connection to the X server, following the top-level windows of every client: created
// (a damage object is put on each at once, long before the client can draw into it), mapped,
// resized and painted.
class Display {
  public:
    ~Display() {
        if (x_) {
            xcb_disconnect(x_);
        }
    }

    bool open(std::string* error) {
        x_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(x_)) {
            *error = "no X server (DISPLAY is not usable)";
            return false;
        }
        root_ = xcb_setup_roots_iterator(xcb_get_setup(x_)).data->root;
        const xcb_query_extension_reply_t* damage = xcb_get_extension_data(x_, &xcb_damage_id);
        if (!damage || !damage->present) {
            *error = "the X server has no DAMAGE extension";
            return false;
        }
        damageNotify_ = static_cast<uint8_t>(damage->first_event + XCB_DAMAGE_NOTIFY);
        // The extension answers only a client that said which version it speaks.
        free(xcb_damage_query_version_reply(
            x_, xcb_damage_query_version(x_, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION),
            nullptr));
        const xcb_query_extension_reply_t* test = xcb_get_extension_data(x_, &xcb_test_id);
        hasTest_ = test && test->present;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(x_, root_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(x_);
        return true;
    }

    bool hasTest() const { return hasTest_; }

    // Forgets every window and event so far: a run starts with a clean slate.
    void forget() {
        sync();
        while (xcb_generic_event_t* event = xcb_poll_for_event(x_)) {
            free(event);
        }
        windows_.clear();
        mapOrder_.clear();
    }

    // Reads the X server's events until `done` holds; false when the time limit passed first.
    bool waitFor(const std::function<bool()>& done, int limitMs) {
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limitMs);
        for (;;) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(x_)) {
                handle(event, Clock::now());
                free(event);
            }
            xcb_flush(x_);
            if (done()) {
                return true;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                return false;
            }
            pollfd fd{xcb_get_file_descriptor(x_), POLLIN, 0};
            poll(&fd, 1, static_cast<int>(left.count()) + 1);
        }
    }

    void idle(int milliseconds) {
        waitFor([] { return false; }, milliseconds);
    }

    // How many ordinary top-level windows were mapped so far; windows a menu or tooltip are
    // (override-redirect) do not count.
    size_t mappedCount() const { return mapOrder_.size(); }
    xcb_window_t mappedWindow(size_t index) const { return mapOrder_.at(index); }
    const TopLevel& window(xcb_window_t id) const { return windows_.at(id); }

    // Waits for the first ordinary window mapped after `mappedBefore` others, and its first paint.
    // Returns the window, or XCB_NONE after the time limit.
    xcb_window_t waitForNewWindowPainted(size_t mappedBefore, int limitMs) {
        const bool painted = waitFor(
            [&] {
                return mapOrder_.size() > mappedBefore &&
                       !windows_[mapOrder_[mappedBefore]].paints.empty();
            },
            limitMs);
        return painted ? mapOrder_[mappedBefore] : XCB_NONE;
    }

    std::string title(xcb_window_t window) {
        std::string text = property(window, atom("_NET_WM_NAME"), atom("UTF8_STRING"));
        return text.empty() ? property(window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING) : text;
    }

    // The window's top-left corner on the screen.
    bool origin(xcb_window_t window, int* left, int* top) {
        xcb_translate_coordinates_reply_t* reply = xcb_translate_coordinates_reply(
            x_, xcb_translate_coordinates(x_, window, root_, 0, 0), nullptr);
        if (!reply) {
            return false;
        }
        *left = reply->dst_x;
        *top = reply->dst_y;
        free(reply);
        return true;
    }

    // The keyboard focus goes to the window, as a window manager gives it to a window mapped.
    void focus(xcb_window_t window) {
        xcb_set_input_focus(x_, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        xcb_flush(x_);
    }

    xcb_keycode_t keycodeOf(uint32_t keysym) {
        const xcb_setup_t* setup = xcb_get_setup(x_);
        const auto count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
        xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
            x_, xcb_get_keyboard_mapping(x_, setup->min_keycode, count), nullptr);
        if (!reply) {
            return 0;
        }
        const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(reply);
        const int perKeycode = reply->keysyms_per_keycode;
        xcb_keycode_t found = 0;
        for (int i = 0; i < xcb_get_keyboard_mapping_keysyms_length(reply); ++i) {
            if (keysyms[i] == keysym) {
                found = static_cast<xcb_keycode_t>(setup->min_keycode + i / perKeycode);
                break;
            }
        }
        free(reply);
        return found;
    }

    // Input as if from the keyboard and mouse; each is on its way to the X server on return.
    void key(xcb_keycode_t keycode, bool down) {
        fakeInput(down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, 0, 0);
    }
    void pointerTo(int left, int top) { fakeInput(XCB_MOTION_NOTIFY, 0, left, top); }
    void leftButton(bool down) {
        fakeInput(down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, XCB_BUTTON_INDEX_1, 0, 0);
    }

  private:
    void sync() { free(xcb_get_input_focus_reply(x_, xcb_get_input_focus(x_), nullptr)); }

    void fakeInput(uint8_t type, uint8_t detail, int left, int top) {
        xcb_test_fake_input(x_, type, detail, XCB_CURRENT_TIME, root_, static_cast<int16_t>(left),
                            static_cast<int16_t>(top), 0);
        xcb_flush(x_);
    }

    void watch(xcb_window_t id) {
        // A report each time the damaged box grows, with the box; the damage is taken away at
        // each report, so that every later paint is reported too. A window gone takes its
        // damage object with it.
        xcb_damage_create(x_, xcb_generate_id(x_), id, XCB_DAMAGE_REPORT_LEVEL_BOUNDING_BOX);
    }

    void handle(xcb_generic_event_t* event, Clock::time_point now) {
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_CREATE_NOTIFY) {
            const auto* created = reinterpret_cast<xcb_create_notify_event_t*>(event);
            if (created->parent != root_) {
                return;
            }
            TopLevel& window = windows_[created->window];
            window.overrideRedirect = created->override_redirect;
            window.width = created->width;
            window.height = created->height;
            watch(created->window);
        } else if (type == XCB_CONFIGURE_NOTIFY) {
            const auto* configured = reinterpret_cast<xcb_configure_notify_event_t*>(event);
            if (auto found = windows_.find(configured->window); found != windows_.end()) {
                found->second.width = configured->width;
                found->second.height = configured->height;
            }
        } else if (type == XCB_MAP_NOTIFY) {
            const auto* mapped = reinterpret_cast<xcb_map_notify_event_t*>(event);
            if (mapped->event != root_) {
                return;
            }
            auto found = windows_.find(mapped->window);
            if (found == windows_.end()) {
                // Made before this run began: watched from now on.
                found = windows_.emplace(mapped->window, TopLevel{}).first;
                watch(mapped->window);
            }
            TopLevel& window = found->second;
            window.overrideRedirect = mapped->override_redirect;
            window.mapped = true;
            window.mappedAt = now;
            window.paints.clear();
            if (!window.overrideRedirect) {
                mapOrder_.push_back(mapped->window);
            }
        } else if (type == XCB_UNMAP_NOTIFY) {
            const auto* unmapped = reinterpret_cast<xcb_unmap_notify_event_t*>(event);
            if (auto found = windows_.find(unmapped->window); found != windows_.end()) {
                found->second.mapped = false;
            }
        } else if (type == damageNotify_) {
            const auto* damaged = reinterpret_cast<xcb_damage_notify_event_t*>(event);
            xcb_damage_subtract(x_, damaged->damage, XCB_NONE, XCB_NONE);
            // The X server reports an empty damage when a damage object is made and when a
            // window without a background is mapped: nothing was drawn yet.
            if (damaged->area.width == 0 || damaged->area.height == 0) {
                return;
            }
            auto found = windows_.find(damaged->drawable);
            if (found == windows_.end() || !found->second.mapped) {
                return;
            }
            if (found->second.paints.empty()) {
                found->second.firstPaintArea = damaged->area;
            }
            found->second.paints.push_back(now);
        }
    }

    std::string property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            x_, xcb_get_property(x_, 0, window, name, type, 0, 1024), nullptr);
        if (!reply) {
            return {};
        }
        std::string text(static_cast<const char*>(xcb_get_property_value(reply)),
                         static_cast<size_t>(xcb_get_property_value_length(reply)));
        free(reply);
        return text;
    }

    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            x_, xcb_intern_atom(x_, 1, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t found = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        free(reply);
        return found;
    }

    xcb_connection_t* x_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
    uint8_t damageNotify_ = 0;
    bool hasTest_ = false;
    std::map<xcb_window_t, TopLevel> windows_;
    std::vector<xcb_window_t> mapOrder_;
};

// A program started for one run; killed when the run is over, whatever way it ends.
class Child {
  public:
    Child(const std::string& program, const std::string& folder) {
        pid_ = fork();
        if (pid_ == 0) {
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
    }
    ~Child() { end(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }

    // Kills the program; returns its peak resident memory in KiB.
    long end() {
        if (pid_ <= 0) {
            return peakKiB_;
        }
        kill(pid_, SIGKILL);
        int status = 0;
        rusage usage{};
        wait4(pid_, &status, 0, &usage);
        pid_ = -1;
        peakKiB_ = usage.ru_maxrss;
        return peakKiB_;
    }

  private:
    pid_t pid_ = -1;
    long peakKiB_ = 0;
};

// A copy of the program folder in a temporary folder of its own, removed at the end.
class FolderCopy {
  public:
    bool make(const std::string& folder, std::string* error) {
        char name[] = "/tmp/dazi-bench-XXXXXX";
        if (!mkdtemp(name)) {
            *error = std::string("cannot make a temporary folder: ") + std::strerror(errno);
            return false;
        }
        path_ = name;
        std::error_code failed;
        fs::copy(folder, path_, fs::copy_options::recursive | fs::copy_options::copy_symlinks,
                 failed);
        if (failed) {
            *error = "cannot copy " + folder + " to " + path_.string() + ": " + failed.message();
            return false;
        }
        return true;
    }
    ~FolderCopy() {
        if (!path_.empty()) {
            std::error_code ignored;
            fs::remove_all(path_, ignored);
        }
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

struct StartUpSample {
    double mappedMs = 0;
    double paintedMs = 0;
    long peakKiB = 0;
    // The first paint did not cover the whole window: an earlier paint may have been missed.
    bool partialPaint = false;
};

void traceWindow(const char* label, const TopLevel& window, Clock::time_point from) {
    std::printf("    %s %ux%u: mapped %.1f ms, paints at", label, window.width, window.height,
                millisecondsBetween(from, window.mappedAt));
    for (const Clock::time_point paint : window.paints) {
        std::printf(" %.1f", millisecondsBetween(from, paint));
    }
    std::printf(" ms; first paint %ux%u+%d+%d\n", window.firstPaintArea.width,
                window.firstPaintArea.height, window.firstPaintArea.x, window.firstPaintArea.y);
}

bool coversWindow(const TopLevel& window) {
    const xcb_rectangle_t& area = window.firstPaintArea;
    return area.x == 0 && area.y == 0 && area.width >= window.width && area.height >= window.height;
}

bool runStartUp(Display* display, const std::string& program, const std::string& folder, bool trace,
                StartUpSample* sample) {
    display->forget();
    const Clock::time_point start = Clock::now();
    Child child(program, folder);
    if (!child.started()) {
        return false;
    }
    const xcb_window_t window = display->waitForNewWindowPainted(0, kStartLimitMs);
    const long peakKiB = child.end();
    if (window == XCB_NONE) {
        return false;
    }
    const TopLevel& shown = display->window(window);
    sample->mappedMs = millisecondsBetween(start, shown.mappedAt);
    sample->paintedMs = millisecondsBetween(start, shown.paints.front());
    sample->peakKiB = peakKiB;
    sample->partialPaint = !coversWindow(shown);
    if (trace) {
        traceWindow(fs::path(program).filename().c_str(), shown, start);
    }
    return true;
}

struct PracticeSample {
    double choiceMappedMs = 0;
    double choicePaintedMs = 0;
    // The window the button opened: the practice window, or the course window.
    double practiceMappedMs = 0;
    double practicePaintedMs = 0;
    // The first paint seen of the text choice or the window it opened covered part of it only.
    bool partialPaint = false;
};

// One opening, in a fresh program, of the window behind a button of the text choice; false with
// the reason in `error`.
bool runPractice(Display* display, const std::string& programName, const std::string& folder,
                 const ChoiceButton& button, bool trace, PracticeSample* sample,
                 std::string* error) {
    FolderCopy copy;
    if (!copy.make(folder, error)) {
        return false;
    }
    display->forget();
    const Clock::time_point start = Clock::now();
    Child child((copy.path() / programName).string(), copy.path().string());
    if (!child.started()) {
        *error = "cannot start the program";
        return false;
    }
    const xcb_window_t main = display->waitForNewWindowPainted(0, kStartLimitMs);
    if (main == XCB_NONE) {
        *error = "the main window did not appear";
        return false;
    }
    if (const std::string title = display->title(main); title != kMainWindowTitle) {
        *error = "the first window is \"" + title + "\", not the main window \"" +
                 kMainWindowTitle + "\"";
        return false;
    }
    if (trace) {
        traceWindow("main window", display->window(main), start);
    }
    display->focus(main);
    display->idle(kSettleMs);

    // Return on the main window opens the text choice.
    const xcb_keycode_t returnKey = display->keycodeOf(kReturnKeysym);
    if (returnKey == 0) {
        *error = "the keyboard has no Return key";
        return false;
    }
    size_t mappedBefore = display->mappedCount();
    const Clock::time_point pressed = Clock::now();
    display->key(returnKey, true);
    const xcb_window_t choice = display->waitForNewWindowPainted(mappedBefore, kStepLimitMs);
    display->key(returnKey, false);
    if (choice == XCB_NONE) {
        *error = "Return on the main window brought up no window";
        return false;
    }
    if (const std::string title = display->title(choice); title != kTextChoiceTitle) {
        *error = "Return on the main window brought up \"" + title +
                 "\", not the text choice window \"" + kTextChoiceTitle + "\"";
        return false;
    }
    sample->choiceMappedMs = millisecondsBetween(pressed, display->window(choice).mappedAt);
    sample->choicePaintedMs = millisecondsBetween(pressed, display->window(choice).paints.front());
    display->idle(kSettleMs);
    if (trace) {
        traceWindow("text choice", display->window(choice), pressed);
    }

    // A click on the button opens its window; a button acts when it is let go.
    int left = 0;
    int top = 0;
    if (!display->origin(choice, &left, &top)) {
        *error = "the text choice window has no place on the screen";
        return false;
    }
    display->pointerTo(left + button.x + button.width / 2, top + button.y + button.height / 2);
    display->idle(kHoldMs);
    display->leftButton(true);
    display->idle(kHoldMs);
    mappedBefore = display->mappedCount();
    const Clock::time_point released = Clock::now();
    display->leftButton(false);
    const xcb_window_t practice = display->waitForNewWindowPainted(mappedBefore, kStepLimitMs);
    if (practice == XCB_NONE) {
        *error = std::string("the click on \"") + button.caption + "\" brought up no window";
        return false;
    }
    if (button.opens) {
        if (const std::string title = display->title(practice); title != button.opens) {
            *error = std::string("the click on \"") + button.caption + "\" brought up \"" + title +
                     "\", not \"" + button.opens + "\"";
            return false;
        }
    }
    sample->practiceMappedMs = millisecondsBetween(released, display->window(practice).mappedAt);
    sample->practicePaintedMs =
        millisecondsBetween(released, display->window(practice).paints.front());
    sample->partialPaint =
        !coversWindow(display->window(choice)) || !coversWindow(display->window(practice));
    if (trace) {
        // The later paints show whether the first one was the whole page.
        display->idle(kSettleMs);
        traceWindow(button.opens ? button.opens : "practice", display->window(practice), released);
    }
    return true;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double maximum(const std::vector<double>& values) {
    return *std::max_element(values.begin(), values.end());
}

bool parseCount(const char* text, int least, int* count) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno || end == text || *end || value < least || value > 1000) {
        return false;
    }
    *count = static_cast<int>(value);
    return true;
}

int usage(const char* name) {
    std::fprintf(stderr,
                 "usage: %s --program PATH --folder DIR --bare PATH [--labelled PATH] [--rounds N] "
                 "[--practice N [--course]] [--trace]\n"
                 "  --labelled    a second yardstick: the bare window with one line of Chinese\n"
                 "  --rounds N    start-up rounds of each (default 10; 0: none)\n"
                 "  --practice N  practice openings, each in a fresh program started in a fresh\n"
                 "                copy of DIR, which must hold PATH (default 0: none)\n"
                 "  --course      each practice opening paired with an opening of the course\n"
                 "  --trace       the times of every run\n",
                 name);
    return 2;
}

// The figures of one program over the rounds.
struct StartUpFigures {
    std::string path;
    const char* label;
    std::vector<double> mapped, painted, kib;
};

int measureStartUp(Display* display, const std::string& program, const std::string& folder,
                   const std::string& bare, const std::string& labelled, int rounds, bool trace) {
    std::vector<StartUpFigures> contenders;
    contenders.push_back({bare, "bare Qt window", {}, {}, {}});
    if (!labelled.empty()) {
        contenders.push_back({labelled, "  with a label", {}, {}, {}});
    }
    contenders.push_back({program, "dazi", {}, {}, {}});
    int partialPaints = 0;
    // One run of each first, not counted: it fills the file cache for all alike.
    StartUpSample sample;
    for (const StartUpFigures& contender : contenders) {
        runStartUp(display, contender.path, folder, false, &sample);
    }
    for (int round = 0; round < rounds; ++round) {
        for (StartUpFigures& contender : contenders) {
            if (!runStartUp(display, contender.path, folder, trace, &sample)) {
                std::fprintf(stderr, "bench_startup: the window of %s did not appear and paint\n",
                             contender.path.c_str());
                return 1;
            }
            contender.mapped.push_back(sample.mappedMs);
            contender.painted.push_back(sample.paintedMs);
            contender.kib.push_back(double(sample.peakKiB));
            partialPaints += sample.partialPaint;
        }
    }
    std::printf(
        "start-up, median of %d interleaved rounds: fork to first window mapped, to its\n"
        "first paint, and peak memory (the process killed at that first paint)\n",
        rounds);
    std::printf("                   mapped     painted    peak memory\n");
    const StartUpFigures& bareWindow = contenders.front();
    const StartUpFigures& dazi = contenders.back();
    // The program is held to the window with a label: what any window that shows Chinese text
    // pays for its fonts is the floor. Without it, to the bare window.
    const StartUpFigures& yardstick = contenders[contenders.size() - 2];
    for (const StartUpFigures& contender : contenders) {
        std::printf("  %-14s: %7.1f ms  %7.1f ms  %7.1f MiB", contender.label,
                    median(contender.mapped), median(contender.painted),
                    median(contender.kib) / 1024);
        if (&contender != &bareWindow) {
            std::printf("   (%.2f x  %.2f x  %.2f x the bare window)",
                        median(contender.mapped) / median(bareWindow.mapped),
                        median(contender.painted) / median(bareWindow.painted),
                        median(contender.kib) / median(bareWindow.kib));
        }
        std::printf("\n");
    }
    // Round by round: each run of the program against the yardstick's run beside it.
    std::vector<double> mappedRatios, paintedRatios;
    for (size_t round = 0; round < dazi.mapped.size(); ++round) {
        mappedRatios.push_back(dazi.mapped[round] / yardstick.mapped[round]);
        paintedRatios.push_back(dazi.painted[round] / yardstick.painted[round]);
    }
    std::printf("  ratio         : %7.2f x   %7.2f x   %7.2f x   (medians, to the %s)\n",
                median(dazi.mapped) / median(yardstick.mapped),
                median(dazi.painted) / median(yardstick.painted),
                median(dazi.kib) / median(yardstick.kib),
                &yardstick == &bareWindow ? "bare window" : "window with a label");
    std::printf("  round by round:  %.2f-%.2f x  %.2f-%.2f x\n",
                *std::min_element(mappedRatios.begin(), mappedRatios.end()), maximum(mappedRatios),
                *std::min_element(paintedRatios.begin(), paintedRatios.end()),
                maximum(paintedRatios));
    if (&yardstick != &bareWindow) {
        std::printf("  goal          : %7.2f x   %7.2f x   (to the window with a label)\n", 1.0,
                    1.0);
    }
    std::printf("  memory goal   : %.2f x the bare window: %s\n", 1.25,
                median(dazi.kib) / median(bareWindow.kib) <= 1.25 ? "met" : "missed");
    if (partialPaints) {
        std::printf(
            "  note: in %d runs the first paint seen covered part of the window only; an "
            "earlier paint may have gone unseen\n",
            partialPaints);
    }
    return 0;
}

double minimum(const std::vector<double>& values) {
    return *std::min_element(values.begin(), values.end());
}

int measurePractice(Display* display, const std::string& program, const std::string& folder,
                    int rounds, bool withCourse, bool trace) {
    if (!display->hasTest()) {
        std::fprintf(stderr, "bench_startup: the X server has no XTEST extension\n");
        return 1;
    }
    std::error_code failed;
    const fs::path programPath = fs::canonical(program, failed);
    const fs::path folderPath = fs::canonical(folder, failed);
    if (failed || programPath.parent_path() != folderPath) {
        std::fprintf(stderr, "bench_startup: the practice needs the program inside --folder\n");
        return 2;
    }
    const std::string programName = programPath.filename().string();
    std::vector<double> choiceMapped, choicePainted, practiceMapped, practicePainted;
    std::vector<double> courseMapped, coursePainted;
    PracticeSample sample;
    std::string error;
    int partialPaints = 0;
    const auto open = [&](const ChoiceButton& button, bool counted) {
        if (!runPractice(display, programName, folder, button, trace && counted, &sample, &error)) {
            std::fprintf(stderr, "bench_startup: %s: %s\n",
                         button.opens ? button.opens : "practice", error.c_str());
            return false;
        }
        if (!counted) {
            return true;
        }
        choiceMapped.push_back(sample.choiceMappedMs);
        choicePainted.push_back(sample.choicePaintedMs);
        (button.opens ? courseMapped : practiceMapped).push_back(sample.practiceMappedMs);
        (button.opens ? coursePainted : practicePainted).push_back(sample.practicePaintedMs);
        partialPaints += sample.partialPaint;
        return true;
    };
    // One opening of each first, not counted: it reads their files into the file cache. Then
    // the course's and the practice's take turns at going first.
    for (int round = 0; round <= rounds; ++round) {
        const bool courseFirst = withCourse && round % 2 == 1;
        if (courseFirst && !open(kCourseButton, round > 0)) {
            return 1;
        }
        if (!open(kConfirmButton, round > 0)) {
            return 1;
        }
        if (withCourse && !courseFirst && !open(kCourseButton, round > 0)) {
            return 1;
        }
    }
    std::printf("practice, %d openings, each in a fresh program in a fresh copy of its folder%s\n",
                rounds, withCourse ? ", interleaved with as many of the course" : "");
    std::printf("                                                   median      max\n");
    std::printf("  Return on the main window -> text choice mapped : %6.1f ms  %6.1f ms\n",
                median(choiceMapped), maximum(choiceMapped));
    std::printf("  Return on the main window -> text choice painted: %6.1f ms  %6.1f ms\n",
                median(choicePainted), maximum(choicePainted));
    std::printf("  click on \"确 定\" (let go) -> practice mapped    : %6.1f ms  %6.1f ms\n",
                median(practiceMapped), maximum(practiceMapped));
    std::printf("  click on \"确 定\" (let go) -> practice painted   : %6.1f ms  %6.1f ms\n",
                median(practicePainted), maximum(practicePainted));
    if (withCourse) {
        std::printf("  click on \"打字课程\" (let go) -> course mapped   : %6.1f ms  %6.1f ms\n",
                    median(courseMapped), maximum(courseMapped));
        std::printf("  click on \"打字课程\" (let go) -> course painted  : %6.1f ms  %6.1f ms\n",
                    median(coursePainted), maximum(coursePainted));
    }
    const auto verdict = [](double ms) { return ms <= kFrameMs ? "met" : "missed"; };
    std::printf(
        "  goal: practice painted within one 60 Hz frame (%.1f ms): %s by the median, "
        "%s by the slowest\n",
        kFrameMs, verdict(median(practicePainted)), verdict(maximum(practicePainted)));
    if (withCourse) {
        // Each course opening against the practice opening of its round.
        std::vector<double> ratios;
        for (size_t round = 0; round < coursePainted.size(); ++round) {
            ratios.push_back(coursePainted[round] / practicePainted[round]);
        }
        const double ratio = median(coursePainted) / median(practicePainted);
        std::printf(
            "  course painted / practice painted: %.2f x (medians); round by round "
            "%.2f-%.2f x, median %.2f x\n",
            ratio, minimum(ratios), maximum(ratios), median(ratios));
        std::printf("  goal: the course opens in at most 1.00 x the practice's time: %s\n",
                    ratio <= 1.0 ? "met" : "missed");
    }
    if (partialPaints) {
        std::printf(
            "  note: in %d openings a first paint seen covered part of its window only; an "
            "earlier paint may have gone unseen\n",
            partialPaints);
    }
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    std::string program;
    std::string folder;
    std::string bare;
    std::string labelled;
    int rounds = 10;
    int practiceRounds = 0;
    bool trace = false;
    bool withCourse = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--trace") {
            trace = true;
            continue;
        }
        if (option == "--course") {
            withCourse = true;
            continue;
        }
        if (i + 1 >= argc) {
            return usage(argv[0]);
        }
        const char* value = argv[++i];
        if (option == "--program") {
            program = value;
        } else if (option == "--folder") {
            folder = value;
        } else if (option == "--bare") {
            bare = value;
        } else if (option == "--labelled") {
            labelled = value;
        } else if (option == "--rounds") {
            if (!parseCount(value, 0, &rounds)) {
                return usage(argv[0]);
            }
        } else if (option == "--practice") {
            if (!parseCount(value, 0, &practiceRounds)) {
                return usage(argv[0]);
            }
        } else {
            return usage(argv[0]);
        }
    }
    if (program.empty() || bare.empty() || (practiceRounds > 0 && folder.empty())) {
        return usage(argv[0]);
    }
    // The programs measured are watched on this X server: they must draw there, whatever
    // platform the caller's environment names (the test suite's offscreen one, say).
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    Display display;
    std::string error;
    if (!display.open(&error)) {
        std::fprintf(stderr, "bench_startup: %s\n", error.c_str());
        return 2;
    }
    if (rounds > 0) {
        if (const int status =
                measureStartUp(&display, program, folder, bare, labelled, rounds, trace)) {
            return status;
        }
    }
    if (practiceRounds > 0) {
        return measurePractice(&display, program, folder, practiceRounds, withCourse, trace);
    }
    return 0;
}
