// The own text format, m3u and pls, both ways.
#include <gtest/gtest.h>

#include <cmath>

#include "playlist/m3u.h"
#include "playlist/playlist_file.h"
#include "playlist/pls.h"
#include "playlist/text_format.h"

using namespace vyr::playlist;

namespace {

// Runs text through the reader of one format and then through item_from_entry, as far as a file
// load would without the disk. Relative paths resolve against /lists with no audio folder. Tests
// that need the raw fields call the readers directly.
std::vector<PlaylistItem> items_of(std::string_view text, PlaylistFormat format) {
    std::vector<ReadEntry> entries;
    switch (format) {
        case PlaylistFormat::VyrText: entries = read_text_format(text).entries; break;
        case PlaylistFormat::M3u: entries = read_m3u(text); break;
        case PlaylistFormat::Pls: entries = read_pls(text); break;
        // Log text has no reader here, so this format gives an empty list.
        case PlaylistFormat::Log: break;
    }
    std::vector<PlaylistItem> items;
    for (auto& e : entries) items.push_back(item_from_entry(std::move(e), "/lists", false));
    return items;
}

}  // namespace

// ---- own text format ----------------------------------------------------------

TEST(TextFormat, ReadsBlocksAndKnownKeys) {
    // Blocks come back sorted by number, and blocks with the same number keep their file order:
    // 10, 2, 2, 7 is read as 2, 2, 7, 10. Lines that don't open a valid block, such as "[item 3]"
    // in lower case or "[ITEM x]", leave the current block open, so the keys after them still
    // belong to it.
    const std::string text =
        "[VYR PLAYLIST FORMAT 1]\r\n"
        "=\r\n"
        "Title=belongs to the header\r\n"
        "\r\n"
        "[ITEM 10]\r\nFilename=/m/ten.mp3\r\n"
        "[ITEM 2]\r\nArtist=The Band\r\nTitle=Song\r\nFilename=/m/two.mp3\r\nSched Time=07:00\r\n"
        "Tot Dur=3:25\r\npltype=jingle\r\nX-Extra=kept  \r\nno equals sign\r\n[Other]\r\n"
        "[ITEM 2]\r\nTitle=07:30 News\r\nSched Time=08:00:00\r\nFilename=/m/two-b.mp3\r\n"
        "[item 3]\r\nTitle=still block 2b\r\n"
        "[ITEM x]\r\nTot Dur=1:02:03\r\n"
        "[ITEM 7]\r\nTitle=Note\r\nFilename=\r\nSched Time=00:00:00\r\n";
    const TextFormatRead read = read_text_format(text);
    // Everything before the first block is header, even a line that looks like a key; blank lines
    // are dropped.
    EXPECT_EQ(read.header, (std::vector<std::string>{"[VYR PLAYLIST FORMAT 1]", "=", "Title=belongs to the header"}));
    ASSERT_EQ(read.entries.size(), 4u);

    const ReadEntry& two = read.entries[0];
    EXPECT_EQ(two.title, "The Band \u2013 Song");
    EXPECT_EQ(two.path, "/m/two.mp3");
    EXPECT_EQ(two.sched, "07:00");
    // 3:25 is 3 * 60 + 25 = 205 seconds.
    EXPECT_EQ(two.duration, 205.0);
    EXPECT_EQ(two.kind, "JINGLE");
    // Seven key lines are kept in file order, unknown ones included, so that a save can write them
    // back. The line without an equals sign and "[Other]" are not among them.
    EXPECT_EQ(two.raw.size(), 7u);
    EXPECT_EQ(two.raw[6], (std::pair<std::string, std::string>{"X-Extra", "kept"}));

    const ReadEntry& two_b = read.entries[1];
    EXPECT_EQ(two_b.title, "still block 2b");  // later key replaces; "[item 3]" opened nothing
    EXPECT_EQ(two_b.duration, 3723.0);         // "[ITEM x]" opened nothing either
    EXPECT_EQ(read.entries[2].path, std::nullopt);  // block 7: empty Filename, a note
    // 00:00:00 means no schedule. It is also what the writer puts for an item without one, so
    // midnight can't be told apart from "none".
    EXPECT_EQ(read.entries[2].sched, std::nullopt);
    EXPECT_EQ(read.entries[3].path, "/m/ten.mp3");
}

