// The resume document: exact compact text, round trip, and the lenient
// whole-document reader on damaged input.
#include "resume/resume_state.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace vyr::resume {
namespace {

using namespace std::chrono;
using playlist::ItemState;
using playlist::PlaylistItem;

// The exact-text, round-trip, bad UTF-8 and cut-off tests all start from this record, so a changed
// value here must also change in the literal of FullStateTextIsExact. Item a has its optional
// texts set; item b leaves kind, sched and the played times unset, so that both the written and
// the null form of each are covered.
ResumeState full_state() {
    ResumeState s;
    s.saved = 1767600000;
    s.build = "build 29-10-26 15:44";
    playlist::Playlist pl;
    pl.name = "Morning.vyr";
    pl.source = std::filesystem::path("/srv/lists/Morning.vyr");
    pl.header = {"#VYR"};
    pl.looping = true;
    pl.next = 1;
    PlaylistItem a;
    a.path = "D:\\Music\\a.mp3";
    a.duration = 180.5;
    a.fader = 0;
    a.kind = "MUSIC";
    a.sched = "07:30";
    a.state = ItemState::played();
    a.played_start = "07:30:01";
    a.played_stop = "07:33:02";
    a.raw = {{"Artist", "X"}};
    a.title = "A";
    a.stop = true;
    PlaylistItem b;
    b.path = "/m/b.wav";
    // JSON has no not-a-number value. The writer puts null here, and null reads back as no
    // duration.
    b.duration = std::numeric_limits<double>::quiet_NaN();
    b.fader = 1;
    // The document has no failed state: this is written as "waiting", and the text "bad" appears
    // nowhere in the output.
    b.state = ItemState::failed("bad");
    b.title = "B \"quoted\"";
    b.fad = true;
    pl.items = {a, b};
    s.playlist = pl;
    s.cursor = 1;
    s.on_air = ResumeOnAir{0, 12.25};
    s.mode = kModeAuto;
    s.left = kPaneButtons;
    s.right = kPaneDatabase;
    s.seq = {true, false, false, true};
    s.ports[0] = ResumePort{"/p/one.mp3", true, 3.5, false};
    s.ports[1] = ResumePort{"/p/two.mp3", false, std::nullopt, false};  // still loading
    // Slot 2 stays unset, which puts a null between two used slots and shows that position carries
    // meaning. A pos of zero is written as 0.0, distinct from the null of slot 1.
    s.ports[3] = ResumePort{"/p/four.mp3", false, 0.0, true};
    s.port_lists[0] = {{"/p/n.mp3", "Next"}};
    s.daily_date = year_month_day{year{2026}, January, day{5}};
    return s;
}

// Keys come out in alphabetical order without blanks, unset optionals as null, and the four-slot
// arrays at full length even when nothing is in them. Cursor 3 is written although there is no
// playlist for it to point into, so the writer doesn't check it.
TEST(ResumeDocument, EmptyStateTextIsExact) {
    ResumeState s;
    s.saved = 1700000000;
    s.build = "build 29-10-26 15:44";
    s.cursor = 3;
    EXPECT_EQ(resume_text(s),
              R"({"build":"build 29-10-26 15:44","cursor":3,"daily_date":null,"left":"playlist",)"
              R"("mode":"Live Assist","on_air":null,"playlist":null,"port_lists":[[],[],[],[]],)"
              R"("ports":[null,null,null,null],"right":"buttons","saved":1700000000,)"
              R"("seq":[false,false,false,false]})");
}

// Nested objects are sorted by key as well, and raw is written as a list of pairs. Doubles keep a
// decimal point (0.0) while fader and next are plain integers.
TEST(ResumeDocument, FullStateTextIsExact) {
    EXPECT_EQ(resume_text(full_state()),
              R"({"build":"build 29-10-26 15:44","cursor":1,"daily_date":"2026-01-05","left":"buttons",)"
              R"("mode":"Auto","on_air":{"item":0,"pos":12.25},"playlist":{"format":"vyr","header":["#VYR"],)"
              R"("items":[{"duration":180.5,"fad":false,"fader":0,"kind":"MUSIC","path":"D:\\Music\\a.mp3",)"
              R"("played_start":"07:30:01","played_stop":"07:33:02","raw":[["Artist","X"]],"sched":"07:30",)"
              R"("state":"played","stop":true,"title":"A"},{"duration":null,"fad":true,"fader":1,"kind":null,)"
              R"("path":"/m/b.wav","played_start":null,"played_stop":null,"raw":[],"sched":null,)"
              R"("state":"waiting","stop":false,"title":"B \"quoted\""}],"looping":true,"name":"Morning.vyr",)"
              R"("next":1,"source":"/srv/lists/Morning.vyr"},"port_lists":[[{"file":"/p/n.mp3","label":"Next"}],)"
              R"([],[],[]],"ports":[{"file":"/p/one.mp3","playing":true,"pos":3.5,"spent":false},)"
              R"({"file":"/p/two.mp3","playing":false,"pos":null,"spent":false},null,)"
              R"({"file":"/p/four.mp3","playing":false,"pos":0.0,"spent":true}],"right":"database",)"
              R"("saved":1767600000,"seq":[true,false,false,true]})");
}

