/*
 * Starts the built program as a child process in a directory the test chose, drives it with
 * pointer and key input, and examines what it shows and plays. When a sink of its own is asked
 * for, ProgramRun sets up the sink and its recording before it spawns the program; place_window
 * then waits until the window can take input. Pictures come back through take_screenshot as a
 * Screenshot to compare by pixel. Sound reaches a MonitorRecorder, whose thread fills left_ under
 * mutex_, and the tone functions near the end search those samples for a frequency.
 */
#include "vyr_test_dirs.h"
#include "support/program_run.h"
#include "support/x_client.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

extern char** environ;

namespace vyr::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Only the presence of the two variables counts; an empty value passes too.
bool end_to_end_ready() { return std::getenv("VYR_TEST_PULSE") && std::getenv("DISPLAY"); }

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return eventually(done, 50ms, limit);
}

// `drop` applies to inherited variables alone, so a key in both lists still reaches the child with
// the value from `set`. An inherited copy of a key in `set` is removed, which keeps the child from
// seeing two entries for it.
std::vector<std::string> child_env(const std::vector<std::pair<std::string, std::string>>& set,
                                   const std::vector<std::string>& drop) {
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) {
        const std::string kv = *e;
        const std::string key = kv.substr(0, kv.find('='));
        bool skip = std::find(drop.begin(), drop.end(), key) != drop.end();
        for (const auto& [k, v] : set) skip = skip || k == key;
        if (!skip) out.push_back(kv);
    }
    for (const auto& [k, v] : set) out.push_back(k + "=" + v);
    return out;
}

// Adds to the options the runner was given instead of replacing them: "a=1" with "b=2" added gives
// "a=1:b=2", and an unset variable gives just "b=2".
std::pair<std::string, std::string> sanitizer_options_with(const std::string& name, const std::string& added) {
    const char* given = std::getenv(name.c_str());
    std::string value = given ? given : "";
    if (!value.empty() && value.back() != ':') value += ':';
    return {name, value + added};
}

namespace {

// With `out_fd` at 0 or above the child's stdout goes there; with -1 it joins stderr in `log`. The
// pointer arrays borrow from `argv` and `env`, which outlive the spawn call. `search` looks the
// program up on PATH.
pid_t spawn_with(const std::vector<std::string>& argv, const std::vector<std::string>& env, int out_fd,
                 const fs::path& log, bool search) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (out_fd >= 0)
        posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
    else
        posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // When both streams go to the log they are opened separately, each with its own offset.
    // O_APPEND makes every write land at the end, so neither overwrites the other or an earlier
    // run.
    posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    pid_t pid = -1;
    const int rc = search ? posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), envp.data())
                          : posix_spawn(&pid, args[0], &fa, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

}  // namespace

pid_t spawn_logged(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& log,
                   bool search) {
    return spawn_with(argv, env, -1, log, search);
}

std::pair<int, std::string> run_output(const std::vector<std::string>& argv,
                                       const std::vector<std::pair<std::string, std::string>>& env) {
    int fds[2];
    // O_CLOEXEC keeps the pipe's own descriptors out of children; the copy made by dup2 as stdout
    // stays open. A stray write end held by another process would keep the read below from
    // reaching its end.
    if (::pipe2(fds, O_CLOEXEC) != 0) return {-1, ""};
    const pid_t pid = spawn_with(argv, child_env(env), fds[1], "/dev/null", true);
    ::close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    // The pipe is emptied before waitpid: a child with more output than the pipe holds would block
    // in its write and never exit if it were waited for first.
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) out.append(buf, size_t(n));
    ::close(fds[0]);
    if (pid < 0) return {-1, out};
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// Gives the raw wait status, not the exit code, so a caller still has to apply WIFEXITED and the
// like. Empty means the limit passed or there was no such child to wait for.
std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds limit) {
    std::optional<int> result;
    wait_until(
        [&] {
            int status = 0;
            const pid_t r = ::waitpid(pid, &status, WNOHANG);
            if (r == pid) result = status;
            // Zero means still running. An error, such as a child already reaped, also ends the
            // wait, with `result` left empty.
            return r != 0;
        },
        limit);
    return result;
}

void end_process(pid_t pid) {
    // kill() takes 0 and negative numbers as process groups, and -1 as every process it may
    // signal, so a pid that was never set must not get through.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    if (wait_exit(pid, 5s)) return;
    ::kill(pid, SIGKILL);
    wait_exit(pid, 5s);
}

