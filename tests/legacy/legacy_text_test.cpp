/*
 * Pins how old text files are read: raw bytes are turned into UTF-8, a byte order mark is dropped,
 * and the text is split into INI sections that are then searched by name. The decoder and the
 * parser are checked apart, so the parser is also given raw bytes that were never decoded.
 * Expected values are spelled as byte escapes, which keeps them independent of this source's own
 * encoding. A table for recognising audio file names stands by itself at the end.
 */
#include <gtest/gtest.h>

#include <string>

#include "legacy/ini_sections.h"
#include "legacy/text_decode.h"

using namespace vyr::legacy;

TEST(DecodeLegacyText, ChoosesUtf8OnlyWhenTheWholeFileIsValid) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    // The choice is made once for the whole text. In the third case the two bytes C3 A9 are a
    // valid é, but the lone 0x92 after them is not UTF-8, so they too are read as two cp1252
    // letters, Ã and ©. The five bytes cp1252 leaves undefined, such as 0x81, become the control
    // characters of the same number instead of being dropped.
    const Case cases[] = {
        {"plain ascii=1\r\n", "plain ascii=1\r\n"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},                                 // valid UTF-8 kept
        {"caf\xC3\xA9 \x92", "caf\xC3\x83\xC2\xA9 \xE2\x80\x99"},       // one 0x92: all cp1252
        {"\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
        {"\x80\x99\x9F", "\xE2\x82\xAC\xE2\x84\xA2\xC5\xB8"},
        {"\xE9t\xE9", "\xC3\xA9t\xC3\xA9"},                             // ISO-8859-1 letters
        {"\xC0\xAF", "\xC3\x80\xC2\xAF"},                               // overlong is not UTF-8
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},                   // surrogate is not UTF-8
        {"\xE2\x82", "\xC3\xA2\xE2\x80\x9A"},                               // truncated sequence
        {std::string("a\0b", 3), std::string("a\0b", 3)},
        {"\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},                             // BOM kept by the decoder
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_legacy_text(c.bytes), c.text) << c.bytes;
        EXPECT_TRUE(is_valid_utf8(decode_legacy_text(c.bytes)));
    }
}

TEST(DecodeLegacyText, EveryByteSurvivesDecoding) {
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    // With all 256 values in a row the text cannot be valid UTF-8, so the single-byte reading is
    // the one tested here.
    const std::string text = decode_legacy_text(all);
    EXPECT_TRUE(is_valid_utf8(text));
    // 128 ASCII bytes, 32 high controls/punctuation, 96 Latin-1: no byte lost.
    std::size_t code_points = 0;
    // Counts the bytes that are not continuation bytes (10xxxxxx), which gives one per character:
    // 0x80 becomes E2 82 AC and adds 1, not 3.
    for (unsigned char c : text) code_points += (c & 0xC0) != 0x80;
    EXPECT_EQ(code_points, 256u);
}

TEST(StripBom, RemovesOnlyALeadingMark) {
    EXPECT_EQ(strip_bom("\xEF\xBB\xBF[A]"), "[A]");
    EXPECT_EQ(strip_bom("[A]\xEF\xBB\xBF"), "[A]\xEF\xBB\xBF");
    // Two of the three mark bytes are not a mark and stay.
    EXPECT_EQ(strip_bom("\xEF\xBB"), "\xEF\xBB");
}

TEST(ParseIniSections, ReadsSectionsAndEntries) {
    const auto s = parse_ini_sections(
        "ignored=before\n"
        "[ Button 1 ]\n"
        "Label=  Jingle  \n"
        "; note=kept as entry\n"
        "# just a comment\n"
        "label=second ignored\n"
        "File = C:\\a=b.wav\n"
        "[]\n"
        "[\n"
        "[x=y]\n"
        "[Button 1]\n");
    // "[]" opens a section with an empty name, a lone "[" opens none, and the second "[Button 1]"
    // is kept as a section of its own rather than merged. The entry before the first header
    // belongs to no section and is dropped.
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[0].name, "Button 1");
    // Of the five lines, the one without "=" is dropped, and so is "label", which repeats "Label"
    // in another case: the first one wins.
    ASSERT_EQ(s[0].entries.size(), 3u);
    EXPECT_EQ(s[0].entries[0], (std::pair<std::string, std::string>{"Label", "  Jingle  "}));
    EXPECT_EQ(s[0].entries[1].first, "; note");
    // The split is at the first "=", so later ones stay in the value. Keys are trimmed, values
    // keep their blanks.
    EXPECT_EQ(s[0].entries[2], (std::pair<std::string, std::string>{"File", " C:\\a=b.wav"}));
    EXPECT_EQ(s[1].name, "");
    EXPECT_EQ(s[2].name, "x=y");
    EXPECT_EQ(s[3].name, "Button 1");
}

