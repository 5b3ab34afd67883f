// The configuration window's Timed Events page on a whole application
// state: Run in a headless frame, the dialog answers tied to the window
// that asked, and an event added in the window firing at its minute.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>
#include <optional>
#include <string>
#include <vector>

#include "app/playlist_loads.h"
#include "dialogs/pending_dialogs.h"
#include "main/frame_rig.h"
#include "support/eventually.h"
#include "support/headless_gui.h"
#include "timed/timed_editor.h"
#include "timed/timed_file.h"
#include "views/config/config_pages.h"
#include "views/config/config_save.h"
#include "views/config/config_state.h"
#include "views/config/timed_events_page.h"
#include "views/config/timed_view.h"

namespace vyr::test {
namespace {

// The working copy Ctrl+Q makes.
views::ConfigState open_config(app::AppState& app) {
    views::ConfigState state;
    state.settings = app.settings;
    state.paths_text = app.paths_text;
    timed::load_timed_editor(state.timed, app.timed_event_list);
    state.timed.changed = false;
    state.tab = views::ConfigTab::TimedEvents;
    return state;
}

// Frames until the import read on its worker has been taken in.
void until_timed_import_read(views::ConfigState& state, app::AppState& app) {
    eventually([&] {
        views::carry_out_timed_request(state, app, std::nullopt);
        return !state.timed_import;
    });
    ASSERT_FALSE(state.timed_import) << "the file was never read";
}

bool any_line(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l == text; });
}

// The Timed Events page in a window of its own, as the configuration
// window's page area holds it, and the driver's step after it.
struct PageFrames {
    FrameRig rig;
    views::ConfigState state = open_config(rig.s());
    HeadlessGui gui{ImVec2(1500, 900)};
    std::optional<views::TimedRequest> request;

    HeadlessGui::Body body() {
        return [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1480, 880));
            ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
            views::draw_timed_events_page(state, rig.s(), request);
            ImGui::End();
            views::carry_out_timed_request(state, rig.s(), request);
        };
    }
    // The id of a widget of slot `slot`'s row (and, for a weekday, its day).
    ImGuiID row_id(std::size_t slot, const char* label, std::optional<int> day = std::nullopt) {
        ImGuiWindow* w = ImGui::FindWindowByName("page");
        const int s = int(slot);
        ImGuiID seed = ImHashData(&s, sizeof s, w->ID);
        if (day) seed = ImHashData(&*day, sizeof *day, seed);
        return ImHashStr(label, 0, seed);
    }
    // Row `slot`'s centre line, found by walking down over its name field.
    float row_y(std::size_t slot) {
        const auto at = gui.find_item(row_id(slot, "##name"), ImVec2(120, 0), ImVec2(120, 600), 300, body());
        EXPECT_TRUE(at);
        return at ? at->y : -1.0f;
    }
    ImVec2 in_row(std::size_t slot, const char* label, std::optional<int> day = std::nullopt) {
        const float y = row_y(slot);
        const auto at = gui.find_item(row_id(slot, label, day), ImVec2(0, y), ImVec2(1480, y), 740, body());
        EXPECT_TRUE(at) << label;
        return at.value_or(ImVec2(-1, -1));
    }
    void type(const std::string& text) {
        for (char c : text) {
            gui.io().AddInputCharacter(static_cast<unsigned char>(c));
            gui.frame(body());
        }
    }
};

TEST(TimedEventsPage, RunRunsTheRowsCommandAndSaysWhetherItFailed) {
    PageFrames f;
    f.state.timed.events[0].command = "AUTO_OFF";
    f.rig.s().player.playout_mode = player::PlayoutMode::Auto;
    f.gui.frame(f.body());
    f.gui.click(f.in_row(0, "Run"), f.body());
    ASSERT_TRUE(f.state.timed.status);
    EXPECT_EQ(f.state.timed.status->text, "Ran AUTO_OFF: Live Assist");
    EXPECT_FALSE(f.state.timed.status->error);
    EXPECT_EQ(f.rig.s().player.playout_mode, player::PlayoutMode::LiveAssist);
    EXPECT_TRUE(any_line(f.rig.errors, "Ran AUTO_OFF: Live Assist"));

    // An unknown command or a port that does not exist is an error, in red.
    struct Case {
        std::string command, status;
    } cases[] = {
        {"FOO", "Ran FOO: FOO: not a command VYR knows yet"},
        {"AUTO_ON;PLAY_DECK/9", "Ran AUTO_ON;PLAY_DECK/9: Auto, nothing to start, PLAY_DECK: no port 9"},
    };
    for (const Case& c : cases) {
        views::carry_out_timed_request(f.state, f.rig.s(), views::TimedRequest{views::TimedRequest::Kind::RunNow, c.command, 0});
        ASSERT_TRUE(f.state.timed.status);
        EXPECT_EQ(f.state.timed.status->text, c.status);
        EXPECT_TRUE(f.state.timed.status->error) << c.command;
    }
}