// XClient reports success as an empty string and otherwise a reason. ADD_FAILURE records that
// reason without leaving the test, so callers still have to act on the false.
bool move_pointer(int x, int y) {
    const std::string failed = XClient().move_pointer(x, y, kInputWait);
    if (failed.empty()) return true;
    ADD_FAILURE() << "no hover frame: " << failed;
    return false;
}

bool click_at(int x, int y, int button) {
    if (!move_pointer(x, y)) return false;
    const std::string failed = XClient().click(button, kInputWait);
    if (failed.empty()) return true;
    ADD_FAILURE() << "the click was not drawn: " << failed;
    return false;
}

// Button 3 opens the menu, and the screen is compared with a picture taken before the click. The
// box compared starts 4 pixels right of and below the click and is 116 by 20, so it lies where a
// menu opening down and to the right would be.
bool open_menu_at(int x, int y, const fs::path& png) {
    const Screenshot before = take_screenshot(png);
    if (!before.ok() || !click_at(x, y, 3)) return false;
    const int x0 = x + 4, y0 = y + 4, x1 = x + 120, y1 = y + 24;
    return wait_until(
        [&] {
            const Screenshot now = take_screenshot(png);
            if (!now.ok() || now.width != before.width || now.height != before.height) return false;
            size_t changed = 0;
            for (int py = y0; py < y1; ++py)
                for (int px = x0; px < x1; ++px) {
                    const auto a = before.at(px, py), b = now.at(px, py);
                    // The three channel differences are summed: 8 in each makes 24 and does not
                    // count, one more does.
                    if (std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 24) ++changed;
                }
            // More than a third of the box must differ: of its 2320 pixels, 774 are enough and 773
            // are not.
            return changed * 3 > size_t(x1 - x0) * size_t(y1 - y0);
        },
        kPatience);
}

// True says that xdotool ran well, not that the program has handled or drawn the keys.
bool press_keys(const std::string& keys) { return run_output({"xdotool", "key", keys}).first == 0; }

bool tone_file(const fs::path& path, double hz, double seconds, int rate) {
    return run_output({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                       fmt::format("sine=frequency={}:sample_rate={}:duration={}", hz, rate, seconds), "-ac", "2",
                       "-c:a", "pcm_s16le", path.string()})
               .first == 0;
}

void keep_shot(const fs::path& shot, const std::string& name) {
    if (const char* keep = std::getenv("VYR_KEEP_SHOTS")) {
        // The error is taken and not looked at, so a picture that can't be kept does not fail the
        // test.
        std::error_code ec;
        fs::copy_file(shot, fs::path(keep) / name, fs::copy_options::overwrite_existing, ec);
    }
}

ProgramRun::ProgramRun(Options options) : options_(std::move(options)) {
    exe_ = options_.dir / "vyr";
    if (!options_.own_sink.empty()) {
        const fs::path tools_log = options_.dir / "tools.txt";
        own_sink_ = std::make_unique<PrivateSink>(options_.own_sink, tools_log);
        options_.sink = own_sink_->name();
        // The wait below asks for more than 9600 frames, a fifth of a second at 48000 Hz, as proof
        // that sound is flowing.
        recorder_ = std::make_unique<MonitorRecorder>();
        // The recording runs before the program starts, so nothing it
        // plays is missed.
        if (!recorder_->start(options_.sink + ".monitor", tools_log) ||
            !wait_until([&] { return recorder_->frames() > 48000 / 5; }, kPatience))
            return;
    }
    std::error_code ec;
    fs::copy_file(fs::path(VYR_BINARY_DIR) / "vyr", exe_, fs::copy_options::overwrite_existing, ec);
    if (!ec) spawn();
}

// The program ends first, then the recorder, and the sink last, because both of the others use it.
ProgramRun::~ProgramRun() {
    end();
    recorder_.reset();
    own_sink_.reset();
}