TEST(ParseIniSections, LineEndsAndByteOrderMarkGiveTheSameResult) {
    const std::string lf = "[Main]\nTitle=News \nCount=3\n[Two]\nA=1";
    const auto expected = parse_ini_sections(lf);
    ASSERT_EQ(expected.size(), 2u);
    EXPECT_EQ(expected[0].entries[0].second, "News ");
    // Every CR directly before the LF goes, even two of them, while the blank after "News" must
    // survive. A missing line end after the last entry makes no difference.
    for (const std::string& variant : {
             std::string("[Main]\r\nTitle=News \r\nCount=3\r\n[Two]\r\nA=1\r\n"),
             std::string("\xEF\xBB\xBF[Main]\r\nTitle=News \r\nCount=3\r\n[Two]\r\nA=1"),
             std::string("[Main]\r\r\nTitle=News \nCount=3\r\n[Two]\nA=1"),
         }) {
        const auto got = parse_ini_sections(variant);
        ASSERT_EQ(got.size(), expected.size()) << variant;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].name, expected[i].name);
            EXPECT_EQ(got[i].entries, expected[i].entries);
        }
    }
}

// Lines end at LF only. A file whose lines end at a lone CR is one line, and
// a CR inside a line stays in its value.
TEST(ParseIniSections, ALoneCrEndsNoLine) {
    // The single line starts with "[" but does not end with "]", so it is no header, and without a
    // section its "=" counts for nothing.
    EXPECT_TRUE(parse_ini_sections("[Main]\rTitle=News\rCount=3\r").empty());
    const auto s = parse_ini_sections("[Main]\nTitle=News\rCount=3\r\r\nA\rB=1\n");
    ASSERT_EQ(s.size(), 1u);
    ASSERT_EQ(s[0].entries.size(), 2u);
    EXPECT_EQ(s[0].entries[0], (std::pair<std::string, std::string>{"Title", "News\rCount=3"}));
    EXPECT_EQ(s[0].entries[1], (std::pair<std::string, std::string>{"A\rB", "1"}));
}

TEST(ParseIniSections, HostileInputNeverFails) {
    EXPECT_TRUE(parse_ini_sections("").empty());
    EXPECT_TRUE(parse_ini_sections("no sections=here\n").empty());
    std::string binary;
    // 37 is odd, so each run of 256 steps passes through every byte value once; 4096 bytes make 16
    // such runs.
    for (int i = 0; i < 4096; ++i) binary.push_back(static_cast<char>((i * 37) & 0xFF));
    const auto text = decode_legacy_text(binary);
    (void)parse_ini_sections(text);
    (void)parse_ini_sections(binary);  // raw invalid UTF-8 must not upset trimming
}

TEST(IniLookup, IgnoresAsciiCaseOnly) {
    const auto s = parse_ini_sections("[Timed Event 1]\nStart Time=10:00\n[\xC3\x89T\xC3\x89]\nK=v\n");
    const IniSection* ev = find_section(s, "TIMED EVENT 1");
    ASSERT_NE(ev, nullptr);
    ASSERT_NE(find_value(*ev, "start time"), nullptr);
    EXPECT_EQ(*find_value(*ev, "start time"), "10:00");
    // The whole key must match; a leading part of it is not enough.
    EXPECT_EQ(find_value(*ev, "start"), nullptr);
    EXPECT_NE(find_section(s, "\xC3\x89t\xC3\x89"), nullptr);  // ASCII folded, É unchanged
    EXPECT_EQ(find_section(s, "\xC3\xA9t\xC3\xA9"), nullptr);  // é is not É
}

TEST(HasAudioExtension, Table) {
    struct Case {
        const char* path;
        bool audio;
    };
    // The dot has to be in the last path part, with both "\" and "/" ending a folder name. A blank
    // after the extension is not trimmed, so "x.mp3 " does not count as audio.
    const Case cases[] = {
        {"a.wav", true},          {"B.WAV", true},        {"c.Opus", true},
        {"d.flac", true},         {"e.aiff", true},       {"f.aif", true},
        {"g.m4a", true},          {"h.aac", true},        {"i.ogg", true},
        {"j.mp3", true},          {"k.txt", false},       {"noext", false},
        {"ends.", false},         {"C:\\Music.mp3\\Folder", false},
        {"/music/jingles.wav/x", false},                  {"x.mp3 ", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(has_audio_extension(c.path), c.audio) << c.path;
}
