// Every format: a playlist made in the program survives a save and a load,
// and read, write, read gives the same items (scheduled times included).
#include <gtest/gtest.h>

#include "playlist/playlist_file.h"
#include "support/temp_dir.h"

using namespace vyr::playlist;
using vyr::test::TempDir;

namespace {

// Builds the playlist that EveryFormat saves. save_playlist is handed no path of its own, so
// source has to name the target file here, before the save. Two titles open with a time, one as
// 07:30 and one as 12:00:30, so both the short form and the form with seconds go through each
// format.
Playlist made_in_program(const std::filesystem::path& source, PlaylistFormat format) {
    Playlist pl;
    pl.name = source.filename().string();
    pl.source = source;
    pl.format = format;
    PlaylistItem a = new_playlist_item("/music/Artist - Song.mp3", std::string("07:30 The Band - Song"),
                                       std::string("MUSIC"));
    a.duration = 205;
    pl.items.push_back(a);
    PlaylistItem b = new_playlist_item("/jingles/id.wav", std::string("Station \xC3\xA9 ident"), std::string("JINGLE"));
    b.duration = 7;
    pl.items.push_back(b);
    PlaylistItem c = new_playlist_item("/ads/spot.mp3", std::string("12:00:30 Spot"), std::string("ADVERT"));
    pl.items.push_back(c);
    // A note has no path, and an M3U or PLS entry is a file path, so the note goes only into the
    // two formats that can hold it. Those formats get four items, the others three.
    if (format != PlaylistFormat::M3u && format != PlaylistFormat::Pls) {
        PlaylistItem note;
        note.title = "Talk about the weather";
        note.sched = "08:00";
        note.kind = "NOTE";
        note.state = ItemState::note();
        pl.items.push_back(note);
    }
    return pl;
}

const char* extension(PlaylistFormat f) {
    switch (f) {
        case PlaylistFormat::M3u: return "m3u";
        case PlaylistFormat::Pls: return "pls";
        case PlaylistFormat::Log: return "log";
        // Leaves the switch for the return below it, so every path returns a value without a
        // default label.
        case PlaylistFormat::VyrText: break;
    }
    return "pltxt";
}

}  // namespace

TEST(RoundTrip, EveryFormat) {
    const ReadContext context{true, std::nullopt};
    for (auto format : {PlaylistFormat::VyrText, PlaylistFormat::M3u, PlaylistFormat::Pls, PlaylistFormat::Log}) {
        SCOPED_TRACE(extension(format));
        // A fresh directory for each format, so no load can pick up a file left by an earlier
        // round.
        TempDir dir;
        const auto path = dir / (std::string("day.") + extension(format));
        const Playlist original = made_in_program(path, format);
        ASSERT_TRUE(save_playlist(original).ok());

        const auto first = load_playlist_file(path, context);
        ASSERT_TRUE(first.ok()) << first.error();
        EXPECT_EQ(first->format, format);
        // Must stop the test on a mismatch, because the loop below indexes both lists by the
        // original's size.
        ASSERT_EQ(first->items.size(), original.items.size());
        for (std::size_t i = 0; i < original.items.size(); ++i) {
            const PlaylistItem& want = original.items[i];
            const PlaylistItem& got = first->items[i];
            EXPECT_EQ(got.path, want.path) << i;
            EXPECT_EQ(got.title, want.title) << i;
            EXPECT_EQ(got.sched, want.sched) << i;
            EXPECT_EQ(got.state.kind, want.state.kind) << i;
            // Kind and length are compared only for the formats expected to carry both; for M3U
            // and PLS a difference here is accepted.
            if (format == PlaylistFormat::VyrText || format == PlaylistFormat::Log) {
                EXPECT_EQ(got.kind, want.kind) << i;
                // A note must come back without a length, whatever the original holds.
                EXPECT_EQ(got.duration, want.state.is(ItemState::Kind::Note) ? std::nullopt : want.duration) << i;
            }
        }

        // Writes what was just read over the same file. From here both sides come from a load, so
        // whole items and headers can be compared, where the first pass checks chosen fields only.
        ASSERT_TRUE(save_playlist(*first).ok());
        const auto second = load_playlist_file(path, context);
        ASSERT_TRUE(second.ok()) << second.error();
        EXPECT_EQ(second->items, first->items);
        EXPECT_EQ(second->header, first->header);
    }
}

