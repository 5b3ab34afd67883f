// Running the real program in end-to-end tests: child processes started
// without a shell, a recorder on a PulseAudio monitor, a tone detector for
// what it captures, and screenshots read as pixels.
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/eventually.h"

namespace vyr::test {

// Whether the private display and PulseAudio that scripts/run-tests.sh
// starts are there; end-to-end tests skip without them.
bool end_to_end_ready();
inline constexpr const char* kEndToEndSkip =
    "needs the private PulseAudio and the virtual display (run through scripts/run-tests.sh)";

// Polls `done` every 50 ms until it holds or `limit` passes.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit);

// Our environment with `set` replacing or adding keys and `drop` removed.
std::vector<std::string> child_env(const std::vector<std::pair<std::string, std::string>>& set,
                                   const std::vector<std::string>& drop = {});

// A sanitizer's options (`name`: "ASAN_OPTIONS" and the like) for a child:
// the ones this process was given, with `added` after them, so that a
// caller's own (a log_path, say) are kept while `added` wins where the two
// name the same option. Ready for ProgramRun::Options::env or child_env.
std::pair<std::string, std::string> sanitizer_options_with(const std::string& name, const std::string& added);
// The program's leak checker off, as sanitizer_options_with gives it: the
// GL and Vulkan drivers keep allocations it cannot attribute.
inline std::pair<std::string, std::string> without_leak_check() {
    return sanitizer_options_with("ASAN_OPTIONS", "detect_leaks=0");
}

// Starts `argv` (looked up on PATH when `search`); standard input is
// /dev/null, standard output and error are appended to `log`. -1 on failure.
pid_t spawn_logged(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const std::filesystem::path& log, bool search);

// Runs a program to its end, with `env` added to our environment; its exit
// status and standard output.
std::pair<int, std::string> run_output(const std::vector<std::string>& argv,
                                       const std::vector<std::pair<std::string, std::string>>& env = {});

// How a process ended; none while it still runs after `limit`.
std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds limit);

// Ends a started process by its id (TERM, then KILL) and reaps it.
void end_process(pid_t pid);

// How long a step of the pointer may wait for the program to draw it: a
// loaded machine's software renderer, never a healthy program's pace.
inline constexpr std::chrono::seconds kInputWait = kPatience;

// The pointer as a hand moves it: moved to (x, y), then the frames drawn
// with it there (the hover). False, with the test failed and told what
// did not happen, when the program drew nothing within kInputWait.
bool move_pointer(int x, int y);
// Moved there, then `button` pressed and released, each waited on until
// the program has drawn a frame after it; false (the test failed) when it
// did not.
bool click_at(int x, int y, int button = 1);
// A right-click at (x, y), then waits until a menu covers the place below
// and right of the pointer (a screenshot there differs from one taken just
// before); false when none opens within kPatience. `png` is the screenshot file.
bool open_menu_at(int x, int y, const std::filesystem::path& png);
// Keys as xdotool names them ("ctrl+q", "Escape"); false when it fails.
bool press_keys(const std::string& keys);

// A stereo 16-bit WAV of a sine tone, made by ffmpeg; false when it fails.
bool tone_file(const std::filesystem::path& path, double hz, double seconds, int rate = 48000);

// Copies a screenshot to the folder named by VYR_KEEP_SHOTS, when set, so a
// person can look at what the test saw.
void keep_shot(const std::filesystem::path& shot, const std::string& name);

class PrivateSink;
class MonitorRecorder;

