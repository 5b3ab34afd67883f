/*
 * Checks the settings file in both directions: key=value text into a Settings record and the
 * record back into text. Reading starts from a record of defaults that the caller passes in, and
 * the lines then change it from top to bottom. The writer's fixed layout is compared as a whole,
 * and round trips tie the two directions together. The tests at the end work on real files, where
 * a missing file, unreadable content and a failed save have to be told apart.
 */
#include "schedule/settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace vyr::schedule {

// Failures print the record as the file it would be written to.
void PrintTo(const Settings& s, std::ostream* os) { *os << "\n" << settings_text(s); }

namespace {

// The real default PIN belongs to the installation. A fixed one keeps the expected records and
// file texts the same on every machine.
Settings test_defaults() {
    Settings s;
    s.remote_pin = "4711";  // stands in for the installation's PIN
    return s;
}

// The temporary folder is empty, so the loader finds no file and must hand back the defaults it
// was given, PIN included.
TEST(SettingsDefaults, NoFileGivesEveryDefault) {
    test::TempDir dir;
    const Settings s = load_settings_from(dir / "vyr_settings.txt", test_defaults());
    EXPECT_EQ(s.fade_ms, 2000u);
    EXPECT_EQ(s.next_db, -20.0f);
    EXPECT_EQ(s.remote_port, 8080);
    EXPECT_EQ(s.remote_pin, "4711");
    EXPECT_EQ(s.when_playing, "fade");
    EXPECT_EQ(s.graphics, "auto");
    EXPECT_EQ(s.date_format, "%d-%m-%y");
    EXPECT_TRUE(s.restart_on_crash && s.timed_events && s.time_start && s.vsync);
    EXPECT_FALSE(s.daily || s.remote_monitor_only || s.skip_lead_in || s.fullscreen || s.clock_24h || s.clock_bar);
    // The lists have a fixed length with empty texts for unset entries. Positions stand for keys
    // and records are compared whole, so a shorter list would not be equal.
    EXPECT_EQ(s.outputs, std::vector<std::string>(7));
    EXPECT_EQ(s.paths, std::vector<std::string>(18));
    EXPECT_EQ(s.port_tints, std::vector<std::string>(4));
    EXPECT_FALSE(s.audio_buffer.has_value());
    EXPECT_FALSE(s.audio_rate.has_value());
    EXPECT_TRUE(s.preview_device.empty() && s.record_device.empty() && s.weather_place.empty());
}

// A second call must give the same PIN, and default_settings() must use that same one; otherwise
// the PIN would change between loads as long as none is stored.
TEST(SettingsDefaults, InstallationPinIsFourDigitsAndStable) {
    const std::string pin = installation_remote_pin();
    ASSERT_EQ(pin.size(), 4u);
    for (char c : pin) EXPECT_TRUE(c >= '0' && c <= '9');
    EXPECT_EQ(installation_remote_pin(), pin);
    EXPECT_EQ(default_settings().remote_pin, pin);
}

// One row of the table below: a text to read and the changes it should make.
struct ReadCase {
    const char* name;
    std::string text;
    std::function<void(Settings&)> expect;  // applied to the defaults
};

class SettingsRead : public ::testing::TestWithParam<ReadCase> {};

// The expected record starts from the same defaults as the reader, so a row lists just its
// differences and an empty function means that the text has no effect. Comparing the whole record
// also catches a line that changes some other field.
TEST_P(SettingsRead, GivesExpectedRecord) {
    const ReadCase& c = GetParam();
    Settings expected = test_defaults();
    c.expect(expected);
    EXPECT_EQ(settings_from_text(c.text, test_defaults()), expected);
}

// The last line for a key wins, and a bad number goes back to the default, not to the earlier
// line: fade_ms=1000 followed by fade_ms=-5 gives 2000. Clamping to 50..30000 comes after the
// 32-bit check, so 4294967295 gives 30000 but 4294967296 gives 2000. An empty graphics, by
// contrast, keeps the earlier value. Flags that are on by default go off only for an exact
// "false", apart from time_start, where anything but "true" is off. Tint numbers are parsed, so
// "+2" and "01" mean entries 2 and 1.
const ReadCase kReadCases[] = {
    // Numbers with bounds and fallbacks.
    {"FadeBelowRange", "fade_ms=10", [](Settings& s) { s.fade_ms = 50; }},
    {"FadeAboveRange", "fade_ms=99999", [](Settings& s) { s.fade_ms = 30000; }},
    {"FadeNegative", "fade_ms=1000\nfade_ms=-5", [](Settings&) {}},
    {"FadeLetters", "fade_ms=abc", [](Settings&) {}},
    {"FadeEmpty", "fade_ms=1000\nfade_ms=", [](Settings&) {}},
    {"FadeLonePlus", "fade_ms=+", [](Settings&) {}},
    {"FadePlusSign", "fade_ms=+3000", [](Settings& s) { s.fade_ms = 3000; }},
    {"FadeBeyond32Bit", "fade_ms=4294967296", [](Settings&) {}},
    {"FadeMax32Bit", "fade_ms=4294967295", [](Settings& s) { s.fade_ms = 30000; }},
    {"PortBeyond16Bit", "remote_port=70000", [](Settings&) {}},
    {"PortZeroSwitchesOff", "remote_port=0", [](Settings& s) { s.remote_port = 0; }},
    {"PortMax", "remote_port=65535", [](Settings& s) { s.remote_port = 65535; }},
    {"RateThenGarbage", "audio_rate=48000\naudio_rate=x", [](Settings&) {}},
    {"RateSet", "audio_rate=44100", [](Settings& s) { s.audio_rate = 44100; }},
    {"BufferZeroKept", "audio_buffer=0", [](Settings& s) { s.audio_buffer = 0; }},
    {"BufferBlankIsAutomatic", "audio_buffer=512\naudio_buffer=", [](Settings&) {}},
    {"NextDbFraction", "next_db=-6.5", [](Settings& s) { s.next_db = -6.5f; }},
    {"NextDbExponent", "next_db=-1.5e1", [](Settings& s) { s.next_db = -15.0f; }},
    {"NextDbPlusAndDot", "next_db=+.5", [](Settings& s) { s.next_db = 0.5f; }},
    {"NextDbTrailingDot", "next_db=-3.", [](Settings& s) { s.next_db = -3.0f; }},
    {"NextDbNotClamped", "next_db=-200", [](Settings& s) { s.next_db = -200.0f; }},
    {"NextDbLetters", "next_db=-6.5\nnext_db=loud", [](Settings&) {}},
    {"NextDbNoInfinity", "next_db=-inf", [](Settings&) {}},
    {"NextDbNoNan", "next_db=nan", [](Settings&) {}},
    {"NextDbBareExponent", "next_db=1e", [](Settings&) {}},
    // Booleans: exact "true" / exact "false".
    {"VsyncCapitalFalseStaysOn", "vsync=False", [](Settings&) {}},
    {"VsyncFalse", "vsync=false", [](Settings& s) { s.vsync = false; }},
    {"RestartEmptyStaysOn", "restart_on_crash=false\nrestart_on_crash=", [](Settings&) {}},
    {"TimedEventsOff", "timed_events=false", [](Settings& s) { s.timed_events = false; }},
    {"DailyCapitalTrueStaysOff", "daily=TRUE", [](Settings&) {}},
    {"DailyTrue", "daily=true", [](Settings& s) { s.daily = true; }},
    {"TimeStartAnythingButTrueIsOff", "time_start=yes", [](Settings& s) { s.time_start = false; }},
    {"ManyTrueFlags",
     "remote_monitor_only=true\nskip_lead_in=true\nfullscreen=true\nclock_24h=true\nclock_bar=true",
     [](Settings& s) { s.remote_monitor_only = s.skip_lead_in = s.fullscreen = s.clock_24h = s.clock_bar = true; }},
    // Texts.
    {"EmptyDateFormatKeepsDefault", "date_format=", [](Settings&) {}},
    {"DateFormatSet", "date_format=%Y%m%d", [](Settings& s) { s.date_format = "%Y%m%d"; }},
    {"EmptyGraphicsKeepsCurrent", "graphics=gl\ngraphics=", [](Settings& s) { s.graphics = "gl"; }},
    {"EmptyPinMeansNoPin", "remote_pin=", [](Settings& s) { s.remote_pin.clear(); }},
    {"EmptyWhenPlayingKept", "when_playing=", [](Settings& s) { s.when_playing.clear(); }},
    {"WhenPlayingAsWritten", "when_playing=Restart", [](Settings& s) { s.when_playing = "Restart"; }},
    {"ValueKeepsEquals", "weather_place=a=b", [](Settings& s) { s.weather_place = "a=b"; }},
    {"Devices", "preview_device=USB Audio\nrecord_device=Mic",
     [](Settings& s) { s.preview_device = "USB Audio"; s.record_device = "Mic"; }},
    // Trimming and line ends.
    {"BlanksAndTabsTrimmed", "  \t path.audio \t=  /srv/audio files \t",
     [](Settings& s) { s.paths[1] = "/srv/audio files"; }},
    {"NoBreakSpaceTrimmed", "weather_place=\xC2\xA0Oslo\xC2\xA0", [](Settings& s) { s.weather_place = "Oslo"; }},
    {"CrLfLines", "daily=true\r\nfade_ms=300\r\n", [](Settings& s) { s.daily = true; s.fade_ms = 300; }},
    {"LastLineWithoutBreak", "fade_ms=100\nfade_ms=200", [](Settings& s) { s.fade_ms = 200; }},
    {"ByteOrderMarkSpoilsFirstKey", "\xEF\xBB\xBF" "daily=true\nclock_bar=true", [](Settings& s) { s.clock_bar = true; }},
    {"LinesWithoutEqualsAndUnknownKeys", "# comment\n[header]\n\nflip_flop=true\nshiny=1\nDaily=true", [](Settings&) {}},
    // Prefixed keys.
    {"OutputsByKey", "out.port1=Card A\nout.pl_b=Card B\nout.box=Card C",
     [](Settings& s) { s.outputs[0] = "Card A"; s.outputs[5] = "Card B"; s.outputs[6] = "Card C"; }},
    {"OutputEmptyValueClears", "out.port2=Card\nout.port2=", [](Settings&) {}},
    {"KeysAreCaseSensitive", "path.Audio=/x\nout.Port1=Card\nout.port9=Card\npath.nothing=/y", [](Settings&) {}},
    {"AllPathKeys", "path.playlist=/p\npath.root=/r\npath.vtimport=/v",
     [](Settings& s) { s.paths[0] = "/p"; s.paths[17] = "/r"; s.paths[16] = "/v"; }},
    {"TintNumbers", "port_tint.+2=#00ff00\nport_tint.01=#ff0000\nport_tint.0=#111111\nport_tint.5=#222222",
     [](Settings& s) { s.port_tints[1] = "#00ff00"; s.port_tints[0] = "#ff0000"; }},
    {"TintNotANumber", "port_tint.x=#123456\nport_tint.-1=#123456\nport_tint.=#1", [](Settings&) {}},
    {"TintEmptyValue", "port_tint.4=#abcdef\nport_tint.4=", [](Settings&) {}},
    // The older playlist-folder key.
    {"FolderThenPathPlaylist", "folder=D:\\Lists\npath.playlist=E:\\Lists", [](Settings& s) { s.paths[0] = "E:\\Lists"; }},
    {"PathPlaylistThenFolder", "path.playlist=E:\\Lists\nfolder=D:\\Lists", [](Settings& s) { s.paths[0] = "E:\\Lists"; }},
    {"FolderAlone", "folder=/lists", [](Settings& s) { s.paths[0] = "/lists"; }},
    // A file that is not UTF-8 counts as no file at all.
    {"NotUtf8MeansDefaults", "daily=true\nweather_place=Z\xFCrich\nfade_ms=300", [](Settings&) {}},
};

// The row's name becomes part of the test name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsRead, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Positions follow the order of the path keys: 1 is audio and 9 is timer. Blank, unknown and
// out-of-range entries all give nullopt, so a caller can't tell them apart.
TEST(SettingsLookup, PathSetting) {
    std::vector<std::string> paths(18);
    // This value is set directly and never passes through the reader, which shows that the lookup
    // does its own trimming.
    paths[1] = "  /srv/audio \t";
    paths[9] = "   ";
    EXPECT_EQ(path_setting(paths, "audio"), "/srv/audio");
    EXPECT_EQ(path_setting(paths, PathKey::Audio), "/srv/audio");
    EXPECT_EQ(path_setting(paths, "timer"), std::nullopt);   // blank
    EXPECT_EQ(path_setting(paths, "Audio"), std::nullopt);   // case-sensitive
    EXPECT_EQ(path_setting(paths, "music"), std::nullopt);   // not a key
    // A list shorter than the key table must not be read past its end.
    const std::vector<std::string> short_list(1, "/p");
    EXPECT_EQ(path_setting(short_list, "playlist"), "/p");
    EXPECT_EQ(path_setting(short_list, "audio"), std::nullopt);  // beyond the list
}

// Unlike path_setting, this lookup answers with an empty text for a blank entry, an unknown key or
// a list that is too short. In the file an empty output means the main output, so callers need no
// separate case.
TEST(SettingsLookup, OutputDeviceSetting) {
    std::vector<std::string> outputs(7);
    outputs[4] = " Studio Card ";
    EXPECT_EQ(output_device_setting(outputs, "pl_a"), "Studio Card");
    EXPECT_EQ(output_device_setting(outputs, OutputKey::PlA), "Studio Card");
    EXPECT_EQ(output_device_setting(outputs, "port1"), "");
    EXPECT_EQ(output_device_setting(outputs, "PL_A"), "");
    EXPECT_EQ(output_device_setting(std::vector<std::string>(2), "box"), "");
}

// Enum values, file texts and labels must stay in step, because a key's place in the table is also
// its index in the lists of Settings. A key added in the middle would move the entries after it.
TEST(SettingsKeys, TablesInFileOrder) {
    EXPECT_EQ(key_text(PathKey::Playlist), "playlist");
    EXPECT_EQ(key_text(PathKey::Root), "root");
    EXPECT_EQ(key_label(PathKey::Vtimport), "VT Import Path");
    EXPECT_EQ(key_label(OutputKey::PlB), "Playlist fader 2");
    EXPECT_EQ(key_text(OutputKey::Box), "box");
    EXPECT_EQ(path_key_from_text("dvt"), PathKey::Dvt);
    EXPECT_EQ(output_key_from_text("port3"), OutputKey::Port3);
}

// ---- Writer ---------------------------------------------------------------

TEST(SettingsWrite, DefaultsGiveTheFixedFile) {
    // The whole file is fixed, with its comment lines, key order and empty values. The older
    // "folder" key is read but not written. The two weather host settings have no line here
    // either, although the round-trip test below expects them to survive once set.
    const std::string expected =
        "# VYR configuration (Ctrl+Q in VYR)\n"
        "daily=false\n"
        "date_format=%d-%m-%y\n"
        "time_start=true\n"
        "# audio_buffer = frames (blank = automatic), audio_rate = Hz (blank = automatic)\n"
        "audio_buffer=\n"
        "audio_rate=\n"
        "# remote control: remote_port 0 = off, remote_pin blank = no PIN\n"
        "remote_port=8080\n"
        "remote_pin=4711\n"
        "remote_monitor_only=false\n"
        "when_playing=fade\n"
        "fade_ms=2000\n"
        "next_db=-20\n"
        "skip_lead_in=false\n"
        "# Production editor: preview_device blank = off, record_device blank = default\n"
        "preview_device=\n"
        "record_device=\n"
        "fullscreen=false\n"
        "clock_24h=false\n"
        "# graphics: auto, gl or vulkan (takes effect when VYR restarts)\n"
        "graphics=auto\n"
        "vsync=true\n"
        "clock_bar=false\n"
        "weather_place=\n"
        "restart_on_crash=true\n"
        "timed_events=true\n"
        "# outputs: a sound card by name for each (blank = the main output)\n"
        "out.port1=\n"
        "out.port2=\n"
        "out.port3=\n"
        "out.port4=\n"
        "out.pl_a=\n"
        "out.pl_b=\n"
        "out.box=\n"
        "# port colour tints, #rrggbb (blank = the usual grey)\n"
        "port_tint.1=\n"
        "port_tint.2=\n"
        "port_tint.3=\n"
        "port_tint.4=\n"
        "path.playlist=\n"
        "path.audio=\n"
        "path.adlog=\n"
        "path.ripper=\n"
        "path.voicetracks=\n"
        "path.users=\n"
        "path.log=\n"
        "path.buttonbox=\n"
        "path.record=\n"
        "path.timer=\n"
        "path.macro=\n"
        "path.filler=\n"
        "path.prod=\n"
        "path.dvt=\n"
        "path.script=\n"
        "path.graphics=\n"
        "path.vtimport=\n"
        "path.root=\n";
    const std::string text = settings_text(test_defaults());
    EXPECT_EQ(text, expected);
    // Counts line breaks, the last line's included. The short-list test below relies on the same
    // number.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 58);
}

// The writer uses the fewest digits that read back as the same float and never an exponent, so
// 1e-7 is written out as 0.0000001 and 0.1f doesn't grow a tail of extra digits.
TEST(SettingsWrite, NextDbShortestPlainDecimal) {
    const std::pair<float, const char*> cases[] = {
        {-20.0f, "next_db=-20\n"},   {-6.5f, "next_db=-6.5\n"}, {0.1f, "next_db=0.1\n"},
        {-0.0001f, "next_db=-0.0001\n"}, {1e-7f, "next_db=0.0000001\n"}, {3e10f, "next_db=30000000000\n"},
        {-33.333332f, "next_db=-33.333332\n"}, {0.0f, "next_db=0\n"}, {123.0f, "next_db=123\n"},
    };
    for (const auto& [value, line] : cases) {
        Settings s = test_defaults();
        s.next_db = value;
        const std::string text = settings_text(s);
        // The search text ends with the line break, so extra digits after the expected ones would
        // make it fail.
        EXPECT_NE(text.find(line), std::string::npos) << value;
        // Exact comparison of floats is intended: the written digits must lead back to the very
        // same value.
        EXPECT_EQ(settings_from_text(text, test_defaults()).next_db, value) << value;
    }
}

// A field that the writer left out would read back as its default, so a new field needs a value
// here that differs from its default, or the loss would go unnoticed.
TEST(SettingsWrite, EveryFieldSurvivesARoundTrip) {
    Settings s = test_defaults();
    s.daily = true;
    s.date_format = "%Y-%m-%d";
    s.time_start = false;
    s.audio_buffer = 8192;
    s.audio_rate = 44100;
    s.remote_port = 0;
    s.remote_pin = "";
    s.remote_monitor_only = true;
    s.when_playing = "restart";
    // 50 is the lowest fade the reader accepts. A smaller value would be raised on reading and the
    // records would differ.
    s.fade_ms = 50;
    s.next_db = -12.25f;
    s.skip_lead_in = true;
    s.preview_device = "Preview Card";
    s.record_device = "USB Mic";
    s.fullscreen = true;
    s.clock_24h = true;
    s.graphics = "vulkan";
    s.vsync = false;
    s.clock_bar = true;
    s.weather_place = "59.9,10.7";
    s.weather_geocode_host = "geo.example.net";
    s.weather_forecast_host = "127.0.0.1:8443";
    s.restart_on_crash = false;
    s.timed_events = false;
    // Each entry carries its own index, so swapped or shifted entries are noticed. The blank
    // inside the value must survive, since only the ends are trimmed.
    for (std::size_t i = 0; i < 7; ++i) s.outputs[i] = "Card " + std::to_string(i);
    for (std::size_t i = 0; i < 18; ++i) s.paths[i] = "/data/folder " + std::to_string(i);
    for (std::size_t i = 0; i < 4; ++i) s.port_tints[i] = "#00000" + std::to_string(i);

    Settings other_defaults;  // a different PIN default must not leak in
    // The record's own PIN is empty. The writer must still put out "remote_pin=", because without
    // that line the reader would keep 9999.
    other_defaults.remote_pin = "9999";
    EXPECT_EQ(settings_from_text(settings_text(s), other_defaults), s);
}

// The writer goes by the key table, not by the list's length: missing entries become empty lines,
// the total stays at 58, and nothing is read beyond the end of the list.
TEST(SettingsWrite, ShortListsWriteEmptyEntries) {
    Settings s = test_defaults();
    s.outputs = {"A"};
    s.paths = {"/p", "/a"};
    const std::string text = settings_text(s);
    EXPECT_NE(text.find("out.port1=A\nout.port2=\n"), std::string::npos);
    EXPECT_NE(text.find("path.audio=/a\npath.adlog=\n"), std::string::npos);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 58);
}

