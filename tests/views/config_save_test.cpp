// The configuration window's Save: the files it writes (byte for byte, and
// read back by the program's own readers), what it puts into force in the
// running program, and its failures, made with a parent that is a regular
// file or a target that is a folder (the tests may run as root, so
// permissions cannot make a write fail).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>

#include "buttonbox/buttons_file.h"
#include "main/frame_rig.h"
#include "paths/audio_locate.h"
#include "remote/remote_shared.h"
#include "support/save_kill.h"
#include "timed/timed_file.h"
#include "views/config/config_save.h"
#include "views/config/config_state.h"
#include "util/save_recovery.h"

namespace vyr::views {
namespace {

namespace fs = std::filesystem;
using schedule::index_of;
using schedule::OutputKey;
using schedule::PathKey;
using test::slurp;

// The state as the running program has it, and the window's copy of it.
struct SaveRig {
    // Owns the temporary folder that data() returns and the application state that s() returns, so
    // each SaveRig saves into a folder of its own and tests share no files.
    test::FrameRig rig;
    ConfigState config;

    // Window and program start out equal, so a Save straight after construction has no edit to act
    // on, and what a test sets in `config` is the difference the Save has to carry over.
    SaveRig() {
        auto& s = rig.s();
        s.settings = schedule::Settings{};  // no installation PIN: the golden text stays fixed
        s.settings.remote_port = 8080;
        config.settings = s.settings;
        config.paths_text = s.paths_text;
        timed::load_timed_editor(config.timed, s.timed_event_list);
        // With the flag down, the freshly loaded slots don't count as edited. A timed events file
        // then appears only when the timer folder moves or a test raises the flag itself.
        config.timed.changed = false;
    }
    app::AppState& s() { return rig.s(); }
    fs::path data() const { return rig.dir.path(); }
    // Returns whether the Save succeeded. The message for the user is left in config.status, with
    // config.status_error telling a failure from a success.
    bool save() { return save_configuration(rig.s(), config); }
};

// The comparison is on whole text, so the order of the keys, the comment lines and the final
// newline all count. Keys that the test doesn't set appear with the values of a plain Settings{};
// changing such a default, or adding a key, means changing this text too. The blanks around
// /srv/root in the last line are deliberate.
constexpr const char* kGolden =
    "# VYR configuration (Ctrl+Q in VYR)\n"
    "daily=true\n"
    "date_format=%Y%m%d\n"
    "time_start=true\n"
    "# audio_buffer = frames (blank = automatic), audio_rate = Hz (blank = automatic)\n"
    "audio_buffer=\n"
    "audio_rate=48000\n"
    "# remote control: remote_port 0 = off, remote_pin blank = no PIN\n"
    "remote_port=9000\n"
    "remote_pin=1234\n"
    "remote_monitor_only=false\n"
    "when_playing=Restart\n"
    "fade_ms=3500\n"
    "next_db=-6.5\n"
    "skip_lead_in=false\n"
    "# Production editor: preview_device blank = off, record_device blank = default\n"
    "preview_device=(system default)\n"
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
    "out.pl_b=USB Audio\n"
    "out.box=\n"
    "# port colour tints, #rrggbb (blank = the usual grey)\n"
    "port_tint.1=#ff8800\n"
    "port_tint.2=\n"
    "port_tint.3=\n"
    "port_tint.4=\n"
    "path.playlist=/srv/playlists\n"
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
    "path.root= /srv/root \n";

TEST(ConfigSave, WritesTheSettingsByteForByteOwnerOnlyAndTheReaderGetsThemBack) {
    SaveRig r;
    auto& c = r.config.settings;
    c.daily = true;
    c.date_format = "%Y%m%d";
    c.audio_rate = 48000;
    c.remote_port = 9000;
    c.remote_pin = " 1234\t";  // blanks around the PIN are dropped at Save
    c.when_playing = "Restart";
    c.fade_ms = 3500;
    // This value has an exact binary form, so "-6.5" in the file reads back to the same float and
    // the equality check on the whole settings holds.
    c.next_db = -6.5f;
    c.preview_device = "(system default)";
    c.outputs[index_of(OutputKey::PlB)] = "USB Audio";
    c.port_tints[0] = "#ff8800";
    c.paths[index_of(PathKey::Playlist)] = "/srv/playlists";
    c.paths[index_of(PathKey::Root)] = " /srv/root ";  // texts are written as held
    r.config.paths_text = "D:\\Music => /srv/music\n";

    ASSERT_TRUE(r.save()) << r.config.status;
    const fs::path file = r.data() / "vyr_settings.txt";
    EXPECT_EQ(slurp(file), kGolden);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries. What remains must be read and
    // write for the owner and nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the file holds the remote PIN";
    EXPECT_EQ(slurp(r.data() / "vyr_paths.txt"), "D:\\Music => /srv/music\n");

    // The field shows the PIN in force, and the next start reads the same.
    EXPECT_EQ(r.config.settings.remote_pin, "1234");
    const schedule::Settings read = schedule::load_settings_from(file, schedule::default_settings());
    schedule::Settings expected = r.config.settings;
    // Window and program both keep " /srv/root " with its blanks, which is why they still equal
    // each other below, while a fresh read of the file gives "/srv/root".
    expected.paths[index_of(PathKey::Root)] = "/srv/root";  // the reader trims values
    EXPECT_EQ(read, expected);
    EXPECT_EQ(r.s().settings, r.config.settings);
}

TEST(ConfigSave, TimedEventsGoToTheirFolderInCrLfOnlyWhenEditedOrMoved) {
    SaveRig r;
    // The first Save establishes the baseline: the settings are written, but with the flag down
    // and the timer folder unchanged there must be no timed events file.
    ASSERT_TRUE(r.save());
    EXPECT_FALSE(fs::exists(r.data() / "Timed_Events.Cfg")) << "nothing edited, nothing moved";

    // Blank to spaces is no move either.
    r.config.settings.paths[index_of(PathKey::Timer)] = "   ";
    // Three spaces and an empty path both mean the data folder here, so comparing the raw texts
    // would wrongly see a move and write the file.
    ASSERT_TRUE(r.save());
    EXPECT_FALSE(fs::exists(r.data() / "Timed_Events.Cfg"));

    // A new timer folder gets every slot, made where it is missing.
    const fs::path folder = r.data() / "timer" / "new";
    r.config.settings.paths[index_of(PathKey::Timer)] = folder.string();
    // Writing into the slots directly leaves timed.changed down, so it is the new folder alone
    // that makes this Save write the file. Index 1 is the slot headed [TIMED EVENT 2] in the file.
    r.config.timed.events[1].serial = "News";
    r.config.timed.events[1].command = "PLAY_DECK/1";
    r.config.timed.events[1].days[0] = true;  // Monday
    ASSERT_TRUE(r.save()) << r.config.status;
    const std::string bytes = slurp(folder / "Timed_Events.Cfg");
    const std::string first_slot =
        "[TIMED EVENT 1]\r\nContact Closure=-1\r\nContact Opening=-1\r\nSerial=\r\nMon=0\r\nTue=0\r\nWed=0\r\n"
        "Thu=0\r\nFri=0\r\nSat=0\r\nSun=0\r\nStart Time=00:00:00\r\nEvery=0\r\nEnd Time=00:00:00\r\nCommand=\r\n\r\n";
    // Slot 1 was never touched and must still be written in full: the file holds unused slots as
    // well as edited ones.
    EXPECT_EQ(bytes.substr(0, first_slot.size()), first_slot);
    EXPECT_NE(bytes.find("[TIMED EVENT 2]\r\nContact Closure=-1\r\nContact Opening=-1\r\nSerial=News\r\nMon=1\r\n"),
              std::string::npos);
    // The slots are numbered from 1, so this heading belongs to events[149].
    EXPECT_NE(bytes.find("[TIMED EVENT 150]\r\n"), std::string::npos);
    // Searching from the last byte can only find a newline in that very place, so this checks that
    // the text ends with one.
    EXPECT_EQ(bytes.find('\n', bytes.size() - 1), bytes.size() - 1);

    // Reading the file back covers the slots that the text checks above skip, and the carriage
    // returns must not end up in the values.
    auto back = timed::read_timed_events_cfg(folder / "Timed_Events.Cfg");
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, r.config.timed.events);
    EXPECT_EQ(r.s().timed_event_list, r.config.timed.events);
    EXPECT_FALSE(r.config.timed.changed);
    EXPECT_FALSE(fs::exists(r.data() / "Timed_Events.Cfg")) << "the old place is left alone";
}

TEST(ConfigSave, PutsTheLiveSettingsIntoForceAndSaysWhenARestartIsNeeded) {
    SaveRig r;
    // The two halves belong together: `link` goes into the application state, as in the running
    // program, and `shared` stays here so that the test can play the remote side.
    auto [link, shared] = remote::make_remote_cells("1111");
    r.s().remote = std::move(link);
    // A tablet signed in with the PIN that the Save below replaces.
    const fs::path kept = r.data() / remote::kSignInFileName;
    shared.throttle->keep_in(kept, "1111", 0, remote::RemoteClock::real()->now());
    shared.throttle->note_success("10.0.0.9", 0);
    // Makes sure that a sign-in really is on disk first. Without it, the later check that the list
    // is empty would pass even if the Save had cleared nothing.
    ASSERT_EQ(remote::read_sign_in_file(kept).memory.signed_in.size(), 1u);
    // An arbitrary value that only has to be present, so that the check for its absence after the
    // Saves means something.
    r.s().daily_last_attempt = 5;
    r.s().paths_text = "old";

    struct Case {
        const char* what;
        std::function<void(schedule::Settings&)> change;
        const char* status;
    };
    // The rows build on each other, since one rig goes through them all and no change is taken
    // back. Each Save is therefore judged against the one before it: the sample rate asks for a
    // restart in its own row and not again later. The last row proves this, as it changes nothing
    // and gets the plain message although restart settings were changed earlier. Reordering rows
    // is harmless only while each still changes something.
    const Case cases[] = {
        {"fade only", [](auto& s) { s.fade_ms = 4000; }, kSavedText},
        {"full screen", [](auto& s) { s.fullscreen = true; }, kSavedText},
        {"the PIN", [](auto& s) { s.remote_pin = ""; }, kSavedText},
        {"sample rate", [](auto& s) { s.audio_rate = 44100; }, kSavedRestartText},
        {"buffer", [](auto& s) { s.audio_buffer = 512; }, kSavedRestartText},
        {"an output", [](auto& s) { s.outputs[2] = "USB"; }, kSavedRestartText},
        {"V-sync", [](auto& s) { s.vsync = false; }, kSavedRestartText},
        {"remote port", [](auto& s) { s.remote_port = 9001; }, kSavedRestartText},
        {"graphics", [](auto& s) { s.graphics = "gl"; }, kSavedRestartText},
        {"nothing after a restart message", [](auto&) {}, kSavedText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change(r.config.settings);
        ASSERT_TRUE(r.save());
        EXPECT_EQ(r.config.status, c.status);
        EXPECT_FALSE(r.config.status_error);
    }
    // Set by the first row and still in force after the later Saves, none of which touched it.
    EXPECT_EQ(r.s().fade_ms, 4000u);
    EXPECT_EQ(r.s().when_playing, 0);
    EXPECT_EQ(r.s().remote->pin_cell->pin, "") << "a blank PIN lets every client in at once";
    EXPECT_TRUE(remote::read_sign_in_file(kept).memory.signed_in.empty()) << "the old PIN's tablets are strangers";
    EXPECT_FALSE(r.s().daily_last_attempt);
    EXPECT_EQ(r.s().paths_text, r.config.paths_text);

    // The match depends on case: "restart" gives 2 while "Restart" gives 0, the same code as
    // "fade".
    const std::pair<const char*, int> words[] = {{"stop", 1}, {"restart", 2}, {"Restart", 0}, {"fade", 0}};
    for (const auto& [word, code] : words) {
        r.config.settings.when_playing = word;
        r.config.settings.next_db = -12.0f;
        r.config.settings.skip_lead_in = true;
        // The blanks stay in the saved setting, but the folder put into force is the trimmed
        // "/srv/audio".
        r.config.settings.paths[index_of(PathKey::Audio)] = " /srv/audio ";
        ASSERT_TRUE(r.save());
        EXPECT_EQ(r.s().when_playing, code) << word;
    }
    EXPECT_EQ(r.s().next_db, -12.0f);
    EXPECT_TRUE(r.s().skip_lead_in);
    EXPECT_EQ(paths::audio_folder(), std::optional<std::string>("/srv/audio"));
    // The audio folder is reached through free functions and not through the rig, so it would
    // outlive this test and leak into later ones in the same process.
    paths::set_audio_folder(std::nullopt);
}

TEST(ConfigSave, ANewButtonBoxFolderIsMadeAndGetsTheButtons) {
    SaveRig r;
    r.s().top_box.buttons[0].label = "Jingle";
    // An old failure message that the successful write to the new folder must clear.
    r.s().box_notice = "Couldn't save the buttons: earlier";
    const fs::path folder = r.data() / "boxes" / "studio 2";
    r.config.settings.paths[index_of(PathKey::Buttonbox)] = folder.string();
    ASSERT_TRUE(r.save()) << r.config.status;
    // Compared with the program's own serializer, so this test fixes where the buttons go and not
    // how the file is laid out.
    EXPECT_EQ(slurp(folder / "vyr_buttons.txt"), buttonbox::buttons_file_text(r.s().top_box));
    EXPECT_TRUE(r.s().box_notice.empty());
    EXPECT_FALSE(fs::exists(folder / "vyr_buttons.txt.bak")) << "nothing was there to keep";
}

// A folder that already held a Button Box file (another studio's) had it
// replaced with no copy kept.
TEST(ConfigSave, AButtonsFileAlreadyInTheNewFolderIsKeptAsBak) {
    SaveRig r;
    r.s().top_box.buttons[0].label = "Jingle";
    const fs::path folder = r.data() / "studio 2";
    // Differs from the text of the box being saved, so the two checks below can tell the new file
    // from the kept copy.
    const std::string theirs = "; VYR Button Box\n\n[7]\nType=Audio\nFile=/theirs.wav\n";
    r.rig.dir.write("studio 2/vyr_buttons.txt", theirs);
    r.config.settings.paths[index_of(PathKey::Buttonbox)] = folder.string();
    ASSERT_TRUE(r.save()) << r.config.status;
    EXPECT_EQ(slurp(folder / "vyr_buttons.txt"), buttonbox::buttons_file_text(r.s().top_box));
    EXPECT_EQ(slurp(folder / "vyr_buttons.txt.bak"), theirs);
}

// Every failure leaves every file and the running program as they were.
TEST(ConfigSave, AFailedWriteChangesNoFileAndNothingInTheRunningProgram) {
    struct Case {
        const char* what;
        std::function<void(SaveRig&)> arrange;
        // Builds the text from the rig because the paths lie in a temporary folder that differs
        // for each one. It stops at ": " since the reason after it comes from the system.
        std::string (*expected_start)(const SaveRig&);
    };
    // Each row blocks a different target of the same Save, so the others have to be held back or
    // undone whichever one fails.
    const Case cases[] = {
        {"the settings file is a folder",
         [](SaveRig& r) { fs::remove(r.data() / "vyr_settings.txt"), fs::create_directory(r.data() / "vyr_settings.txt"); },
         [](const SaveRig& r) { return "Can't save " + (r.data() / "vyr_settings.txt").string() + ": "; }},
        {"the timer folder lies under a regular file",
         [](SaveRig& r) {
             test::TempDir& d = r.rig.dir;
             d.write("plain", "x");
             r.config.settings.paths[index_of(PathKey::Timer)] = (d / "plain" / "timer").string();
             r.config.timed.events[0].command = "AUTO_ON";
             // Raised by hand because the slot was edited directly and not through the window's
             // editor.
             r.config.timed.changed = true;
         },
         [](const SaveRig& r) {
             return "Can't save " + (r.data() / "plain" / "timer" / "Timed_Events.Cfg").string() + ": ";
         }},
        {"the path mapping file is a folder",
         [](SaveRig& r) { fs::remove(r.data() / "vyr_paths.txt"), fs::create_directory(r.data() / "vyr_paths.txt"); },
         [](const SaveRig& r) { return "Can't save " + (r.data() / "vyr_paths.txt").string() + ": "; }},
        {"the Button Box folder can't be made",
         [](SaveRig& r) {
             r.rig.dir.write("plain", "x");
             r.config.settings.paths[index_of(PathKey::Buttonbox)] = (r.rig.dir / "plain" / "box").string();
         },
         [](const SaveRig& r) { return "Can't make the Button Box folder " + (r.data() / "plain" / "box").string() + ": "; }},
        {"the buttons file is a folder",
         [](SaveRig& r) {
             fs::create_directories(r.rig.dir / "box" / "vyr_buttons.txt");
             r.config.settings.paths[index_of(PathKey::Buttonbox)] = (r.rig.dir / "box").string();
         },
         [](const SaveRig& r) { return "Can't save " + (r.data() / "box" / "vyr_buttons.txt").string() + ": "; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SaveRig r;
        r.rig.dir.write("vyr_settings.txt", "fade_ms=2000\n");
        r.rig.dir.write("vyr_paths.txt", "old mapping\n");
        r.s().paths_text = "old mapping\n";
        const schedule::Settings live = r.s().settings;
        const auto live_events = r.s().timed_event_list;
        r.config.settings.fade_ms = 4321;
        r.config.paths_text = "new mapping\n";
        // Runs after the two files are written, because some rows remove one of them and put a
        // folder in its place.
        c.arrange(r);
        // Noted before the Save, so the content check below is skipped only where the row itself
        // replaced the file, not where the Save lost it.
        const bool settings_is_file = fs::is_regular_file(r.data() / "vyr_settings.txt");

        EXPECT_FALSE(r.save());
        EXPECT_TRUE(r.config.status_error);
        // A search from the end limited to position 0 can match only at the start, so this is a
        // prefix test.
        EXPECT_EQ(r.config.status.rfind(c.expected_start(r), 0), 0u) << r.config.status;
        if (settings_is_file) EXPECT_EQ(slurp(r.data() / "vyr_settings.txt"), "fade_ms=2000\n");
        if (fs::is_regular_file(r.data() / "vyr_paths.txt")) EXPECT_EQ(slurp(r.data() / "vyr_paths.txt"), "old mapping\n");
        EXPECT_EQ(r.s().settings, live);
        // The window asked for 4321, so this value shows that the running fade was not touched
        // before the failure came to light.
        EXPECT_EQ(r.s().fade_ms, 2000u);
        EXPECT_EQ(r.s().paths_text, "old mapping\n");
        EXPECT_EQ(r.s().timed_event_list, live_events);
        // No temporary file is left behind.
        for (const auto& entry : fs::recursive_directory_iterator(r.data()))
            EXPECT_EQ(entry.path().string().find(".saving"), std::string::npos) << entry.path();
    }
}

// A Save that moves the Timer and Button Box folders, killed at each of
// its steps: after the next start's recovery the settings name folders
// whose files are there, or everything is as before the Save.
TEST(ConfigSave, AKilledSaveIsAllOldOrAllNewAfterTheNextStart) {
    using Files = std::array<std::string, 4>;  // settings, path mapping, timed events, buttons
    struct Rig {
        SaveRig r;
        Rig() {
            r.rig.dir.write("vyr_settings.txt", "fade_ms=2000\n");
            r.rig.dir.write("vyr_paths.txt", "old mapping\n");
            r.config.settings.fade_ms = 4321;
            r.config.paths_text = "new mapping\n";
            r.config.settings.paths[index_of(PathKey::Timer)] = (r.data() / "timer").string();
            r.config.settings.paths[index_of(PathKey::Buttonbox)] = (r.data() / "box").string();
        }
        // The folder of each rig spelled alike, so two rigs compare.
        Files files() const {
            const fs::path d = r.data();
            Files out{slurp(d / "vyr_settings.txt"), slurp(d / "vyr_paths.txt"),
                      slurp(d / "timer" / "Timed_Events.Cfg"), slurp(d / "box" / "vyr_buttons.txt")};
            // The settings text contains the timer and box folders as full paths, so path.timer
            // becomes DIR/timer in every rig. The inner loop ends because "DIR" never contains the
            // path it replaces.
            for (std::string& text : out)
                for (size_t at; (at = text.find(d.string())) != std::string::npos;) text.replace(at, d.string().size(), "DIR");
            return out;
        }
    };
    Files old_files, new_files;
    std::vector<std::string> steps;
    {
        // One Save without a kill supplies both reference states and the names of the steps at
        // which the loop below kills.
        Rig whole;
        old_files = whole.files();
        const test::SaveChild child = test::run_save_child([&] { return whole.r.save(); });
        ASSERT_EQ(child.exit_code, 0);
        steps = child.steps;
        new_files = whole.files();
        // Neither moved file exists before the Save, so text in them afterwards is what lets "old"
        // and "new" be told apart for these two.
        ASSERT_FALSE(new_files[2].empty());
        ASSERT_FALSE(new_files[3].empty());
    }
    const auto journal_at = std::find(steps.begin(), steps.end(), "journal");
    ASSERT_NE(journal_at, steps.end());
    // One rename for each entry of Files. This confirms that the Save replaces all four, so the
    // loop also kills it between one replacement and the next.
    ASSERT_EQ(std::count_if(steps.begin(), steps.end(), [](const std::string& s) { return s.starts_with("renamed "); }),
              4);
    for (auto step = steps.begin(); step != steps.end(); ++step) {
        SCOPED_TRACE(*step);
        // A killed Save leaves its folder half done, so each step needs a fresh one.
        Rig rig;
        const test::SaveChild child = test::run_save_child([&] { return rig.r.save(); }, *step);
        ASSERT_TRUE(child.killed);
        // These two calls stand in for the next start, working only from what the killed child
        // left on disk.
        finish_interrupted_saves(rig.r.data());
        remove_stale_temporaries(rig.r.data(), {});
        // Each file as of which Save: all four must say the same.
        const Files now = rig.files();
        std::vector<std::string> which;
        for (size_t i = 0; i < now.size(); ++i)
            which.push_back(now[i] == old_files[i] ? "old" : now[i] == new_files[i] ? "new" : "neither");
        // The journal is the turning point. If the steps were a, b, journal, c, a kill at a or b
        // must give four times "old", and one at journal or c four times "new". "neither" would
        // mean a torn file, and comparing whole lists shows which file broke the rule.
        EXPECT_EQ(which, std::vector<std::string>(4, step < journal_at ? "old" : "new"));
    }
}

TEST(ConfigSave, RefusesALineBreakInAOneLineValue) {
    struct Case {
        const char* what;
        std::function<void(schedule::Settings&)> change;
        const char* names;
    };
    // Both \n and \r count, in the middle or at the end. The output row shows the harm: written as
    // it stands, its second line would be read as a separate fade_ms=50 setting. Indexes count
    // from 0 and the messages from 1, so port_tints[3] is reported as Port 4.
    const Case cases[] = {
        {"PIN", [](auto& s) { s.remote_pin = "12\n34"; }, "The PIN (Network tab)"},
        {"path", [](auto& s) { s.paths[index_of(PathKey::Record)] = "/srv\r/rec"; }, "The path Record Path"},
        {"output", [](auto& s) { s.outputs[0] = "USB\nfade_ms=50"; }, "The output of Port 1"},
        {"tint", [](auto& s) { s.port_tints[3] = "#fff\n"; }, "The colour of Port 4"},
        {"weather", [](auto& s) { s.weather_place = "Norwich\n"; }, "Weather for"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SaveRig r;
        c.change(r.config.settings);
        EXPECT_FALSE(r.save());
        EXPECT_TRUE(r.config.status_error);
        EXPECT_EQ(r.config.status, std::string("Can't save: ") + c.names + " holds a line break: a setting is one line");
        // This file doesn't exist in a new rig, so its absence shows that the refusal came before
        // it was written.
        EXPECT_FALSE(fs::exists(r.data() / "vyr_paths.txt"));
        // The refused value must stay in the window only, so the two copies still differ.
        EXPECT_NE(r.s().settings, r.config.settings);
    }
}

}  // namespace
}  // namespace vyr::views
