// Files no playlist writer made: each gives a clear result, none crashes.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "legacy/text_decode.h"
#include "logformat/play_log.h"
#include "playlist/playlist_file.h"
#include "support/temp_dir.h"

using namespace vyr::playlist;
using vyr::test::TempDir;

namespace {

const ReadContext kContext{false, std::nullopt};

}  // namespace

TEST(HostileFiles, ClearResults) {
    std::string binary;
    // A fixed seed makes the noise the same on each run, so a failing case can be repeated.
    std::mt19937 rng(1234);
    for (int i = 0; i < 100000; ++i) binary.push_back(static_cast<char>(rng() & 0xFF));
    const std::string huge_number = std::string(5000, '9');
    struct Case {
        std::string name;
        std::string body;
        std::optional<std::string> error;  // none: loads
    };
    // Noise saved as m3u loads because any line that isn't blank or a comment counts as an entry,
    // while the other formats need a key or a row type. An item number of 5000 digits opens no
    // block, so its Filename falls into the header, whereas 4294967295, the largest 32-bit value,
    // is accepted.
    const Case cases[] = {
        {"empty.pls", "", "Playlist has no tracks"},
        {"empty.log", "", "Playlist has no tracks"},
        {"bom-only.m3u", "\xEF\xBB\xBF", "Playlist has no tracks"},
        {"nul.pltxt", std::string(64, '\0'), "Playlist has no tracks"},
        {"binary.pltxt", binary, "Playlist has no tracks"},
        {"binary.pls", binary, "Playlist has no tracks"},
        {"binary.log", binary, "Playlist has no tracks"},
        {"binary.m3u", binary, std::nullopt},
        {"truncated.pltxt", "[VYR PLAYLIST FORMAT 1]\r\n=\r\n\r\n[ITEM 1]\r\nFilename=/m/a.mp3\r\nTot Dur=3:", std::nullopt},
        {"truncated.pls", "[playlist]\nFile1=/m/a.mp3\nTitle1=A\nFi", std::nullopt},
        {"truncated.log", "M 12:00:00 Ar", "Playlist has no tracks"},
        {"huge-block.pltxt", "[ITEM " + huge_number + "]\nFilename=/m/a.mp3\n", "Playlist has no tracks"},
        {"huge-values.pltxt", "[ITEM 4294967295]\nFilename=/m/a.mp3\nTot Dur=" + huge_number + ":" + huge_number + "\n",
         std::nullopt},
        {"huge-entry.pls", "[playlist]\nFile" + huge_number + "=/m/a.mp3\n", "Playlist has no tracks"},
        {"huge-length.log", "M 99:99:99 A" + std::string(114, ' ') + "/m/a.mp3 999 " + huge_number + ":" + huge_number + "\n",
         std::nullopt},
        {"huge-extinf.m3u", "#EXTINF:" + huge_number + ",T\n/m/a.mp3\n", std::nullopt},
        {"cp1252.m3u", "#EXTINF:1,Caf\xE9 \x93quoted\x94\r\nC:\\M\xFAsica\\a.mp3\r\n", std::nullopt},
        {"latin1.pls", "[playlist]\r\nFile1=/m/\xE9t\xE9.mp3\r\nTitle1=\xC9t\xE9\r\n", std::nullopt},
        {"bad-utf8.pltxt", "[ITEM 1]\nTitle=\xC3\x28 \xED\xA0\x80\nFilename=/m/a.mp3\n", std::nullopt},
        // Lines end at LF only: each of these is one line, a comment or a
        // header line, so neither holds a track.
        {"cr-only.m3u", "#EXTM3U\r#EXTINF:1,One\r/m/1.mp3\r/m/2.mp3\r", "Playlist has no tracks"},
        {"cr-only.pltxt", "[VYR PLAYLIST FORMAT 1]\r=\r\r[ITEM 1]\rFilename=/m/1.mp3\r[ITEM 2]\rFilename=/m/2.mp3\r",
         "Playlist has no tracks"},
        {"mixed-ends.pls", "[playlist]\rFile1=/m/1.mp3\r\nFile2=/m/2.mp3\n", std::nullopt},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir.write(c.name, c.body);
        const auto pl = load_playlist_file(path, kContext);
        if (c.error) {
            EXPECT_EQ(pl.error(), *c.error);
            // A failed load has no items to look at and nothing to save.
            continue;
        }
        ASSERT_TRUE(pl.ok()) << pl.error();
        for (const auto& item : pl->items) {
            // The bodies hold Latin-1, broken UTF-8 and random bytes; by the time they are items,
            // each must have been converted or replaced. Bad UTF-8 in a title would otherwise
            // reach the screen and the saved file.
            EXPECT_TRUE(vyr::legacy::is_valid_utf8(item.title));
            EXPECT_TRUE(vyr::legacy::is_valid_utf8(item.path));
            if (item.duration) {
                // Numbers of 5000 digits overflow a double to infinity, so such a length must be
                // dropped or limited before it gets into an item.
                EXPECT_TRUE(std::isfinite(*item.duration));
            }
        }
        // Whatever was read can be written and read again.
        ASSERT_TRUE(save_playlist(*pl).ok());
        // The save replaced the file just loaded, so this reads the program's own output under the
        // same name and format.
        const auto again = load_playlist_file(path, kContext);
        ASSERT_TRUE(again.ok()) << again.error();
        // An equal count shows that no item was lost in writing and that none was split in two by
        // a character in its own title or path.
        EXPECT_EQ(again->items.size(), pl->items.size());
    }
}