// A copy of the built `vyr` started in a test's own folder, which is also
// its HOME: sound on `sink`, the fake zenity first on PATH, TZ=UTC, no
// renderer choice inherited. Standard output and error go to
// `dir`/"vyr_stderr.txt". The process is ended with the scope.
class ProgramRun {
public:
    struct Options {
        std::filesystem::path dir;
        std::string sink;
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> env;  // added or replacing
        // When set, the program plays to a null sink of the run's own, made
        // with this prefix (in place of `sink`), and that sink's monitor is
        // recorded from before the start (`recorder`). The helpers' output
        // goes to `dir`/"tools.txt".
        std::string own_sink;
        // The program records from its sink's monitor (PULSE_SOURCE), so
        // what is played into the sink is its microphone.
        bool input_from_sink = false;
    };
    explicit ProgramRun(Options options);
    ~ProgramRun();
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    const std::filesystem::path& exe() const { return exe_; }
    // The sink it plays to; empty for the default one.
    const std::string& sink() const { return options_.sink; }
    // What its own sink played (with `own_sink` only).
    MonitorRecorder& recorder() { return *recorder_; }
    // Its window, once mapped (within a minute), moved to the screen's top
    // left corner, sized to `size` and drawn (something not black on the
    // screen); none when it never showed so.
    std::optional<unsigned long> place_window(std::pair<int, int> size = {1600, 900});
    // What it wrote to standard output and error so far.
    std::string log() const;
    // TERM, then KILL; reaped. Safe to call twice.
    void end();
    // How it ended, once it has within `limit` (then it is reaped and
    // forgotten); none while it still runs.
    std::optional<int> wait_exit(std::chrono::milliseconds limit);
    // Starts the same copy again with the same options (after `end` or an exit).
    bool restart();

private:
    bool spawn();
    Options options_;
    std::filesystem::path exe_;
    pid_t pid_ = -1;
    std::unique_ptr<PrivateSink> own_sink_;
    std::unique_ptr<MonitorRecorder> recorder_;
};

// A null sink of the test's own, so tests that record what they play do
// not hear each other; kept open by a stream so new streams do not stall
// at their start. Falls back to the shared "vyr_out" when the sink cannot
// be made. The stream ends and the sink goes with the scope.
class PrivateSink {
public:
    PrivateSink(const std::string& prefix, const std::filesystem::path& log);
    ~PrivateSink();
    PrivateSink(const PrivateSink&) = delete;
    PrivateSink& operator=(const PrivateSink&) = delete;
    const std::string& name() const { return name_; }

private:
    std::string name_ = "vyr_out";
    std::optional<std::string> module_;
    pid_t keep_alive_ = -1;
};

// parec on a monitor source, left channel as floats.
class MonitorRecorder {
public:
    ~MonitorRecorder();
    bool start(const std::string& source, const std::filesystem::path& log);
    void stop();
    std::vector<float> samples();
    // The samples from `first` on (none when fewer were recorded): a poll
    // copies only what it looks at, not a recording of minutes.
    std::vector<float> samples_from(size_t first);
    size_t frames();
    // The Unix time (seconds) at which the first recorded sample played: the
    // smallest lag seen between a read and the samples it completed.
    // Infinite before the first read.
    double unix_at_zero();

private:
    void read_all(int fd);
    pid_t pid_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::vector<float> left_;
    double zero_unix_ = std::numeric_limits<double>::infinity();
};

// RMS and frequency (from upward zero crossings) of `len` samples at `from`.
// A crossing counts only once the signal has been below a fifth of the
// slice's peak: a sound resampled on its way to the sink (44.1 kHz into the
// 48 kHz null sink) carries distortion that dithers across zero, and
// counting each of those wiggles read a 440 Hz tone as 480 Hz in some runs.
struct ToneSlice {
    double rms = 0;
    double hz = 0;
};
ToneSlice tone_at(const std::vector<float>& x, size_t from, size_t len, int rate);

// Whether, from sample `from` on, some 100 ms slice holds a tone of `hz`
// (within 5 %) at an RMS of at least `min_rms`.
bool heard_tone(const std::vector<float>& x, size_t from, double hz, int rate, double min_rms = 0.05);

// Where, from sample `from` on, a tone of `hz` is first heard at an RMS of at
// least `min_rms` while other tones may sound with it: the level is that of
// `hz` alone (Goertzel over 100 ms slices, 50 ms apart), so two sounds that
// overlap, as a voice over the next song's intro, are each heard. The start
// of the first such slice; none when it never is.
std::optional<size_t> first_heard_in_mix(const std::vector<float>& x, size_t from, double hz, int rate,
                                         double min_rms = 0.05);

// An RGB screenshot of the root window (`import`, then read as PPM).
struct Screenshot {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    bool ok() const { return width > 0; }
    std::array<uint8_t, 3> at(int x, int y) const;
    // Pixels in [x0, x1) x [y0, y1) within `tol` of the colour per channel.
    size_t count(int x0, int y0, int x1, int y1, std::array<uint8_t, 3> colour, int tol = 12) const;
};
Screenshot take_screenshot(const std::filesystem::path& png);

}  // namespace vyr::test
