// The earlier program's "Config.Cfg", written from its grammar: CR LF
// lines, Windows-1252 bytes, keys in any letter case, repeated sections.
#include <ctime>
#include <filesystem>

#include <gtest/gtest.h>

#include "migration/vyr3_settings.h"
#include "support/temp_dir.h"

namespace vyr::migration {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Gives the row of a key in kVyr3Folders, which is also its index into the paths of a settings
// file. A key that isn't in the table gives kVyr3FolderCount, one past the last row.
std::size_t row_of(schedule::PathKey key) {
    for (std::size_t r = 0; r < kVyr3FolderCount; ++r)
        if (kVyr3Folders[r].key == key) return r;
    return kVyr3FolderCount;
}

TEST(Vyr3Settings, ReadsPathsInAnyCaseFirstSectionAndFirstKeyWin) {
    TempDir dir;
    // One path that is a folder and one that is a file are made on disk, so that found_here can be
    // seen to ask for a folder and not just for something that exists.
    fs::create_directories(dir / "Lists");
    dir.write("afile", "x");
    const std::string lists = (dir / "Lists").string();
    const fs::path cfg = dir.write(
        "Config.Cfg",
        "[Paths]\r\n"
        " playlist path =  " + lists + "  \r\n"
        "Playlist Path=second value loses\r\n"
        "Adlog Path=" + (dir / "afile").string() + "\r\n"
        "Ripper Path=\r\n"
        "Timer Path=C:\\VYR3\\Caf\xE9\r\n"
        "Root Dir=STUDIO1\r\n"
        "[PATHS]\r\nRecord Path=" + lists + "\r\n"
        "[Options]\r\nClock Time Format=hh:mm:ss\r\n");
    Result<Vyr3SettingsFile> r = read_vyr3_settings_file(cfg);
    ASSERT_TRUE(r.ok()) << r.error();
    const auto& p = r->paths;
    EXPECT_EQ(p[row_of(schedule::PathKey::Playlist)].value, lists) << "the first of a repeated key wins";
    EXPECT_TRUE(p[row_of(schedule::PathKey::Playlist)].found_here);
    EXPECT_EQ(p[row_of(schedule::PathKey::Adlog)].value, (dir / "afile").string());
    EXPECT_FALSE(p[row_of(schedule::PathKey::Adlog)].found_here) << "a file is not a folder";
    // A key with nothing after the equals sign gives an empty value, the same as a key that is not
    // there, such as Record below.
    EXPECT_EQ(p[row_of(schedule::PathKey::Ripper)].value, "");
    EXPECT_EQ(p[row_of(schedule::PathKey::Timer)].value, "C:\\VYR3\\Caf\u00E9") << "Windows-1252 decoded";
    EXPECT_EQ(p[row_of(schedule::PathKey::Record)].value, "") << "the second [PATHS] is never read";
    EXPECT_EQ(p[row_of(schedule::PathKey::Root)].value, "STUDIO1");
    // The repeated [PATHS] is still kept as a section of its own beside [Paths] and [Options]; it
    // is only passed over when the paths are looked up.
    ASSERT_EQ(r->sections.size(), 3u);
}

TEST(Vyr3Settings, KeyInOtherCaseWithBlanksAroundValue) {
    TempDir dir;
    fs::create_directories(dir / "Lists");
    const fs::path cfg = dir.write("c.cfg", "[PATHS]\r\nplaylist path=  " + (dir / "Lists").string() + " \r\n");
    Result<Vyr3SettingsFile> r = read_vyr3_settings_file(cfg);
    ASSERT_TRUE(r.ok());
    // Row 0 is the playlist folder, so this check depends on the order of kVyr3Folders.
    EXPECT_EQ(r->paths[0].value, (dir / "Lists").string());
    EXPECT_TRUE(r->paths[0].found_here);
}

TEST(Vyr3Settings, RefusesWhatIsNotASettingsFile) {
    TempDir dir;
    // The three cases are a header that is one letter short, a known key outside any section, and
    // an empty file. Each can be read, but none has the section that identifies a settings file.
    struct Case {
        const char* bytes;
        const char* error;
    } cases[] = {
        {"[PATH]\r\nPlaylist Path=C:\\x\r\n", "Not a VYR3 settings file (no [PATHS])"},
        {"Playlist Path=C:\\x\r\n", "Not a VYR3 settings file (no [PATHS])"},
        {"", "Not a VYR3 settings file (no [PATHS])"},
    };
    for (const Case& c : cases) {
        Result<Vyr3SettingsFile> r = read_vyr3_settings_file(dir.write("Config.Cfg", c.bytes));
        EXPECT_EQ(r.error(), c.error) << c.bytes;
    }
    Result<Vyr3SettingsFile> missing = read_vyr3_settings_file(dir / "none" / "Config.Cfg");
    // Searching backwards from position 0 only matches at the start. The rest of the message is
    // the reason for the failed read, whose wording differs between systems.
    EXPECT_EQ(missing.error().rfind("Can't read " + (dir / "none" / "Config.Cfg").string() + ": ", 0), 0u)
        << missing.error();
}

// A Windows editor saving "UTF-8 with BOM", or a mark in front of
// Windows-1252 text: the mark must not hide the "[PATHS]" header.
TEST(Vyr3Settings, ByteOrderMarkIsSkipped) {
    TempDir dir;
    for (const char* bytes : {"\xEF\xBB\xBF[PATHS]\r\nRoot Dir=Caf\xC3\xA9\r\n",
                              "\xEF\xBB\xBF[PATHS]\r\nRoot Dir=Caf\xE9\r\n"}) {
        Result<Vyr3SettingsFile> r = read_vyr3_settings_file(dir.write("Config.Cfg", bytes));
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(r->paths[row_of(schedule::PathKey::Root)].value, "Caf\u00E9");
    }
}

TEST(Vyr3Settings, ModifiedIsLocalTime) {
    TempDir dir;
    const fs::path cfg = dir.write("Config.Cfg", "[PATHS]\r\n");
    // std::tm counts years from 1900 and months from 0, so 2 is March and the text shows day
    // before month. With tm_isdst at -1, mktime works out summer time itself, and the test holds
    // in any time zone.
    std::tm tm{};
    tm.tm_year = 2019 - 1900;
    tm.tm_mon = 2;
    tm.tm_mday = 7;
    tm.tm_hour = 14;
    tm.tm_min = 5;
    tm.tm_isdst = -1;
    const auto when = std::chrono::system_clock::from_time_t(std::mktime(&tm));
    // The file clock may count from another epoch than the system clock, so the time has to be
    // converted and not just copied.
    fs::last_write_time(cfg, fs::file_time_type::clock::from_sys(when));
    Result<Vyr3SettingsFile> r = read_vyr3_settings_file(cfg);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->modified, "07/03/2019 14:05");
}

