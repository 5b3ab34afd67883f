/*
 * Checks the way of timed events between Timed_Events.Cfg, memory and the editor. Reading decodes
 * the bytes, finds the numbered sections, puts section n into slot n - 1 and fills the list up to
 * its minimum length; writing turns each slot back into a section. Many tests work on strings
 * alone, while those about missing folders, failed saves and round trips use a temporary folder.
 * Bad values and numbers out of range cost only themselves, whereas a file with no event section
 * at all is an error.
 */
#include "vyr_test_dirs.h"
#include "timed/timed_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "timed/timed_editor.h"

namespace vyr::timed {
namespace {

constexpr std::uint32_t hms(std::uint32_t h, std::uint32_t m, std::uint32_t s = 0) { return h * 3600 + m * 60 + s; }

// On failure it records the error and goes on with an empty list, because an ASSERT can't be used
// in a function that returns a value.
std::vector<TimedEvent> parse_ok(std::string_view bytes) {
    auto r = parse_timed_events(bytes);
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? *r : std::vector<TimedEvent>{};
}

// --- place of the file ------------------------------------------------------

TEST(TimedFilePath, TimerFolderOrDataFolder) {
    EXPECT_EQ(timed_events_cfg_path(std::string("/srv/timer"), "/data"), "/srv/timer/Timed_Events.Cfg");
    // With no timer folder, or one of spaces only, the file goes to the data folder. Spaces around
    // a real folder name are cut off.
    EXPECT_EQ(timed_events_cfg_path(std::nullopt, "/data"), "/data/Timed_Events.Cfg");
    EXPECT_EQ(timed_events_cfg_path(std::string("  "), "/data"), "/data/Timed_Events.Cfg");
    EXPECT_EQ(timed_events_cfg_path(std::string(" /srv/t "), "/data"), "/srv/t/Timed_Events.Cfg");
}

// --- reading ----------------------------------------------------------------

TEST(TimedFileRead, AWholeEventFromTheEarlierProgram) {
    const auto events = parse_ok(
        "[TIMED EVENT 2]\r\n"
        "Contact Closure=-1\r\n"
        "Contact Opening=-1\r\n"
        "Serial=Morning news\r\n"
        "Mon=1\r\nTue=1\r\nWed=0\r\nThu=1\r\nFri=1\r\nSat=0\r\nSun=0\r\n"
        "Start Time=06:00:00\r\n"
        "Every=60\r\n"
        "End Time=09:00:00\r\n"
        "Command=  LOAD_PLAYLIST/D:\\Lists\\news.m3u;AUTO_ON  \r\n"
        "Cart=17\r\n"
        "\r\n");
    // Section 2 fills slot 1; slot 0 and those after it come from padding.
    ASSERT_EQ(events.size(), kMinTimedSlots);
    EXPECT_EQ(events[0], default_timed_event());
    const TimedEvent& e = events[1];
    EXPECT_EQ(e.serial, "Morning news");
    EXPECT_EQ(e.command, "LOAD_PLAYLIST/D:\\Lists\\news.m3u;AUTO_ON");
    EXPECT_EQ(e.start, hms(6, 0));
    EXPECT_EQ(e.end, hms(9, 0));
    EXPECT_EQ(e.every, 60u);
    EXPECT_EQ(e.days, (std::array<bool, 7>{true, true, false, true, true, false, false}));
    // Keys that are not fields of an event are kept as pairs in file order, so that a later save
    // can write them back.
    const std::vector<std::pair<std::string, std::string>> extras = {
        {"Contact Closure", "-1"}, {"Contact Opening", "-1"}, {"Cart", "17"}};
    EXPECT_EQ(e.extras, extras);
}

TEST(TimedFileRead, SectionHeaders) {
    struct Case {
        const char* header;
        int slot;  // -1: not an event section
    };
    // The words must be in capitals, but spaces around them, a plus sign and leading zeros are
    // allowed: "+07" is event 7, slot 6. More text after the number spoils the header.
    const Case cases[] = {
        {"[TIMED EVENT 7]", 6},     {"[TIMED EVENT7]", 6},       {"[TIMED EVENT +07]", 6},
        {"[ TIMED EVENT 7 ]", 6},   {"[Timed Event 7]", -1},     {"[TIMED EVENT]", -1},
        {"[TIMED EVENT -7]", -1},   {"[TIMED EVENT +]", -1},     {"[TIMED EVENT 7a]", -1},
        {"[TIMED EVENTS 7]", -1},   {"[TIMED EVENT 1 2]", -1},
        {"[TIMED EVENT 99999999999999999999999]", -1},  // overflows 64 bits
    };
    for (const Case& c : cases) {
        // Section 1 is there so that the file holds an event section even when the tested header
        // is refused; without it the parse would fail as a whole.
        const std::string file = std::string("[TIMED EVENT 1]\nSerial=one\n") + c.header + "\nSerial=x\n";
        const auto events = parse_ok(file);
        ASSERT_EQ(events.size(), kMinTimedSlots) << c.header;
        EXPECT_EQ(events[0].serial, "one") << c.header;
        for (std::size_t i = 1; i < events.size(); ++i) {
            EXPECT_EQ(events[i].serial, static_cast<int>(i) == c.slot ? "x" : "") << c.header << " slot " << i;
        }
    }
}

TEST(TimedFileRead, FieldValues) {
    struct Case {
        const char* line;
        std::uint32_t start = 0;
        std::uint32_t every = 0;
        bool monday = false;
        const char* serial = "";
    };
    // A value that can't be read leaves the field at 0 or false and the rest of the event stands.
    // 99999999999 cut to 32 bits would be 1215752191, so that row shows a number too large is
    // dropped and not wrapped. Only "1", with spaces allowed around it, ticks a day. The serial is
    // the one text here whose spaces are kept.
    const Case cases[] = {
        {"Start Time=7:05", hms(7, 5)},
        {"Start Time= 07:05:30 ", hms(7, 5, 30)},
        {"Start Time=24:00", 0},
        {"Start Time=noon", 0},
        {"Start Time=", 0},
        {"Every=+15", 0, 15},
        {"Every= 15 ", 0, 15},
        {"Every=-5", 0, 0},
        {"Every=+", 0, 0},
        {"Every=", 0, 0},
        {"Every=99999999999", 0, 0},
        {"Every=4294967295", 0, 4294967295u},
        {"Every=4294967296", 0, 0},
        {"Every=1.5", 0, 0},
        {"Mon= 1 ", 0, 0, true},
        {"mon=1", 0, 0, true},
        {"Mon=true", 0, 0, false},
        {"Mon=yes", 0, 0, false},
        {"Mon=01", 0, 0, false},
        {"Mon=", 0, 0, false},
        {"serial= Morning news", 0, 0, false, " Morning news"},
        {"SERIAL=a=b ", 0, 0, false, "a=b "},
    };
    for (const Case& c : cases) {
        const auto events = parse_ok(std::string("[TIMED EVENT 1]\n") + c.line + "\n");
        ASSERT_FALSE(events.empty()) << c.line;
        const TimedEvent& e = events[0];
        EXPECT_EQ(e.start, c.start) << c.line;
        EXPECT_EQ(e.every, c.every) << c.line;
        EXPECT_EQ(e.days[0], c.monday) << c.line;
        EXPECT_EQ(e.serial, c.serial) << c.line;
        EXPECT_TRUE(e.extras.empty()) << c.line << ": a file's event gets no default extras";
    }
}

TEST(TimedFileRead, FirstOfTwoKeysWinsAndLaterSectionOfSameNumberWins) {
    // Inside a section the first Serial counts, whatever its capitals, but a repeated section
    // overrides the earlier one. Sections need not be in order: 3 after 5 still fills slot 2.
    const auto events = parse_ok(
        "[TIMED EVENT 5]\nSerial=first\nSERIAL=second\n"
        "[TIMED EVENT 3]\nSerial=three\n"
        "[TIMED EVENT 5]\nSerial=later\n");
    EXPECT_EQ(events[2].serial, "three");
    EXPECT_EQ(events[4].serial, "later");
}

TEST(TimedFileRead, ListLengthFollowsTheLargestNumber) {
    const auto events = parse_ok("[TIMED EVENT 3]\nSerial=a\n[TIMED EVENT 200]\nSerial=b\n");
    ASSERT_EQ(events.size(), 200u);
    EXPECT_EQ(events[2].serial, "a");
    EXPECT_EQ(events[199].serial, "b");
    for (std::size_t i = 0; i < 200; ++i) {
        if (i != 2 && i != 199) {
            // Slots no section named are full default events, with the two contact keys that a
            // section read from the file gets only if it holds them.
            EXPECT_EQ(events[i], default_timed_event()) << i;
        }
    }
}

TEST(TimedFileRead, SectionZeroCountsAsFoundButIsDropped) {
    // Number 0 has no slot, since n goes to n - 1. Still, the result is a list of defaults and not
    // the error for a file without sections.
    const auto events = parse_ok("[TIMED EVENT 0]\nSerial=zero\nCommand=AUTO_ON\n");
    EXPECT_EQ(events, std::vector<TimedEvent>(kMinTimedSlots, default_timed_event()));
}

TEST(TimedFileRead, NumbersBeyondTheBoundAreSkippedAndTheRestKept) {
    // Such a number once sized the list: billions of slots from one line.
    const auto events = parse_ok(
        "[TIMED EVENT 4000000000]\nSerial=huge\n"
        "[TIMED EVENT 18446744073709551615]\nSerial=largest\n"
        "[TIMED EVENT 10000]\nSerial=just over\n"
        "[TIMED EVENT 9999]\nSerial=last\n"
        "[TIMED EVENT 1]\nSerial=first\n");
    ASSERT_EQ(events.size(), kMaxTimedEventNumber);
    EXPECT_EQ(events.front().serial, "first");
    EXPECT_EQ(events.back().serial, "last");

    // A skipped number must not size the list either, so this one stays at the minimum.
    const auto only_huge = parse_ok("[TIMED EVENT 4000000000]\nSerial=huge\n[TIMED EVENT 2]\nSerial=two\n");
    ASSERT_EQ(only_huge.size(), kMinTimedSlots);
    EXPECT_EQ(only_huge[1].serial, "two");
}

TEST(TimedFileRead, ByteOrderMarkDoesNotLoseEventOne) {
    const std::string body = "[TIMED EVENT 1]\r\nSerial=Top of hour\r\nCommand=AUTO_ON\r\n";
    // Left in the text, the mark would stand before the first bracket and section 1 would not be
    // seen as a header.
    const auto utf8 = parse_ok("\xEF\xBB\xBF" + body);
    EXPECT_EQ(utf8[0].serial, "Top of hour");
    // The mark and a Windows-1252 byte elsewhere: the file is not UTF-8 as a
    // whole, and the mark still must not hide the first header.
    const auto mixed = parse_ok("\xEF\xBB\xBF" + body + "[TIMED EVENT 2]\r\nSerial=Caf\xE9\r\n");
    EXPECT_EQ(mixed[0].serial, "Top of hour");
    // The byte E9 is é in Windows-1252, which is C3 A9 in UTF-8.
    EXPECT_EQ(mixed[1].serial, "Caf\xC3\xA9");
}

TEST(TimedFileRead, TextDecoding) {
    // Valid UTF-8 stays as it is; one stray byte makes the whole file
    // Windows-1252.
    EXPECT_EQ(parse_ok("[TIMED EVENT 1]\nSerial=Caf\xC3\xA9\n")[0].serial, "Caf\xC3\xA9");
    // 92 can't stand alone in UTF-8, so the whole file is read as Windows-1252. C3 A9, é in the
    // line above, now becomes two characters of two bytes each, and 92 becomes a curly apostrophe
    // of three.
    const auto cp1252 = parse_ok("[TIMED EVENT 1]\nSerial=Caf\xC3\xA9 \x92s\n");
    EXPECT_EQ(cp1252[0].serial, "Caf\xC3\x83\xC2\xA9 \xE2\x80\x99s");
}

TEST(TimedFileRead, LineEndings) {
    // The serial ends in a space on purpose: taking the CR off a CR LF line must not take the
    // space with it.
    const std::string lf = "[TIMED EVENT 1]\nSerial=a \nEvery=5\n[TIMED EVENT 2]\nSerial=b\n";
    std::string crlf, cr;
    for (char c : lf) {
        if (c == '\n') {
            crlf += "\r\n";
            cr += '\r';
        } else {
            crlf += c;
            cr += c;
        }
    }
    const auto want = parse_ok(lf);
    EXPECT_EQ(want[0].serial, "a ");
    EXPECT_EQ(want[0].every, 5u);
    EXPECT_EQ(parse_ok(crlf), want);
    // Lines end at LF only: with a lone CR after each line the whole file is
    // one line, which holds no section.
    const auto one_line = parse_timed_events(cr);
    ASSERT_FALSE(one_line.ok());
    EXPECT_EQ(one_line.error(), "No [TIMED EVENT n] sections in it");
}

TEST(TimedFileRead, FilesWithoutEventSections) {
    const char* files[] = {"", "\xEF\xBB\xBF", "Serial=x\n", "[Timed Event 1]\nSerial=x\n", "[TIMED EVENT]\n",
                           "[OTHER]\nSerial=x\n"};
    for (const char* f : files) {
        // An error, not a list of defaults, so a caller can tell a file of another kind from one
        // whose events are all blank.
        auto r = parse_timed_events(f);
        ASSERT_FALSE(r.ok()) << f;
        EXPECT_EQ(r.error(), "No [TIMED EVENT n] sections in it");
    }
}

TEST(TimedFileRead, HostileBytesNeverCrash) {
    std::string binary;
    // 131 is odd, so every run of 256 steps yields each byte value once; 4096 bytes hold 16 such
    // runs.
    for (int i = 0; i < 4096; ++i) binary.push_back(static_cast<char>((i * 131 + 7) & 0xFF));
    const std::string truncated = "[TIMED EVENT 1]\r\nSerial=ab\r\nStart Time=12:";
    const std::string cut_header = "[TIMED EVENT 4";
    // The length is given because a string made from the bare literal would stop at the zero byte.
    // The 26 bytes end with the b.
    const std::string nul_inside = std::string("[TIMED EVENT 1]\nSerial=a\0b\n", 26);
    const std::string bad_utf8 = "[TIMED EVENT 1]\nSerial=\xC0\xAF\xED\xA0\x80\xF8\n";
    std::string many_sections;  // numbers up to twice the bound
    // 7919 and 20000 share no factor, so the 3000 numbers are all different and come in jumbled
    // order.
    for (int i = 0; i < 3000; ++i) many_sections += "[TIMED EVENT " + std::to_string(i * 7919 % 20000) + "]\n";
    const std::string long_line = "[TIMED EVENT 1]\nSerial=" + std::string(1 << 20, 'x') + "\n";

    for (const std::string* f : std::initializer_list<const std::string*>{&binary, &truncated, &cut_header, &nul_inside, &bad_utf8, &many_sections, &long_line}) {
        auto r = parse_timed_events(*f);
        // Either outcome will do for these inputs, but a list that is returned must keep within
        // both size limits.
        if (r.ok()) {
            EXPECT_GE(r->size(), kMinTimedSlots);
            EXPECT_LE(r->size(), kMaxTimedEventNumber);
        }
    }
    auto t = parse_timed_events(truncated);
    ASSERT_TRUE(t.ok());
    EXPECT_EQ((*t)[0].serial, "ab");
    // "12:" lacks its minutes, so the start stays at 0 while the serial before it is kept.
    EXPECT_EQ((*t)[0].start, 0u);
    // C0 AF is an overlong form, ED A0 80 a surrogate and F8 never valid, so none may pass as
    // UTF-8. Each byte is converted on its own instead; 80 becomes the euro sign, E2 82 AC.
    EXPECT_EQ((*parse_timed_events(bad_utf8))[0].serial,
              "\xC3\x80\xC2\xAF\xC3\xAD\xC2\xA0\xE2\x82\xAC\xC3\xB8");
}

TEST(TimedFileRead, SavedByAWindowsEditor) {
    // A byte-order mark, CR LF, one Windows-1252 byte and a stray number far
    // beyond any real list: both events stay, and the list keeps its size.
    auto r = read_timed_events_cfg(VYR_SOURCE_DIR "/tests/fixtures/timed/bom_cp1252_stray_number.Cfg");
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(r->size(), kMinTimedSlots);
    const TimedEvent& first = (*r)[0];
    EXPECT_EQ(first.serial, "Caf\xC3\xA9 news");
    EXPECT_EQ(first.command, "LOAD_PLAYLIST/D:\\Playlists\\morning.log;AUTO_ON");
    EXPECT_EQ(first.start, hms(7, 0));
    EXPECT_EQ(first.days, (std::array<bool, 7>{true, true, true, true, true, false, false}));
    // These come from the file itself, as a section without the contact keys gets no extras.
    EXPECT_EQ(first.extras, default_timed_event().extras);
    EXPECT_EQ((*r)[1].serial, "Evening");
    EXPECT_EQ((*r)[1].start, hms(18, 0));
}

TEST(TimedFileRead, MissingFileIsAReadError) {
    test::TempDir dir;
    const auto path = dir / "Timed_Events.Cfg";
    auto r = read_timed_events_cfg(path);
    ASSERT_FALSE(r.ok());
    // rfind with position 0 tests only the start of the text; the system's reason after it differs
    // between machines and is not compared.
    EXPECT_EQ(r.error().rfind("Can't read " + path.string() + ": ", 0), 0u) << r.error();
}

// --- writing ----------------------------------------------------------------

TEST(TimedFileWrite, DefaultSlotIsTheSixteenLineBlock) {
    // The slot's two extras come before Serial, and the block's sixteenth line is the empty one
    // that closes it.
    const std::string text = format_timed_events_cfg({default_timed_event()});
    EXPECT_EQ(text,
              "[TIMED EVENT 1]\r\nContact Closure=-1\r\nContact Opening=-1\r\nSerial=\r\n"
              "Mon=0\r\nTue=0\r\nWed=0\r\nThu=0\r\nFri=0\r\nSat=0\r\nSun=0\r\n"
              "Start Time=00:00:00\r\nEvery=0\r\nEnd Time=00:00:00\r\nCommand=\r\n\r\n");
}

TEST(TimedFileWrite, ExtrasAroundTheKnownKeys) {
    TimedEvent e;
    e.serial = " Jingles ";
    e.command = "PLAY_DECK/2";
    e.start = hms(9, 5, 7);
    e.end = hms(17, 0);
    e.every = 30;
    e.days = {true, false, false, false, false, false, true};
    // The first two extras are written before Serial and the others after Command, in their order
    // and with the spaces in their values.
    e.extras = {{"Contact Closure", "-1"}, {"Contact Opening", "-1"}, {"Cart", "17"}, {"x", " y "}};
    const std::string text = format_timed_events_cfg({default_timed_event(), e});
    const std::string block2 = text.substr(text.find("[TIMED EVENT 2]"));
    EXPECT_EQ(block2,
              "[TIMED EVENT 2]\r\nContact Closure=-1\r\nContact Opening=-1\r\nSerial= Jingles \r\n"
              "Mon=1\r\nTue=0\r\nWed=0\r\nThu=0\r\nFri=0\r\nSat=0\r\nSun=1\r\n"
              "Start Time=09:05:07\r\nEvery=30\r\nEnd Time=17:00:00\r\nCommand=PLAY_DECK/2\r\n"
              "Cart=17\r\nx= y \r\n\r\n");

    TimedEvent one_extra;
    // A lone extra goes into the part before Serial, with nothing put in for the second place.
    one_extra.extras = {{"Only", "1"}};
    const std::string t1 = format_timed_events_cfg({one_extra});
    EXPECT_EQ(t1.substr(0, t1.find("Mon=")), "[TIMED EVENT 1]\r\nOnly=1\r\nSerial=\r\n");
}

TEST(TimedFileWrite, ReadWriteReadRoundTrip) {
    test::TempDir dir;
    // The input is untidy on purpose: a mark with a Windows-1252 byte, short times, a plus sign,
    // mixed line ends and extras spread among the fields. All of it has to settle into one form
    // after the first read.
    const auto source = dir.write("in.Cfg",
                                  "\xEF\xBB\xBF[TIMED EVENT 2]\r\nCart=9\r\nSerial= Caf\xE9 \r\nTue=1\r\n"
                                  "Start Time=6:30\r\nEvery=+15\r\nEnd Time=7:00\r\nCommand= AUTO_ON;PLAY_DECK/1 \r\n"
                                  "Odd Key = spaced value \r\nContact Closure=3\r\n"
                                  "[TIMED EVENT 180]\nSerial=late\nSun=1\nCommand=AUTO_OFF\n");
    auto first = read_timed_events_cfg(source);
    ASSERT_TRUE(first.ok()) << first.error();
    ASSERT_EQ(first->size(), 180u);

    const auto target = dir / "timer" / "sub" / "Timed_Events.Cfg";  // folders made on the way
    ASSERT_TRUE(write_timed_events_cfg(target, *first).ok());
    auto second = read_timed_events_cfg(target);
    ASSERT_TRUE(second.ok()) << second.error();
    // Compares events and not text, as the writer changes the form: 6:30 comes back as 06:30:00
    // and +15 as 15. The extras also move, two before Serial and one after Command, but their
    // order holds.
    EXPECT_EQ(*second, *first);
    EXPECT_EQ((*second)[1].extras,
              (std::vector<std::pair<std::string, std::string>>{
                  {"Cart", "9"}, {"Odd Key", " spaced value "}, {"Contact Closure", "3"}}));

    // The written file is plain UTF-8 without a mark, and writing it again
    // gives the same bytes.
    const std::string bytes = test::slurp(target);
    EXPECT_EQ(bytes.rfind("[TIMED EVENT 1]\r\n", 0), 0u);
    EXPECT_EQ(format_timed_events_cfg(*second), bytes);
    // No file with the .saving ending may stay beside the target after a good save.
    EXPECT_FALSE(std::filesystem::exists(target.string() + ".saving"));
}

TEST(TimedFileWrite, RoundTripOfEditedValues) {
    // Seven slots over the minimum, so that padding can't hide a lost event at the end.
    std::vector<TimedEvent> events(kMinTimedSlots + 7, default_timed_event());
    for (std::size_t i = 0; i < events.size(); i += 5) {
        TimedEvent& e = events[i];
        e.serial = i % 2 ? "  name " + std::to_string(i) : "";
        e.command = i % 3 ? "LOAD_PLAYLIST/\\\\NAS\\lists\\x.m3u" : "";
        e.start = static_cast<std::uint32_t>(i * 571 % kSecondsPerDay);
        e.end = static_cast<std::uint32_t>(i * 977 % kSecondsPerDay);
        e.every = static_cast<std::uint32_t>(i * 13);
        // Bit d of i ticks day d: 5 is binary 101, which ticks Monday and Wednesday.
        for (std::size_t d = 0; d < 7; ++d) e.days[d] = (i >> d) & 1;
        // Both places for extras get used: at i = 0 the list is cleared and Note stands alone,
        // before Serial; at i = 35 it is third and goes after Command.
        if (i % 4 == 0) e.extras.clear();
        if (i % 7 == 0) e.extras.push_back({"Note", "\xE2\x82\xAC 5"});
    }
    auto back = parse_timed_events(format_timed_events_cfg(events));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, events);
}

TEST(TimedFileWrite, FailureNamesTheFileAndKeepsWhatWasThere) {
    // A folder in the file's place: the rename over it fails (for root too).
    test::TempDir dir;
    const auto target = dir / "Timed_Events.Cfg";
    // Writing "keep" makes a folder called Timed_Events.Cfg around it, and as that folder isn't
    // empty, no file can take its name.
    dir.write("Timed_Events.Cfg/keep", "x");
    auto st = write_timed_events_cfg(target, {default_timed_event()});
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().rfind("Can't save " + target.string() + ": ", 0), 0u) << st.error();
    EXPECT_EQ(test::slurp(target / "keep"), "x");
}

