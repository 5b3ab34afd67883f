/*
 * Checks how the text of a companion file becomes a CueInfo, working up from single numbers
 * through whole texts to finding the file on disk. Number and text tests need no files; the lookup
 * tests write small companions into a temporary folder and read them back through
 * read_companion_cues. Time marks are written in milliseconds and come out in seconds, while the
 * duck level is taken as it stands. A value that cannot be used leaves its field absent, and the
 * rest of the text is still read. The audio folder is a shared setting, so the test that sets it
 * must also clear it.
 */
#include <gtest/gtest.h>

#include <random>

#include "engine/cue_file.h"
#include "paths/audio_locate.h"
#include "support/temp_dir.h"

namespace vyr::engine {
namespace {

// The name is just a label expected back in companion_path; the tests create no such file.
CueInfo parse(std::string_view text) { return parse_companion_text(text, "x.VYR"); }

// The whole string has to be a number, so trailing text or an inner blank rejects it. Too large
// and too small are treated differently: 1e400 gives nothing, while 1e-400 becomes 0.
TEST(CueNumber, OrdinaryDecimalNotationOnly) {
    struct Case {
        const char* text;
        std::optional<double> want;
    } cases[] = {
        {"12500", 12500},     {"-3", -3},           {"+4.5", 4.5},    {".5", 0.5},          {"5.", 5},
        {"1e3", 1000},        {"2.5E-1", 0.25},     {"1e+2", 100},    {"0", 0},             {"-0.0", -0.0},
        {"1,5", std::nullopt},  // decimal comma
        {"12 ms", std::nullopt}, {"", std::nullopt},  {".", std::nullopt}, {"+", std::nullopt},
        {"e5", std::nullopt},  {"1e", std::nullopt}, {"1e+", std::nullopt}, {"0x10", std::nullopt},
        {"1 2", std::nullopt}, {"--1", std::nullopt},
        // Not finite: never a frame position or a level.
        {"inf", std::nullopt}, {"-Infinity", std::nullopt}, {"INF", std::nullopt}, {"nan", std::nullopt},
        {"NaN", std::nullopt}, {"-nan", std::nullopt}, {"1e400", std::nullopt}, {"-1e999", std::nullopt},
        {"1e-400", 0.0},
    };
    // Comparing optionals tells a rejected text from a parsed 0. Since -0.0 equals 0.0, the sign
    // of zero is not checked.
    for (const auto& c : cases) EXPECT_EQ(parse_cue_number(c.text), c.want) << '"' << c.text << '"';
}

TEST(CompanionText, InterpretedKeys) {
    struct Case {
        const char* text;
        CueInfo want;
    };
    // Starts from an empty CueInfo and sets only the named fields. The others stay absent, so each
    // case also checks that its text set nothing else.
    auto cue = [](auto&& fill) {
        CueInfo c;
        fill(c);
        return c;
    };
    const Case cases[] = {
        {"[MARKERS]\nAuto Start Point=1500\nAuto Out Point=200000\nIntro=12000\n",
         cue([](CueInfo& c) { c.auto_start_point = 1.5, c.auto_out_point = 200.0, c.intro = 12.0; })},
        // Case of keys ignored, blanks around "=" trimmed.
        {"auto out point = 12500\r\n", cue([](CueInfo& c) { c.auto_out_point = 12.5; })},
        // Only positive marks count; Start Offset takes 0 and negatives.
        {"Auto Start Point=0\nIntro=-5\nStart Offset=0\n", cue([](CueInfo& c) { c.start_offset = 0.0; })},
        {"Start Offset=-2500\n", cue([](CueInfo& c) { c.start_offset = -2.5; })},
        // Duck only below zero.
        {"Duck=-6.0\n", cue([](CueInfo& c) { c.duck = -6.0f; })},
        {"Duck=0\n", {}},
        {"Duck=3\n", {}},
        {"Duck=-1e39\n", {}},  // beyond a float: not a level
        // Two Intro lines: the first counts, whatever its section.
        {"[INFO]\nIntro=4000\n[MARKERS]\nIntro=9000\n", cue([](CueInfo& c) { c.intro = 4.0; })},
        // An empty first value leaves the field absent; it is not skipped for a later one.
        {"Intro=\nIntro=9000\n", {}},
        {"Intro=1,5\nAuto Out Point=12 s\n", {}},
        {"Opening=Q\nEnding=F\n", cue([](CueInfo& c) { c.opening = "Q", c.ending = "F"; })},
        {"Opening=\nEnding= \n", {}},
        // Not finite counts as absent.
        {"Auto Start Point=inf\nAuto Out Point=NaN\nIntro=infinity\nStart Offset=-inf\nDuck=-inf\n", {}},
    };
    for (const auto& c : cases) {
        CueInfo got = parse(c.text);
        got.entries.clear();
        got.companion_path.clear();
        // Fields are compared one at a time, so a failure names the field as well as the text that
        // caused it.
        EXPECT_EQ(got.auto_start_point, c.want.auto_start_point) << c.text;
        EXPECT_EQ(got.auto_out_point, c.want.auto_out_point) << c.text;
        EXPECT_EQ(got.intro, c.want.intro) << c.text;
        EXPECT_EQ(got.start_offset, c.want.start_offset) << c.text;
        EXPECT_EQ(got.opening, c.want.opening) << c.text;
        EXPECT_EQ(got.ending, c.want.ending) << c.text;
        EXPECT_EQ(got.duck, c.want.duck) << c.text;
    }
}

// Entries are kept in file order, each with the section in force at its line. The "[]" header sets
// the section back to empty, which is why Length has none. The last line has no line end and must
// still be read.
TEST(CompanionText, EntriesKeepEveryKeyLineWithItsSection) {
    const char* text =
        "Artist=Someone\n"             // before any header: empty section
        "[ INFO ]\n"                   // blanks inside the brackets
        "Title = A = B \n"             // further "=" stay in the value
        "; a comment line\n"
        "\n"
        "=orphan value\n"              // empty key still makes an entry
        "[]\n"                         // empty section
        "Length=183000\r\r\n"
        "[broken\n"                    // no closing bracket, no "=": ignored
        "[also=broken\n"               // no closing bracket, has "=": a key line
        "   [MARKERS]   \n"
        "Intro=8000";
    CueInfo c = parse(text);
    const std::vector<CompanionEntry> want = {
        {"", "Artist", "Someone"},  {"INFO", "Title", "A = B"}, {"INFO", "", "orphan value"},
        {"", "Length", "183000"},   {"", "[also", "broken"},    {"MARKERS", "Intro", "8000"},
    };
    EXPECT_EQ(c.entries, want);
    // The interpreted field and the raw entry come from the same line: 8000 ms is kept as text
    // above and read as 8.0 s here.
    EXPECT_EQ(c.intro, 8.0);
    EXPECT_EQ(c.companion_path, "x.VYR");
}

// With the mark in front, the first line does not begin with a bracket, and having no "=" it is
// dropped. Intro then has an empty section but still counts, because interpreted keys are found in
// any section.
TEST(CompanionText, ByteOrderMarkStaysSoTheFirstHeaderIsNoHeader) {
    CueInfo c = parse("\xEF\xBB\xBF[MARKERS]\nIntro=3000\n");
    ASSERT_EQ(c.entries.size(), 1u);
    EXPECT_EQ(c.entries[0].section, "");
    EXPECT_EQ(c.intro, 3.0);
}

TEST(CompanionText, EightBitFilesReadAsLatin1) {
    // A lone E9 byte before a line end is not valid UTF-8, so the bytes are read as Latin-1, where
    // E9 is code point U+00E9.
    CueInfo c = parse("[INFO]\nTitle=Caf\xE9\nOpening=\xC0 bient\xF4t\n");
    ASSERT_EQ(c.entries.size(), 2u);
    EXPECT_EQ(c.entries[0].value, "Caf\u00e9");
    EXPECT_EQ(c.opening, "\u00c0 bient\u00f4t");
    // Valid UTF-8 is taken as it is.
    EXPECT_EQ(parse("Title=Caf\u00e9\n").entries[0].value, "Caf\u00e9");
}

// Text without usable lines gives an empty CueInfo, which is distinct from the missing result for
// a file that does not exist.
TEST(CompanionText, NoKeyLinesIsStillACueInfo) {
    CueInfo c = parse("[MARKERS]\n\njust words\n");
    EXPECT_TRUE(c.entries.empty());
    EXPECT_FALSE(c.intro);
    EXPECT_EQ(c.companion_path, "x.VYR");
}

TEST(CompanionText, HostileBytesNeverCrash) {
    // The fixed seed makes every run try the same 200 inputs, so a failure can be repeated.
    std::mt19937 rng(3);
    for (int round = 0; round < 200; ++round) {
        std::string bytes(size_t(rng() % 400), '\0');
        for (auto& b : bytes) {
            // Mostly the characters that matter to the parser.
            static const char interesting[] = "[]=\r\n \t-+.eE0123456789infaINFA\xEF\xBB\xBF\xC3\xA9\xFF";
            // Two bytes in three come from the table and the third is arbitrary. The - 1 leaves
            // out the terminating zero of the literal.
            b = (rng() % 3) ? interesting[rng() % (sizeof interesting - 1)] : char(rng());
        }
        CueInfo c = parse(bytes);
        // Whatever the bytes were, a mark that is present must be finite, because callers use it
        // as a time without checking again.
        for (auto v : {c.auto_start_point, c.auto_out_point, c.intro, c.start_offset}) {
            if (v) {
                EXPECT_TRUE(std::isfinite(*v));
            }
        }
        if (c.duck) {
            // A NaN would fail here too, since it compares false with everything.
            EXPECT_LT(*c.duck, 0.0f);
        }
    }
}

TEST(ReadCompanionCues, FindsTheCompanionBesideTheAudioFile) {
    test::TempDir dir;
    dir.write("upper.VYR", "Intro=1000\n");
    // Needs a file system that tells upper from lower case. Otherwise this write would replace the
    // file above and Intro would read 2000.
    dir.write("upper.vyr", "Intro=2000\n");
    dir.write("lower.vyr", "Intro=3000\n");
    dir.write("mixed.Vyr", "Intro=4000\n");
    dir.write("noext.VYR", "Intro=5000\n");
    dir.write("dotted.name.VYR", "Intro=6000\n");
    // Takes the name that is tried first, so the lookup has to pass over it and go on to the
    // lower-case file.
    std::filesystem::create_directories(dir / "folder.VYR");
    dir.write("folder.vyr", "Intro=7000\n");
    std::filesystem::create_symlink(dir / "lower.vyr", dir / "linked.VYR");
    dir.write("empty.VYR", "");

    struct Case {
        const char* audio;
        std::optional<double> intro;
        const char* companion;  // nullptr = no CueInfo
    } cases[] = {
        {"upper.mp3", 1.0, "upper.VYR"},  // upper case first
        {"lower.wav", 3.0, "lower.vyr"},
        {"mixed.flac", 4.0, "mixed.Vyr"},
        {"noext", 5.0, "noext.VYR"},  // extension added when there is none
        {"dotted.name.ogg", 6.0, "dotted.name.VYR"},
        {"folder.mp3", 7.0, "folder.vyr"},  // a folder is no companion file
        {"linked.mp3", 3.0, "linked.VYR"},  // links are followed
        {"empty.mp3", std::nullopt, "empty.VYR"},
        {"none.mp3", std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        // The audio files themselves are never created; the companion is found from the name
        // alone.
        auto info = read_companion_cues(dir / c.audio);
        if (!c.companion) {
            EXPECT_FALSE(info) << c.audio;
            continue;
        }
        ASSERT_TRUE(info) << c.audio;
        EXPECT_EQ(info->intro, c.intro) << c.audio;
        // The path keeps the name under which the companion was found: for linked.mp3 that is the
        // link, not its target.
        EXPECT_EQ(info->companion_path, dir / c.companion) << c.audio;
    }
}

TEST(ReadCompanionCues, ResolvesThroughTheAudioFolder) {
    test::TempDir dir;
    dir.write("Jingle1.VYR", "Auto Out Point=2500\n");
    dir.write("Jingle1.wav", "audio bytes are never read");
    // The folder holds the files directly, without the subfolders of the path asked for below, so
    // the match rests on the file name.
    paths::set_audio_folder(dir.path().string());
    auto info = read_companion_cues("\\\\nas\\audio\\Jingles\\Jingle1.wav");
    // Cleared before the checks, because a failing ASSERT_TRUE leaves the test at once and later
    // tests would still see this folder.
    paths::set_audio_folder(std::nullopt);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->auto_out_point, 2.5);
}

}  // namespace
}  // namespace vyr::engine