std::optional<unsigned long> ProgramRun::place_window(std::pair<int, int> size) {
    XClient x;
    if (!x.connected() || pid_ <= 0) return std::nullopt;
    std::optional<unsigned long> window;
    // The window appears some time after the spawn, so the lookup is repeated; the assignment
    // inside the condition keeps the id it found.
    if (!wait_until([&] { return (window = x.window_of(pid_)).has_value(); }, std::chrono::seconds(60)))
        return std::nullopt;
    const std::string w = std::to_string(*window);
    run_output({"xdotool", "windowmove", w, "0", "0"});
    if (x.size(*window) != size)
        run_output({"xdotool", "windowsize", w, std::to_string(size.first), std::to_string(size.second)});
    if (!wait_until([&] { return x.size(*window) == size; }, kPatience)) return std::nullopt;
    // Input before the first frame would reach a program still starting:
    // the window is black until it draws.
    const fs::path png = options_.dir / "first_frame.png";
    if (!wait_until(
            [&] {
                const Screenshot shot = take_screenshot(png);
                // The window was moved to 0,0, so screen and window coordinates agree. One pixel
                // more than 2 away from black in some channel is enough to pass.
                return shot.ok() &&
                       shot.count(0, 0, size.first, size.second, {0, 0, 0}, 2) < size_t(size.first) * size_t(size.second);
            },
            std::chrono::seconds(60)))
        return std::nullopt;
    return window;
}

bool ProgramRun::spawn() {
    const std::string zenity_dir = std::string(VYR_SOURCE_DIR) + "/tests/fixtures/fake_zenity";
    const char* path = std::getenv("PATH");
    std::vector<std::pair<std::string, std::string>> env = {
        {"HOME", options_.dir.string()},
        {"TZ", "UTC"},
        {"PATH", zenity_dir + ":" + (path ? path : "/usr/bin:/bin")},
    };
    if (!options_.sink.empty()) env.emplace_back("PULSE_SINK", options_.sink);
    if (options_.input_from_sink && !options_.sink.empty()) env.emplace_back("PULSE_SOURCE", options_.sink + ".monitor");
    for (const auto& kv : options_.env) {
        // A test's own value replaces the default set above, and of two entries with the same key
        // the later one wins.
        std::erase_if(env, [&](const auto& old) { return old.first == kv.first; });
        env.push_back(kv);
    }
    std::vector<std::string> argv = {exe_.string()};
    argv.insert(argv.end(), options_.args.begin(), options_.args.end());
    // Nothing of the test runner's own choices reaches the program: no
    // renderer, no proxy, no trust store, no fake dialog answer.
    const std::vector<std::string> drop = {"VYR_RENDERER", "VYR_GPU_BACKEND", "VYR_FAKE_ZENITY_STATUS",
                                           "ALL_PROXY",    "all_proxy",       "HTTPS_PROXY",
                                           "https_proxy",  "HTTP_PROXY",      "http_proxy",
                                           "NO_PROXY",     "no_proxy",        "SSL_CERT_FILE"};
    // The dropped names are only kept from being inherited: a test that wants one, such as
    // VYR_RENDERER, can still pass it through options_.env.
    pid_ = spawn_logged(argv, child_env(env, drop),
                        options_.dir / "vyr_stderr.txt", false);
    return pid_ > 0;
}

// The sink and the recorder are left running, so one recording spans both runs, and the log is
// appended to.
bool ProgramRun::restart() {
    end();
    return spawn();
}

std::optional<int> ProgramRun::wait_exit(std::chrono::milliseconds limit) {
    if (pid_ <= 0) return std::nullopt;
    auto status = test::wait_exit(pid_, limit);
    // The process has been reaped and the system may give its number to another, so end() must not
    // signal it later.
    if (status) pid_ = -1;
    return status;
}

void ProgramRun::end() {
    end_process(pid_);
    pid_ = -1;
}

