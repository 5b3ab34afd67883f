// The clock bar with a weather line, end to end: the real `vyr` on the
// virtual display with `clock_bar` on and a place set, its two weather
// hosts pointing at a local HTTPS server of this test (whose certificate
// authority the program is told to trust through SSL_CERT_FILE; the
// program's checks stay on).
//
// The server holds the forecast reply back until the first screenshot is
// taken, so the bar first shows "Weather…" and then the line; both shots
// are checked by their pixels in the clock bar's rectangle as the layout
// gives it: the framed panel, the side text in label blue (much wider
// once the line is there), the countdown in amber or red and the white
// clock texts, and black outside the bar.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/audio_fixtures.h"
#include "support/temp_dir.h"
#include "support/tls_server.h"
#include "views/main_layout.h"
#include "window/x_client.h"

extern char** environ;

namespace vyr::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// This process's environment less any proxy or trust-store setting, with
// `set` added.
std::vector<std::string> env_with(const std::vector<std::pair<std::string, std::string>>& set) {
    static const char* kDropped[] = {"ALL_PROXY",  "all_proxy",  "HTTPS_PROXY", "https_proxy", "HTTP_PROXY",
                                     "http_proxy", "NO_PROXY",   "no_proxy",    "SSL_CERT_FILE", "VYR_RENDERER",
                                     "VYR_GPU_BACKEND"};
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) {
        const std::string kv = *e;
        const std::string key = kv.substr(0, kv.find('='));
        bool dropped = false;
        for (const char* d : kDropped) dropped = dropped || key == d;
        for (const auto& [k, v] : set) dropped = dropped || key == k;
        if (!dropped) out.push_back(kv);
    }
    for (const auto& [k, v] : set) out.push_back(k + "=" + v);
    return out;
}

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& err_file) {
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, err_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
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

// --- pixels ------------------------------------------------------------------------

struct Shot {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    std::array<int, 3> at(int x, int y) const {
        x = std::clamp(x, 0, width - 1);
        y = std::clamp(y, 0, height - 1);
        const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

// The whole screen as a PNG kept for a person to look at, and its pixels
// (the virtual screen is 1600 x 900).
std::optional<Shot> screenshot(const fs::path& png, const fs::path& dir) {
    if (run_program({"import", "-window", "root", png.string()}) != 0) return std::nullopt;
    const fs::path raw = dir / "shot.rgb";
    if (run_program({"convert", png.string(), "-depth", "8", "rgb:" + raw.string()}) != 0) return std::nullopt;
    Shot s;
    s.width = 1600;
    s.height = 900;
    std::ifstream in(raw, std::ios::binary);
    s.rgb.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (s.rgb.size() != size_t(s.width) * size_t(s.height) * 3) return std::nullopt;
    return s;
}

bool near(std::array<int, 3> c, int r, int g, int b, int tolerance = 40) {
    return std::abs(c[0] - r) <= tolerance && std::abs(c[1] - g) <= tolerance && std::abs(c[2] - b) <= tolerance;
}
bool label_blue(std::array<int, 3> c) { return near(c, 90, 200, 255, 45); }
bool amber_or_red(std::array<int, 3> c) { return near(c, 240, 190, 40, 45) || near(c, 255, 110, 110, 45); }
bool white(std::array<int, 3> c) { return c[0] > 225 && c[1] > 225 && c[2] > 225; }
bool black(std::array<int, 3> c) { return c[0] < 8 && c[1] < 8 && c[2] < 8; }
bool panel_blue(std::array<int, 3> c) { return c[2] >= 60 && c[2] > c[0] + 40 && c[2] > c[1] + 30 && c[0] < 60; }

struct BarReading {
    int blue_span = 0;  // from the side text's start to its last blue pixel before a wide gap
    int amber = 0;
    int white = 0;
};

BarReading read_bar(const Shot& shot, const views::Rect& bar, float s) {
    BarReading r;
    const int y0 = int(bar.min.y) + 2, y1 = int(bar.max.y) - 2;
    const int x_start = int(bar.min.x + 14 * s) - 2;
    int last_blue = -1;
    for (int x = x_start; x < int(bar.max.x); ++x) {
        bool blue = false;
        for (int y = y0; y < y1; ++y) blue = blue || label_blue(shot.at(x, y));
        if (blue) last_blue = x;
        // The side text ends where no blue follows for a word's gap.
        if (last_blue >= 0 && x - last_blue > int(30 * s)) break;
    }
    r.blue_span = last_blue < 0 ? 0 : last_blue - x_start;
    for (int y = y0; y < y1; ++y)
        for (int x = int(bar.min.x); x < int(bar.max.x); ++x) {
            const auto c = shot.at(x, y);
            r.amber += amber_or_red(c);
            r.white += white(c);
        }
    return r;
}

// --- test ---------------------------------------------------------------------------

TEST(ClockBarEndToEnd, WeatherLineFromALocalServiceInTheClockBar) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the virtual display (run through scripts/run-tests.sh)";
    const fs::path built = fs::path(VYR_BINARY_DIR) / "vyr";
    ASSERT_TRUE(fs::exists(built));

    std::atomic<bool> release{false};
    TlsTestServer server([&](const std::string& target) {
        if (target.rfind("/v1/search?", 0) == 0)
            return TlsTestServer::Reply{200, R"({"results":[{"latitude":51.5,"longitude":-0.12,"name":"London"}]})"};
        wait_until([&] { return release.load(); }, 12s);
        return TlsTestServer::Reply{200, R"({"current":{"temperature_2m":12.4,"weather_code":2}})"};
    });

    TempDir dir;
    const fs::path exe = dir / "vyr";
    fs::copy_file(built, exe);
    dir.write("vyr_settings.txt", "remote_port=0\ngraphics=gl\nclock_bar=true\nweather_place=London\n"
                                  "weather_geocode_host=" + server.host() + "\nweather_forecast_host=" +
                                      server.host() + "\n");
    const fs::path vyr_err = dir / "vyr_stderr.txt";
    const pid_t pid = spawn({exe.string()},
                            env_with({{"HOME", dir.path().string()},
                                      {"SSL_CERT_FILE", server.ca_file()},
                                      {"ASAN_OPTIONS", "detect_leaks=0"}}),
                            vyr_err);
    ASSERT_GT(pid, 0);
    struct Stop {
        pid_t pid;
        std::atomic<bool>& release;
        ~Stop() {
            release = true;
            stop(pid);
        }
    } stopper{pid, release};

    XClient x;
    ASSERT_TRUE(x.connected());
    std::optional<unsigned long> window;
    ASSERT_TRUE(wait_until([&] { return (window = x.window_of(pid)).has_value(); }, 60s)) << "no window";
    const std::string w = std::to_string(*window);
    run_program({"xdotool", "windowmove", w, "0", "0"});
    run_program({"xdotool", "windowsize", w, "1600", "900"});
    ASSERT_TRUE(wait_until([&] { return x.size(*window) == std::pair<int, int>(1600, 900); }, 10s));
    run_program({"xdotool", "mousemove", "1599", "899"});
    // The geocoding request shows the thread runs; the forecast waits.
    ASSERT_TRUE(wait_until([&] { return server.targets().size() >= 2; }, 10s))
        << "the weather thread asked for: " << server.targets().size() << " replies\n"
        << std::ifstream(vyr_err).rdbuf();
    std::this_thread::sleep_for(1s);

    const views::MainLayout l = views::main_layout({ImVec2(0, 0), ImVec2(1600, 900)}, 0, true);
    const views::Rect bar = l.clock;
    const float s = l.m.s;
    const fs::path shots = fs::path(VYR_BINARY_DIR) / "screenshots";
    fs::create_directories(shots);

    const auto waiting = screenshot(shots / "clock_bar_waiting.png", dir.path());
    ASSERT_TRUE(waiting);
    release = true;
    std::this_thread::sleep_for(2500ms);
    const auto shown = screenshot(shots / "clock_bar_weather.png", dir.path());
    ASSERT_TRUE(shown);

    const BarReading before = read_bar(*waiting, bar, s);
    const BarReading after = read_bar(*shown, bar, s);
    // The framed panel fills the bar; the gap above it is black.
    const int mid_y = int((bar.min.y + bar.max.y) / 2);
    EXPECT_TRUE(panel_blue(shown->at(int(bar.min.x + 6 * s), mid_y)));
    EXPECT_TRUE(panel_blue(shown->at(int(bar.max.x - 6 * s), mid_y)));
    EXPECT_TRUE(black(shown->at(int(bar.min.x + 40), int(bar.min.y - 3 * s))));
    // "Weather…", then the much longer line in the same place.
    EXPECT_GT(before.blue_span, int(60 * s));
    EXPECT_GT(after.blue_span, 2 * before.blue_span) << before.blue_span << " then " << after.blue_span;
    // The countdown and the two white clock texts.
    EXPECT_GT(after.amber, 30);
    EXPECT_GT(after.white, 200);
    EXPECT_EQ(server.targets().size(), 2u);

    EXPECT_TRUE(x.request_close(*window));
    EXPECT_TRUE(wait_until([&] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }, 20s));
    stopper.pid = -1;
}

}  // namespace
}  // namespace vyr::test
