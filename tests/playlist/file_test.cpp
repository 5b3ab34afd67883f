/*
 * Checks how playlist files are opened and saved, from raw bytes on disk to finished items.
 * Decoding, format detection and path resolving are first tested alone on tables. The load tests
 * then run them together on files written into a TempDir, mostly with a ReadContext passed in so
 * that the process-wide audio folder has no say. The save tests change a loaded Playlist and
 * compare the exact bytes of the file and its .bak. The last test sets the process-wide audio
 * folder and must clear it again, since later loads in the same process would see it.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "paths/audio_locate.h"
#include "playlist/playlist_file.h"
#include "support/temp_dir.h"

using namespace vyr::playlist;
using vyr::test::TempDir;
using vyr::test::slurp;

namespace {

// The first field tells the reader whether an audio folder is set. With false, a bare name such as
// b.mp3 is joined to the playlist's folder; with true it stays bare.
ReadContext no_audio_folder() { return ReadContext{false, std::nullopt}; }

}  // namespace

TEST(DecodePlaylistText, Utf8OrLatin1WithoutByteOrderMark) {
    // The literal is split after the mark because a hex escape takes in every hex digit that
    // follows: "\xBFcaf" would be read as one oversized escape.
    EXPECT_EQ(decode_playlist_text("\xEF\xBB\xBF" "caf\xC3\xA9"), "caf\xC3\xA9");
    EXPECT_EQ(decode_playlist_text("caf\xC3\xA9"), "caf\xC3\xA9");
    EXPECT_EQ(decode_playlist_text("caf\xE9"), "caf\xC3\xA9");          // ISO-8859-1
    // Both are lone continuation bytes, so the text can't be UTF-8 and each byte becomes the code
    // point of the same value: 0x92 gives U+0092, encoded C2 92. Windows-1252 would give a curly
    // quote and a euro sign.
    EXPECT_EQ(decode_playlist_text("\x92\x80"), "\xC2\x92\xC2\x80");     // not Windows-1252
    EXPECT_EQ(decode_playlist_text("\xEF\xBB\xBF\xE9"), "\xC3\xA9");     // mark skipped, rest Latin-1
}

TEST(DetectFormat, Table) {
    struct Case {
        const char* name;
        const char* text;
        PlaylistFormat format;
    };
    // The rows show the precedence. The pltxt extension wins whatever the text says; next comes
    // the format header, matched with exact case after leading blank space; then the other
    // extensions in either case; anything else is M3u. An extension counts only in the last path
    // component, split at both slash and backslash.
    const Case cases[] = {
        {"a.pltxt", "", PlaylistFormat::VyrText},
        {"a.PLTXT", "#EXTM3U", PlaylistFormat::VyrText},
        {"list.m3u", "\n\n  [VYR PLAYLIST FORMAT 1]\n", PlaylistFormat::VyrText},
        {"list.log", "[VYR PLAYLIST FORMAT 1]", PlaylistFormat::VyrText},
        {"list.m3u", "[vyr playlist format 1]", PlaylistFormat::M3u},
        {"a.log", "M 12:00", PlaylistFormat::Log},
        {"a.PLS", "", PlaylistFormat::Pls},
        {"a.m3u8", "", PlaylistFormat::M3u},
        {"a.txt", "", PlaylistFormat::M3u},
        {"noext", "", PlaylistFormat::M3u},
        {".pls", "", PlaylistFormat::M3u},             // a leading dot is no extension
        {"/dir.pls/list", "", PlaylistFormat::M3u},
        {"D:\\lists\\x.log", "", PlaylistFormat::Log},
    };
    for (const auto& c : cases) EXPECT_EQ(detect_format(c.name, c.text), c.format) << c.name;
}

TEST(ResolveEntryPath, Table) {
    struct Case {
        const char* entry;
        const char* base;
        bool audio_folder;
        const char* path;
    };
    const Case cases[] = {
        {"file:///C:/My%20Music/a.mp3", "/srv", false, "C:/My Music/a.mp3"},
        {"file:///C:/100%.mp3", "/srv", false, "C:/100%.mp3"},
        {"file:///C:/%zz%4", "/srv", false, "C:/%zz%4"},
        {"file:///home/pi/a%C3%A9.mp3", "/srv", false, "/home/pi/a\xC3\xA9.mp3"},
        {"file:///C:/bad%FF.mp3", "/srv", false, "C:/bad\xEF\xBF\xBD.mp3"},
        {"FILE:///C:/a.mp3", "D:\\lists", false, "D:\\lists\\FILE:///C:/a.mp3"},
        {"C:\\Music\\a.mp3", "/srv", false, "C:\\Music\\a.mp3"},
        {"c:/Music/a.mp3", "/srv", false, "c:/Music/a.mp3"},
        {"\\\\NAS\\Audio\\b.wav", "/srv", false, "\\\\NAS\\Audio\\b.wav"},
        {"\\\\?\\C:\\x.wav", "/srv", false, "\\\\?\\C:\\x.wav"},
        {"/music/a.mp3", "/srv", false, "/music/a.mp3"},
        {"music\\a.mp3", "D:\\lists", false, "D:\\lists\\music\\a.mp3"},
        {"music\\a.mp3", "D:\\lists", true, "D:\\lists\\music\\a.mp3"},
        {"a.mp3", "D:\\lists", true, "a.mp3"},
        {"a.mp3", "D:\\lists", false, "D:\\lists\\a.mp3"},
        {"music\\a.mp3", "/srv/lists", false, "/srv/lists/music/a.mp3"},
        {"../a.mp3", "/srv/lists", false, "/srv/lists/../a.mp3"},
        {"a.mp3", ".", false, "./a.mp3"},
    };
    for (const auto& c : cases) {
        const ResolvedPath r = resolve_entry_path(c.entry, c.base, c.audio_folder);
        EXPECT_EQ(r.path, c.path) << c.entry;
        // Malformed escapes and bad UTF-8 are repaired or kept, not reported; an error here would
        // turn a usable entry into a failed one.
        EXPECT_FALSE(r.error) << c.entry;
    }
}

TEST(ResolveEntryPath, NulByteNeverReachesAFileName) {
    // The third entry needs its length of 7, because building a string from a plain literal would
    // stop at the NUL and leave just "a".
    for (std::string entry : {std::string("file:///C:/a%00.mp3"), std::string("file:///etc/passwd%00.mp3"),
                              std::string("a\0b.mp3", 7)}) {
        const ResolvedPath r = resolve_entry_path(entry, "/srv", false);
        ASSERT_TRUE(r.error) << entry;
        EXPECT_NE(r.error->find("NUL"), std::string::npos);
        EXPECT_EQ(r.path, entry);  // kept as written, so saving does not lose it
    }
}

TEST(LoadPlaylistFile, NulEscapeFailsOnlyThatEntry) {
    TempDir dir;
    const auto path = dir.write("x.m3u", "file:///music/a%00.mp3\n/music/b.mp3\n");
    auto pl = load_playlist_file(path, no_audio_folder());
    ASSERT_TRUE(pl.ok()) << pl.error();
    ASSERT_EQ(pl->items.size(), 2u);
    EXPECT_TRUE(pl->items[0].state.is(ItemState::Kind::Failed));
    // The message quotes the entry as it stands in the file, escape included, so the user can find
    // the line.
    EXPECT_NE(pl->items[0].state.error.find("file:///music/a%00.mp3"), std::string::npos);
    EXPECT_TRUE(pl->items[1].state.is(ItemState::Kind::Waiting));

    // Only failing entries: nothing to play.
    const auto only = dir.write("y.m3u", "file:///a%00.mp3\n");
    EXPECT_EQ(load_playlist_file(only, no_audio_folder()).error(), "Playlist has no tracks");
}

// The mark sits directly before the first line, so a reader that left it in would spoil just the
// first path or section line and could lose one entry without any error. Each format is therefore
// loaded with and without it.
TEST(LoadPlaylistFile, ByteOrderMarkKeepsTheFirstEntry) {
    TempDir dir;
    for (const char* name : {"a.m3u", "a.pls", "a.pltxt", "a.log"}) {
        std::string body;
        const std::string n = name;
        if (n.ends_with("m3u")) body = "/m/first.mp3\r\n/m/second.mp3\r\n";
        if (n.ends_with("pls")) body = "[playlist]\r\nFile1=/m/first.mp3\r\nFile2=/m/second.mp3\r\n";
        if (n.ends_with("pltxt")) body = "[ITEM 1]\r\nFilename=/m/first.mp3\r\n[ITEM 2]\r\nFilename=/m/second.mp3\r\n";
        if (n.ends_with("log")) {
            // The padding puts the path at offset 124 of the log line: two characters for "M " and
            // 122 blanks.
            body = std::string("M ") + std::string(122, ' ') + "/m/first.mp3\r\nM " + std::string(122, ' ') +
                   "/m/second.mp3\r\n";
        }
        // The prefixes keep the two files apart in one folder while leaving the extension, and so
        // the detected format, the same.
        const auto plain = load_playlist_file(dir.write(std::string("plain_") + name, body), no_audio_folder());
        const auto marked =
            load_playlist_file(dir.write(std::string("bom_") + name, "\xEF\xBB\xBF" + body), no_audio_folder());
        ASSERT_TRUE(plain.ok() && marked.ok()) << name << plain.error() << marked.error();
        ASSERT_EQ(marked->items.size(), 2u) << name;
        EXPECT_EQ(marked->items, plain->items) << name;
        EXPECT_EQ(marked->items[0].path, "/m/first.mp3") << name;
    }
}

TEST(LoadPlaylistFile, ResultFields) {
    TempDir dir;
    const auto path = dir.write("monday.pltxt", "[ITEM 1]\nFilename=/m/a.mp3\n");
    auto pl = load_playlist_file(path, no_audio_folder());
    ASSERT_TRUE(pl.ok()) << pl.error();
    EXPECT_EQ(pl->name, "monday.pltxt");
    EXPECT_EQ(pl->source, path);
    EXPECT_EQ(pl->format, PlaylistFormat::VyrText);
    EXPECT_EQ(pl->next, 0u);
    EXPECT_FALSE(pl->looping);
}

TEST(LoadPlaylistFile, RelativeEntriesJoinThePlaylistFolder) {
    TempDir dir;
    const auto path = dir.write("lists/x.m3u", "music\\a.mp3\nb.mp3\n");
    auto without = load_playlist_file(path, ReadContext{false, std::nullopt});
    ASSERT_TRUE(without.ok());
    // The entry's backslash comes out as a slash because the playlist folder is a Unix path.
    EXPECT_EQ(without->items[0].path, (dir.path() / "lists/music/a.mp3").string());
    EXPECT_EQ(without->items[1].path, (dir.path() / "lists/b.mp3").string());
    auto with = load_playlist_file(path, ReadContext{true, std::nullopt});
    ASSERT_TRUE(with.ok());
    EXPECT_EQ(with->items[1].path, "b.mp3");
}

TEST(LoadPlaylistFile, Errors) {
    TempDir dir;
    struct Case {
        std::string name;
        std::string body;
        std::string error;
    };
    // Notes don't count as tracks. In notes.pltxt the first block is a note by its PlType and the
    // second by its empty Filename, so two rows are read and the load still fails.
    const Case cases[] = {
        {"empty.m3u", "", "Playlist has no tracks"},
        {"empty.pltxt", "", "Playlist has no tracks"},
        {"comments.m3u", "#EXTM3U\n# nothing\n\n", "Playlist has no tracks"},
        {"notes.pltxt", "[ITEM 1]\nTitle=News\nPlType=NOTE\n[ITEM 2]\nFilename=\n", "Playlist has no tracks"},
        {"notes.log", "N 07:00:00 Station news\n", "Playlist has no tracks"},
        {"noentries.pls", "[playlist]\nNumberOfEntries=0\nVersion=2\n", "Playlist has no tracks"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(load_playlist_file(dir.write(c.name, c.body), no_audio_folder()).error(), c.error) << c.name;
    }
    EXPECT_EQ(load_playlist_file(dir / "missing.m3u", no_audio_folder()).error(),
              "Can't read playlist: No such file or directory");
    // On Linux a folder can be opened for reading and fails only at the read itself, so checking
    // the open alone would make this look like an empty file.
    std::filesystem::create_directory(dir / "folder.m3u");
    EXPECT_EQ(load_playlist_file(dir / "folder.m3u", no_audio_folder()).error(),
              "Can't read playlist: Is a directory");
}

TEST(SavePlaylist, NeedsASource) {
    // A playlist built from entries has no source, so there is no path to write to.
    Playlist pl = playlist_from_entries("Selected files", {{"/m/a.mp3", std::nullopt}});
    EXPECT_EQ(save_playlist(pl).error(), "This playlist wasn't opened from a file");
}

TEST(SavePlaylist, BackupThenReplaceWithCrLf) {
    TempDir dir;
    const auto path = dir.write("monday.m3u", "/m/a.mp3\n");
    auto pl = load_playlist_file(path, no_audio_folder());
    ASSERT_TRUE(pl.ok());

    pl->items[0].title = "First save";
    auto saved = save_playlist(*pl);
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(*saved, path);
    // The backup holds the old bytes untouched, still with a bare LF, while the new file gets
    // CRLF.
    EXPECT_EQ(slurp(dir / "monday.m3u.bak"), "/m/a.mp3\n");
    EXPECT_EQ(slurp(path), "#EXTM3U\r\n#EXTINF:-1,First save\r\n/m/a.mp3\r\n");

    pl->items[0].title = "Second save";
    ASSERT_TRUE(save_playlist(*pl).ok());
    // A second save replaces the backup, so it holds the state before the latest save and the
    // original file is gone by then.
    EXPECT_EQ(slurp(dir / "monday.m3u.bak"), "#EXTM3U\r\n#EXTINF:-1,First save\r\n/m/a.mp3\r\n");

    // The file vanished meanwhile: no backup step, the file is written.
    std::filesystem::remove(path);
    // The old backup is removed as well, so that finding none after the save proves the backup
    // step was skipped.
    std::filesystem::remove(dir / "monday.m3u.bak");
    ASSERT_TRUE(save_playlist(*pl).ok());
    EXPECT_FALSE(std::filesystem::exists(dir / "monday.m3u.bak"));
    EXPECT_EQ(slurp(path), "#EXTM3U\r\n#EXTINF:-1,Second save\r\n/m/a.mp3\r\n");
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        EXPECT_EQ(entry.path().extension(), ".m3u") << entry.path();  // no temporary file left
    }
}

TEST(SavePlaylist, FailedBackupWritesNothing) {
    TempDir dir;
    const auto path = dir.write("monday.m3u", "/m/a.mp3\n");
    auto pl = load_playlist_file(path, no_audio_folder());
    ASSERT_TRUE(pl.ok());
    // A folder that isn't empty stands where the backup belongs. It can't be overwritten by a
    // file, so the backup step fails whatever rights the test runs with.
    std::filesystem::create_directories(dir / "monday.m3u.bak" / "occupied");
    const auto saved = save_playlist(*pl);
    ASSERT_FALSE(saved.ok());
    EXPECT_TRUE(saved.error().starts_with("Can't back up " + path.string() + ": ")) << saved.error();
    // The backup has to succeed before the target is touched; with the order swapped, the old
    // contents would be lost here.
    EXPECT_EQ(slurp(path), "/m/a.mp3\n");
}

TEST(SavePlaylist, UnwritableFolderReportsTheTarget) {
    Playlist pl = playlist_from_entries("x", {{"/m/a.mp3", std::nullopt}});
    // The parent folder doesn't exist, so there is nothing to back up and the failure comes from
    // the write. The message must name the playlist the user knows.
    pl.source = "/nonexistent-folder-for-vyr-tests/x.pltxt";
    const auto saved = save_playlist(pl);
    ASSERT_FALSE(saved.ok());
    EXPECT_TRUE(saved.error().starts_with("Can't save /nonexistent-folder-for-vyr-tests/x.pltxt: "))
        << saved.error();
}

TEST(LoadPlaylistFile, ProcessContextFollowsTheAudioFolder) {
    TempDir dir;
    const auto path = dir.write("x.m3u", "b.mp3\n");
    vyr::paths::set_audio_folder(std::string("/srv/audio"));
    auto with = load_playlist_file(path);
    // Clearing the folder sets up the second load and also restores the global state. It comes
    // before the assertions, so a failed one can't leave the folder set for other tests.
    vyr::paths::set_audio_folder(std::nullopt);
    auto without = load_playlist_file(path);
    ASSERT_TRUE(with.ok() && without.ok());
    EXPECT_EQ(with->items[0].path, "b.mp3");
    EXPECT_EQ(without->items[0].path, (dir.path() / "b.mp3").string());
}