// Holds stdout as well as stderr, and the output of every start since the file was created.
std::string ProgramRun::log() const {
    std::ifstream in(options_.dir / "vyr_stderr.txt", std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

MonitorRecorder::~MonitorRecorder() { stop(); }

bool MonitorRecorder::start(const std::string& source, const fs::path& log) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    pid_ = spawn_with({"parec", "-d", source, "--raw", "--format=s16le", "--rate=48000", "--channels=2",
                       "--latency-msec=20"},
                      child_env({}), fds[1], log, true);
    ::close(fds[1]);
    if (pid_ < 0) {
        ::close(fds[0]);
        return false;
    }
    // The descriptor is captured by value and belongs to the thread from here on; read_all closes
    // it.
    reader_ = std::thread([this, fd = fds[0]] { read_all(fd); });
    return true;
}

// parec has to end before the join: its exit closes the last write end, which lets the reader's
// blocked read return 0 and the thread finish.
void MonitorRecorder::stop() {
    end_process(pid_);
    pid_ = -1;
    if (reader_.joinable()) reader_.join();
}

std::vector<float> MonitorRecorder::samples() {
    std::lock_guard lock(mutex_);
    return left_;
}

// `first` counts frames, so a value from frames() taken earlier gives just what was recorded
// since. At or past the end the result is empty.
std::vector<float> MonitorRecorder::samples_from(size_t first) {
    std::lock_guard lock(mutex_);
    if (first >= left_.size()) return {};
    return std::vector<float>(left_.begin() + std::ptrdiff_t(first), left_.end());
}

size_t MonitorRecorder::frames() {
    std::lock_guard lock(mutex_);
    return left_.size();
}

double MonitorRecorder::unix_at_zero() {
    std::lock_guard lock(mutex_);
    return zero_unix_;
}

PrivateSink::PrivateSink(const std::string& prefix, const std::filesystem::path& log) {
    // The process id keeps test programs running side by side from using the same sink name.
    const std::string mine = fmt::format("{}_{}", prefix, ::getpid());
    auto [rc, out] =
        run_output({"pactl", "load-module", "module-null-sink", "sink_name=" + mine, "rate=48000", "channels=2"});
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    if (rc != 0 || out.empty()) return;
    name_ = mine;
    // pactl prints the index of the loaded module, trimmed above; the destructor needs it to
    // unload this module and no other.
    module_ = out;
    // Silence is played without a break, so the sink has a stream even while the program plays
    // nothing.
    keep_alive_ = spawn_logged({"pacat", "-p", "-d", name_, "--latency-msec=10", "--format=s16le", "--rate=48000",
                                "--channels=2", "/dev/zero"},
                               child_env({}), log, true);
}

PrivateSink::~PrivateSink() {
    end_process(keep_alive_);
    if (module_) run_output({"pactl", "unload-module", *module_});
}

void MonitorRecorder::read_all(int fd) {
    char buf[8192];
    std::string pending;
    while (true) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // The clock is read before the lock is taken, so waiting for a reader of the samples does
        // not make the data look later than it came.
        timespec ts{};
        ::clock_gettime(CLOCK_REALTIME, &ts);
        const double now = double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
        pending.append(buf, size_t(n));
        std::lock_guard lock(mutex_);
        size_t i = 0;
        // A frame is 4 bytes, left then right, and only the left is kept. A read may stop inside a
        // frame: 10 bytes give two frames and leave 2 in `pending` for the next round.
        for (; i + 4 <= pending.size(); i += 4) {
            int16_t l;
            std::memcpy(&l, pending.data() + i, 2);
            left_.push_back(float(l) / 32768.0f);
        }
        pending.erase(0, i);
        // Each read gives its own estimate of when frame 0 was recorded, too late by whatever
        // delay it met, so the smallest is kept. 4800 frames by 100.15 s give 100.05; 9600 by
        // 100.22 s give 100.02, which replaces it.
        zero_unix_ = std::min(zero_unix_, now - double(left_.size()) / 48000.0);
    }
    ::close(fd);
}

ToneSlice tone_at(const std::vector<float>& x, size_t from, size_t len, int rate) {
    ToneSlice t;
    if (from + len > x.size() || len < 2) return t;
    float peak = 0;
    for (size_t i = from; i < from + len; ++i) peak = std::max(peak, std::abs(x[i]));
    // A rising zero crossing counts only after the signal has dipped below a fifth of the peak, so
    // small ripples around zero don't add false periods.
    const float arm = -0.2f * peak;
    double sum = 0, last = -1;
    std::vector<double> periods;
    bool armed = false;
    for (size_t i = from; i < from + len; ++i) {
        sum += double(x[i]) * x[i];
        if (x[i] < arm) armed = true;
        if (armed && i > from && x[i - 1] < 0 && x[i] >= 0) {
            // The crossing is placed between the two samples by a straight line: -0.25 at index 10
            // and 0.75 at index 11 give 10.25. Whole indexes would be coarse for high tones with
            // few samples a period.
            const double at = double(i - 1) + double(-x[i - 1]) / double(x[i] - x[i - 1]);
            if (last >= 0) periods.push_back(at - last);
            last = at;
            armed = false;
        }
    }
    t.rms = std::sqrt(sum / double(len));
    if (periods.empty()) return t;
    // The periods near the median only: a gap in the sound (a late buffer
    // on a loaded machine) makes one long period, and spread over the
    // slice it read a 660 Hz tone with a third of it missing as 440 Hz.
    std::vector<double> sorted = periods;
    std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
    const double median = sorted[sorted.size() / 2];
    double total = 0;
    size_t n = 0;
    for (const double p : periods)
        if (std::abs(p - median) <= 0.25 * median) {
            total += p;
            ++n;
        }
    // Periods of 100, 100 and 300 samples at 48000 Hz have the median 100; the long one is left
    // out, and 2 * 48000 / 200 gives 480 Hz.
    if (total > 0) t.hz = double(n) * rate / total;
    return t;
}