TEST(ResumeDocument, InfiniteValuesAndEmptyTextsAndFaderNumbers) {
    ResumeState s;
    PlaylistItem item;
    item.duration = std::numeric_limits<double>::infinity();
    item.kind = "";        // present but empty: a string, not null
    item.fader = 7;        // any stored fader other than 0 is fader 2
    item.state = ItemState::in_player(4);
    s.playlist = playlist::Playlist{};
    s.playlist->items = {item};
    // An infinite position turns into null by itself; the on_air object around it must still be
    // written.
    s.on_air = ResumeOnAir{0, -std::numeric_limits<double>::infinity()};
    auto doc = resume_json(s);
    const auto& it = doc["playlist"]["items"][0];
    EXPECT_TRUE(it["duration"].is_null());
    EXPECT_EQ(it["kind"], "");
    EXPECT_EQ(it["fader"], 1);
    EXPECT_EQ(it["state"], "waiting");
    EXPECT_TRUE(doc["on_air"]["pos"].is_null());
    EXPECT_TRUE(doc["playlist"]["source"].is_null());
}

// Compares whole records, so a field that the writer or the reader forgets shows up here once
// full_state() gives it a value other than its default.
TEST(ResumeDocument, RoundTripKeepsEverythingButTransientStates) {
    ResumeState s = full_state();
    auto parsed = parse_resume_text(resume_text(s));
    ASSERT_TRUE(parsed);
    ResumeState back = read_resume_state(*parsed);
    // A failed item comes back as waiting, without its text, to be tried again;
    // a not-a-number duration comes back as none.
    s.playlist->items[1].state = ItemState::waiting();
    // The reset is also needed for the comparison itself, since not-a-number is never equal to
    // itself.
    s.playlist->items[1].duration.reset();
    EXPECT_EQ(back, s);
    // And the text is stable through a second round.
    EXPECT_EQ(resume_text(back), resume_text(s));
}

// The parser refuses text with invalid UTF-8, so the writer has to replace bad bytes. Otherwise
// one odd file name would make the whole snapshot unreadable.
TEST(ResumeDocument, InvalidUtf8PathKeepsTheRestOfTheSnapshot) {
    ResumeState s = full_state();
    s.ports[2] = ResumePort{std::string("/p/bad\xff\xfe.mp3"), false, 1.0, false};
    // 0xC3 opens a two-byte sequence, but "(" can't continue it, so this is a broken sequence in
    // the middle of a name rather than a byte that is invalid anywhere.
    s.playlist->items[0].path = std::string("/m/\xc3(.mp3");
    std::string text = resume_text(s);
    ASSERT_FALSE(text.empty());
    auto parsed = parse_resume_text(text);
    ASSERT_TRUE(parsed);
    ResumeState back = read_resume_state(*parsed);
    // Each bad byte gets its own replacement character (EF BF BD): \xff\xfe turns into two of
    // them, and the text around them stays.
    EXPECT_EQ(back.ports[2]->file, "/p/bad\xEF\xBF\xBD\xEF\xBF\xBD.mp3");
    EXPECT_EQ(back.playlist->items.size(), 2u);
    EXPECT_EQ(back.ports[0], s.ports[0]);
    EXPECT_EQ(back.saved, s.saved);
}

// Text that was cut short is rejected as a whole, not read up to the break. The list covers half a
// document, no text, an object without its closing brace, a raw 0xFF inside a string and plain
// words.
TEST(ResumeDocument, TextThatIsNotJsonGivesNothing) {
    const std::string good = resume_text(full_state());
    for (std::string text : {good.substr(0, good.size() / 2), std::string(), std::string("{\"saved\":1"),
                             std::string("{\"build\":\"a\xff\"}"), std::string("not json")}) {
        EXPECT_FALSE(parse_resume_text(text)) << text;
    }
}

