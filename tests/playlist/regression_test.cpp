// Inputs the fuzzer found, kept as fixtures (first byte: format in bits 0-1,
// audio folder set in bit 2; the rest is the file), and the writer rules
// they led to.
#include "vyr_test_dirs.h"
#include <gtest/gtest.h>

#include "legacy/text_decode.h"
#include "playlist/m3u.h"
#include "playlist/playlist_file.h"
#include "playlist/pls.h"
#include "support/temp_dir.h"

using namespace vyr::playlist;

namespace {

std::vector<PlaylistItem> read_items(std::string_view text, PlaylistFormat format, bool audio_folder) {
    std::vector<ReadEntry> entries = format == PlaylistFormat::Pls ? read_pls(text) : read_m3u(text);
    std::vector<PlaylistItem> items;
    for (auto& e : entries) items.push_back(item_from_entry(std::move(e), "/lists", audio_folder));
    return items;
}

}  // namespace

TEST(FuzzRegression, WrittenPathsReadBackUnchanged) {
    for (const char* name : {"fuzz-url-trailing-space.bin", "fuzz-title-blanks.bin", "fuzz-title-leading-blank-time.bin",
                             "fuzz-name-leading-blank-time.bin", "fuzz-name-line-break.bin",
                             "fuzz-failed-path-with-cr.bin"}) {
        SCOPED_TRACE(name);
        const std::string bytes = vyr::test::slurp(std::string(VYR_SOURCE_DIR) + "/tests/fixtures/playlist/" + name);
        ASSERT_FALSE(bytes.empty());
        const auto format = static_cast<PlaylistFormat>(bytes[0] & 3);
        ASSERT_EQ(format, PlaylistFormat::M3u);
        const bool audio_folder = (bytes[0] & 4) != 0;
        Playlist pl;
        pl.format = format;
        pl.items = read_items(decode_playlist_text(std::string_view(bytes).substr(1)), format, audio_folder);
        const auto again = read_items(playlist_text(pl), format, audio_folder);
        ASSERT_EQ(again.size(), pl.items.size());
        for (std::size_t i = 0; i < again.size(); ++i) {
            EXPECT_EQ(again[i].path, pl.items[i].path) << i;
            EXPECT_EQ(vyr::legacy::trim_unicode_space(title_with_sched(again[i])),
                      vyr::legacy::trim_unicode_space(title_with_sched(pl.items[i])))
                << i;
        }
    }
}

// A title taken from a file name comes back exactly, with no scheduled time
// gained: blanks round it and a leading time behind a blank would otherwise
// be trimmed and split off by the reader. Titles the writer can put on the
// line as they are still go there.
TEST(LineFormats, TitlesFromFileNamesReadBackExactly) {
    struct Case {
        const char* path;
        std::optional<std::string> title;  // none: from the file name
        bool written;                      // the title stands on the line
    } cases[] = {
        {"/m/ 12:00  News.mp3", std::nullopt, false},
        {"/m/  07:30 News  .mp3", std::nullopt, false},
        {"/m/=\n}", std::nullopt, false},
        {"/m/Jingle .mp3", std::nullopt, false},
        {"/m/07:30 News.mp3", std::nullopt, true},  // split on reading, and again
        {"/m/plain.mp3", std::nullopt, true},
        {"/m/a.mp3", std::string("12:00  News"), true},
        {"/m/a.mp3", std::string("Band \xE2\x80\x93 Song"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Playlist pl;
        pl.items.push_back(new_playlist_item(c.path, c.title));
        const PlaylistItem& item = pl.items[0];
        EXPECT_EQ(line_title(item).has_value(), c.written);
        for (auto format : {PlaylistFormat::M3u, PlaylistFormat::Pls}) {
            pl.format = format;
            const auto again = read_items(playlist_text(pl), format, false);
            ASSERT_EQ(again.size(), 1u);
            EXPECT_EQ(again[0].path, item.path);
            EXPECT_EQ(again[0].sched, item.sched);
            EXPECT_EQ(again[0].title, item.title);
        }
    }
}

TEST(PathForLine, Table) {
    struct Case {
        const char* path;
        bool m3u;
        const char* line;
    };
    const Case cases[] = {
        {"/m/a.mp3", true, "/m/a.mp3"},
        {"C:\\Music\\a b.mp3", true, "C:\\Music\\a b.mp3"},
        {"C:/a ", true, "file:///C:/a%20"},
        {"/m/x\ny.mp3", false, "file:///m/x%0Ay.mp3"},
        {"/m/x\ry.mp3", true, "/m/x\ry.mp3"},  // a CR inside a line ends none
        {"/m/100% \xC3\xA9 ", false, "file:///m/100%25%20%C3%A9%20"},
        {"\\\\NAS\\a\r", false, "file:///\\\\NAS\\a%0D"},
        {"#x.mp3", false, "#x.mp3"},
        {"/#x.mp3", true, "/#x.mp3"},
        {"rel\nname.mp3", true, "rel name.mp3"},
    };
    for (const auto& c : cases) EXPECT_EQ(path_for_line(c.path, c.m3u), c.line) << c.path;
}

// A path or title with a line break must not become an entry of its own.
TEST(LineFormats, OddPathsAndTitlesStayOneEntry) {
    Playlist pl;
    pl.items.push_back(new_playlist_item("/m/two\nlines.mp3", std::string("Title\r\n/etc/passwd")));
    pl.items.push_back(new_playlist_item("C:/ends in blank ", std::string("B")));
    pl.items.push_back(new_playlist_item("\\\\NAS\\Audio\\x\n.wav", std::string("C")));
    for (auto format : {PlaylistFormat::M3u, PlaylistFormat::Pls}) {
        pl.format = format;
        const auto again = read_items(playlist_text(pl), format, false);
        ASSERT_EQ(again.size(), 3u);
        EXPECT_EQ(again[0].path, "/m/two\nlines.mp3");
        EXPECT_EQ(again[0].title, "Title\r /etc/passwd");
        EXPECT_EQ(again[1].path, "C:/ends in blank ");
        EXPECT_EQ(again[2].path, "\\\\NAS\\Audio\\x\n.wav");
    }
}
