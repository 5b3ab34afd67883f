// Building the application state: what a machine with no files gets, and
// how the settings turn into the output request and the setting copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "app/app_state.h"
#include "app/wait_prep.h"
#include "main/frame_rig.h"
#include "paths/audio_locate.h"
#include "paths/path_mapping.h"

namespace vyr::test {
namespace {

TEST(AppStateBuild, EmptyDataFolderGivesEveryDefault) {
    FrameRig rig;
    auto& s = rig.s();
    EXPECT_EQ(s.timed_event_list.size(), 150u);
    for (const auto& e : s.timed_event_list) EXPECT_EQ(e, timed::default_timed_event());
    EXPECT_EQ(s.top_box.buttons.size(), 48u);
    EXPECT_EQ(s.paths_text, paths::kDefaultPathsText);
    EXPECT_EQ(s.player.playout_mode, player::PlayoutMode::LiveAssist);
    EXPECT_EQ(s.left_pane, app::PaneKind::Playlist);
    EXPECT_EQ(s.right_pane, app::PaneKind::ButtonBox);
    EXPECT_TRUE(s.follow_on_air);
    EXPECT_FALSE(s.player.playlist);
    EXPECT_FALSE(s.player.next_item);
    EXPECT_TRUE(s.output_set.has_value());
    EXPECT_FALSE(s.status_message);
    EXPECT_TRUE(s.resume_starts.empty());
    EXPECT_EQ(s.production_view.blank_edit.channels, 2u);
    EXPECT_EQ(s.production_view.blank_edit.sample_rate, 44100u);
    EXPECT_EQ(s.voice_track.pre_roll, 10.0);
    EXPECT_EQ(s.voice_track.view_start, -20.0);
    EXPECT_EQ(s.voice_track.duck_db, -10.0f);
    EXPECT_FALSE(s.voice_track.mix_player.stream);
}

TEST(AppStateBuild, SettingCopiesAndWhenPlayingCode) {
    struct Case {
        const char* text;
        int code;
    };
    for (auto c : {Case{"stop", 1}, Case{"restart", 2}, Case{"Stop", 0}, Case{"fade", 0}, Case{"", 0}})
        EXPECT_EQ(app::when_playing_code(c.text), c.code) << c.text;
    FrameRig rig({.settings_text = "when_playing=stop\nfade_ms=500\nnext_db=-12\nskip_lead_in=true\n"});
    EXPECT_EQ(rig.s().when_playing, 1);
    EXPECT_EQ(rig.s().fade_ms, 500u);
    EXPECT_EQ(rig.s().next_db, -12.0f);
    EXPECT_TRUE(rig.s().skip_lead_in);
}

TEST(AppStateBuild, OutputRequestByMachine) {
    struct Case {
        std::optional<uint32_t> buffer, rate;
        bool pi;
        std::optional<uint32_t> want_buffer, want_rate;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, false, std::nullopt, std::nullopt},  // the device chooses
        {std::nullopt, std::nullopt, true, 8192u, 44100u},
        {2048u, std::nullopt, true, 2048u, 44100u},
        {2048u, std::nullopt, false, 2048u, std::nullopt},
        {std::nullopt, 48000u, false, std::nullopt, 48000u},
    };
    for (const auto& c : cases) {
        schedule::Settings st;
        st.audio_buffer = c.buffer;
        st.audio_rate = c.rate;
        auto r = app::output_request_for(st, c.pi);
        EXPECT_EQ(r.buffer(), c.want_buffer);
        EXPECT_EQ(r.sample_rate(), c.want_rate);
    }
}

TEST(AppStateBuild, FilesOfTheDataFolderAreUsed) {
    FrameRig probe;  // only for a folder to fill before building
    probe.dir.write("vyr_paths.txt", "D:\\Audio => /srv/audio\n");
    probe.dir.write("Timed_Events.Cfg", "[TIMED EVENT 3]\nCommand=AUTO_ON\n");
    probe.dir.write("vyr_settings.txt", "path.audio=  /srv/music  \n");
    auto state = app::build_app_state(probe.env());
    EXPECT_EQ(state->paths_text, "D:\\Audio => /srv/audio\n");
    EXPECT_EQ(state->timed_event_list.size(), 150u);
    EXPECT_EQ(state->timed_event_list[2].command, "AUTO_ON");
    EXPECT_EQ(paths::audio_folder(), std::optional<std::string>("/srv/music"));
    probe.dir.write("vyr_settings.txt", "path.audio=\n");
    probe.dir.write("vyr_paths.txt", std::string("\xff\xfe bad", 6));
    state = app::build_app_state(probe.env());
    EXPECT_FALSE(paths::audio_folder());
    EXPECT_EQ(state->paths_text, paths::kDefaultPathsText);
    // Not silently: the file is reported and kept before a save can replace it.
    const std::string report = "Can't read " + (probe.dir / "vyr_paths.txt").string() + ": not UTF-8 text";
    ASSERT_FALSE(probe.errors.empty());
    EXPECT_EQ(probe.errors.back().rfind(report, 0), 0u) << probe.errors.back();
    EXPECT_EQ(test::slurp(probe.dir / "vyr_paths.txt.bak"), std::string("\xff\xfe bad", 6));
}

TEST(AppStateBuild, DataFilesThatCannotBeUsedAreReportedAndKept) {
    struct Case {
        const char* name;
        const char* file;
        bool folder;           // a folder in the file's place, else a 0xE9 byte
        const char* reason;    // after "Can't read {}: " or "Can't write {}: "
    };
    const Case cases[] = {
        {"settings not UTF-8", "vyr_settings.txt", false, "not UTF-8 text"},
        {"settings a folder", "vyr_settings.txt", true, "Is a directory"},
        {"paths not UTF-8", "vyr_paths.txt", false, "not UTF-8 text"},
        {"paths a folder", "vyr_paths.txt", true, "Is a directory"},
        {"resume file a folder", "vyr_resume.json", true, "it is a folder (resuming after a crash is off)"},
        {"crash log a folder", "vyr_crash.log", true, "it is a folder (crash reports are off)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameRig probe;
        const auto file = probe.dir / c.file;
        const std::string bytes = "remote_pin=12\xE9\n";
        std::filesystem::remove_all(file);
        if (c.folder) std::filesystem::create_directories(file / "inside");
        else probe.dir.write(c.file, bytes);
        probe.errors.clear();
        auto state = app::build_app_state(probe.env());

        const bool written = std::string(c.file) == "vyr_resume.json" || std::string(c.file) == "vyr_crash.log";
        const std::string report = (written ? "Can't write " : "Can't read ") + file.string() + ": " + c.reason;
        ASSERT_EQ(probe.errors.size(), 1u);
        EXPECT_EQ(probe.errors[0].rfind(report, 0), 0u) << probe.errors[0];
        ASSERT_TRUE(state->status_message);
        EXPECT_EQ(state->status_message->text, probe.errors[0]);
        if (c.folder) {
            EXPECT_FALSE(std::filesystem::exists(probe.dir / (std::string(c.file) + ".bak")));
            EXPECT_TRUE(std::filesystem::is_directory(file / "inside"));
        } else {
            EXPECT_EQ(test::slurp(probe.dir / (std::string(c.file) + ".bak")), bytes);
            EXPECT_NE(probe.errors[0].find(".bak"), std::string::npos);
        }
        // Running on the defaults all the same.
        EXPECT_EQ(state->paths_text, paths::kDefaultPathsText);
    }
}

TEST(AppStateBuild, NoOutputKeepsTheErrorAndTheRequest) {
    FrameRig rig({.open_output = false});
    EXPECT_FALSE(rig.s().output_set);
    EXPECT_FALSE(rig.s().output_error.empty());
}

// An unusable buttons file is reported once: through the state's error line
// (standard error and the Button Box notice), never a second time by the
// reader itself.
TEST(AppStateBuild, AnUnusableButtonsFileIsReportedOnce) {
    FrameRig probe;
    probe.dir.write("vyr_buttons.txt", std::string("\xff\xfe not a box", 12));
    probe.errors.clear();
    testing::internal::CaptureStderr();
    auto state = app::build_app_state(probe.env());
    const std::string written = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(state->box_notice.empty());
    EXPECT_EQ(std::count(probe.errors.begin(), probe.errors.end(), state->box_notice), 1);
    EXPECT_EQ(written.find(state->box_notice), std::string::npos) << written;
}

}  // namespace
}  // namespace vyr::test

