// The main window driven with the pointer, end to end: the real `vyr` on
// the virtual display plays to a null sink of this test's own on the
// private PulseAudio, whose monitor the test records.
//
// Port 1's right-click menu "Load files…" opens the file dialog (a fake
// zenity first on PATH answers with a tone file); a click on Play, at the
// place the layout gives for a 1600 x 900 window, makes the tone heard; a
// drag across the port's waveform moves it to where the file's second,
// higher tone sounds. Screenshots at 1600 x 900 and at the smallest size,
// 1100 x 620, show the four port frames and the nav cells where the layout
// puts them.
//
// Sections: processes / recording / pixels / test.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "support/audio_fixtures.h"
#include "support/temp_dir.h"
#include "views/main_layout.h"
#include "views/ports/port_frame.h"
#include "window/x_client.h"

extern char** environ;

namespace vyr::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kRate = 48000;
constexpr double kLowHz = 440.0, kHighHz = 1320.0;
constexpr double kLowSeconds = 20.0, kHighSeconds = 20.0;

// --- processes ------------------------------------------------------------------

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

std::vector<std::string> env_with(const std::vector<std::pair<std::string, std::string>>& set) {
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) {
        const std::string kv = *e;
        const std::string key = kv.substr(0, kv.find('='));
        bool replaced = key == "VYR_RENDERER" || key == "VYR_GPU_BACKEND";
        for (const auto& [k, v] : set) replaced = replaced || k == key;
        if (!replaced) out.push_back(kv);
    }
    for (const auto& [k, v] : set) out.push_back(k + "=" + v);
    return out;
}