TEST(TextFormat, SchedTimeBeatsTheTitlesTime) {
    const auto items = items_of("[ITEM 1]\nTitle=07:30 News\nSched Time=08:00:00\nFilename=/a.mp3\n",
                                PlaylistFormat::VyrText);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].sched, "08:00:00");
    // The time is cut from the title even though Sched Time wins; left in, it would show a second,
    // conflicting schedule.
    EXPECT_EQ(items[0].title, "News");
}

TEST(TextFormat, NoteRows) {
    // Four ways to become a note: the type says so, Filename is empty, Filename is missing, or the
    // block has no keys at all. The first one loses its path although it has one, and the last
    // gets a dash as its title.
    const auto items = items_of(
        "[ITEM 1]\nTitle=a\npltype=note\nFilename=/a.mp3\n"
        "[ITEM 2]\nTitle=b\nFilename=\n"
        "[ITEM 3]\nTitle=09:00 c\n"
        "[ITEM 4]\n",
        PlaylistFormat::VyrText);
    ASSERT_EQ(items.size(), 4u);
    for (const auto& item : items) {
        EXPECT_TRUE(item.state.is(ItemState::Kind::Note));
        EXPECT_EQ(item.kind, "NOTE");
        EXPECT_TRUE(item.path.empty());
    }
    EXPECT_EQ(items[2].sched, "09:00");
    EXPECT_EQ(items[2].title, "c");
    EXPECT_EQ(items[3].title, "\u2014");
}

TEST(TextFormat, TotalDurationTable) {
    struct Case {
        const char* text;
        std::optional<double> seconds;
    };
    // One to three parts are read in base 60, so 1:02:03 is 3600 + 120 + 3 = 3723. A leading ~ is
    // ignored, zero counts as unknown, and only plain decimal digits are taken, which rules out
    // 1e5 and inf. The 20-digit row shows that the parts are not held in an integer.
    const Case cases[] = {
        {"3:25", 205}, {"1:02:03", 3723}, {"~3:25", 205}, {"215", 215}, {"2.5", 2.5},
        {"0:00", std::nullopt}, {"x", std::nullopt}, {"1:2:3:4", std::nullopt}, {"", std::nullopt},
        {"3:xx", std::nullopt}, {"3: 25", 205}, {"1e5", std::nullopt}, {"inf", std::nullopt},
        {"99999999999999999999:00", 99999999999999999999.0 * 60},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_total_duration(c.text), c.seconds) << c.text;
    // A 1 with 400 zeros would become infinity, so the result is no duration.
    EXPECT_EQ(parse_total_duration("1" + std::string(400, '0')), std::nullopt);  // beyond a double
}

TEST(TextFormat, WritesHeaderKeptLinesAndFixedKeys) {
    Playlist pl;
    pl.header = {"[VYR PLAYLIST FORMAT 1]", "="};
    PlaylistItem read_item = new_playlist_item("/a.mp3");
    // An item with raw lines is written from them alone: the file keeps "a.mp3" and the blanks
    // before A, and no Sched Time or PlType is added. The other items have no raw lines and get
    // the fixed keys.
    read_item.raw = {{"Title", "  A"}, {"Filename", "a.mp3"}};
    pl.items.push_back(read_item);
    PlaylistItem made = new_playlist_item("/m/b.mp3", std::string("07:00 Song"), std::string("JINGLE"));
    // 205.5 rounds up to 206 seconds, written as 3:26. Items without a duration get no Tot Dur
    // line at all.
    made.duration = 205.5;
    pl.items.push_back(made);
    pl.items.push_back(new_playlist_item("/m/c.mp3"));
    PlaylistItem note;
    note.title = "Talk";
    note.kind = "NOTE";
    note.state = ItemState::note();
    pl.items.push_back(note);
    EXPECT_EQ(write_text_format(pl),
              "[VYR PLAYLIST FORMAT 1]\n=\n"
              "\n[ITEM 1]\nTitle=  A\nFilename=a.mp3\n"
              "\n[ITEM 2]\nTitle=Song\nFilename=/m/b.mp3\nSched Time=07:00\nTot Dur=3:26\nPlType=JINGLE\n"
              "\n[ITEM 3]\nTitle=c\nFilename=/m/c.mp3\nSched Time=00:00:00\nPlType=MUSIC\n"
              "\n[ITEM 4]\nTitle=Talk\nFilename=\nSched Time=00:00:00\nPlType=NOTE\n");

    // Without a header the writer supplies the default one, so even an empty playlist can be
    // recognised when it is read back.
    pl.header.clear();
    pl.items.clear();
    EXPECT_EQ(write_text_format(pl), "[VYR PLAYLIST FORMAT 1]\n=\n");
}