TEST(Vyr3Settings, PatternConversion) {
    const std::pair<const char*, const char*> cases[] = {
        {"Log_YYYY-MM-DD", "Log_%Y-%m-%d"}, {"ddmmyy", "%d%m%y"}, {"yyy", "%yy"},  {"100%", "100%%"},
        {"yyyymmdd", "%Y%m%d"},             {"DD-MM-YY", "%d-%m-%y"}, {"Caf\u00E9 d", "Caf\u00E9 d"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(vyr3_pattern_from_text(in), out) << in;

    auto pattern_of = [](const char* text) {
        return vyr3_playlist_name_pattern(legacy::parse_ini_sections(text));
    };
    EXPECT_EQ(pattern_of("[Playlist Format]\nPlaylist Filename Format= dd-mm-yyyy \n"), "%d-%m-%Y");
    // A blank value counts as no pattern, and so does the right key in the wrong section.
    EXPECT_EQ(pattern_of("[playlist format]\nPlaylist Filename Format=  \n"), std::nullopt);
    EXPECT_EQ(pattern_of("[options]\nPlaylist Filename Format=dd\n"), std::nullopt);
}

TEST(Vyr3Settings, AutoloadAndClock) {
    const struct {
        const char* text;
        // Either of the two autoload keys is enough, and only the value 1 switches it on. Blanks
        // around it are ignored, but "01" and "yes" do not count.
        bool autoload;
        // No value means that the first [options] section has no clock key, and the last case
        // shows that a second section is not searched. A key that is present always decides: AM/PM
        // gives false, while a format without it, even an empty one, gives true.
        std::optional<bool> clock24;
    } cases[] = {
        {"[options]\nAutoload Playlist On Startup=0\nAutoload Playlist at Midnight=1\n", true, std::nullopt},
        {"[OPTIONS]\nautoload playlist on startup= 1 \n", true, std::nullopt},
        {"[options]\nAutoload Playlist On Startup=01\nAutoload Playlist at Midnight=yes\n", false, std::nullopt},
        {"[paths]\n", false, std::nullopt},
        {"[options]\nClock Time Format=HH:MM AM/PM\n", false, false},
        {"[options]\nClock Time Format=hh:mm:ss\n", false, true},
        {"[options]\nClock Time Format=\n", false, true},
        {"[options]\n[options]\nClock Time Format=hh:mm am\n", false, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto sections = legacy::parse_ini_sections(c.text);
        EXPECT_EQ(vyr3_autoload(sections), c.autoload) << c.text;
        EXPECT_EQ(vyr3_clock_24h(sections), c.clock24) << c.text;
    }
}

TEST(Vyr3Settings, PathStates) {
    // The live paths are indexed by the schedule's own key order, while vyr3_path_state is asked
    // by row of the folder table. The two numberings must not be mixed.
    std::vector<std::string> live(schedule::kPathKeyCount);
    live[schedule::index_of(schedule::PathKey::Root)] = " STUDIO1 ";
    live[schedule::index_of(schedule::PathKey::Playlist)] = "/lists";
    const std::size_t root = row_of(schedule::PathKey::Root), pl = row_of(schedule::PathKey::Playlist);
    // The cases fix the order of the questions. A value equal to the live one is AsNow even when
    // it isn't found here, with blanks ignored but letter case respected. After that the root is
    // always a name, even with found_here set, and only the other rows ask whether the folder
    // exists.
    const struct {
        std::size_t row;
        Vyr3PathValue value;
        PathState state;
    } cases[] = {
        {root, {"STUDIO1", false}, PathState::AsNow},
        {root, {"studio1", false}, PathState::NameNotFolder},
        {root, {"STUDIO2", true}, PathState::NameNotFolder},
        {pl, {"/lists", false}, PathState::AsNow},
        {pl, {"/LISTS", true}, PathState::FoundHere},
        {pl, {"/else", false}, PathState::NotOnThisPc},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vyr3_path_state(c.row, c.value, live), c.state) << c.value.value;
    EXPECT_EQ(path_state_text(PathState::NameNotFolder), "a name, not a folder");
}

}  // namespace
}  // namespace vyr::migration
