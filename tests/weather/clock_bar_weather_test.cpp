// The clock bar and the weather thread together, in one process: the first
// frame with a place starts the real thread, which fetches from a local
// HTTPS server named by the host settings, and a later frame shows its
// line. The program's trust store is the system's unless SSL_CERT_FILE
// names another, as here for the test's own certificate authority.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "main/frame_rig.h"
#include "support/eventually.h"
#include "support/headless_gui.h"
#include "views/info/info_panel.h"
#include "support/tls_server.h"

namespace vyr::test {
namespace {

TEST(ClockBarWeather, TheFirstFrameWithAPlaceStartsTheThreadAndALaterFrameShowsItsLine) {
    TlsTestServer server([](const std::string& target) {
        if (target.rfind("/v1/search?", 0) == 0)
            return TlsTestServer::Reply{200, R"({"results":[{"latitude":51.5,"longitude":-0.12,"name":"London"}]})"};
        return TlsTestServer::Reply{200, R"({"current":{"temperature_2m":12.4,"weather_code":2}})"};
    });
    ::setenv("SSL_CERT_FILE", server.ca_file().c_str(), 1);
    FrameRig rig(FrameRigOptions{"clock_bar=true\nweather_place=London\nweather_geocode_host=" + server.host() +
                                 "\nweather_forecast_host=" + server.host() + "\n"});
    HeadlessGui gui(ImVec2(1600, 900));
    const views::Rect bar{ImVec2(8, 760), ImVec2(1592, 820)};
    const auto frame = [&] {
        gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1600, 900));
            ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
            views::draw_clock_bar(rig.s(), bar, 1.0f);
            ImGui::End();
        });
    };

    frame();
    EXPECT_TRUE(rig.s().weather_started);
    EXPECT_EQ(rig.s().info_panel.side_text, "Weather…");  // the frame never waits for the network

    // The thread's first pass runs at once; the bound only guards a hang.
    std::optional<std::string> line;
    eventually([&] {
        std::lock_guard hold(rig.s().weather->lock);
        line = rig.s().weather->text;
        return line.has_value();
    });
    ::unsetenv("SSL_CERT_FILE");
    ASSERT_EQ(line, "12°C · Partly cloudy · London");
    frame();
    EXPECT_EQ(rig.s().info_panel.side_text, "12°C · Partly cloudy · London");
    EXPECT_EQ(rig.s().info_panel.clock_texts[0].runs[0].text, "12°C · Partly cloudy · London");
    EXPECT_EQ(server.targets().size(), 2u);
}

}  // namespace
}  // namespace vyr::test