TEST(HostileFiles, LegacyEncodingsReadAsLatin1) {
    TempDir dir;
    // 0xE9 before CR is not valid UTF-8, so the whole text is taken as Latin-1: 0xE9 becomes C3 A9
    // and 0xFA becomes C3 BA.
    const auto pl = load_playlist_file(dir.write("a.m3u", "#EXTINF:1,Caf\xE9\r\n/m/\xFA.mp3\r\n"), kContext);
    ASSERT_TRUE(pl.ok());
    EXPECT_EQ(pl->items[0].title, "Caf\xC3\xA9");
    EXPECT_EQ(pl->items[0].path, "/m/\xC3\xBA.mp3");
}

// Lines end at LF, with the CRs before it; a lone CR is part of its line.
TEST(HostileFiles, ALoneCrEndsNoLine) {
    // Without an LF the whole m3u text is a single path with a CR inside, though the CR at the
    // very end of the text is still dropped. Before an LF every CR goes, as "\r\r\n" shows. In the
    // pls case the second File key is swallowed by the first one's value.
    struct Case {
        const char* name;
        std::string body;
        std::vector<std::string> paths;
    } cases[] = {
        {"cr-only.m3u", "/m/1.mp3\r/m/2.mp3\r", {"/m/1.mp3\r/m/2.mp3"}},
        {"cr-crlf.m3u", "#EXTM3U\r\n/m/1.mp3\r\r\n/m/2.mp3", {"/m/1.mp3", "/m/2.mp3"}},
        {"cr-only.pls", "[playlist]\nFile1=/m/1.mp3\rFile2=/m/2.mp3\r\n", {"/m/1.mp3\rFile2=/m/2.mp3"}},
        {"cr-only.pltxt", "[ITEM 1]\nFilename=/m/1.mp3\r[ITEM 2]\rFilename=/m/2.mp3\r", {"/m/1.mp3\r[ITEM 2]\rFilename=/m/2.mp3"}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pl = load_playlist_file(dir.write(c.name, c.body), kContext);
        ASSERT_TRUE(pl.ok()) << pl.error();
        std::vector<std::string> paths;
        for (const auto& item : pl->items) paths.push_back(item.path);
        // Comparing the whole list also catches an extra row, which would mean a CR had split a
        // line.
        EXPECT_EQ(paths, c.paths);
    }
}
