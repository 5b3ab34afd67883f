/*
 * Checks the fixed-column play log in both directions: text is cut into entries and turned into
 * playlist items, and items are written out and read again. Sample lines come from log_line and
 * put, which place text at set columns, and items_of runs the reading half. An item read from a
 * log carries its source line as the LOG raw pair, and the writer gives that line back in place of
 * the item's fields. The last tests take column positions and folders from a settings text, then
 * from a file in the data folder, and end with a full playlist load.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "logformat/play_log.h"
#include "playlist/playlist_file.h"
#include "support/temp_dir.h"

using namespace vyr::logformat;
using namespace vyr::playlist;
using vyr::test::TempDir;

namespace {

// Puts `text` at 1-based column `col` of `line`, growing it with blanks.
void put(std::string& line, std::size_t col, std::string_view text) {
    // Text at column 3 with 8 characters needs a length of 2 + 8 = 10. A longer line keeps its
    // length, since the replace below swaps equal counts. Columns start at 1: a 0 would wrap
    // around in the subtraction and make the string calls throw.
    if (line.size() < col - 1 + text.size()) line.resize(col - 1 + text.size(), ' ');
    line.replace(col - 1, text.size(), text);
}

// Empty fields still pad the line up to their column, so later fields keep their place. Widths are
// counted in bytes here, so arguments should be ASCII if the columns are to line up.
std::string log_line(char letter, std::string_view sched, std::string_view artist, std::string_view title,
                     std::string_view file, std::string_view tail) {
    std::string line(1, letter);
    line += ' ';
    put(line, 3, sched);
    put(line, 12, artist);
    put(line, 53, title);
    put(line, 125, file);
    if (!tail.empty()) {
        // Padding to 214 and adding one blank puts the tail at column 216. A file name of more
        // than 90 characters would push it further right. With an empty tail the line ends at the
        // file name.
        line.resize(std::max<std::size_t>(line.size(), 214), ' ');
        line += ' ';
        line += tail;
    }
    return line;
}

std::vector<PlaylistItem> items_of(std::string_view text, const LogSettings& settings = {}) {
    std::vector<PlaylistItem> items;
    // Each entry is moved from, which is fine because the list of entries is a temporary used for
    // this loop alone.
    for (auto& e : read_play_log(text, settings)) items.push_back(item_from_entry(std::move(e), "/lists", true));
    return items;
}

}  // namespace

TEST(PlayLog, ReadsAMusicLine) {
    const std::string line = log_line('M', "12:00:00", "The Band", "Song", "song.mp3", "00    03:25");
    auto items = items_of(line + "\r\n");
    ASSERT_EQ(items.size(), 1u);
    const PlaylistItem& item = items[0];
    EXPECT_EQ(item.kind, "MUSIC");
    EXPECT_EQ(item.sched, "12:00:00");
    EXPECT_EQ(item.title, "The Band - Song");
    EXPECT_EQ(item.path, "song.mp3");
    // "03:25" is 3 * 60 + 25 seconds.
    EXPECT_EQ(item.duration, 205.0);
    EXPECT_EQ(item.cue, std::nullopt);
    // The kept line is without its CR LF, so a writer can add its own line end.
    EXPECT_EQ(item.raw, (RawPairs{{"LOG", line}}));

    LogSettings with_folder;
    // Folder 0 is the one for music lines. The joining backslash is added just when the folder
    // does not already end in one, so both spellings give the same path.
    with_folder.folders[0] = "D:\\Music";
    EXPECT_EQ(items_of(line, with_folder)[0].path, "D:\\Music\\song.mp3");
    with_folder.folders[0] = "D:\\Music\\";
    EXPECT_EQ(items_of(line, with_folder)[0].path, "D:\\Music\\song.mp3");
    with_folder.folders[0] = "/srv/music";  // joined with "\" as the earlier program did, then made local
    EXPECT_EQ(items_of(line, with_folder)[0].path, "/srv/music\\song.mp3");
}

TEST(PlayLog, IntroEndingAndCategory) {
    std::string line = log_line('j', "", "", "Ident", "id.wav", "05 F 03:25");
    // Columns 104 to 123 lie between the title and the file name and hold the category. In the
    // tail "05 F 03:25" the intro seconds come first, then the ending letter, then the length. A
    // lower-case line letter counts like its capital.
    put(line, 104, "Station IDs");
    const auto items = items_of(line);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].kind, "JINGLE");
    ASSERT_TRUE(items[0].cue);
    EXPECT_EQ(items[0].cue->intro, 5.0);
    EXPECT_EQ(items[0].raw, (RawPairs{{"LOG", line}, {"Category", "Station IDs"}, {"Ending", "F"}}));
    EXPECT_EQ(items[0].title, "Ident");
    EXPECT_EQ(items[0].sched, std::nullopt);

    // An intro of "00" stands for no intro, so no cue is made at all rather than one with intro 0.
    const auto zero_intro = items_of(log_line('A', "", "", "Ad", "ad.wav", "00    00:30"));
    EXPECT_EQ(zero_intro[0].cue, std::nullopt);
    EXPECT_EQ(zero_intro[0].kind, "ADVERT");
}

TEST(PlayLog, NotesSkippedLinesAndKinds) {
    const std::string text = "N 07:00:00 Station news\n"
                             " M not a line\n"
                             "7 not a line\n"
                             "Mx not a line\n"
                             "\n" +
                             log_line('J', "", "", "No file", "", "00    00:10") + "\n" +
                             log_line('L', "", "", "Liner", "l.wav", "") + "\n" +
                             log_line('Q', "", "", "Other", "q.wav", "") + "\n" + "N \n";
    // Nine lines give five items. Skipped are the empty line and those that do not start with a
    // letter followed by a blank: " M", "7 " and "Mx".
    const auto items = items_of(text);
    ASSERT_EQ(items.size(), 5u);
    EXPECT_TRUE(items[0].state.is(ItemState::Kind::Note));
    EXPECT_EQ(items[0].title, "Station news");
    EXPECT_EQ(items[0].sched, "07:00:00");
    EXPECT_TRUE(items[1].state.is(ItemState::Kind::Note));  // no file name: a note
    EXPECT_EQ(items[1].kind, "NOTE");
    EXPECT_EQ(items[2].kind, "LINER");
    // A letter with no kind of its own, here Q, falls back to music.
    EXPECT_EQ(items[3].kind, "MUSIC");
    EXPECT_EQ(items[4].title, "");  // "N " with nothing after it: an empty note
}

// Items without a scheduled time are written as "00:00:00"; read back as
// midnight they would all have been scheduled.
TEST(PlayLog, MidnightColumnMeansNoSchedule) {
    Playlist pl;
    pl.format = PlaylistFormat::Log;
    pl.items.push_back(new_playlist_item("/m/a.mp3", std::string("A - B")));
    PlaylistItem note;
    note.title = "Talk";
    note.state = ItemState::note();
    pl.items.push_back(note);
    // Both kinds of line are needed here: the audio item has its time in the columns, the note in
    // its shorter "N" form.
    const auto again = items_of(write_play_log(pl));
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0].sched, std::nullopt);
    EXPECT_EQ(again[1].sched, std::nullopt);
    EXPECT_EQ(again[1].title, "Talk");
}

// What the writer pads or fills in must read back as what it stood for: a
// note's short time must not eat its title, "07:30   " is "07:30", and the
// "00:00" written for an unknown length is no length.
TEST(PlayLog, WrittenPaddingAndPlaceholdersReadBack) {
    Playlist pl;
    PlaylistItem note;
    note.title = "Talk about the weather";
    note.sched = "08:00";
    note.state = ItemState::note();
    pl.items.push_back(note);
    pl.items.push_back(new_playlist_item("/m/a.mp3", std::string("07:30 A - B")));
    const std::string text = write_play_log(pl);
    // The time is padded to 8 characters and followed by one blank, so the title starts at column
    // 12 whether the time has seconds or not.
    EXPECT_TRUE(text.starts_with("N 08:00    Talk about the weather\n")) << text;
    const auto again = items_of(text);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0].title, "Talk about the weather");
    EXPECT_EQ(again[0].sched, "08:00");
    // The time at the front of the item's text ends up in the schedule column and is gone from the
    // title.
    EXPECT_EQ(again[1].sched, "07:30");
    EXPECT_EQ(again[1].title, "A - B");
    EXPECT_EQ(again[1].duration, std::nullopt);
}

TEST(PlayLog, WritesFixedColumns) {
    Playlist pl;
    PlaylistItem item = new_playlist_item("/m/j.wav", std::string("The Band - Song"), std::string("JINGLE"));
    item.duration = 214.5;
    pl.items.push_back(item);
    // The widths are 2 for the letter, 8 for the time, 40 for the artist, 50 for the title, 20 for
    // the category and 90 for the file, with a blank after each from the time on. The length of
    // 214.5 seconds is rounded to 215, which is 3 * 60 + 35.
    const std::string expected = "J 00:00:00 " + std::string("The Band") + std::string(32, ' ') + " Song" +
                                 std::string(46, ' ') + " " + std::string(20, ' ') + " /m/j.wav" +
                                 std::string(82, ' ') + " 00    03:35\n";
    EXPECT_EQ(write_play_log(pl), expected);
    EXPECT_EQ(expected.find("/m/j.wav"), 124u);
    EXPECT_EQ(expected.find("00    03:35"), 215u);

    struct Case {
        std::optional<std::string> kind;
        std::optional<double> duration;
        std::string start;
        std::string end;
    };
    // Minutes run on past an hour: 6000 seconds are written as 100:00. A missing, negative or NaN
    // length becomes 00:00, and 59.5 rounds up into the next minute. An item without a kind gets
    // M, while VT and NOTE get L when they have a file.
    const Case cases[] = {
        {std::nullopt, 6000, "M ", " 00    100:00\n"},  {"MUSIC", std::nullopt, "M ", " 00    00:00\n"},
        {"ADVERT", -3, "A ", " 00    00:00\n"},        {"VT", std::nan(""), "L ", " 00    00:00\n"},
        {"NOTE", 59.5, "L ", " 00    01:00\n"},
    };
    for (const auto& c : cases) {
        Playlist one;
        PlaylistItem i = new_playlist_item("/x.mp3", std::string("x"), c.kind);
        i.duration = c.duration;
        one.items.push_back(i);
        const std::string text = write_play_log(one);
        EXPECT_TRUE(text.starts_with(c.start)) << text;
        EXPECT_TRUE(text.ends_with(c.end)) << text;
    }
}

TEST(PlayLog, KeptLinesAreWrittenBackUnchanged) {
    // This line ignores the columns and holds a tab and a two-byte letter, so rebuilding it from
    // parsed fields could not give the same bytes.
    const std::string odd = "M 12:00   whatever \xC3\xA9 columns\t03:25";
    Playlist pl;
    for (auto& e : read_play_log(odd + "\r\r\n", {})) pl.items.push_back(item_from_entry(std::move(e), "/", true));
    ASSERT_EQ(pl.items.size(), 1u);
    // Neither a new state nor a new title reaches the written line while the item still has its
    // LOG pair.
    pl.items[0].state = ItemState::played();
    pl.items[0].title = "changed";
    EXPECT_EQ(write_play_log(pl), odd + "\n");
}

// Lines end at LF only: a lone CR inside a line is part of it, so the line
// comes back whole through a save (where LF becomes CR LF) and a reload.
TEST(PlayLog, ALineHoldingALoneCrComesBackAsItWas) {
    // The CR takes one column like a blank would, so the file name and the length after it are
    // still found in their places.
    const std::string line = log_line('M', "12:00:00", "The\rBand", "Song", "song.mp3", "00    03:25");
    Playlist pl;
    pl.format = PlaylistFormat::Log;
    for (auto& e : read_play_log(line + "\r\n", {})) pl.items.push_back(item_from_entry(std::move(e), "/", true));
    ASSERT_EQ(pl.items.size(), 1u);
    EXPECT_EQ(pl.items[0].raw, (RawPairs{{"LOG", line}}));
    EXPECT_EQ(pl.items[0].path, "song.mp3");
    EXPECT_EQ(pl.items[0].duration, 205.0);

    TempDir dir;
    pl.source = dir / "show.log";
    ASSERT_TRUE(save_playlist(pl).ok());
    EXPECT_EQ(vyr::test::slurp(dir / "show.log"), line + "\r\n");
    const auto again = load_playlist_file(dir / "show.log", ReadContext{.data_folder = dir.path()});
    ASSERT_TRUE(again.ok()) << again.error();
    ASSERT_EQ(again->items.size(), 1u);
    EXPECT_EQ(again->items[0].raw, (RawPairs{{"LOG", line}}));
}

TEST(PlayLog, LongPathsAreCutByTheReadColumns) {
    Playlist pl;
    // This path has 1 + 99 + 4 = 104 characters, but the default file column is 85 wide, so "/"
    // and 84 letters come back.
    const std::string long_path = "/" + std::string(99, 'p') + ".mp3";
    pl.items.push_back(new_playlist_item(long_path, std::string("T")));
    const auto again = items_of(write_play_log(pl));
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].path, long_path.substr(0, 85));
}

TEST(PlayLog, ColumnsCountCharactersNotBytes) {
    // Two-byte letters before the columns: the file name is still the 125th character.
    const std::string chars = "M " + std::string(9, ' ') + "\xC3\x89t\xC3\xA9" + std::string(37, ' ') + " Caf\xC3\xA9" +
                        std::string(46, ' ') + " " + std::string(20, ' ') + " x.mp3";
    // 124 characters stand before the file name, but three of them take two bytes, so it begins at
    // byte 128.
    const auto items = items_of(chars);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].title, "\xC3\x89t\xC3\xA9 - Caf\xC3\xA9");
    EXPECT_EQ(items[0].path, "x.mp3");
}

TEST(PlayLog, CutAndDurationHelpers) {
    // A start of 0 is taken as column 1. A length past the end stops at the end, a start past the
    // end gives an empty text, and blanks are trimmed on both sides of the cut.
    EXPECT_EQ(cut_log_column("abcdef", 0, 2), "ab");
    EXPECT_EQ(cut_log_column("abcdef", 2, 2), "bc");
    EXPECT_EQ(cut_log_column("abcdef", 5, 99), "ef");
    EXPECT_EQ(cut_log_column("abc", 4, 2), "");
    EXPECT_EQ(cut_log_column("a  b  ", 2, 5), "b");
    // Two or three number fields are accepted, and trailing blanks are ignored. The fields have no
    // upper limit, so "99:99" is 99 * 60 + 99 = 6039 seconds, while a bare number is not a length.
    EXPECT_EQ(parse_log_duration("03:25"), 205.0);
    EXPECT_EQ(parse_log_duration("1:00:00"), 3600.0);
    EXPECT_EQ(parse_log_duration("99:99"), 99 * 60 + 99.0);
    EXPECT_EQ(parse_log_duration("205"), std::nullopt);
    EXPECT_EQ(parse_log_duration("1:2:3:4"), std::nullopt);
    EXPECT_EQ(parse_log_duration("a:b"), std::nullopt);
    EXPECT_EQ(parse_log_duration("12:00   "), 720.0);
}

TEST(LogSettings, FromConfigText) {
    const LogSettings s = log_settings_from_text(
        "[General]\nMusic Path=ignored\n"
        "[LOG IMPORT]\n"
        "music artist start=20\nMusic Artist Length=30\n"
        "Music Title Start=60\n"
        "Music FileName Start=0\nMusic FileName Length=10\n"
        "Music Path= D:\\Music \nJingle Path=\nLiner Path=\\\\NAS\\Liners\\\n"
        "[log import]\nAdvert Path=second section ignored\n");
    // Section and key names match in any case, and the "Music Path" under [General] has no effect.
    EXPECT_EQ(s.artist, (LogColumn{20, 30}));
    // Start and length are taken as a pair. Using the start of 60 with the default length would
    // mix two layouts.
    EXPECT_EQ(s.title, (LogColumn{53, 50}));       // Length missing: both defaults
    EXPECT_EQ(s.file_name, (LogColumn{125, 85}));  // a 0 keeps the defaults
    EXPECT_EQ(s.folders[0], "D:\\Music");
    // An empty value means no folder, the same as a missing key.
    EXPECT_EQ(s.folders[1], std::nullopt);
    EXPECT_EQ(s.folders[2], "\\\\NAS\\Liners\\");
    // When the section appears twice, just the first is read, so the advert folder of the second
    // stays unset.
    EXPECT_EQ(s.folders[3], std::nullopt);
}

TEST(LogSettings, ReadFromTheDataFolder) {
    TempDir dir;
    EXPECT_EQ(read_log_settings(dir.path()).artist, (LogColumn{12, 40}));  // no file: defaults
    // Having no data folder at all gives the defaults too, as does a folder without the settings
    // file.
    EXPECT_EQ(read_log_settings(std::nullopt).title, (LogColumn{53, 50}));
    // Windows-1252 file, as the earlier program wrote it.
    dir.write("VYR3 settings/Config.Cfg", "[Log Import]\r\nMusic Title Start=60\r\nMusic Title Length=20\r\n"
                                          "Music Path=D:\\M\x92sic\r\n");
    // Byte 0x92 is a curly apostrophe in Windows-1252 and must arrive as UTF-8, or the folder name
    // would not be valid text.
    const LogSettings s = read_log_settings(dir.path());
    EXPECT_EQ(s.title, (LogColumn{60, 20}));
    EXPECT_EQ(s.folders[0], "D:\\M\xE2\x80\x99sic");

    // "M" and 59 blanks fill 60 columns, so the title begins at column 61, inside the configured
    // 60 to 79. The file name lands at column 141, inside the default 125 to 209; the blanks
    // before both are trimmed.
    const auto log = dir.write("a.log", "M" + std::string(59, ' ') + "Title here" + std::string(70, ' ') +
                                            "f.mp3\n");
    const auto pl = load_playlist_file(log, ReadContext{true, dir.path()});
    ASSERT_TRUE(pl.ok()) << pl.error();
    EXPECT_EQ(pl->format, PlaylistFormat::Log);
    EXPECT_EQ(pl->items[0].title, "Title here");
    // The load found the settings through the data folder in its context: the bare file name is
    // joined to the decoded music folder.
    EXPECT_EQ(pl->items[0].path, "D:\\M\xE2\x80\x99sic\\f.mp3");
}
