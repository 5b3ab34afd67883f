/*
 * Checks how lines of the form "from => to" turn a path written on one machine into one that opens
 * on another. path_mappings splits the text into pairs in the order of its lines, and map_path
 * applies such a text to a path, handing the path back unchanged when no line fits. Matching
 * ignores ASCII case and the kind of separator, while the result keeps the case of the target and
 * of the carried-over rest. read_paths_text supplies the text from a folder or falls back to a
 * built-in one. same_path, tested last, is stricter and respects case.
 */
#include "paths/path_mapping.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace vyr::paths {
namespace {

TEST(PathMappings, LinesAndSkips) {
    const std::string text =
        "# One mapping per line\n"
        "   # D:\\Audio => /indented/comment\n"
        "\n"
        "D:\\Music =>  /srv/music  \r\n"
        "no arrow here\n"
        "E:\\Empty =>   \n"
        "   => /no/from\n"
        "a => b => c\n"
        "\\\\NAS\\Audio=>/mnt/nas";
    // Three of the nine lines survive. The split is at the first arrow, so "a => b => c" gives "a"
    // and "b => c". Spaces and the carriage return around each side are dropped, a line with
    // either side empty is skipped, and an indented "#" still makes a comment even with an arrow
    // behind it.
    const std::vector<PathMapping> expected = {
        {"D:\\Music", "/srv/music"},
        {"a", "b => c"},
        {"\\\\NAS\\Audio", "/mnt/nas"},
    };
    EXPECT_EQ(path_mappings(text), expected);
    // Without a file of the user's own, no path is changed.
    EXPECT_TRUE(path_mappings(kDefaultPathsText).empty());
}

TEST(PathMatchKey, AsciiOnlyAndSameLength) {
    EXPECT_EQ(path_match_key("D:\\WAV_Audio\\Song.WAV"), "d:/wav_audio/song.wav");
    const std::string umlaut = "\\\\NAS\\Ärger\\X";
    const std::string key = path_match_key(umlaut);
    EXPECT_EQ(key, "//nas/Ärger/x");
    // Each byte of the path gives one byte of the key, so a position found in the key is also
    // valid in the original. Lower-casing Ä could break that for other letters whose two cases
    // differ in length.
    EXPECT_EQ(key.size(), umlaut.size());
}

TEST(MapPath, Table) {
    struct Case {
        const char* name;
        std::string text;
        std::string path;
        std::string expected;
    };
    const std::string pi = "D:\\WAV_Audio => /home/pi/WAV_Audio";
    // Trailing separators are dropped from the left side, and a match must end at a separator or
    // at the end of the path. So "D:\\" becomes "D:" and carries "\\Audio\\x.wav" over, while
    // "D:\\Audio" does not match "D:\\Audio2". A lone backslash becomes an empty prefix: it fits
    // "" and "\\Jingles\\a.wav", but not "a.wav", where no separator follows.
    const Case cases[] = {
        {"ForwardSlashesAnyCase", pi, "d:/wav_audio/Song.wav", "/home/pi/WAV_Audio/Song.wav"},
        // On Linux the carried-over rest must use "/" to open.
        {"BackslashRestBecomesSlash", pi, "D:\\WAV_Audio\\Song.wav", "/home/pi/WAV_Audio/Song.wav"},
        {"DeeperRest", pi, "D:\\WAV_Audio\\Shows\\Mon\\Song.wav", "/home/pi/WAV_Audio/Shows/Mon/Song.wav"},
        {"ExactlyFrom", pi, "D:\\WAV_Audio", "/home/pi/WAV_Audio"},
        {"RestKeepsItsCase", pi, "d:\\wav_audio\\MiXeD.Wav", "/home/pi/WAV_Audio/MiXeD.Wav"},
        {"TrailingSeparatorsDoNotCount", "D:\\Audio\\ => /srv/audio//", "D:\\Audio\\x.wav", "/srv/audio/x.wav"},
        {"TrailingSeparatorFromMatchesFolder", "D:\\Audio\\ => /srv/audio", "D:\\Audio", "/srv/audio"},
        {"PrefixInsideANameNoMatch", "D:\\Audio => /a", "D:\\Audio2\\x.wav", "D:\\Audio2\\x.wav"},
        {"EarlierLineWinsOverLonger", "D:\\ => /first\nD:\\Audio => /second", "D:\\Audio\\x.wav",
         "/first/Audio/x.wav"},
        {"LaterLineWhenEarlierFails", "E:\\ => /e\nD:\\Audio => /d", "D:\\Audio\\x.wav", "/d/x.wav"},
        {"SkippedLinesMapNothing", "  # D:\\Audio => /x\nD:\\Audio =>\n", "D:\\Audio\\x.wav", "D:\\Audio\\x.wav"},
        {"LoneBackslashMatchesRooted", "\\ => /root", "\\Jingles\\a.wav", "/root/Jingles/a.wav"},
        {"LoneBackslashMatchesEmpty", "\\ => /root", "", "/root"},
        {"LoneBackslashNotRelative", "\\ => /root", "a.wav", "a.wav"},
        {"Share", "\\\\NAS\\Audio => /mnt/nas/audio", "\\\\nas\\audio\\Shows\\x.mp3", "/mnt/nas/audio/Shows/x.mp3"},
        {"ShareWrittenWithSlashes", "\\\\NAS\\Audio => /mnt/nas", "//NAS/Audio/x.mp3", "/mnt/nas/x.mp3"},
        {"WindowsTargetKeepsBackslashes", "D:\\Music => E:\\Music\\", "D:\\Music\\a\\b.mp3", "E:\\Music\\a\\b.mp3"},
        {"PosixToPosix", "/media/old => /media/new", "/media/old/a b.wav", "/media/new/a b.wav"},
        {"NonAsciiCaseMatters", "D:\\Ämusic => /x", "d:\\ämusic\\a.wav", "d:\\ämusic\\a.wav"},
        {"OddBytesCarriedOver", "D:\\M => /m", "D:\\M\\caf\xE9.mp3", "/m/caf\xE9.mp3"},
        {"NoMatchUnchanged", pi, "C:\\Other\\x.wav", "C:\\Other\\x.wav"},
        {"EmptyText", "", "D:\\WAV_Audio\\x.wav", "D:\\WAV_Audio\\x.wav"},
        {"DefaultHeaderMapsNothing", std::string(kDefaultPathsText), "D:\\WAV_Audio\\x.wav", "D:\\WAV_Audio\\x.wav"},
    };
    for (const Case& c : cases) EXPECT_EQ(map_path(c.text, c.path), c.expected) << c.name;
}

TEST(PathsText, FileOrBuiltInHeader) {
    // Pins the exact length, so a change to the built-in text is noticed here.
    EXPECT_EQ(kDefaultPathsText.size(), 131u);
    test::TempDir dir;
    EXPECT_EQ(read_paths_text(dir.path()), kDefaultPathsText);  // missing
    // The byte FF never occurs in UTF-8. One such byte discards the whole file, not just its line.
    dir.write("vyr_paths.txt", "D:\\M => /m\xFF\n");
    EXPECT_EQ(read_paths_text(dir.path()), kDefaultPathsText);  // not UTF-8
    dir.write("vyr_paths.txt", "D:\\M => /m\n");
    EXPECT_EQ(read_paths_text(dir.path()), "D:\\M => /m\n");
    dir.write("vyr_paths.txt", "");
    EXPECT_EQ(read_paths_text(dir.path()), "");  // an emptied file maps nothing, as written
}

}  // namespace
}  // namespace vyr::paths

namespace vyr::paths {
namespace {

TEST(SamePath, ComponentsWithEitherSeparatorAndExactCase) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    // A shared beginning is not enough: the number of components must agree too, and a leading
    // separator counts, so "audio/a.wav" differs from "/audio/a.wav".
    const Case cases[] = {
        {"/audio/a.wav", "/audio/a.wav", true},
        {"/audio//a.wav", "/audio/a.wav", true},
        {"\\\\NAS\\Audio\\b.wav", "//NAS/Audio/b.wav", true},
        {"D:\\Music\\a.mp3", "D:/Music/a.mp3", true},
        {"/audio/A.wav", "/audio/a.wav", false},
        {"audio/a.wav", "/audio/a.wav", false},
        {"/audio/a.wav", "/audio/a.wav/x", false},
        {"", "", true},
    };
    for (const auto& c : cases) EXPECT_EQ(same_path(c.a, c.b), c.same) << c.a << " vs " << c.b;
}

}  // namespace
}  // namespace vyr::paths