TEST(TimedEventsPage, ARunThatLoadsAPlaylistReportsOnceTheFileIsIn) {
    PageFrames f;
    const std::string missing = (f.rig.dir / "gone.m3u").string();
    const std::string command = "LOAD_PLAYLIST/" + missing;
    views::carry_out_timed_request(f.state, f.rig.s(), views::TimedRequest{views::TimedRequest::Kind::RunNow, command, 0});
    ASSERT_TRUE(f.state.timed.status);
    EXPECT_FALSE(f.state.timed.status->error);
    f.rig.install_playlist_reads();
    views::carry_out_timed_request(f.state, f.rig.s(), std::nullopt);
    ASSERT_TRUE(f.state.timed.status);
    EXPECT_EQ(f.state.timed.status->text.rfind("Ran " + command + ": couldn't load " + missing, 0), 0u)
        << f.state.timed.status->text;
    EXPECT_TRUE(f.state.timed.status->error);
}

TEST(TimedEventsPage, ADialogAnswerGoesOnlyToTheWindowThatAsked) {
    FrameRig rig;
    const std::string cfg =
        "[TIMED EVENT 1]\r\nSerial=News\r\nCommand=AUTO_ON\r\n[TIMED EVENT 2]\r\nSerial=Two\r\n"
        "[TIMED EVENT 7]\r\nCommand=AUTO_OFF\r\n";
    const auto file = rig.dir.write("old/Timed_Events.Cfg", cfg);

    // A window asks for an import and is closed before the dialog answers.
    std::uint64_t closed_window = 0;
    {
        views::ConfigState first = open_config(rig.s());
        views::carry_out_timed_request(first, rig.s(), std::nullopt);
        closed_window = first.timed.window_id;
        ASSERT_TRUE(rig.dialogs.try_open(views::timed_import_key(closed_window)));
    }
    rig.dialogs.post_result(views::timed_import_key(closed_window), {file});

    // The next window leaves its events alone.
    views::ConfigState second = open_config(rig.s());
    second.timed.events[0].serial = "Mine";
    views::carry_out_timed_request(second, rig.s(), std::nullopt);
    EXPECT_NE(second.timed.window_id, closed_window);
    EXPECT_EQ(second.timed.events[0].serial, "Mine");
    EXPECT_FALSE(second.timed.status);
    EXPECT_FALSE(rig.dialogs.take_dialog_result(views::timed_import_key(closed_window)));

    // Its own import replaces every event and says how many were used.
    ASSERT_TRUE(rig.dialogs.try_open(views::timed_import_key(second.timed.window_id)));
    rig.dialogs.post_result(views::timed_import_key(second.timed.window_id), {file});
    until_timed_import_read(second, rig.s());
    EXPECT_EQ(second.timed.events[0].serial, "News");
    EXPECT_EQ(second.timed.events[6].command, "AUTO_OFF");
    EXPECT_TRUE(second.timed.changed);
    ASSERT_TRUE(second.timed.status);
    EXPECT_EQ(second.timed.status->text, "3 events read from " + file.string() + ": press Save to keep them");
    EXPECT_FALSE(second.timed.status->error);

    // A file without events is an error and changes nothing.
    const auto empty = rig.dir.write("empty.cfg", "[OTHER]\r\nx=1\r\n");
    ASSERT_TRUE(rig.dialogs.try_open(views::timed_import_key(second.timed.window_id)));
    rig.dialogs.post_result(views::timed_import_key(second.timed.window_id), {empty});
    until_timed_import_read(second, rig.s());
    EXPECT_EQ(second.timed.events[0].serial, "News");
    EXPECT_EQ(second.timed.status->text, "No [TIMED EVENT n] sections in it");
    EXPECT_TRUE(second.timed.status->error);
}