TEST(TextFormat, TotDurWriting) {
    struct Case {
        double seconds;
        const char* line;
    };
    // Seconds are rounded first and then split, and minutes don't carry into hours: 3723 is 62 *
    // 60 + 3, so 62:03. Negative values and NaN are written as 0:00.
    const Case cases[] = {{205.5, "Tot Dur=3:26"}, {59.4, "Tot Dur=0:59"}, {3723, "Tot Dur=62:03"},
                          {-5, "Tot Dur=0:00"}, {std::nan(""), "Tot Dur=0:00"}};
    for (const auto& c : cases) {
        Playlist pl;
        PlaylistItem item = new_playlist_item("/a.mp3");
        item.duration = c.seconds;
        pl.items.push_back(item);
        // The added line break pins the end of the value, so a longer number can't pass as a
        // match.
        EXPECT_NE(write_text_format(pl).find(std::string(c.line) + "\n"), std::string::npos) << c.seconds;
    }
}

TEST(TextFormat, TitleValueSpacesSurviveAReadAndWrite) {
    // Blanks around the key and at the end of the value go, but those in front of the value stay
    // in the raw line. Only the title on show is trimmed fully.
    const std::string text = "[VYR PLAYLIST FORMAT 1]\n=\n\n[ITEM 1]\nTitle =  A  \nFilename=/a.mp3\n";
    const auto items = items_of(text, PlaylistFormat::VyrText);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].title, "A");
    Playlist pl;
    pl.header = read_text_format(text).header;
    pl.items = items;
    EXPECT_EQ(write_text_format(pl), "[VYR PLAYLIST FORMAT 1]\n=\n\n[ITEM 1]\nTitle=  A\nFilename=/a.mp3\n");
}

// ---- m3u ---------------------------------------------------------------------------

TEST(M3u, ReadsEntriesAndTitles) {
    // The title is everything after the first comma, so "Hello, World" stays whole; a missing or
    // empty title gives none. Of two #EXTINF lines the later counts, and it applies to the next
    // path only, which leaves f.mp3 without a title. In lower case the tag is just a comment.
    const auto entries = read_m3u(
        "#EXTM3U\r\n"
        "#EXTINF:215,Band \u2013 Song\r\nC:\\Music\\a.mp3\r\n"
        "#EXTINF:215,Hello, World\r\nb.mp3\r\n"
        "#EXTINF:215\r\nc.mp3\r\n"
        "#EXTINF:215,\r\nd.mp3\r\n"
        "#EXTINF:1,first\r\n#EXTINF:2,second\r\ne.mp3\r\n"
        "f.mp3\r\n"
        "#extinf:3,lower\r\n\r\n  g.mp3  \r\n");
    ASSERT_EQ(entries.size(), 7u);
    const std::optional<std::string> titles[] = {"Band \u2013 Song", "Hello, World", std::nullopt, std::nullopt,
                                                 "second", std::nullopt, std::nullopt};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].title, titles[i]) << i;
        // The length in #EXTINF is not taken over, even where the line gives 215.
        EXPECT_EQ(entries[i].duration, std::nullopt);
    }
    EXPECT_EQ(entries[6].path, "g.mp3");
}

