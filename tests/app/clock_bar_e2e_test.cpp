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
#include "vyr_test_dirs.h"
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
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
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/tls_server.h"
#include "views/main_layout.h"
#include "weather/https_get.h"
#include "support/x_client.h"

namespace vyr::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using Colour = std::array<uint8_t, 3>;

Colour pixel(const Screenshot& shot, int x, int y) {
    return shot.at(std::clamp(x, 0, shot.width - 1), std::clamp(y, 0, shot.height - 1));
}

bool near(Colour c, int r, int g, int b, int tolerance = 40) {
    return std::abs(c[0] - r) <= tolerance && std::abs(c[1] - g) <= tolerance && std::abs(c[2] - b) <= tolerance;
}
bool label_blue(Colour c) { return near(c, 90, 200, 255, 45); }
bool amber_or_red(Colour c) { return near(c, 240, 190, 40, 45) || near(c, 255, 110, 110, 45); }
bool white(Colour c) { return c[0] > 225 && c[1] > 225 && c[2] > 225; }
bool black(Colour c) { return c[0] < 8 && c[1] < 8 && c[2] < 8; }
bool panel_blue(Colour c) { return c[2] >= 60 && c[2] > c[0] + 40 && c[2] > c[1] + 30 && c[0] < 60; }

struct BarReading {
    int blue_span = 0;  // from the side text's start to its last blue pixel before a wide gap
    int amber = 0;
    int white = 0;
};

BarReading read_bar(const Screenshot& shot, const views::Rect& bar, float s) {
    BarReading r;
    const int y0 = int(bar.min.y) + 2, y1 = int(bar.max.y) - 2;
    const int x_start = int(bar.min.x + 14 * s) - 2;
    int last_blue = -1;
    for (int x = x_start; x < int(bar.max.x); ++x) {
        bool blue = false;
        for (int y = y0; y < y1; ++y) blue = blue || label_blue(pixel(shot, x, y));
        if (blue) last_blue = x;
        // The side text ends where no blue follows for a word's gap.
        if (last_blue >= 0 && x - last_blue > int(30 * s)) break;
    }
    r.blue_span = last_blue < 0 ? 0 : last_blue - x_start;
    for (int y = y0; y < y1; ++y)
        for (int x = int(bar.min.x); x < int(bar.max.x); ++x) {
            const auto c = pixel(shot, x, y);
            r.amber += amber_or_red(c);
            r.white += white(c);
        }
    return r;
}

// --- test ---------------------------------------------------------------------------

TEST(ClockBarEndToEnd, WeatherLineFromALocalServiceInTheClockBar) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the virtual display (run through scripts/run-tests.sh)";

    std::atomic<bool> release{false};
    TlsTestServer server([&](const std::string& target) {
        if (target.rfind("/v1/search?", 0) == 0)
            return TlsTestServer::Reply{200, R"({"results":[{"latitude":51.5,"longitude":-0.12,"name":"London"}]})"};
        wait_until([&] { return release.load(); }, kPatience);
        return TlsTestServer::Reply{200, R"({"current":{"temperature_2m":12.4,"weather_code":2}})"};
    });

    TempDir dir;
    dir.write("vyr_settings.txt", "remote_port=0\ngraphics=gl\nclock_bar=true\nweather_place=London\n"
                                  "weather_geocode_host=" + server.host() + "\nweather_forecast_host=" +
                                      server.host() + "\n");
    const fs::path vyr_err = dir / "vyr_stderr.txt";
    // The program's request limit outlasts every wait here, so the held
    // reply is never cut while a loaded machine takes its screenshots.
    const std::string request_limit = std::to_string(std::chrono::milliseconds(3 * kPatience).count());
    ProgramRun program({dir.path(),
                        "",
                        {},
                        {{"SSL_CERT_FILE", server.ca_file()},
                         {weather::kWeatherLimitVar, request_limit},
                         without_leak_check()}});
    ASSERT_TRUE(program.started());
    // The forecast reply waits for `release`; it is let go before the
    // program ends, whatever happens here.
    struct Release {
        std::atomic<bool>& release;
        ~Release() { release = true; }
    } let_go{release};

    const std::optional<unsigned long> window = program.place_window();
    ASSERT_TRUE(window) << "no window\n" << program.log();
    XClient x;
    ASSERT_TRUE(move_pointer(1599, 899));
    // The geocoding request shows the thread runs; the forecast waits.
    ASSERT_TRUE(wait_until([&] { return server.targets().size() >= 2; }, kPatience))
        << "the weather thread asked for: " << server.targets().size() << " replies\n"
        << std::ifstream(vyr_err).rdbuf();

    const views::MainLayout l = views::main_layout({ImVec2(0, 0), ImVec2(1600, 900)}, 0, true);
    const views::Rect bar = l.clock;
    const float s = l.m.s;
    const fs::path shots = fs::path(VYR_BINARY_DIR) / "screenshots";
    fs::create_directories(shots);

    // "Weather…" while the forecast is held back, then the weather line
    // once it is let go.
    Screenshot waiting, shown;
    BarReading before, after;
    EXPECT_TRUE(wait_until(
        [&] {
            waiting = take_screenshot(shots / "clock_bar_waiting.png");
            before = read_bar(waiting, bar, s);
            return before.blue_span > int(60 * s);
        },
        kPatience));
    ASSERT_TRUE(waiting.ok());
    release = true;
    EXPECT_TRUE(wait_until(
        [&] {
            shown = take_screenshot(shots / "clock_bar_weather.png");
            after = read_bar(shown, bar, s);
            return after.blue_span > 2 * before.blue_span && after.amber > 30 && after.white > 200;
        },
        kPatience));
    ASSERT_TRUE(shown.ok());

    // The framed panel fills the bar; the gap above it is black.
    const int mid_y = int((bar.min.y + bar.max.y) / 2);
    EXPECT_TRUE(panel_blue(pixel(shown, int(bar.min.x + 6 * s), mid_y)));
    EXPECT_TRUE(panel_blue(pixel(shown, int(bar.max.x - 6 * s), mid_y)));
    EXPECT_TRUE(black(pixel(shown, int(bar.min.x + 40), int(bar.min.y - 3 * s))));
    // "Weather…", then the much longer line in the same place.
    EXPECT_GT(before.blue_span, int(60 * s));
    EXPECT_GT(after.blue_span, 2 * before.blue_span) << before.blue_span << " then " << after.blue_span;
    // The countdown and the two white clock texts.
    EXPECT_GT(after.amber, 30);
    EXPECT_GT(after.white, 200);
    EXPECT_EQ(server.targets().size(), 2u);

    EXPECT_TRUE(x.request_close(*window));
    EXPECT_TRUE(program.wait_exit(kPatience).has_value());
}

}  // namespace
}  // namespace vyr::test
