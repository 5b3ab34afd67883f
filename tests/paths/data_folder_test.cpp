#include "paths/data_folder.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "paths/unicode_text.h"

namespace vyr::paths {
namespace {

namespace fs = std::filesystem;

TEST(PathCompareText, SeparatorsCaseAndVerbatimPrefix) {
    const std::pair<std::string, std::string> cases[] = {
        {"C:/Program Files/VYR", "c:\\program files\\vyr"},
        {"\\\\?\\C:\\PROGRAM FILES\\", "c:\\program files\\"},
        {"\\\\?\\\\\\?\\D:\\x", "d:\\x"},                       // repeated prefix
        {"\\\\server\\?\\x", "\\\\server\\?\\x"},               // not a prefix
        {"/usr/Local/BIN", "\\usr\\local\\bin"},
        {"/Musik/ÄÖÜ/Ωmega", "\\musik\\äöü\\ωmega"},            // full Unicode lower-casing
        {"İstanbul", "i\xCC\x87stanbul"},                      // length-changing mapping
        {"ΟΔΟΣ", "οδος"},                                       // word-final sigma
        {"/bad\xFF/x", "\\bad\xEF\xBF\xBD\\x"},                 // invalid bytes as U+FFFD
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(path_compare_text(in), out) << in;
    EXPECT_EQ(path_compare_text(std::filesystem::path("/Opt/X")), "\\opt\\x");
    EXPECT_EQ(path_compare_text("/A"), "\\a");
}

TEST(UnicodeText, LossyDecodeReplacesEachBadSequence) {
    EXPECT_EQ(utf8_lossy("ok"), "ok");
    EXPECT_EQ(utf8_lossy("a\xC3"), "a\xEF\xBF\xBD");                 // truncated sequence
    EXPECT_EQ(utf8_lossy("\xE2\x82x"), "\xEF\xBF\xBDx");              // one replacement for a broken prefix
    EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD" "\xEF\xBF\xBD" "\xEF\xBF\xBD");  // surrogate
    EXPECT_EQ(utf8_lossy("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");    // overlong
}

TEST(SystemInstall, OnlyFoldersBelowUsrOrOpt) {
    const std::pair<const char*, bool> cases[] = {
        {"/usr/bin", true},
        {"/usr/local/bin", true},
        {"/usr/lib/vyr/", true},
        {"/opt/vyr", true},
        {"/opt/vyr/bin", true},
        {"/usr", false},           // the system folder itself
        {"/opt", false},
        {"/usr2/bin", false},      // a name that only begins like it
        {"/optical/vyr", false},
        {"/home/pi/vyr", false},
        {"/srv/usr/bin", false},
        {".", false},
    };
    for (const auto& [folder, expected] : cases) EXPECT_EQ(is_system_install(folder), expected) << folder;
}

TEST(ChooseDataFolder, Table) {
    struct Case {
        const char* program;
        bool writable;
        std::optional<std::string> xdg;
        std::optional<std::string> home;
        const char* expected;
    };
    const Case cases[] = {
        // A portable copy keeps its files beside it.
        {"/home/pi/vyr", true, "/home/pi/.data", "/home/pi", "/home/pi/vyr"},
        {"/home/pi/vyr", true, std::nullopt, std::nullopt, "/home/pi/vyr"},
        // Installed by the system: per-user data.
        {"/usr/bin", true, std::nullopt, "/home/pi", "/home/pi/.local/share/vyr"},
        {"/opt/vyr", false, "/home/pi/.data", "/home/pi", "/home/pi/.data/vyr"},
        {"/usr/local/bin", true, "", "/root", "/root/.local/share/vyr"},       // empty XDG ignored
        {"/usr/bin", true, "relative/data", "/home/a", "/home/a/.local/share/vyr"},  // relative XDG ignored
        // A folder we may not write to behaves like a system install.
        {"/media/cdrom/vyr", false, std::nullopt, "/home/pi", "/home/pi/.local/share/vyr"},
        // No home at all: nowhere better than the program's folder.
        {"/usr/bin", true, std::nullopt, std::nullopt, "/usr/bin"},
        {"", true, std::nullopt, "/home/pi", "."},
    };
    for (const Case& c : cases) {
        DataFolderInputs in;
        in.program_folder = c.program;
        in.program_folder_writable = c.writable;
        in.xdg_data_home = c.xdg;
        in.home = c.home;
        EXPECT_EQ(choose_data_folder(in), fs::path(c.expected)) << c.program;
    }
}

TEST(DataFolder, IsThisTestsOwnWritableFolder) {
    // A build folder is normally writable and outside /usr and /opt.
    if (is_system_install(program_folder()) || ::access(program_folder().c_str(), W_OK) != 0)
        GTEST_SKIP() << "build folder is not a portable location";
    const fs::path& folder = data_folder();
    EXPECT_EQ(folder, program_folder());
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(&data_folder(), &folder);  // worked out once
}

TEST(RaspberryPi, ModelText) {
    using namespace std::string_literals;
    EXPECT_TRUE(model_says_raspberry_pi("Raspberry Pi 4 Model B Rev 1.4\0"s));
    EXPECT_TRUE(model_says_raspberry_pi("Raspberry Pi Compute Module 4"));
    EXPECT_FALSE(model_says_raspberry_pi("raspberry pi 4 model b"));
    EXPECT_FALSE(model_says_raspberry_pi("Raspberry Pi \xFF"));  // not valid text
    EXPECT_FALSE(model_says_raspberry_pi(""));
    EXPECT_FALSE(model_says_raspberry_pi("Pine64 RockPro64"));
    EXPECT_EQ(is_raspberry_pi(), init_is_raspberry_pi());
}

}  // namespace
}  // namespace vyr::paths