// The import read its file in the frame: a file on a share that hangs (or
// a huge one) froze the window and every frame of the program. It is read
// on a worker now, and the frames go on while that worker waits (here on
// a FIFO nobody writes to yet).
TEST(TimedEventsPage, TheImportIsReadOnAWorkerWhileFramesGoOn) {
    FrameRig rig;
    const auto file = rig.dir.write("Timed_Events.Cfg", "[TIMED EVENT 2]\r\nSerial=Two\r\n");
    const auto gate = rig.dir / "gate";
    ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
    auto reader = [gate](const std::filesystem::path& p) {
        std::ifstream wait(gate);  // blocks until the test opens the FIFO for writing
        return timed::read_timed_events_cfg(p);
    };
    views::ConfigState state = open_config(rig.s());
    views::carry_out_timed_request(state, rig.s(), std::nullopt);
    ASSERT_TRUE(rig.dialogs.try_open(views::timed_import_key(state.timed.window_id)));
    rig.dialogs.post_result(views::timed_import_key(state.timed.window_id), {file});
    for (int frame = 0; frame < 50; ++frame) views::take_timed_dialog_results(state, rig.dialogs, reader);
    EXPECT_TRUE(state.timed_import) << "still reading, and no frame waited for it";
    EXPECT_EQ(state.timed.status->text, "Reading " + file.string() + "\u2026");
    EXPECT_FALSE(state.timed.changed);
    { std::ofstream open_gate(gate); }
    eventually([&] {
        if (!state.timed_import) return true;
        views::take_timed_dialog_results(state, rig.dialogs, reader);
        return false;
    });
    ASSERT_FALSE(state.timed_import);
    EXPECT_EQ(state.timed.events[1].serial, "Two");
    EXPECT_EQ(state.timed.status->text, "1 events read from " + file.string() + ": press Save to keep them");
}

TEST(TimedEventsPage, APlaylistPathWithASemicolonIsRefused) {
    FrameRig rig;
    views::ConfigState state = open_config(rig.s());
    views::carry_out_timed_request(state, rig.s(), std::nullopt);
    state.timed.events[2].command = "AUTO_OFF";
    const std::string key = views::timed_playlist_key(state.timed.window_id);

    struct Case {
        std::string path, command;
        bool error;
    } cases[] = {
        {"/pl/rock;roll.m3u", "AUTO_OFF", true},
        {"/pl/mon.m3u", "LOAD_PLAYLIST//pl/mon.m3u;AUTO_OFF", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        state.timed_pl_row = 2;
        state.timed.changed = false;
        state.timed.status.reset();
        ASSERT_TRUE(rig.dialogs.try_open(key));
        rig.dialogs.post_result(key, {c.path});
        views::carry_out_timed_request(state, rig.s(), std::nullopt);
        EXPECT_EQ(state.timed.events[2].command, c.command);
        EXPECT_EQ(state.timed.changed, !c.error);
        EXPECT_EQ(state.timed.status.has_value(), c.error);
        if (c.error) {
            EXPECT_TRUE(state.timed.status->error);
            EXPECT_NE(state.timed.status->text.find("/pl/rock;roll.m3u"), std::string::npos);
        }
        EXPECT_FALSE(state.timed_pl_row);
    }
}

TEST(TimedEventsPage, AnEventAddedInTheWindowFiresAtItsMinute) {
    PageFrames f;
    f.gui.frame(f.body());
    // Slot 1 is the one empty row offered; give it a command, Monday and 09:01.
    f.gui.click(f.in_row(0, "##command"), f.body());
    f.type("AUTO_ON");
    f.gui.click(f.in_row(0, "##day", 0), f.body());
    f.gui.click(f.in_row(0, "##start"), f.body());
    f.gui.io().KeyCtrl = true;
    f.gui.tap_key(ImGuiKey_A, f.body());
    f.gui.io().KeyCtrl = false;
    f.type("9:01");
    f.gui.click(ImVec2(1400, 850), f.body());  // leaves the field

    const timed::TimedEvent& added = f.state.timed.events[0];
    EXPECT_EQ(added.command, "AUTO_ON");
    EXPECT_TRUE(added.days[0]);
    EXPECT_EQ(added.start, 9u * 3600 + 60);
    EXPECT_EQ(f.state.timed.row_texts[0].start_text, "09:01:00");
    EXPECT_TRUE(f.state.timed.changed);
    // The next row is offered now.
    EXPECT_EQ(views::visible_timed_rows(f.state.timed.events, false), (std::vector<std::size_t>{0, 1}));

    // Save writes the slots out and puts them in force.
    ASSERT_TRUE(views::save_configuration(f.rig.s(), f.state)) << f.state.status;
    EXPECT_FALSE(f.state.timed.changed);
    f.rig.s().player.playout_mode = player::PlayoutMode::LiveAssist;
    // 2026-12-14, a Monday, a moment before and after 09:01 (the rig runs in UTC).
    f.rig.set_wall_clock(kRigUnixBase + 59, 500'000'000);
    f.rig.frame();
    EXPECT_EQ(f.rig.s().player.playout_mode, player::PlayoutMode::LiveAssist);
    f.rig.set_wall_clock(kRigUnixBase + 60, 200'000'000);
    f.rig.frame();
    EXPECT_EQ(f.rig.s().player.playout_mode, player::PlayoutMode::Auto);
    EXPECT_TRUE(std::any_of(f.rig.errors.begin(), f.rig.errors.end(), [](const std::string& l) {
        return l.rfind("Timed event 1 at 09:01:00: Auto", 0) == 0;
    })) << ::testing::PrintToString(f.rig.errors);
}

}  // namespace
}  // namespace vyr::test