TEST(TimedFileWrite, FailureWhenTheFolderCannotBeMade) {
    test::TempDir dir;
    // A plain file stands where the folder would have to be, which stops root as well; taking away
    // permissions would not.
    const auto blocker = dir.write("plain_file", "x");
    const auto target = blocker / "Timed_Events.Cfg";
    auto st = write_timed_events_cfg(target, {default_timed_event()});
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().rfind("Can't save " + target.string() + ": ", 0), 0u) << st.error();
}

// --- the editor -------------------------------------------------------------

TEST(TimedEditorLoad, PadsMakesTimeTextsAndMarksChanged) {
    TimedEditor editor;
    // Starts with 300 old rows, so the load has to replace and shorten both lists, not just add to
    // them.
    editor.events.assign(300, default_timed_event());
    editor.row_texts.assign(300, {"x", "y"});
    std::vector<TimedEvent> list(3, default_timed_event());
    list[2].start = hms(7, 5);
    list[2].end = hms(23, 59, 59);
    load_timed_editor(editor, list);
    ASSERT_EQ(editor.events.size(), kMinTimedSlots);
    // row_texts[i] holds the time texts of events[i], so both lists must have the same length
    // after each load.
    ASSERT_EQ(editor.row_texts.size(), kMinTimedSlots);
    EXPECT_EQ(editor.events[2], list[2]);
    EXPECT_EQ(editor.row_texts[2].start_text, "07:05:00");
    EXPECT_EQ(editor.row_texts[2].end_text, "23:59:59");
    EXPECT_EQ(editor.row_texts[149].start_text, "00:00:00");
    EXPECT_TRUE(editor.changed);

    // A list over the minimum is kept whole, and the second load into the same editor has to grow
    // both lists again.
    std::vector<TimedEvent> long_list(400, default_timed_event());
    load_timed_editor(editor, long_list);
    EXPECT_EQ(editor.events.size(), 400u);
    EXPECT_EQ(editor.row_texts.size(), 400u);
}

}  // namespace
}  // namespace vyr::timed
