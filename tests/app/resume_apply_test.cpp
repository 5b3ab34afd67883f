// Applying a crashed run's resume document to a freshly built state: the
// age test, the lenient reading of every part, the loads and pending starts
// it leaves for the frame loop, the notice, the crash-loop guard, and a
// whole round trip from a live state through the file and back.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/app_state.h"
#include "app/resume_apply.h"
#include "app/resume_build.h"
#include "main/frame_loop.h"
#include "main/deck_frames.h"
#include "main/frame_rig.h"
#include "player/playlist_player.h"
#include "resume/resume_state.h"
#include "support/alloc_counter.h"
#include "support/audio_fixtures.h"

namespace vyr::test {
namespace {

using nlohmann::json;
using playlist::ItemState;
using Kind = playlist::ItemState::Kind;

// The rig with its wall clock at exactly 2026-12-14 09:00:00 UTC.
struct Rig : FrameRig {
    // The clock is set after the base rig is built. With the time fixed, the notices can be
    // compared as whole strings: a document saved 60 s earlier has to read 08:59:00.
    explicit Rig(FrameRigOptions options = {}) : FrameRig(std::move(options)) { set_wall_clock(kRigUnixBase); }
};

// Integer division drops the part of a second, so the result has the whole seconds that "saved" is
// written in. A time of 09:00:01.5 gives 09:00:01.
int64_t now_seconds(app::AppState& s) { return s.unix_ns() / 1'000'000'000; }

// A document that passes the age test, saved `ago` seconds before now.
json document(app::AppState& s, int64_t ago = 60) { return json{{"saved", now_seconds(s) - ago}}; }

// Replaces the resume file in the rig's own folder and applies it to that rig's state, passing on
// whether it was accepted. The document should be built from the same rig, since its "saved" is
// counted from that rig's clock.
bool apply_document(FrameRig& rig, const json& doc) {
    rig.dir.write("vyr_resume.json", doc.dump());
    return app::apply_resume_state(rig.s());
}

// The paths lead to no real sound. The tests using these items look at what the apply leaves
// behind, such as a deck's path and its loading flag, and not at decoded audio. Path and title
// carry the index, so a mixed-up order shows.
json items(int count) {
    json out = json::array();
    for (int i = 0; i < count; ++i)
        out.push_back({{"path", "/nowhere/item" + std::to_string(i) + ".wav"}, {"title", "Item " + std::to_string(i)}});
    return out;
}

// Gives the playlist just its items and a name. Tests that need more, such as "next" or an item's
// "state", add it to the returned object before writing it.
json playlist_with(int count) { return json{{"items", items(count)}, {"name", "Morning.pltxt"}}; }


// Real audio, for the round trip that has to play. At 48000 frames a second, a deck's start frame
// divided by 48000 gives its position in seconds.
std::filesystem::path tone(double seconds) {
    return make_audio({.format = AudioFormat::Wav, .seconds = seconds, .rate = 48000, .channels = 1});
}

// --- reading and the age test ---------------------------------------------------

// A document parsed ahead (during the restart wait) stands in for parsing
// only when the file still holds exactly the text it came from; otherwise
// the file as it is now is applied, and a kept document is used once.
TEST(ResumeApply, DocumentParsedAheadIsTakenOnlyForTheFilesOwnText) {
    // The texts made here have the same items and pass the age test at 5 s old. They differ in
    // mode and playlist name, and those two values tell later which document was applied.
    auto text_of = [](app::AppState& s, const char* mode, const char* name) {
        return json{{"saved", now_seconds(s) - 5}, {"mode", mode}, {"playlist", {{"items", items(2)}, {"name", name}}}}
            .dump();
    };
    // Builds the kept document by hand: the text it came from, the parsed JSON and the state read
    // from that JSON. The text must parse, because the parse result is dereferenced without a
    // check.
    auto kept_from = [](const std::string& text) {
        auto ahead = std::make_shared<app::ParsedResumeDocument>();
        ahead->text = text;
        ahead->doc = *resume::parse_resume_text(text);
        ahead->state = resume::read_resume_state(ahead->doc);
        return ahead;
    };
    // The last two flags are independent of each other, so the table can pair a kept document with
    // a matching file, a differing file or no file. When nothing is kept, kept_same_text has no
    // effect.
    struct Case {
        const char* name;
        bool keep;            // a document parsed ahead is kept
        bool kept_same_text;  // from the file's text (else from an older save)
        bool file;            // the file is there at apply time
    };
    const Case cases[] = {
        {"nothing kept", false, false, true},
        {"kept from the same text", true, true, true},
        {"kept from an older save", true, false, true},
        {"kept, file gone since", true, true, false},
    };
    for (const auto& c : cases) {
        Rig rig;
        auto& s = rig.s();
        const std::string now_text = text_of(s, "Manual", "Now.pltxt");
        if (c.file) rig.dir.write("vyr_resume.json", now_text);
        if (c.keep)
            s.env.resume_ahead = app::ResumeDocumentAhead::parsed(
                kept_from(c.kept_same_text ? now_text : text_of(s, "Auto", "Old.pltxt")));
        // The result follows the file and not the kept document: with the file gone, a matching
        // document in memory must still give false and leave no playlist.
        ASSERT_EQ(app::apply_resume_state(s), c.file) << c.name;
        if (!c.file) {
            EXPECT_FALSE(s.player.playlist) << c.name;
            continue;
        }
        // For the older save these values show that the file was parsed, since the kept document
        // would have given Auto and "Old.pltxt". For the same text both ways lead to equal values;
        // the allocation count in the next test tells those apart.
        EXPECT_EQ(s.player.playout_mode, player::PlayoutMode::Manual) << c.name;
        ASSERT_TRUE(s.player.playlist) << c.name;
        EXPECT_EQ(s.player.playlist->name, "Now.pltxt") << c.name;
        ASSERT_EQ(s.player.playlist->items.size(), 2u) << c.name;
        EXPECT_EQ(s.player.playlist->items[1].title, "Item 1") << c.name;
    }
    // Taken once: a second run handed the same document (the start-up's
    // fallback to another renderer) parses the file.
    Rig rig;
    auto& s = rig.s();
    const std::string old_text = text_of(s, "Auto", "Old.pltxt");
    // Both runs below are handed this one object. In the first, the file holds the very text it
    // was made from, so the kept document matches and is taken.
    const auto ahead = app::ResumeDocumentAhead::parsed(kept_from(old_text));
    s.env.resume_ahead = ahead;
    rig.dir.write("vyr_resume.json", old_text);
    ASSERT_TRUE(app::apply_resume_state(s));
    Rig again;
    again.s().env.resume_ahead = ahead;
    // The second rig has its own folder, and its file names another playlist. Finding "Now.pltxt"
    // afterwards means that nothing of the first run's document came through.
    again.dir.write("vyr_resume.json", text_of(again.s(), "Manual", "Now.pltxt"));
    ASSERT_TRUE(app::apply_resume_state(again.s()));
    ASSERT_TRUE(again.s().player.playlist);
    EXPECT_EQ(again.s().player.playlist->name, "Now.pltxt");
}

// At a start by hand the start-up has a worker read and parse the document
// while the window opens: the apply then puts the same playlist and
// position back without parsing on the user-interface thread, which for a
// long playlist held the first frame for most of a second. Parsing shows as
// a dozen allocations and more per item; handing the playlist over as the
// scan's job copies a path each.
TEST(ResumeApply, ADocumentReadAheadOnAWorkerIsAppliedWithoutParsingHere) {
    // Large enough for the cost per item to swamp fixed costs. The limit of 3 allocations per item
    // comes to 12,000, while parsing at a dozen per item needs 48,000 or more.
    constexpr size_t kItems = 4000;
    struct Case {
        const char* name;
        bool read_ahead;
    };
    for (const Case c : {Case{"read ahead", true}, Case{"read by the apply", false}}) {
        Rig rig;
        auto& s = rig.s();
        json doc = document(s, 5);
        doc["mode"] = "Manual";
        doc["playlist"] = playlist_with(int(kItems));
        // A value other than zero, so that a "next" lost on either way in would show.
        doc["playlist"]["next"] = 7;
        rig.dir.write("vyr_resume.json", doc.dump());
        // The worker reads from the folder, so the file has to be written before this call.
        if (c.read_ahead) s.env.resume_ahead = app::ResumeDocumentAhead::read_on_worker(rig.dir.path());
        size_t allocations = 0;
        {
            // The inner block keeps the measured stretch down to the apply. The count is copied
            // out before the scope ends, because the checks further down build strings of their
            // own.
            AllocationScope scope;
            ASSERT_TRUE(app::apply_resume_state(s)) << c.name;
            allocations = scope.allocations();
        }
        ASSERT_TRUE(s.player.playlist) << c.name;
        EXPECT_EQ(s.player.playlist->name, "Morning.pltxt") << c.name;
        // The size is asserted, not just expected, because the next line indexes the last item.
        ASSERT_EQ(s.player.playlist->items.size(), kItems) << c.name;
        EXPECT_EQ(s.player.playlist->items[kItems - 1].title, "Item " + std::to_string(kItems - 1)) << c.name;
        EXPECT_EQ(s.player.playlist->next, 7u) << c.name;
        EXPECT_EQ(s.player.playout_mode, player::PlayoutMode::Manual) << c.name;
        // Both directions are checked. If parsing ever fell below 12,000 allocations, the upper
        // limit for the read-ahead case would prove nothing, and the second branch would report
        // that.
        if (c.read_ahead)
            EXPECT_LT(allocations, kItems * 3) << c.name;
        else
            EXPECT_GT(allocations, kItems * 3) << c.name << ": the measure no longer tells parsing apart";
    }
}

TEST(ResumeApply, OnlyAReadableDocumentSavedUpTo900SecondsAgoIsApplied) {
    struct Case {
        const char* name;
        // A function rather than a string, because "saved" depends on the clock of the rig that
        // the loop builds for the case.
        std::function<std::string(app::AppState&)> text;  // nullptr: no file
        bool applied;
    };
    // Makes a text function for a save time relative to now, negative for the past. The offset is
    // captured by value because the returned function outlives this call. Offsets of -900 and -901
    // stand on either side of the age limit.
    auto saved_at = [](int64_t offset) {
        return [offset](app::AppState& s) {
            return json{{"saved", now_seconds(s) + offset}, {"mode", "Manual"}}.dump();
        };
    };
    // The fractional case holds the right time, but a double is written with a decimal point, and
    // only an integer is accepted. The smallest 64-bit number is there for the age subtraction:
    // now minus that value does not fit in a signed 64-bit integer.
    const Case cases[] = {
        {"saved now", saved_at(0), true},
        {"900 s ago", saved_at(-900), true},
        {"901 s ago", saved_at(-901), false},
        {"1 s ahead", saved_at(1), false},
        {"no saved", [](app::AppState&) { return std::string(R"({"mode":"Manual"})"); }, false},
        {"fractional saved",
         [](app::AppState& s) { return json{{"saved", double(now_seconds(s))}, {"mode", "Manual"}}.dump(); }, false},
        {"saved below the signed range",
         [](app::AppState&) { return std::string(R"({"saved":-9223372036854775808,"mode":"Manual"})"); }, false},
        {"not an object", [](app::AppState&) { return std::string("[1,2]"); }, false},
        {"not JSON", [](app::AppState& s) { return "{\"saved\":" + std::to_string(now_seconds(s)) + ","; }, false},
        {"bad UTF-8",
         [](app::AppState& s) {
             // Put together by hand because the JSON library's dump throws on bytes that are not
             // valid UTF-8. Apart from those two bytes the document would be accepted, so they
             // alone cause the refusal.
             return "{\"saved\":" + std::to_string(now_seconds(s)) + ",\"mode\":\"Manual\",\"x\":\"\xff\xfe\"}";
         },
         false},
        {"no file", nullptr, false},
    };
    for (const auto& c : cases) {
        Rig rig;
        if (c.text) rig.dir.write("vyr_resume.json", c.text(rig.s()));
        EXPECT_EQ(app::apply_resume_state(rig.s()), c.applied) << c.name;
        // The return value, the notice and the mode must agree. A refused document leaves no
        // trace: no notice, and the mode still at Live Assist, where a new state starts.
        EXPECT_EQ(rig.s().restart_notice.has_value(), c.applied) << c.name;
        EXPECT_EQ(rig.s().player.playout_mode,
                  c.applied ? player::PlayoutMode::Manual : player::PlayoutMode::LiveAssist)
            << c.name;
    }
}

TEST(ResumeApply, ADocumentWithOnlySavedStillCountsAndSaysPutBack) {
    Rig rig;
    // Starts away from the default to show that a document without "mode" resets the mode to Live
    // Assist and does not keep the current one.
    rig.s().player.playout_mode = player::PlayoutMode::Auto;
    // 75 seconds before 09:00:00 is 08:58:45, the time the notice below must show.
    ASSERT_TRUE(apply_document(rig, json{{"saved", kRigUnixBase - 75}}));
    EXPECT_EQ(rig.s().player.playout_mode, player::PlayoutMode::LiveAssist);
    EXPECT_EQ(rig.s().restart_notice, "VYR restarted: state from 08:58:45 put back");
    EXPECT_FALSE(rig.s().player.playlist);
    EXPECT_TRUE(rig.s().resume_starts.empty());
}

// --- panes, mode, Seq flags -----------------------------------------------------------

TEST(ResumeApply, PanesChangeOnlyWhenBothAreKnownWords) {
    struct Case {
        json left, right;
        app::PaneKind want_left, want_right;
    };
    using P = app::PaneKind;
    // Playlist on the left and ButtonBox on the right are what a new state has, so those rows mean
    // "unchanged". In the third row "database" is a known word, yet the left pane stays because
    // "Buttons" with a capital is not: the two change together or not at all.
    const Case cases[] = {
        {"database", "production", P::Database, P::Production},
        {"buttons", "playlist", P::ButtonBox, P::Playlist},
        {"database", "Buttons", P::Playlist, P::ButtonBox},
        {"database", nullptr, P::Playlist, P::ButtonBox},
        {3, "production", P::Playlist, P::ButtonBox},
    };
    for (const auto& c : cases) {
        Rig rig;
        auto doc = document(rig.s());
        doc["left"] = c.left;
        doc["right"] = c.right;
        ASSERT_TRUE(apply_document(rig, doc));
        EXPECT_EQ(rig.s().left_pane, c.want_left) << c.left << " " << c.right;
        EXPECT_EQ(rig.s().right_pane, c.want_right) << c.left << " " << c.right;
    }
}

TEST(ResumeApply, OnlyTheExactModeWordsLeaveLiveAssist) {
    using M = player::PlayoutMode;
    // The null row stands for a document with no "mode" at all, since the loop leaves the member
    // out for it. The match is exact, so "auto" in lower case counts as unknown.
    const std::pair<json, M> cases[] = {
        {"Auto", M::Auto},         {"Manual", M::Manual},        {"Live Assist", M::LiveAssist},
        {"auto", M::LiveAssist},   {nullptr, M::LiveAssist},     {1, M::LiveAssist},
    };
    for (const auto& [word, want] : cases) {
        Rig rig;
        // Beginning in Manual makes the fallback visible: an unknown word has to move the mode to
        // Live Assist, not just leave it alone.
        rig.s().player.playout_mode = M::Manual;
        auto doc = document(rig.s());
        if (!word.is_null()) doc["mode"] = word;
        ASSERT_TRUE(apply_document(rig, doc));
        EXPECT_EQ(rig.s().player.playout_mode, want) << word;
    }
}

TEST(ResumeApply, SeqFlagsFollowTheArrayAsFarAsItReaches) {
    using Flags = std::array<bool, 4>;
    // An element that is not a boolean reads as false, so the number 1 clears the first flag.
    // Elements past the fourth are ignored, and a value that is not an array changes nothing.
    const std::pair<json, Flags> cases[] = {
        {json::array({true}), {true, true, true, true}},  // ports 2-4 keep theirs
        {json::array({false}), {false, true, true, true}},
        {json::array({1, true}), {false, true, true, true}},
        {json::array({true, false, true, false, true, true}), {true, false, true, false}},
        {"true", {true, true, true, true}},
        {json::array(), {true, true, true, true}},
    };
    for (const auto& [seq, want] : cases) {
        Rig rig;
        // With the flags all set beforehand, a flag that was cleared can be told from one that was
        // left alone.
        rig.s().port_seq_flags = {true, true, true, true};
        auto doc = document(rig.s());
        doc["seq"] = seq;
        ASSERT_TRUE(apply_document(rig, doc));
        EXPECT_EQ(rig.s().port_seq_flags, want) << seq;
    }
}

// --- the playlist ------------------------------------------------------------------------

TEST(ResumeApply, PlaylistFieldsAreReadLeniently) {
    Rig rig;
    auto doc = document(rig.s());
    doc["playlist"] = {{"items", items(3)},
                       {"name", "Evening.m3u"},
                       {"source", "/studio/lists/Evening.m3u"},
                       {"format", "M3U"},
                       {"header", json::array({"# one", 2, "# three"})},
                       {"looping", true},
                       {"next", 1}};
    ASSERT_TRUE(apply_document(rig, doc));
    const auto& pl = rig.s().player.playlist;
    ASSERT_TRUE(pl);
    EXPECT_EQ(pl->name, "Evening.m3u");
    EXPECT_EQ(pl->source, std::filesystem::path("/studio/lists/Evening.m3u"));
    EXPECT_EQ(pl->format, playlist::PlaylistFormat::VyrText);  // the match is exact
    // The number 2 between the two strings is dropped, and the lines around it keep their order.
    EXPECT_EQ(pl->header, (std::vector<std::string>{"# one", "# three"}));
    EXPECT_TRUE(pl->looping);
    EXPECT_EQ(pl->next, 1u);
    ASSERT_EQ(pl->items.size(), 3u);
    EXPECT_EQ(pl->items[2].title, "Item 2");
    // No cursor: no next item, whatever the start row suggested.
    EXPECT_FALSE(rig.s().player.next_item);
    EXPECT_EQ(rig.s().restart_notice, "VYR restarted: state from 08:59:00 put back");

    Rig other;
    auto pls = document(other.s());
    // Wrong types cost the field and not the playlist: items of 7 give an empty list and a name of
    // 5 gives an empty name, while the format beside them is still read.
    pls["playlist"] = {{"format", "pls"}, {"items", 7}, {"name", 5}};
    ASSERT_TRUE(apply_document(other, pls));
    ASSERT_TRUE(other.s().player.playlist);
    EXPECT_EQ(other.s().player.playlist->format, playlist::PlaylistFormat::Pls);
    EXPECT_TRUE(other.s().player.playlist->items.empty());
    EXPECT_EQ(other.s().player.playlist->name, "");
}

TEST(ResumeApply, CursorMustBeAnIndexBelowTheItemCount) {
    // With five items the valid cursors are 0 to 4, so 5 is the first one refused. The number 2.0
    // and the string "2" are refused for their type, although they name an existing item.
    const std::pair<json, std::optional<size_t>> cases[] = {
        {3, 3}, {0, 0}, {5, std::nullopt}, {-1, std::nullopt}, {2.0, std::nullopt}, {"2", std::nullopt},
    };
    for (const auto& [cursor, want] : cases) {
        Rig rig;
        auto doc = document(rig.s());
        doc["playlist"] = playlist_with(5);
        doc["cursor"] = cursor;
        ASSERT_TRUE(apply_document(rig, doc));
        EXPECT_EQ(rig.s().player.next_item, want) << cursor;
    }
}

TEST(ResumeApply, DailyDateFromTheDocumentElseTodayWhenDailyIsOn) {
    struct Case {
        json date;
        bool daily;
        std::optional<std::chrono::year_month_day> want;
    };
    using namespace std::chrono;
    // The thirteenth month makes the text no date, and it is then treated like a missing one:
    // nothing with daily off, the rig's current day with daily on. A valid date wins whatever the
    // setting.
    const Case cases[] = {
        {"2026-12-13", false, 2026y / 12 / 13},
        {"2026-12-13", true, 2026y / 12 / 13},
        {"2026-13-01", false, std::nullopt},
        {"2026-13-01", true, 2026y / 12 / 14},  // the rig's day
        {nullptr, true, 2026y / 12 / 14},
    };
    for (const auto& c : cases) {
        Rig rig({.settings_text = c.daily ? "daily=true\n" : ""});
        // Makes sure the settings text took effect. Otherwise the rows with daily on would test
        // the wrong thing.
        ASSERT_EQ(rig.s().settings.daily, c.daily);
        auto doc = document(rig.s());
        doc["playlist"] = playlist_with(2);
        doc["daily_date"] = c.date;
        ASSERT_TRUE(apply_document(rig, doc));
        EXPECT_EQ(rig.s().daily_date, c.want) << c.date << " daily " << c.daily;
    }
}

TEST(ResumeApply, NullPlaylistTakesNothingOfThePlaylist) {
    Rig rig({.settings_text = "daily=true\n"});
    auto doc = document(rig.s());
    // The cursor, on-air item and date below are well formed and would count beside a playlist.
    // With a null one they must be dropped together, or they would point into a list that is not
    // there.
    doc["playlist"] = nullptr;
    doc["cursor"] = 3;
    doc["on_air"] = {{"item", 0}, {"pos", 12.0}};
    doc["daily_date"] = "2026-12-14";
    ASSERT_TRUE(apply_document(rig, doc));
    EXPECT_FALSE(rig.s().player.playlist);
    EXPECT_FALSE(rig.s().player.next_item);
    EXPECT_FALSE(rig.s().daily_date);  // so the daily check loads today's playlist
    EXPECT_TRUE(rig.s().resume_starts.empty());
    // Decks 4 to 6 are the ones for playlist items; ports use 0 to 3.
    for (size_t d = 4; d <= 6; ++d) EXPECT_FALSE(rig.s().decks[d].path) << d;
    EXPECT_EQ(rig.s().restart_notice, "VYR restarted: state from 08:59:00 put back");
}

TEST(ResumeApply, OnAirItemLoadsIntoTheFirstFreePlaylistDeckAndWaitsToStart) {
    Rig rig;
    auto doc = document(rig.s(), 20);
    doc["playlist"] = playlist_with(5);
    doc["playlist"]["items"][2]["state"] = "played";  // whatever it said, it comes back waiting first
    doc["cursor"] = 3;
    doc["on_air"] = {{"item", 2}, {"pos", 75.5}};
    // Read before the apply because the deadline is compared for equality, as this time plus 60
    // seconds. That works as long as the rig's clock stands still during the apply.
    const uint64_t now = rig.s().now_ns();
    ASSERT_TRUE(apply_document(rig, doc));
    auto& s = rig.s();
    EXPECT_EQ(s.player.next_item, 3u);
    EXPECT_EQ(s.player.playlist->items[2].state, ItemState::loading(4));
    EXPECT_EQ(s.decks[4].playlist_item, 2u);
    EXPECT_EQ(s.decks[4].path, std::filesystem::path("/nowhere/item2.wav"));
    EXPECT_TRUE(s.decks[4].loading);
    // The cursor's item 3 is not loaded along with the item on air; it is merely remembered as the
    // next one.
    EXPECT_FALSE(s.decks[5].path);
    ASSERT_EQ(s.resume_starts.size(), 1u);
    const auto& e = s.resume_starts[0];
    EXPECT_EQ(e.item, 2u);
    EXPECT_EQ(e.deck, 4u);
    // The position is kept as saved, with "saved" beside it. The 20 seconds gone since are not
    // added here but when the deck is restarted, since loading takes further time.
    EXPECT_EQ(e.position, 75.5);
    EXPECT_EQ(e.saved, now_seconds(s) - 20);
    EXPECT_EQ(e.deadline_ns, now + 60'000'000'000ull);
    // "carried on" appears because an item on air is being resumed. Without one the notice says
    // "put back". 20 seconds before 09:00:00 is 08:59:40.
    EXPECT_EQ(s.restart_notice, "VYR restarted: carried on from 08:59:40");
}

TEST(ResumeApply, OnAirItemOutsideThePlaylistLoadsNothing) {
    // The list has five items, so 5 is just past the end. The values 1.0 and "1" would name a real
    // item if converted, but an index must be a JSON integer.
    for (json item : {json(9), json(5), json(-1), json(1.0), json("1")}) {
        Rig rig;
        auto doc = document(rig.s());
        doc["playlist"] = playlist_with(5);
        doc["on_air"] = {{"item", item}, {"pos", 3.0}};
        ASSERT_TRUE(apply_document(rig, doc));
        EXPECT_TRUE(rig.s().resume_starts.empty()) << item;
        EXPECT_FALSE(rig.s().decks[4].path) << item;
        EXPECT_EQ(rig.s().restart_notice, "VYR restarted: state from 08:59:00 put back") << item;
    }
    // A missing position counts as the start.
    Rig rig;
    auto doc = document(rig.s());
    doc["playlist"] = playlist_with(2);
    doc["on_air"] = {{"item", 1}, {"pos", nullptr}};
    ASSERT_TRUE(apply_document(rig, doc));
    ASSERT_EQ(rig.s().resume_starts.size(), 1u);
    EXPECT_EQ(rig.s().resume_starts[0].position, 0.0);
}

// --- ports and their lists ------------------------------------------------------------------

TEST(ResumeApply, PortsLoadTheirFilesAndPlayingOrSpentOnesWaitToStart) {
    Rig rig;
    auto doc = document(rig.s(), 30);
    // Six entries for four ports. The fifth claims to be playing, so a reader that ran past the
    // fourth would leave a third pending start and fail the size check below.
    doc["ports"] = json::array({
        {{"file", "/audio/a.wav"}, {"playing", true}, {"pos", 12.5}, {"spent", false}},
        {{"file", "/audio/b.wav"}, {"playing", false}, {"pos", 3.0}, {"spent", true}},
        {{"label", "no file"}, {"playing", true}},
        {{"file", "/audio/d.wav"}},
        {{"file", "/audio/e.wav"}, {"playing", true}},
        {{"file", "/audio/f.wav"}},
    });
    ASSERT_TRUE(apply_document(rig, doc));
    auto& s = rig.s();
    EXPECT_EQ(s.decks[0].path, std::filesystem::path("/audio/a.wav"));
    EXPECT_EQ(s.decks[1].path, std::filesystem::path("/audio/b.wav"));
    // An entry without a file loads nothing, even when it says it was playing.
    EXPECT_FALSE(s.decks[2].path);
    EXPECT_EQ(s.decks[3].path, std::filesystem::path("/audio/d.wav"));
    for (size_t p : {0, 1, 3}) {
        EXPECT_TRUE(s.decks[p].loading) << p;
        EXPECT_FALSE(s.decks[p].playlist_item) << p;
    }
    ASSERT_EQ(s.resume_starts.size(), 2u);
    EXPECT_EQ(s.resume_starts[0].deck, 0u);
    // No item marks this pending start as a port's. Such an entry carries the file instead.
    EXPECT_FALSE(s.resume_starts[0].item);
    EXPECT_EQ(s.resume_starts[0].position, 12.5);
    EXPECT_EQ(s.resume_starts[0].file, std::filesystem::path("/audio/a.wav"));
    EXPECT_EQ(s.resume_starts[1].deck, 1u);
    // Not-a-number in place of a position marks a spent sound, which is to be shown as ended. The
    // saved position of 3.0 is not used for it.
    EXPECT_TRUE(std::isnan(s.resume_starts[1].position));
    EXPECT_EQ(s.resume_starts[1].file, std::filesystem::path("/audio/b.wav"));
    EXPECT_EQ(s.resume_starts[1].saved, now_seconds(s) - 30);
}

TEST(ResumeApply, PortListsTakeAtMostSevenEntriesWithAFile) {
    Rig rig;
    auto& s = rig.s();
    s.ports.lists[3].push_back({"/keep.wav", "Kept"});
    json ten = json::array();
    // Three more than a list takes. The first seven stay in order, so the last one kept is number
    // 6, counting from zero.
    for (int i = 0; i < 10; ++i) ten.push_back({{"file", "/l/" + std::to_string(i) + ".wav"}, {"label", "L"}});
    auto doc = document(s);
    doc["port_lists"] = json::array({ten,
                                     json::array({{{"label", "x"}}, {{"name", "y"}}}),
                                     json::array({{{"file", "/a.wav"}}, 5, {{"file", "/b.wav"}, {"label", "B"}}})});
    ASSERT_TRUE(apply_document(rig, doc));
    ASSERT_EQ(s.ports.lists[0].size(), 7u);
    EXPECT_EQ(s.ports.lists[0][6].path, "/l/6.wav");
    // Neither entry names a file, so both are dropped and the list ends up empty.
    EXPECT_TRUE(s.ports.lists[1].empty());
    ASSERT_EQ(s.ports.lists[2].size(), 2u);
    // A missing label becomes an empty one. The number 5 between the two good entries is skipped
    // without ending the list.
    EXPECT_EQ(s.ports.lists[2][0], (portlist::PortListEntry{"/a.wav", ""}));
    EXPECT_EQ(s.ports.lists[2][1], (portlist::PortListEntry{"/b.wav", "B"}));
    ASSERT_EQ(s.ports.lists[3].size(), 1u);  // beyond the array: kept

    Rig other;
    other.s().ports.lists[0].push_back({"/keep.wav", "Kept"});
    other.s().ports.lists[1].push_back({"/keep.wav", "Kept"});
    auto wrong = document(other.s());
    wrong["port_lists"] = json::array({"text"});
    ASSERT_TRUE(apply_document(other, wrong));
    EXPECT_TRUE(other.s().ports.lists[0].empty());   // an element of another type empties
    EXPECT_EQ(other.s().ports.lists[1].size(), 1u);  // beyond the array: kept
}

// --- repeated crashes ----------------------------------------------------------------------------

TEST(ResumeApply, AfterRepeatedCrashesNothingThatWasPlayingIsLoadedAgain) {
    Rig rig;
    auto& s = rig.s();
    // Must be set before the apply, which decides by it what to load.
    s.crash_looping = true;
    auto doc = document(s, 10);
    doc["playlist"] = playlist_with(4);
    doc["cursor"] = 2;
    doc["on_air"] = {{"item", 1}, {"pos", 40.0}};
    doc["mode"] = "Auto";
    doc["left"] = "production";
    doc["right"] = "database";
    doc["port_lists"] = json::array({json::array({{{"file", "/q.wav"}}})});
    // One port for each situation: playing, spent, idle and loading. The last two differ just in
    // "pos": 0.0 for a sound that was in, null for one that was not, and the null one is left out
    // after repeated crashes.
    doc["ports"] = json::array({
        {{"file", "/audio/playing.wav"}, {"playing", true}, {"pos", 12.5}, {"spent", false}},
        {{"file", "/audio/spent.wav"}, {"playing", false}, {"pos", 9.0}, {"spent", true}},
        {{"file", "/audio/ready.wav"}, {"playing", false}, {"pos", 0.0}, {"spent", false}},
        {{"file", "/audio/loading.wav"}, {"playing", false}, {"pos", nullptr}, {"spent", false}},
    });
    ASSERT_TRUE(apply_document(rig, doc));
    // Put back: the playlist, its next item, the lists, the panes, the mode.
    ASSERT_TRUE(s.player.playlist);
    EXPECT_EQ(s.player.playlist->items.size(), 4u);
    EXPECT_EQ(s.player.next_item, 2u);
    EXPECT_EQ(s.player.playout_mode, player::PlayoutMode::Auto);
    EXPECT_EQ(s.left_pane, app::PaneKind::Production);
    EXPECT_EQ(s.ports.lists[0].size(), 1u);
    // Not loaded: the item on air, the playing port, the one still loading.
    for (size_t d = 4; d <= 6; ++d) EXPECT_FALSE(s.decks[d].path) << d;
    // The item that was on air goes back to waiting and not to loading or played, while the next
    // item stays at 2 as saved.
    EXPECT_EQ(s.player.playlist->items[1].state, ItemState::waiting());
    EXPECT_FALSE(s.decks[0].path);
    EXPECT_FALSE(s.decks[3].path);
    // Idle sounds that were in come back; the spent one shows as ended.
    EXPECT_EQ(s.decks[1].path, std::filesystem::path("/audio/spent.wav"));
    EXPECT_EQ(s.decks[2].path, std::filesystem::path("/audio/ready.wav"));
    // The one pending start belongs to the spent port and, having no position, starts no playback.
    // Neither the playing port nor the item on air leaves one.
    ASSERT_EQ(s.resume_starts.size(), 1u);
    EXPECT_EQ(s.resume_starts[0].deck, 1u);
    EXPECT_TRUE(std::isnan(s.resume_starts[0].position));
    // The saved time is 10 seconds before 09:00:00. The second half of the notice tells the user
    // why the output stays silent.
    EXPECT_EQ(s.restart_notice,
              "VYR restarted: state from 08:59:50 put back · not resuming playback after repeated crashes");
}

// --- the whole cycle -----------------------------------------------------------------------------

TEST(ResumeApply, RoundTripFromALiveStateThroughTheFileAndBack) {
    Rig rig;
    const auto song = tone(6.0), bed = tone(4.0);
    {
        auto& s = rig.s();
        playlist::Playlist pl;
        pl.name = "Morning.pltxt";
        pl.source = rig.dir / "Morning.pltxt";
        pl.header = {"[VYR PLAYLIST FORMAT 1]"};
        for (int i = 0; i < 4; ++i) {
            auto item = playlist::new_playlist_item(song.string(), "Song " + std::to_string(i), "MUSIC");
            item.duration = 6.0;
            pl.items.push_back(std::move(item));
        }
        // The four items are left in different states on purpose: 0 played, 1 on air, 2 next, 3
        // with a flag and raw fields. A mix-up between items then shows after the round trip.
        pl.items[0].state = ItemState::played();
        pl.items[0].played_start = "08:55:00";
        pl.items[3].fad = true;
        pl.items[3].raw = {{"Intro", "5"}};
        auto ctx = app::player_context(s);
        player::set_playlist(ctx, std::move(pl), false);
        // Set after the playlist is put in, so that this value is the one the snapshot holds.
        s.player.next_item = 2;
        {
            auto load = app::player_context(s);
            // Item 1 goes into deck 4, the first playlist deck. The apply picks the first free
            // one, so the item is expected in the same deck again.
            player::load_item_into_deck(load, 4, 1);
        }
        engine::load_deck(s.loads, s.decks, s.share(), 0, bed);
        engine::load_deck(s.loads, s.decks, s.share(), 1, song);
        finish_loads(s);
        // The decks can be started just once their sounds are in; a failed load stops the test
        // here.
        ASSERT_TRUE(s.decks[4].sound && s.decks[0].sound && s.decks[1].sound);
        engine::start_deck(s.decks, s.share(), 4);
        engine::start_deck(s.decks, s.share(), 0);
        // Lets the two decks play, so that the saved positions are above zero. It also takes the
        // clock to a part of a second, which "saved" drops.
        rig.advance(1500);
        ASSERT_TRUE(s.decks[4].playing() && s.decks[0].playing());
        s.ports.lists[2] = {{"/lists/x.wav", "X"}, {"/lists/y.wav", ""}};
        s.port_seq_flags = {true, false, true, false};
        // The mode and both panes are moved off their defaults, so a part that was not written or
        // not read back would be noticed.
        s.player.playout_mode = player::PlayoutMode::Auto;
        s.left_pane = app::PaneKind::Database;
        s.right_pane = app::PaneKind::Production;
        s.daily_date = std::chrono::year_month_day{std::chrono::year{2026}, std::chrono::month{12}, std::chrono::day{14}};
    }
    // The snapshot outlives the state it was taken from and serves below as the expected result.
    const resume::ResumeState before = app::build_resume_state(rig.s());
    ASSERT_TRUE(before.on_air);
    ASSERT_TRUE(before.on_air->pos && before.ports[0] && before.ports[0]->pos);
    EXPECT_GT(*before.on_air->pos, 0.1);  // it played
    EXPECT_TRUE(before.ports[0]->playing);
    // Port 1 is loaded but was never started. It must come back loaded and without a pending
    // start.
    EXPECT_FALSE(before.ports[1]->playing);
    EXPECT_EQ(before.cursor, 2u);

    frame::save_resume_state(rig.s());
    // The new state reads this file, so the write has to be finished before the old state is
    // destroyed.
    rig.s().resume_writer->wait_idle();
    // The crash: the state goes without its exit hook; a new one is built on
    // the same data folder two seconds later.
    rig.state.reset();
    rig.system.fake_clock().advance(2'000'000'000);
    rig.state = app::build_app_state(rig.env());
    // Taken only now, because the earlier state object is gone and a reference to it would dangle.
    auto& s = rig.s();
    ASSERT_TRUE(app::apply_resume_state(s));

    // The save happened in the second after 09:00:00, and the notice shows that time, not the time
    // of the restart two seconds later.
    EXPECT_EQ(s.restart_notice, "VYR restarted: carried on from 09:00:01");
    EXPECT_EQ(s.player.playout_mode, player::PlayoutMode::Auto);
    EXPECT_EQ(s.left_pane, app::PaneKind::Database);
    EXPECT_EQ(s.right_pane, app::PaneKind::Production);
    EXPECT_EQ(s.port_seq_flags, before.seq);
    EXPECT_EQ(s.daily_date, before.daily_date);
    EXPECT_EQ(s.player.next_item, 2u);
    ASSERT_TRUE(s.player.playlist);
    const auto& items = s.player.playlist->items;
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(s.player.playlist->name, "Morning.pltxt");
    EXPECT_EQ(s.player.playlist->source, before.playlist->source);
    EXPECT_EQ(s.player.playlist->header, before.playlist->header);
    EXPECT_EQ(items[0].state, ItemState::played());
    EXPECT_EQ(items[0].played_start, "08:55:00");
    // On air before the crash, so it is loading again, into the deck it had.
    EXPECT_EQ(items[1].state, ItemState::loading(4));
    EXPECT_EQ(items[2].state, ItemState::waiting());
    EXPECT_TRUE(items[3].fad);
    EXPECT_EQ(items[3].raw, (playlist::RawPairs{{"Intro", "5"}}));
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(items[i].title, "Song " + std::to_string(i));
        EXPECT_EQ(items[i].duration, 6.0);
        EXPECT_EQ(items[i].kind, "MUSIC");
    }
    ASSERT_EQ(s.ports.lists[2].size(), 2u);
    EXPECT_EQ(s.ports.lists[2][0], (portlist::PortListEntry{"/lists/x.wav", "X"}));
    EXPECT_EQ(s.decks[0].path, bed);
    EXPECT_EQ(s.decks[1].path, song);
    // The playlist's item comes first, then port 0. Idle port 1 adds none.
    ASSERT_EQ(s.resume_starts.size(), 2u);
    EXPECT_EQ(s.resume_starts[0].item, 1u);
    // Compared exactly: the position must pass through the file's text without being rounded.
    EXPECT_EQ(s.resume_starts[0].position, *before.on_air->pos);
    EXPECT_EQ(s.resume_starts[1].deck, 0u);
    EXPECT_EQ(s.resume_starts[1].position, *before.ports[0]->pos);
    EXPECT_EQ(s.resume_starts[1].saved, before.saved);

    // Once the sounds are in, both start where they would be by now.
    finish_loads(s);
    frame::restart_resumed_decks(s);
    EXPECT_TRUE(s.resume_starts.empty());
    // Counted from the whole second in "saved", as the program has just that to go by. Saved in
    // the middle of a second and restarted two seconds later, this comes to more than 2.
    const double elapsed = double(s.unix_ns()) / 1e9 - double(before.saved);
    for (auto [deck, pos] : {std::pair{size_t(4), *before.on_air->pos}, std::pair{size_t(0), *before.ports[0]->pos}}) {
        const auto* c = s.decks[deck].control();
        ASSERT_TRUE(c) << deck;
        EXPECT_TRUE(c->start_request.load()) << deck;
        // The expected position is the saved one plus the time gone by. The tolerance of 0.002 s
        // is 96 frames at 48000 a second.
        EXPECT_NEAR(double(c->start_frame.load()) / 48000.0, pos + elapsed, 0.002) << deck;
    }
    // Up to here the start is merely requested. The rig has to run a little before the decks
    // report that they play.
    rig.advance(20);
    EXPECT_TRUE(s.decks[4].playing());
    EXPECT_TRUE(s.decks[0].playing());
    EXPECT_FALSE(s.decks[1].playing());
}

}  // namespace
}  // namespace vyr::test
