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
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vyr::test {

// Polls `done` every 50 ms until it holds or `limit` passes.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit);

// Our environment with `set` replacing or adding keys and `drop` removed.
std::vector<std::string> child_env(const std::vector<std::pair<std::string, std::string>>& set,
                                   const std::vector<std::string>& drop = {});

// Starts `argv` (looked up on PATH when `search`); standard input is
// /dev/null, standard output and error are appended to `log`. -1 on failure.
pid_t spawn_logged(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const std::filesystem::path& log, bool search);

// Runs a program to its end; its exit status and standard output.
std::pair<int, std::string> run_output(const std::vector<std::string>& argv);

// How a process ended; none while it still runs after `limit`.
std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds limit);

// Ends a started process by its id (TERM, then KILL) and reaps it.
void end_process(pid_t pid);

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
    size_t frames();

private:
    void read_all(int fd);
    pid_t pid_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::vector<float> left_;
};

// RMS and frequency (from upward zero crossings) of `len` samples at `from`.
struct ToneSlice {
    double rms = 0;
    double hz = 0;
};
ToneSlice tone_at(const std::vector<float>& x, size_t from, size_t len, int rate);

// Whether, from sample `from` on, some 100 ms slice holds a tone of `hz`
// (within 5 %) at an RMS of at least `min_rms`.
bool heard_tone(const std::vector<float>& x, size_t from, double hz, int rate, double min_rms = 0.05);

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
