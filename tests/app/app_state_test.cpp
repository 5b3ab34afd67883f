// Building the application state: what a machine with no files gets, and
// how the settings turn into the output request and the setting copies.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/app_state.h"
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
    EXPECT_FALSE(s.voice_track.mix.stream);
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
}

TEST(AppStateBuild, NoOutputKeepsTheErrorAndTheRequest) {
    FrameRig rig({.open_output = false});
    EXPECT_FALSE(rig.s().output_set);
    EXPECT_FALSE(rig.s().output_error.empty());
}

}  // namespace
}  // namespace vyr::test