TEST(M3u, WritesItemsSkippingNotes) {
    Playlist pl;
    PlaylistItem a = new_playlist_item("/m/a.mp3", std::string("A"));
    // 214.5 is written as 215; an unknown length is written as -1.
    a.duration = 214.5;
    pl.items.push_back(a);
    PlaylistItem note;
    note.title = "Talk";
    note.state = ItemState::note();
    pl.items.push_back(note);
    pl.items.push_back(new_playlist_item("/m/b.mp3", std::string("B")));
    EXPECT_EQ(write_m3u(pl), "#EXTM3U\n#EXTINF:215,A\n/m/a.mp3\n#EXTINF:-1,B\n/m/b.mp3\n");

    // Converting 1e300 straight to a 64-bit integer would be undefined behaviour, so the writer
    // has to stop at the largest value, 9223372036854775807.
    pl.items[0].duration = 1e300;
    EXPECT_NE(write_m3u(pl).find("#EXTINF:9223372036854775807,A"), std::string::npos);
}

// ---- pls ---------------------------------------------------------------------------

TEST(Pls, ReadsNumberedEntries) {
    // Entries are ordered by their number, not by line, and File05 is number 5. Keys ignore case
    // and blanks around the equals sign. The first Title1 wins, the reverse of the own text
    // format, where a later key replaces the earlier one. Keys without a usable number are
    // skipped, 99999999999 included, and Length is ignored.
    const auto entries = read_pls(
        "[playlist]\n"
        "File2=b.mp3\nFile1=a.mp3\nTitle1=A\nTitle1=ignored\n"
        "FILE3=c.mp3\nfile4 = d.mp3\nFile05=e.mp3\nTitle5=\n"
        "file=x\nfile+=x\nfile-1=x\nfilex=x\nFile99999999999=x\nLength1=215\n"
        "NumberOfEntries=5\nVersion=2\n");
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].path, "a.mp3");
    EXPECT_EQ(entries[0].title, "A");
    EXPECT_EQ(entries[0].duration, std::nullopt);
    EXPECT_EQ(entries[1].path, "b.mp3");
    EXPECT_EQ(entries[1].title, std::nullopt);
    EXPECT_EQ(entries[3].path, "d.mp3");
    EXPECT_EQ(entries[4].path, "e.mp3");
    EXPECT_EQ(entries[4].title, "");  // an empty title stays empty
}

TEST(Pls, WritesOnlyAudioItems) {
    Playlist pl;
    PlaylistItem note;
    note.state = ItemState::note();
    pl.items.push_back(note);
    EXPECT_EQ(write_pls(pl), "[playlist]\nNumberOfEntries=0\nVersion=2\n");
    PlaylistItem a = new_playlist_item("/m/a.mp3", std::string("A"));
    a.duration = 214.5;
    pl.items.push_back(a);
    pl.items.push_back(new_playlist_item("/m/b.mp3", std::string("B")));
    // Numbers count the audio items written, so the item in the second row becomes File1 after the
    // note. An unknown length leaves out the Length line, where m3u would write -1.
    EXPECT_EQ(write_pls(pl),
              "[playlist]\nFile1=/m/a.mp3\nTitle1=A\nLength1=215\nFile2=/m/b.mp3\nTitle2=B\n"
              "NumberOfEntries=2\nVersion=2\n");
}

// A title's leading time is the only place m3u and pls keep a schedule; the
// writers used to drop it, so opening and saving lost the schedule.
TEST(M3uPls, ScheduledTimeSurvivesWriting) {
    Playlist pl;
    // new_playlist_item splits this into sched 07:30 and title "News at ten", so the writer has to
    // put the two together again.
    pl.items.push_back(new_playlist_item("/m/a.mp3", std::string("07:30 News at ten")));
    pl.items.push_back(new_playlist_item("/m/b.mp3", std::string("Plain")));
    for (auto format : {PlaylistFormat::M3u, PlaylistFormat::Pls}) {
        pl.format = format;
        // playlist_text picks the writer by pl.format, so the reader must be given the same
        // format.
        const auto again = items_of(playlist_text(pl), format);
        ASSERT_EQ(again.size(), 2u);
        EXPECT_EQ(again[0].sched, "07:30");
        EXPECT_EQ(again[0].title, "News at ten");
        EXPECT_EQ(again[1].sched, std::nullopt);
        EXPECT_EQ(again[1].title, "Plain");
    }
}