// Starts `argv` (looked up on PATH) without a shell; standard output to a
// pipe when `out_fd` is given, else with standard error to `err_file`.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& err_file,
            int* out_fd = nullptr) {
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    int fds[2] = {-1, -1};
    if (out_fd && ::pipe2(fds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (out_fd) posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    else posix_spawn_file_actions_addopen(&fa, 1, err_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (out_fd) {
        ::close(fds[1]);
        if (rc == 0) *out_fd = fds[0];
        else ::close(fds[0]);
    }
    return rc == 0 ? pid : -1;
}

void stop(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(50ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// A program's standard output (empty when it fails).
std::string output_of(const std::vector<std::string>& argv, const fs::path& err_file) {
    int fd = -1;
    const pid_t pid = spawn(argv, env_with({}), err_file, &fd);
    if (pid < 0) return {};
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    ::close(fd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : std::string();
}

// --- recording ------------------------------------------------------------------

// parec on a monitor source; the left channel as floats.
class Recorder {
public:
    bool start(const std::string& source, const fs::path& err_file) {
        int fd = -1;
        pid_ = spawn({"parec", "-d", source, "--raw", "--format=s16le", "--rate=48000", "--channels=2",
                      "--latency-msec=20"},
                     env_with({}), err_file, &fd);
        if (pid_ < 0) return false;
        reader_ = std::thread([this, fd] {
            char buf[8192];
            std::string pending;
            ssize_t n;
            while ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
                if (n <= 0) continue;
                pending.append(buf, size_t(n));
                std::lock_guard lock(mutex_);
                size_t i = 0;
                for (; i + 4 <= pending.size(); i += 4) {
                    int16_t l;
                    std::memcpy(&l, pending.data() + i, 2);
                    left_.push_back(float(l) / 32768.0f);
                }
                pending.erase(0, i);
            }
            ::close(fd);
        });
        return true;
    }
    ~Recorder() {
        stop(pid_);
        if (reader_.joinable()) reader_.join();
    }
    size_t frames() {
        std::lock_guard lock(mutex_);
        return left_.size();
    }
    // The dominant frequency of the last `seconds` of the recording, by its
    // upward zero crossings; 0 when it is silent.
    double recent_hz(double seconds) {
        std::lock_guard lock(mutex_);
        const size_t n = size_t(seconds * kRate);
        if (left_.size() < n) return 0;
        const float* x = left_.data() + left_.size() - n;
        double sum = 0;
        int ups = 0;
        std::optional<size_t> first;
        size_t last = 0;
        for (size_t i = 1; i < n; ++i) {
            sum += double(x[i]) * x[i];
            if (x[i - 1] < 0 && x[i] >= 0) {
                if (!first) first = i;
                last = i;
                ++ups;
            }
        }
        if (std::sqrt(sum / double(n)) < 0.05 || ups < 2) return 0;
        return double(ups - 1) * kRate / double(last - *first);
    }

private:
    pid_t pid_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::vector<float> left_;
};

bool near_hz(double hz, double want) { return std::fabs(hz - want) < want * 0.03; }

// --- pixels -------------------------------------------------------------------------

struct Shot {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    std::array<int, 3> at(float x, float y) const {
        const int xi = std::clamp(int(x), 0, width - 1), yi = std::clamp(int(y), 0, height - 1);
        const size_t i = (size_t(yi) * size_t(width) + size_t(xi)) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

// The screen as a PNG kept for a person to look at, and its pixels.
std::optional<Shot> screenshot(const fs::path& png, const fs::path& dir, const fs::path& err_file) {
    if (run_program({"import", "-window", "root", png.string()}) != 0) return std::nullopt;
    const fs::path raw = dir / "shot.rgb";
    if (run_program({"convert", png.string(), "-depth", "8", "rgb:" + raw.string()}) != 0) return std::nullopt;
    const std::string size = output_of({"identify", "-format", "%w %h", png.string()}, err_file);
    Shot s;
    if (std::sscanf(size.c_str(), "%d %d", &s.width, &s.height) != 2) return std::nullopt;
    std::ifstream in(raw, std::ios::binary);
    s.rgb.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (s.rgb.size() != size_t(s.width) * size_t(s.height) * 3) return std::nullopt;
    return s;
}

bool greyish(std::array<int, 3> c, int lo, int hi) {
    return std::abs(c[0] - c[1]) < 12 && std::abs(c[1] - c[2]) < 12 && c[0] >= lo && c[0] <= hi;
}
bool black(std::array<int, 3> c) { return c[0] < 8 && c[1] < 8 && c[2] < 8; }
bool blue(std::array<int, 3> c) { return c[2] > 120 && c[2] > c[0] + 60 && c[2] > c[1] + 40; }

// The four port frames and the five nav cells of a window of `w` x `h`
// at (`ox`, `oy`) on the screen, checked on the screenshot: each frame's
// grey face just inside its left edge and black just outside it, each
// cell's face, with the blue half of the pane it shows.
void expect_layout(const Shot& shot, int ox, int oy, float w, float h) {
    const views::MainLayout l = views::main_layout({ImVec2(0, 0), ImVec2(w, h)}, 0, false);
    const float s = l.m.s;
    for (size_t p = 0; p < 4; ++p) {
        const views::Rect f = l.port_frames[p];
        const float y = oy + f.min.y + 0.82f * f.height();
        SCOPED_TRACE(fmt::format("port frame {} at {}x{}", p + 1, w, h));
        EXPECT_TRUE(greyish(shot.at(ox + f.min.x + 4 * s, y), 60, 210));
        EXPECT_TRUE(greyish(shot.at(ox + f.max.x - 4 * s, y), 60, 210));
        EXPECT_TRUE(black(shot.at(ox + f.min.x - 4 * s, y)));
        EXPECT_TRUE(black(shot.at(ox + f.max.x + 4 * s, y)));
        EXPECT_TRUE(black(shot.at(ox + (f.min.x + f.max.x) / 2, oy + f.max.y + 3 * s)));
    }
    for (size_t k = 0; k < 5; ++k) {
        const views::Rect c = l.nav_cells[k];
        const float y = oy + c.min.y + 0.7f * c.height();
        SCOPED_TRACE(fmt::format("nav cell {} at {}x{}", k, w, h));
        EXPECT_TRUE(black(shot.at(ox + c.min.x - 4 * s, y)));
        const auto left = shot.at(ox + c.min.x + 0.15f * c.width(), y);
        const auto right = shot.at(ox + c.min.x + 0.85f * c.width(), y);
        // Playlist on the left, Button Box on the right, Live Assist (blue).
        EXPECT_EQ(blue(left), k == 0 || k == 4);
        EXPECT_EQ(blue(right), k == 1 || k == 4);
        if (k == 2 || k == 3) {
            EXPECT_TRUE(greyish(left, 40, 220));
            EXPECT_TRUE(greyish(right, 40, 220));
        }
    }
}

// --- test -------------------------------------------------------------------------------

TEST(MainWindowEndToEnd, LoadPlayAndSeekPort1WithThePointer) {
    if (!std::getenv("VYR_TEST_PULSE") || !std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs the private PulseAudio and the virtual display (run through scripts/run-tests.sh)";
    const fs::path built = fs::path(VYR_BINARY_DIR) / "vyr";
    ASSERT_TRUE(fs::exists(built));

    TempDir dir;
    const fs::path err_file = dir / "tools_stderr.txt";
    // A sink of our own, so other tests' sound never mixes into ours.
    std::string sink = fmt::format("vyr_mw_{}", ::getpid());
    std::string module = output_of({"pactl", "load-module", "module-null-sink", "sink_name=" + sink, "rate=48000",
                                    "channels=2"},
                                   err_file);
    while (!module.empty() && (module.back() == '\n' || module.back() == ' ')) module.pop_back();
    if (module.empty()) sink = "vyr_out";
    struct Unload {
        std::string module;
        fs::path err;
        ~Unload() {
            if (!module.empty()) run_program({"pactl", "unload-module", module});
        }
    } unload{module, err_file};
    pid_t keep_alive = -1;
    if (!module.empty())
        keep_alive = spawn({"pacat", "-p", "-d", sink, "--latency-msec=10", "--format=s16le", "--rate=48000",
                            "--channels=2", "/dev/zero"},
                           env_with({}), err_file);

    Recorder rec;
    ASSERT_TRUE(rec.start(sink + ".monitor", dir / "parec_stderr.txt"));
    ASSERT_TRUE(wait_until([&] { return rec.frames() > size_t(kRate) / 5; }, 20s)) << "parec records nothing";

    // The file: 20 s of a low tone, then 20 s of a high one.
    const fs::path tone = dir / "two tones.wav";
    ASSERT_EQ(run_program({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                           fmt::format("aevalsrc=0.5*sin(2*PI*if(lt(t\\,{})\\,{}\\,{})*t):s=48000:d={}", kLowSeconds,
                                       kLowHz, kHighHz, kLowSeconds + kHighSeconds),
                           "-ac", "2", "-c:a", "pcm_s16le", tone.string()}),
              0);

    const fs::path exe = dir / "vyr";
    fs::copy_file(built, exe);
    dir.write("vyr_settings.txt", "remote_port=0\ntime_start=false\ngraphics=gl\n");
    const fs::path fake = fs::path(VYR_SOURCE_DIR) / "tests" / "fixtures" / "fake_zenity";
    const char* path_env = std::getenv("PATH");
    const auto env = env_with({{"HOME", dir.path().string()},
                               {"PULSE_SINK", sink},
                               {"PATH", fake.string() + ":" + (path_env ? path_env : "/usr/bin:/bin")},
                               {"VYR_FAKE_ZENITY_ANSWER", tone.string()},
                               {"ASAN_OPTIONS", "detect_leaks=0"}});
    const fs::path vyr_err = dir / "vyr_stderr.txt";
    const pid_t pid = spawn({exe.string()}, env, vyr_err);
    ASSERT_GT(pid, 0);
    struct Stop {
        pid_t pid, keep;
        ~Stop() {
            stop(pid);
            stop(keep);
        }
    } stopper{pid, keep_alive};

    XClient x;
    ASSERT_TRUE(x.connected());
    std::optional<unsigned long> window;
    ASSERT_TRUE(wait_until([&] { return (window = x.window_of(pid)).has_value(); }, 60s)) << "no window";
    const std::string w = std::to_string(*window);
    // The window fills the 1600 x 900 screen.
    run_program({"xdotool", "windowmove", w, "0", "0"});
    run_program({"xdotool", "windowsize", w, "1600", "900"});
    ASSERT_TRUE(wait_until([&] { return x.size(*window) == std::pair<int, int>(1600, 900); }, 10s));
    std::this_thread::sleep_for(1500ms);

    const views::MainLayout l = views::main_layout({ImVec2(0, 0), ImVec2(1600, 900)}, 0, false);
    const views::PortFrameGeometry g = views::port_frame_geometry(l.port_frames[0], l.m.s, 0);
    auto click = [&](float px, float py, int button) {
        return run_program({"xdotool", "mousemove", "--window", w, std::to_string(int(px)), std::to_string(int(py)),
                            "click", std::to_string(button)});
    };

    // "Load files…": the first row of the menu that opens at the pointer.
    const ImVec2 display((g.display.min.x + g.display.max.x) / 2, (g.display.min.y + g.display.max.y) / 2);
    ASSERT_EQ(click(display.x, display.y, 3), 0);
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(click(display.x + 30, display.y + 14, 1), 0);
    // The port loads the file (its waveform appears); then Play.
    std::this_thread::sleep_for(2500ms);
    ASSERT_EQ(click((g.play.min.x + g.play.max.x) / 2, (g.play.min.y + g.play.max.y) / 2, 1), 0);
    ASSERT_TRUE(wait_until([&] { return near_hz(rec.recent_hz(0.3), kLowHz); }, 10s))
        << "Port 1's tone never sounded; heard " << rec.recent_hz(0.3) << " Hz\n"
        << std::ifstream(vyr_err).rdbuf();

    // A drag across the waveform from 10 % to 75 %: the high tone.
    const float s = l.m.s;
    const float y = (g.wave_box.min.y + g.wave_box.max.y) / 2;
    const float x0 = g.wave_box.min.x + 3 * s, width = g.wave_box.width() - 6 * s;
    std::vector<std::string> drag = {"xdotool", "mousemove", "--window", w, std::to_string(int(x0 + 0.1f * width)),
                                     std::to_string(int(y)), "mousedown", "1"};
    for (float share : {0.2f, 0.35f, 0.5f, 0.65f, 0.75f}) {
        drag.insert(drag.end(), {"sleep", "0.1", "mousemove", "--window", w, std::to_string(int(x0 + share * width)),
                                 std::to_string(int(y))});
    }
    drag.insert(drag.end(), {"sleep", "0.1", "mouseup", "1"});
    ASSERT_EQ(run_program(drag), 0);
    ASSERT_TRUE(wait_until([&] { return near_hz(rec.recent_hz(0.3), kHighHz); }, 10s))
        << "the seek was not heard; heard " << rec.recent_hz(0.3) << " Hz";

    // Screenshots, kept in the build folder for a person to look at.
    const fs::path shots = fs::path(VYR_BINARY_DIR) / "screenshots";
    fs::create_directories(shots);
    run_program({"xdotool", "mousemove", "1599", "899"});
    std::this_thread::sleep_for(500ms);
    auto big = screenshot(shots / "main_window_1600x900.png", dir.path(), err_file);
    ASSERT_TRUE(big);
    // With a sound on Port 1 the list band stays empty: no entries queued.
    expect_layout(*big, 0, 0, 1600, 900);

    run_program({"xdotool", "windowsize", w, "1100", "620"});
    ASSERT_TRUE(wait_until([&] { return x.size(*window) == std::pair<int, int>(1100, 620); }, 10s));
    std::this_thread::sleep_for(1500ms);
    auto small = screenshot(shots / "main_window_1100x620.png", dir.path(), err_file);
    ASSERT_TRUE(small);
    expect_layout(*small, 0, 0, 1100, 620);

    EXPECT_TRUE(x.request_close(*window));
    EXPECT_TRUE(wait_until([&] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }, 20s));
    stopper.pid = -1;
}

}  // namespace
}  // namespace vyr::test
