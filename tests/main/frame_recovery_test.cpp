// Recovery in the frame loop: sounds restored from the resume document
// start at the position they would have reached by now once their decks
// hold them (or count as ended), the document is saved every 2 s from the
// live state, and a clean exit deletes it.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/resume_apply.h"
#include "app/resume_build.h"
#include "main/frame_loop.h"
#include "main/deck_frames.h"
#include "main/frame_rig.h"
#include "player/playlist_player.h"
#include "resume/resume_state.h"
#include "support/audio_fixtures.h"
#include "support/temp_dir.h"
#include "util/build_stamp.h"

namespace vyr::test {
namespace {

using nlohmann::json;
using playlist::ItemState;

constexpr uint64_t kSecond = 1'000'000'000;

// The rig with its wall clock at exactly 2026-12-14 09:00:00 UTC.
struct Rig : FrameRig {
    Rig() { set_wall_clock(kRigUnixBase); }
};

std::filesystem::path tone(double seconds) {
    return make_audio({.format = AudioFormat::Wav, .seconds = seconds, .rate = 48000, .channels = 1});
}

// Writes the document, saved at the rig's 09:00:00, and applies it.
void resume_from(Rig& rig, json doc) {
    doc["saved"] = kRigUnixBase;
    rig.dir.write("vyr_resume.json", doc.dump());
    ASSERT_TRUE(app::apply_resume_state(rig.s()));
}

json playing_port(const std::filesystem::path& file, double pos) {
    return {{"file", file.string()}, {"playing", true}, {"pos", pos}, {"spent", false}};
}


bool start_requested(const engine::Deck& deck) {
    return deck.control() && deck.control()->start_request.load();
}

// --- restarts ---------------------------------------------------------------------

TEST(ResumeRestarts, PortStartsWhereItWouldBeNowUnlessItWouldHaveEnded) {
    struct Case {
        double sound_seconds;
        bool starts;
    };
    // Saved at 30 s and back 7.5 s later: 37.5 s. A 40 s sound has 2.5 s
    // left; a 38 s one ends within 0.5 s, so it counts as ended.
    for (auto c : {Case{40.0, true}, Case{38.0, false}}) {
        Rig rig;
        auto& s = rig.s();
        const auto file = tone(c.sound_seconds);
        resume_from(rig, {{"ports", json::array({playing_port(file, 30.0)})}});
        finish_loads(s);
        ASSERT_TRUE(s.decks[0].sound) << c.sound_seconds;
        rig.set_wall_clock(kRigUnixBase + 7, 500'000'000);
        frame::restart_resumed_decks(s);
        EXPECT_TRUE(s.resume_starts.empty());
        EXPECT_EQ(start_requested(s.decks[0]), c.starts) << c.sound_seconds;
        EXPECT_EQ(s.decks[0].ended, !c.starts) << c.sound_seconds;
        if (c.starts) {
            EXPECT_EQ(s.decks[0].control()->start_frame.load(), 1'800'000u);
            EXPECT_EQ(s.decks[0].control()->request_time.load(), kNone64);  // no latency measured
        }
        rig.advance(20);
        EXPECT_EQ(s.decks[0].playing(), c.starts) << c.sound_seconds;
        if (c.starts) {
            EXPECT_GE(s.decks[0].control()->position.load(), 1'800'000u);
        }
    }
}

TEST(ResumeRestarts, SpentPortComesBackLoadedAndEnded) {
    Rig rig;
    auto& s = rig.s();
    const auto file = tone(3.0);
    resume_from(rig, {{"ports", json::array({nullptr, {{"file", file.string()}, {"playing", false}, {"pos", 3.0}, {"spent", true}}})}});
    finish_loads(s);
    ASSERT_TRUE(s.decks[1].sound);
    frame::restart_resumed_decks(s);
    EXPECT_TRUE(s.resume_starts.empty());
    EXPECT_TRUE(s.decks[1].ended);
    EXPECT_FALSE(start_requested(s.decks[1]));
    rig.advance(20);
    EXPECT_FALSE(s.decks[1].playing());
}

TEST(ResumeRestarts, OnAirItemStartsOrIsDoneByItsCueOutPoint) {
    struct Case {
        double out_point;
        bool starts;
    };
    // Saved at 3.0 s, back 1.0 s later: 4.0 s.
    for (auto c : {Case{4.6, true}, Case{4.4, false}}) {
        Rig rig;
        auto& s = rig.s();
        const auto file = tone(6.0);
        json items = json::array();
        for (int i = 0; i < 4; ++i) items.push_back({{"path", file.string()}, {"title", "Song"}, {"duration", 6.0}});
        items[1]["state"] = "skipped";
        resume_from(rig, {{"playlist", {{"items", items}}}, {"cursor", 1}, {"on_air", {{"item", 0}, {"pos", 3.0}}}});
        // What the playlist scan finds in the item's companion file.
        s.player.playlist->items[0].cue = playlist::CueInfo{.auto_out_point = c.out_point};
        finish_loads(s);
        ASSERT_TRUE(s.decks[4].sound);
        rig.set_wall_clock(kRigUnixBase + 1);
        frame::restart_resumed_decks(s);
        EXPECT_TRUE(s.resume_starts.empty());
        const auto& rows = s.player.playlist->items;
        if (c.starts) {
            EXPECT_TRUE(start_requested(s.decks[4]));
            EXPECT_EQ(s.decks[4].control()->start_frame.load(), 192'000u);
            EXPECT_EQ(rows[0].state, ItemState::in_player(4));
            EXPECT_EQ(s.player.next_item, 1u);  // the cursor, untouched
        } else {
            EXPECT_FALSE(start_requested(s.decks[4]));
            EXPECT_EQ(rows[0].state, ItemState::played());
            // Row 1 was skipped: the playlist goes on with row 2, loading
            // it on a free playlist deck to start once it is in.
            EXPECT_EQ(s.player.next_item, 2u);
            EXPECT_EQ(rows[2].state, ItemState::loading(5));
            EXPECT_TRUE(s.share()->start_when_loaded[5].load());
        }
    }
}

TEST(ResumeRestarts, ListedDurationEndsAnItemWithoutCueOutPoint) {
    Rig rig;
    auto& s = rig.s();
    const auto file = tone(6.0);
    json items = json::array({{{"path", file.string()}, {"duration", 2.9}}});
    resume_from(rig, {{"playlist", {{"items", items}}}, {"on_air", {{"item", 0}, {"pos", 2.5}}}});
    finish_loads(s);
    frame::restart_resumed_decks(s);  // 2.5 s is not before 2.9 - 0.5
    EXPECT_FALSE(start_requested(s.decks[4]));
    EXPECT_EQ(s.player.playlist->items[0].state, ItemState::played());
    EXPECT_FALSE(s.player.next_item);
}

TEST(ResumeRestarts, EntryWaitsForItsLoadUntilTheDeadline) {
    Rig rig;
    auto& s = rig.s();
    const auto file = tone(5.0);
    resume_from(rig, {{"ports", json::array({playing_port(file, 1.0)})}});
    rig.system.fake_clock().advance(59 * kSecond);
    frame::restart_resumed_decks(s);  // still loading (nothing drained yet): waits
    ASSERT_EQ(s.resume_starts.size(), 1u);
    rig.system.fake_clock().advance(kSecond);
    frame::restart_resumed_decks(s);  // 60 s after start-up: given up
    EXPECT_TRUE(s.resume_starts.empty());
    finish_loads(s);
    ASSERT_TRUE(s.decks[0].sound);
    frame::restart_resumed_decks(s);
    rig.advance(20);
    EXPECT_FALSE(s.decks[0].playing());
}

TEST(ResumeRestarts, EntryIsDroppedWhenItsDeckTookAnotherFileOrTheLoadFailed) {
    Rig rig;
    auto& s = rig.s();
    const auto restored = tone(5.0), other = tone(7.0);
    resume_from(rig, {{"ports", json::array({playing_port(restored, 1.0), playing_port("/nowhere/gone.wav", 1.0)})}});
    // Before the restored sound is in, someone loads another file on Port 1.
    engine::load_deck(s.loads, s.decks, s.share(), 0, other);
    finish_loads(s);
    ASSERT_TRUE(s.decks[0].sound);
    EXPECT_EQ(s.decks[0].path, other);
    EXPECT_FALSE(s.decks[1].sound);  // the load failed
    frame::restart_resumed_decks(s);
    EXPECT_TRUE(s.resume_starts.empty());
    EXPECT_FALSE(start_requested(s.decks[0]));
    rig.advance(20);
    EXPECT_FALSE(s.decks[0].playing());
}

TEST(ResumeRestarts, PortEntryIsDroppedWhenItsDeckHoldsAPlaylistItem) {
    Rig rig;
    auto& s = rig.s();
    const auto file = tone(5.0);
    app::ResumeStart entry{std::nullopt, s.now_ns() + 60 * kSecond, 0, 1.0, kRigUnixBase, file};
    engine::load_deck(s.loads, s.decks, s.share(), 0, file, size_t{0});
    s.resume_starts = {entry};
    frame::restart_resumed_decks(s);  // loading, but for a playlist row
    EXPECT_TRUE(s.resume_starts.empty());
}

// --- the document ----------------------------------------------------------------------------

TEST(ResumeDocument, EmptyStateGivesNullsAndEmptyLists) {
    Rig rig;
    auto& s = rig.s();
    s.player.next_item = 3;
    const json doc = app::build_resume_json(s);
    EXPECT_EQ(doc["saved"], kRigUnixBase);
    EXPECT_EQ(doc["build"], kBuildStamp);
    EXPECT_TRUE(doc["playlist"].is_null());
    EXPECT_TRUE(doc["on_air"].is_null());
    EXPECT_TRUE(doc["daily_date"].is_null());
    EXPECT_EQ(doc["cursor"], 3);
    EXPECT_EQ(doc["ports"], json::array({nullptr, nullptr, nullptr, nullptr}));
    EXPECT_EQ(doc["port_lists"], json::array({json::array(), json::array(), json::array(), json::array()}));
    EXPECT_EQ(doc["seq"], json::array({false, false, false, false}));
    EXPECT_EQ(doc["mode"], "Live Assist");
    EXPECT_EQ(doc["left"], "playlist");
    EXPECT_EQ(doc["right"], "buttons");
    EXPECT_EQ(doc.size(), 12u);
}

TEST(ResumeDocument, LoadingPortAndUnlinkedPlaylistDeck) {
    Rig rig;
    auto& s = rig.s();
    const auto file = tone(3.0);
    // A playlist deck playing a sound that belongs to no playlist row.
    engine::load_deck(s.loads, s.decks, s.share(), 5, file);
    finish_loads(s);
    engine::start_deck(s.decks, s.share(), 5);
    rig.advance(100);
    ASSERT_TRUE(s.decks[5].playing());
    // A port still loading, one that ended.
    engine::load_deck(s.loads, s.decks, s.share(), 2, file);
    s.decks[3].path = file;
    s.decks[3].ended = true;
    s.port_seq_flags[1] = true;
    s.left_pane = app::PaneKind::Production;
    s.player.playout_mode = player::PlayoutMode::Manual;
    const json doc = app::build_resume_json(s);
    EXPECT_TRUE(doc["on_air"].is_null());
    EXPECT_EQ(doc["ports"][2], (json{{"file", file.string()}, {"playing", false}, {"pos", nullptr}, {"spent", false}}));
    EXPECT_EQ(doc["ports"][3], (json{{"file", file.string()}, {"playing", false}, {"pos", nullptr}, {"spent", true}}));
    EXPECT_EQ(doc["seq"], json::array({false, true, false, false}));
    EXPECT_EQ(doc["left"], "production");
    EXPECT_EQ(doc["mode"], "Manual");
    finish_loads(s);
}

TEST(ResumeDocument, PlayingPositionIsTheOneAtTheWholeSecondOfTheSaveTime) {
    // Saved at 09:00:07.750 with the port at 1.000 s: the document says
    // 09:00:07 and 0.250 s, so a restart adding the seconds since the save
    // time puts the sound where it really is, not 0.75 s ahead.
    Rig rig;
    auto& s = rig.s();
    const auto file = tone(5.0);
    engine::load_deck(s.loads, s.decks, s.share(), 0, file);
    engine::load_deck(s.loads, s.decks, s.share(), 1, file);
    finish_loads(s);
    engine::start_deck(s.decks, s.share(), 0);
    for (int i = 0; i < 100; ++i) rig.advance(10);  // 1 s played
    ASSERT_TRUE(s.decks[0].playing());
    const double played = double(s.decks[0].control()->position.load()) / 48000.0;
    ASSERT_NEAR(played, 1.0, 0.011);
    s.decks[1].control()->position.store(48000);  // cued at 1 s, not playing
    rig.set_wall_clock(kRigUnixBase + 7, 750'000'000);
    const json doc = app::build_resume_json(s);
    EXPECT_EQ(doc["saved"], kRigUnixBase + 7);
    EXPECT_NEAR(doc["ports"][0]["pos"].get<double>(), played - 0.75, 1e-9);
    EXPECT_EQ(doc["ports"][1]["pos"].get<double>(), 1.0);
}

TEST(ResumeDocument, SoundsPutBackButStillLoadingAreKeptAsTheyWillStart) {
    // Back from a crash: the on-air row, a playing port and a spent one are
    // loading. A save 3 s after the document they came from (a second crash
    // may follow at once) must still say what was on air and where.
    Rig rig;
    auto& s = rig.s();
    const auto file = tone(60.0);
    json items = json::array();
    for (int i = 0; i < 3; ++i) items.push_back({{"path", file.string()}, {"title", "Song"}});
    resume_from(rig, {{"playlist", {{"items", items}}},
                      {"cursor", 2},
                      {"on_air", {{"item", 1}, {"pos", 10.0}}},
                      {"ports", json::array({playing_port(file, 20.0), {{"file", file.string()}, {"playing", false}, {"pos", 5.0}, {"spent", true}}})}});
    ASSERT_EQ(s.resume_starts.size(), 3u);
    rig.set_wall_clock(kRigUnixBase + 3, 400'000'000);
    json doc = app::build_resume_json(s);
    EXPECT_EQ(doc["on_air"], (json{{"item", 1}, {"pos", 13.0}}));
    EXPECT_EQ(doc["ports"][0], (json{{"file", file.string()}, {"playing", true}, {"pos", 23.0}, {"spent", false}}));
    EXPECT_EQ(doc["ports"][1], (json{{"file", file.string()}, {"playing", false}, {"pos", nullptr}, {"spent", true}}));

    // Another file on Port 1 ends what the document says of the restored one.
    const auto other = tone(2.0);
    engine::load_deck(s.loads, s.decks, s.share(), 0, other);
    doc = app::build_resume_json(s);
    EXPECT_EQ(doc["ports"][0], (json{{"file", other.string()}, {"playing", false}, {"pos", nullptr}, {"spent", false}}));

    // Once in and started, the decks themselves speak.
    finish_loads(s);
    frame::restart_resumed_decks(s);
    EXPECT_TRUE(s.resume_starts.empty());
    rig.advance(20);
    doc = app::build_resume_json(s);
    EXPECT_EQ(doc["on_air"]["item"], 1);
    EXPECT_NEAR(doc["on_air"]["pos"].get<double>(), 13.0, 0.1);
}

// --- saving and exit ------------------------------------------------------------------------------

TEST(ResumeSave, FirstFrameSavesThenEveryTwoSeconds) {
    Rig rig;
    auto& s = rig.s();
    const auto file = rig.dir / "vyr_resume.json";
    auto saved_mode = [&] {
        s.resume_writer->wait_idle();
        auto doc = resume::parse_resume_text(slurp(file));
        return doc ? (*doc)["mode"].get<std::string>() : std::string("(no file)");
    };
    EXPECT_FALSE(s.last_resume_save);
    frame::save_resume_state(s);
    EXPECT_EQ(s.last_resume_save, s.now_ns());
    EXPECT_EQ(saved_mode(), "Live Assist");
    const uint64_t first = *s.last_resume_save;

    s.player.playout_mode = player::PlayoutMode::Manual;
    rig.system.fake_clock().advance(2 * kSecond - 1);
    frame::save_resume_state(s);
    EXPECT_EQ(s.last_resume_save, first);
    EXPECT_EQ(saved_mode(), "Live Assist");

    rig.system.fake_clock().advance(1);
    frame::save_resume_state(s);
    EXPECT_EQ(s.last_resume_save, first + 2 * kSecond);
    EXPECT_EQ(saved_mode(), "Manual");
}

TEST(ResumeSave, WrittenDocumentIsTheWholeLiveStateAfterEveryPlaylistEdit) {
    // A save copies only the playlist items changed since the last one; the
    // file must still hold exactly the document of the whole state.
    Rig rig;
    auto& s = rig.s();
    const auto file = rig.dir / "vyr_resume.json";
    open_playlist(rig, playlist_of(40));
    s.player.next_item = 1;
    struct Edit {
        const char* what;
        std::function<void()> edit;
        size_t written_out;  // item texts the save wrote out (the others kept from the last)
    };
    const Edit edits[] = {
        {"none", [] {}, 40},
        {"scan results",
         [&] {
             auto& items = s.player.playlist->items;
             items[3].duration = 200.0;
             items[4].state = ItemState::failed("File not found");
             items[5].cue = playlist::CueInfo{};
             items[5].cue->intro = 9.5;
         },
         3},
        {"a row moved", [&] { s.player.playlist->items.move(30, 2); }, 0},
        {"a row removed", [&] { s.player.playlist->items.erase(s.player.playlist->items.begin()); }, 0},
        {"an item on air", [&] { s.player.playlist->items[0].state = ItemState::in_player(4); }, 1},
        {"another playlist", [&] { open_playlist(rig, playlist_of(12, true)); }, 12},
        {"no playlist", [&] { s.player.playlist.reset(); }, 0},
        {"a playlist again", [&] { open_playlist(rig, playlist_of(5)); }, 5},
    };
    for (const auto& [what, edit, written_out] : edits) {
        SCOPED_TRACE(what);
        edit();
        rig.system.fake_clock().advance(2 * kSecond);
        frame::save_resume_state(s);
        const std::string expected = resume::resume_text(app::build_resume_state(s));
        s.resume_writer->wait_idle();
        EXPECT_EQ(slurp(file), expected);
        if (s.player.playlist) EXPECT_EQ(s.resume_texts->made(), written_out);
    }
}

TEST(ResumeSave, CleanExitDeletesTheDocumentButNotAStrayTemporaryFile) {
    Rig rig;
    auto& s = rig.s();
    frame::save_resume_state(s);
    s.resume_writer->wait_idle();
    ASSERT_TRUE(std::filesystem::exists(rig.dir / "vyr_resume.json"));
    rig.dir.write("vyr_resume.json.tmp", "{");
    frame::handle_exit(s);
    EXPECT_FALSE(std::filesystem::exists(rig.dir / "vyr_resume.json"));
    EXPECT_TRUE(std::filesystem::exists(rig.dir / "vyr_resume.json.tmp"));
    // A frame after the exit hook must not bring the file back.
    rig.system.fake_clock().advance(3 * kSecond);
    frame::save_resume_state(s);
    s.resume_writer->wait_idle();
    EXPECT_FALSE(std::filesystem::exists(rig.dir / "vyr_resume.json"));
}

}  // namespace
}  // namespace vyr::test