TEST(RoundTrip, ForeignFilesKeepTheirSchedule) {
    // Files from elsewhere: read, write, read gives the same items.
    struct Case {
        const char* name;
        std::string body;
    };
    // The first item of each body is due at 06:00 and the second has no time. In the pltxt and log
    // bodies the second says 00:00:00, which must read as no time at all. In the log lines the
    // path starts at offset 126: 12 characters up to the title's single letter, then 114 blanks.
    const Case cases[] = {
        {"a.m3u", "#EXTM3U\n#EXTINF:10,06:00 Morning show\n/m/a.mp3\n#EXTINF:-1,Plain\n/m/b.mp3\n/m/07:00 c.mp3\n"},
        {"a.pls", "[playlist]\nFile1=/m/a.mp3\nTitle1=06:00:00 Morning\nFile2=/m/b.mp3\nVersion=2\n"},
        {"a.pltxt", "[ITEM 1]\nTitle=06:00 Morning\nFilename=/m/a.mp3\n[ITEM 2]\nFilename=/m/b.mp3\n"
                    "Sched Time=00:00:00\n[ITEM 3]\nTitle=x\nSched Time=09:15\nFilename=/m/c.mp3\n"},
        {"a.log", "M 06:00:00 A" + std::string(114, ' ') + "/m/a.mp3\nM 00:00:00 B" + std::string(114, ' ') +
                      "/m/b.mp3\nN 00:00:00 Note\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto path = dir.write(c.name, c.body);
        const auto first = load_playlist_file(path, ReadContext{true, std::nullopt});
        ASSERT_TRUE(first.ok()) << first.error();
        // Five characters are enough for both spellings, 06:00 and 06:00:00. A missing time
        // becomes an empty string and fails the comparison instead of throwing.
        EXPECT_EQ(first->items[0].sched.value_or("").substr(0, 5), "06:00");
        EXPECT_EQ(first->items[1].sched, std::nullopt);
        ASSERT_TRUE(save_playlist(*first).ok());
        const auto second = load_playlist_file(path, ReadContext{true, std::nullopt});
        ASSERT_TRUE(second.ok()) << second.error();
        EXPECT_EQ(second->items, first->items);
    }
}

// The content decides the format here, not the .m3u ending, and a save must keep to that choice.
TEST(RoundTrip, TextFormatInAnM3uFileStaysTextFormat) {
    TempDir dir;
    const auto path = dir.write("list.m3u", "\r\n\r\n[VYR PLAYLIST FORMAT 1]\r\n=\r\n\r\n[ITEM 1]\r\nFilename=/m/a.mp3\r\n");
    const auto pl = load_playlist_file(path, ReadContext{true, std::nullopt});
    ASSERT_TRUE(pl.ok()) << pl.error();
    EXPECT_EQ(pl->format, PlaylistFormat::VyrText);
    // The header keeps the two leading blank lines but not the blank one just before [ITEM 1]. The
    // save still has to write that one, as the comparison of the whole file below shows.
    EXPECT_EQ(pl->header, (std::vector<std::string>{"", "", "[VYR PLAYLIST FORMAT 1]", "="}));
    ASSERT_TRUE(save_playlist(*pl).ok());
    EXPECT_EQ(vyr::test::slurp(path), "\r\n\r\n[VYR PLAYLIST FORMAT 1]\r\n=\r\n\r\n[ITEM 1]\r\nFilename=/m/a.mp3\r\n");
}