// Every row is valid JSON, so parsing succeeds and read_resume_state decides field by field. An
// unusable saved becomes 0 and an unusable cursor becomes none, without harm to the other fields.
TEST(ResumeDocument, DamagedDocumentsKeepWhatTheyCan) {
    struct Case {
        const char* text;
        std::int64_t saved;
        std::optional<std::uint64_t> cursor;
        bool has_on_air;
        bool has_playlist;
    };
    // Numbers must be integers that fit the field. 18446744073709551615 is 2^64-1: too large for
    // the signed saved, which gives 0, yet a valid cursor. 2.0 is refused as a cursor because it
    // is written as a fraction, and "12" because it is a string. An on_air object needs a usable
    // item but not a pos, and an empty playlist object still counts as a playlist while an array
    // doesn't.
    const Case cases[] = {
        {R"([1,2,3])", 0, std::nullopt, false, false},
        {R"({"saved":-5,"cursor":-1})", -5, std::nullopt, false, false},
        {R"({"saved":18446744073709551615,"cursor":18446744073709551615})", 0, 18446744073709551615ull, false,
         false},
        {R"({"saved":1e300,"cursor":1e30})", 0, std::nullopt, false, false},
        {R"({"saved":99999999999999999999999,"cursor":2.0})", 0, std::nullopt, false, false},
        {R"({"saved":"12","cursor":"3","on_air":{"item":-1,"pos":1}})", 0, std::nullopt, false, false},
        {R"({"saved":12,"on_air":{"item":4},"playlist":{}})", 12, std::nullopt, true, true},
        {R"({"saved":12.5,"on_air":[0],"playlist":[]})", 0, std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        auto doc = parse_resume_text(c.text);
        ASSERT_TRUE(doc) << c.text;
        ResumeState s = read_resume_state(*doc);
        EXPECT_EQ(s.saved, c.saved) << c.text;
        EXPECT_EQ(s.cursor, c.cursor) << c.text;
        EXPECT_EQ(s.on_air.has_value(), c.has_on_air) << c.text;
        EXPECT_EQ(s.playlist.has_value(), c.has_playlist) << c.text;
    }
}

TEST(ResumeDocument, WrongTypesFallBackPartByPart) {
    auto doc = parse_resume_text(
        R"({"left":"database","right":"Buttons","mode":"auto","seq":[true,"x",1],)"
        R"("ports":[{"file":"/a","playing":"yes","pos":"1"},{"playing":true},7],)"
        R"("port_lists":[[{"file":"/x"}],"oops"],"daily_date":"2026-02-30",)"
        R"("playlist":{"name":5,"format":"M3U","header":["h",1,"i"],"items":{"a":1},"next":-2,"source":3}})");
    ASSERT_TRUE(doc);
    ResumeState s = read_resume_state(*doc);
    EXPECT_EQ(s.left, kPanePlaylist);  // one bad pane word: both keep their defaults
    EXPECT_EQ(s.right, kPaneButtons);
    EXPECT_EQ(s.mode, kModeLiveAssist);
    // Only a real true sets a flag: "x" and 1 both count as false, and so does the missing fourth
    // entry.
    EXPECT_EQ(s.seq, (std::array<bool, 4>{true, false, false, false}));
    ASSERT_TRUE(s.ports[0]);
    // A port needs its file; the wrong types in playing and pos cost only those two values. The
    // next entry has no file and the third is no object, so both slots stay empty.
    EXPECT_EQ(*s.ports[0], (ResumePort{"/a", false, std::nullopt, false}));
    EXPECT_FALSE(s.ports[1]);
    EXPECT_FALSE(s.ports[2]);
    EXPECT_EQ(s.port_lists[0], (std::vector<ResumePortEntry>{{"/x", ""}}));
    EXPECT_TRUE(s.port_lists[1].empty());
    // The date has the right shape, but February 2026 has no day 30.
    EXPECT_FALSE(s.daily_date);
    ASSERT_TRUE(s.playlist);
    EXPECT_EQ(s.playlist->name, "");
    EXPECT_EQ(s.playlist->format, playlist::PlaylistFormat::VyrText);
    // The number between the two header texts is skipped, and the texts on both sides keep their
    // order.
    EXPECT_EQ(s.playlist->header, (std::vector<std::string>{"h", "i"}));
    EXPECT_TRUE(s.playlist->items.empty());
    EXPECT_EQ(s.playlist->next, 0u);
    EXPECT_FALSE(s.playlist->source);
}

// The format is exactly ten characters with leading zeros and dashes, and the day must exist: 29
// February passes in 2024, a leap year, and fails in 2025. A trailing blank is refused too.
TEST(ResumeDocument, IsoDates) {
    EXPECT_EQ(iso_date(year_month_day{year{2026}, January, day{5}}), "2026-01-05");
    EXPECT_EQ(parse_iso_date("2024-02-29"), (year_month_day{year{2024}, February, day{29}}));
    for (const char* bad : {"2025-02-29", "2026-1-05", "2026-01-05 ", "26-01-05", "2026/01/05", "2026-13-01"}) {
        EXPECT_FALSE(parse_iso_date(bad)) << bad;
    }
}

}  // namespace
}  // namespace vyr::resume