namespace vyr::test {
namespace {

// A relaunch opens the outputs during its restart wait; the state built
// after it takes that set only when it was opened for the very outputs,
// buffer and rate the settings ask for now. Otherwise it opens its own and
// the set opened ahead is closed: a station never plays on a device its
// settings no longer name.
TEST(AppStateBuild, OutputsOpenedAheadAreTakenOnlyForTheSameRequest) {
    struct Case {
        const char* name;
        std::string port1;  // the output key "port1" when opened ahead
        std::optional<uint32_t> buffer;
        bool taken;
    };
    const Case cases[] = {
        {"same request", "", std::nullopt, true},
        {"another device", "Studio", std::nullopt, false},
        {"another buffer", "", 1024u, false},
    };
    for (const Case& c : cases) {
        FrameRig probe;  // builds a state once; the ones below are what count
        probe.system.add_output_device("Studio", audioio::StreamConfig{kFrameRigRate, 2, audioio::SampleFormat::F32, 480u});
        // What a build opens by itself: the outputs and whatever else it opens.
        size_t before = probe.system.outputs_opened();
        auto plain = app::build_app_state(probe.env());
        const size_t own_opens = probe.system.outputs_opened() - before;
        plain.reset();

        schedule::Settings ahead;
        ahead.outputs[0] = c.port1;
        app::prepare_outputs(probe.system, ahead.outputs, c.buffer, std::nullopt);
        EXPECT_EQ(probe.system.output_stream("Studio") != nullptr, !c.port1.empty()) << c.name;
        before = probe.system.outputs_opened();
        auto state = app::build_app_state(probe.env());
        ASSERT_TRUE(state->output_set) << c.name;
        EXPECT_EQ(state->output_set->outputs.size(), 1u) << c.name << ": only the main output is named";
        EXPECT_EQ(probe.system.outputs_opened() - before, c.taken ? own_opens - 1 : own_opens) << c.name;
        EXPECT_EQ(probe.system.output_stream("Studio"), nullptr) << c.name << ": the set opened ahead is closed";
        // Nothing is left for a later build.
        before = probe.system.outputs_opened();
        auto again = app::build_app_state(probe.env());
        EXPECT_EQ(probe.system.outputs_opened() - before, own_opens) << c.name;
    }
}

}  // namespace
}  // namespace vyr::test