TEST(SettingsWrite, FileWrittenAndReadBack) {
    test::TempDir dir;
    Settings s = test_defaults();
    s.fade_ms = 750;
    s.paths[1] = "/srv/audio";
    const auto file = dir / "vyr_settings.txt";
    // If the old file were overwritten without being cut to length, the rest of the x characters
    // would remain after the settings and the comparison with slurp would fail.
    dir.write("vyr_settings.txt", std::string(5000, 'x'));  // longer than the new text
    ASSERT_TRUE(write_settings_file(file, s).ok());
    EXPECT_EQ(test::slurp(file), settings_text(s));
    EXPECT_EQ(load_settings_from(file, test_defaults()), s);
    // Nothing may be left under the .saving name after a successful save.
    EXPECT_FALSE(std::filesystem::exists(dir / "vyr_settings.txt.saving"));
    // The file holds the remote PIN: its owner's alone.
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also holds, leaving the permissions: read and
    // write for the owner, nothing for group and others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The parameterized tests run under the suite name "Cases/SettingsRead", so this plain test can
// use the bare name without a clash.
TEST(SettingsRead, AFileThatExistsButCannotBeUsedSaysWhy) {
    test::TempDir dir;
    const auto file = dir / "vyr_settings.txt";
    EXPECT_FALSE(read_settings_file(file, test_defaults()).problem);  // missing: the defaults, quietly
    // The byte 0xE9 would have to be followed by continuation bytes, but an "r" comes next, so the
    // text isn't UTF-8. The file is then ignored as a whole and the reason is reported.
    dir.write("vyr_settings.txt", "weather_place=Z\xE9rich\n");
    auto r = read_settings_file(file, test_defaults());
    EXPECT_EQ(r.settings, test_defaults());
    EXPECT_EQ(r.problem, "Can't read " + file.string() + ": not UTF-8 text");
    std::filesystem::remove(file);
    // A folder in place of the file makes reading fail for every user, root included, which
    // removed read permission would not do.
    std::filesystem::create_directories(file);
    r = read_settings_file(file, test_defaults());
    EXPECT_EQ(r.settings, test_defaults());
    EXPECT_EQ(r.problem, "Can't read " + file.string() + ": Is a directory");
}

// The parent folder doesn't exist and the writer must not create it. Only the start of the message
// is compared, since the rest is the system's reason; rfind with position 0 tests for a prefix.
TEST(SettingsWrite, FailureNamesTheFile) {
    test::TempDir dir;
    const auto file = dir / "missing" / "vyr_settings.txt";
    const Status st = write_settings_file(file, test_defaults());
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().rfind("Can't save " + file.string() + ": ", 0), 0u) << st.error();
}

// Replacing a file by renaming another over it needs write permission on the folder alone, so a
// read-only target has to be refused explicitly. The attempt runs unprivileged because root may
// write regardless of the mode bits.
TEST(SettingsWrite, ReadOnlyFileIsRefused) {
    test::TempDir dir;
    const auto file = dir.write("vyr_settings.txt", "daily=true\n");
    const std::string error = test::run_unprivileged(
        dir.path(), [&] { ::chmod(file.c_str(), 0444); },
        [&] {
            const Status st = write_settings_file(file, test_defaults());
            // An unexpected success comes back as "written", so the comparison below fails with a
            // readable text.
            return st.ok() ? std::string("written") : st.error();
        });
    EXPECT_EQ(error, "Can't save " + file.string() + ": Permission denied");
    // The refusal must come before the file is touched: its old content is still complete.
    EXPECT_EQ(test::slurp(file), "daily=true\n");
}

}  // namespace
}  // namespace vyr::schedule