// Slices of a tenth of a second overlap by half, so a short tone is less likely to be split
// between two. The pitch may be off by 5 percent: 418 to 462 Hz passes for 440.
bool heard_tone(const std::vector<float>& x, size_t from, double hz, int rate, double min_rms) {
    const size_t len = size_t(rate) / 10;
    for (size_t s = from; s + len <= x.size(); s += len / 2) {
        const ToneSlice t = tone_at(x, s, len, rate);
        if (t.rms >= min_rms && std::abs(t.hz - hz) <= hz * 0.05) return true;
    }
    return false;
}

// Measures the strength of one frequency with the Goertzel recurrence, so other sounds in the mix
// matter little, where the zero crossings of tone_at would follow the sum of them all. The result
// is the start of the first slice loud enough, in steps of a twentieth of a second.
std::optional<size_t> first_heard_in_mix(const std::vector<float>& x, size_t from, double hz, int rate,
                                         double min_rms) {
    const size_t len = size_t(rate) / 10;
    const double w = 2.0 * M_PI * hz / double(rate);
    const double coeff = 2.0 * std::cos(w);
    for (size_t s = from; s + len <= x.size(); s += len / 2) {
        double s1 = 0, s2 = 0;
        for (size_t i = s; i < s + len; ++i) {
            const double s0 = double(x[i]) + coeff * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        // |X(hz)|² of the slice; a sine of amplitude A gives (A·len/2)².
        const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
        const double amplitude = 2.0 * std::sqrt(std::max(power, 0.0)) / double(len);
        // Dividing by the root of 2 turns a sine's amplitude into its RMS, the unit of `min_rms`:
        // an amplitude of 0.5 compares as about 0.354.
        if (amplitude / std::sqrt(2.0) >= min_rms) return s;
    }
    return std::nullopt;
}

// A point outside the picture reads as black, so callers need no bounds check but can't tell it
// from a black pixel.
std::array<uint8_t, 3> Screenshot::at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return {0, 0, 0};
    const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

// The right and bottom edges are excluded and the box is cut to the picture. `tol` holds for each
// channel by itself.
size_t Screenshot::count(int x0, int y0, int x1, int y1, std::array<uint8_t, 3> c, int tol) const {
    size_t n = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, height); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, width); ++x) {
            const auto p = at(x, y);
            if (std::abs(p[0] - c[0]) <= tol && std::abs(p[1] - c[1]) <= tol && std::abs(p[2] - c[2]) <= tol) ++n;
        }
    return n;
}

Screenshot take_screenshot(const fs::path& png) {
    Screenshot shot;
    if (run_output({"import", "-window", "root", png.string()}).first != 0) return shot;
    fs::path ppm = png;
    ppm.replace_extension(".ppm");
    if (run_output({"convert", png.string(), ppm.string()}).first != 0) return shot;
    std::ifstream f(ppm, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, max = 0;
    f >> magic >> w >> h >> max;
    // Exactly one whitespace byte separates the header from the pixels. Skipping more would eat
    // pixel bytes that happen to have a whitespace value.
    f.get();
    if (magic != "P6" || w <= 0 || h <= 0 || max != 255) return shot;
    shot.rgb.resize(size_t(w) * size_t(h) * 3);
    f.read(reinterpret_cast<char*>(shot.rgb.data()), std::streamsize(shot.rgb.size()));
    if (!f) return shot;
    // The size is set only after all pixels were read, so a failed or short read returns a shot
    // without one.
    shot.width = w;
    shot.height = h;
    fs::remove(ppm);
    return shot;
}

}  // namespace vyr::test
