// Saves that a kill interrupts: a batch of files killed at each of its
// steps is, after the next start's recovery, all of the old save or all of
// the new one, with no temporary file or journal left; and the start-up
// clean-up removes the temporary files of ended processes only.
#include "util/save_recovery.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/save_kill.h"
#include "support/temp_dir.h"
#include "util/safe_file.h"

namespace vyr {
namespace {

namespace fs = std::filesystem;

// A process that has certainly ended: a child we started and reaped.
long ended_pid() {
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    return long(gone);
}

// Every file below `root` with its bytes.
std::map<std::string, std::string> files_below(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out[fs::relative(e.path(), root).string()] = test::slurp(e.path());
    return out;
}

// One Save of the configuration window in its widest form: the settings and
// the path mapping in the data folder, the timed events in a new timer
// folder and the buttons in a new Button Box folder.
struct ScriptedSave {
    test::TempDir dir;
    fs::path data = dir / "data";
    std::vector<fs::path> targets = {data / "vyr_settings.txt", dir / "timer" / "Timed_Events.Cfg",
                                     data / "vyr_paths.txt", dir / "box" / "vyr_buttons.txt"};

    ScriptedSave() {
        for (const fs::path& t : targets) dir.write(fs::relative(t, dir.path()).string(), "old " + t.filename().string());
    }
    std::map<std::string, std::string> state() const { return files_below(dir.path()); }
    bool save() const {
        set_recovery_folder(data);
        ReplaceBatch batch(data);
        for (const fs::path& t : targets)
            if (!batch.stage(t, "new " + t.filename().string())) return false;
        return batch.commit().error.empty();
    }
};

TEST(SaveJournal, AKillAtEveryStepOfASaveLeavesAllOldOrAllNew) {
    // Where the process is killed, and what the next start must find.
    struct Case {
        const char* step;
        bool new_files;
    };
    const Case cases[] = {
        {"staged vyr_settings.txt", false}, {"staged Timed_Events.Cfg", false}, {"staged vyr_paths.txt", false},
        {"staged vyr_buttons.txt", false},  {"journal", true},                  {"renamed vyr_settings.txt", true},
        {"renamed Timed_Events.Cfg", true}, {"renamed vyr_paths.txt", true},   {"renamed vyr_buttons.txt", true},
        {"done", true},
    };

    std::map<std::string, std::string> before, after;
    {
        ScriptedSave whole;
        before = whole.state();
        const test::SaveChild child = test::run_save_child([&] { return whole.save(); });
        ASSERT_EQ(child.exit_code, 0);
        std::vector<std::string> expected;
        for (const Case& c : cases) expected.emplace_back(c.step);
        // The journal is in place before the first rename.
        EXPECT_EQ(child.steps, expected);
        finish_interrupted_saves(whole.data);
        remove_stale_temporaries(whole.data, {});
        after = whole.state();
        ASSERT_NE(before, after);
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        ScriptedSave s;
        const test::SaveChild child = test::run_save_child([&] { return s.save(); }, c.step);
        ASSERT_TRUE(child.killed);
        ASSERT_EQ(child.steps.back(), c.step);

        // The next start: the timer and Button Box folders are not named,
        // the killed process's notes lead to them.
        finish_interrupted_saves(s.data);
        remove_stale_temporaries(s.data, {});
        EXPECT_EQ(s.state(), c.new_files ? after : before);
    }
}

TEST(SaveJournal, OnlyJournalsOfEndedProcessesAreFinished) {
    test::TempDir dir;
    const fs::path data = dir / "data";
    fs::create_directories(data);
    const long gone = ended_pid();
    struct Case {
        const char* what;
        long owner;
        std::string journal;  // {} for the temporary file's path
        bool finished;        // the target takes the new bytes
        bool journal_stays;
    };
    const Case cases[] = {
        {"an ended process's", gone, "VYR save journal 1\n{}\tTARGET\nend\n", true, false},
        {"a running process's", 1, "VYR save journal 1\n{}\tTARGET\nend\n", false, true},
        {"a journal without its end", gone, "VYR save journal 1\n{}\tTARGET\n", false, false},
        {"a journal of another program", gone, "something else\n{}\tTARGET\nend\n", false, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path target = dir.write("t" + std::to_string(n) + ".txt", "old");
        const fs::path temp = dir.write(target.filename().string() + "." + std::to_string(c.owner) + ".0.saving", "new");
        std::string text = c.journal;
        text.replace(text.find("{}"), 2, temp.string());
        text.replace(text.find("TARGET"), 6, target.string());
        const fs::path journal =
            dir.write("data/vyr_save." + std::to_string(c.owner) + "." + std::to_string(n++) + ".journal", text);

        finish_interrupted_saves(data);
        EXPECT_EQ(test::slurp(target), c.finished ? "new" : "old");
        EXPECT_EQ(fs::exists(journal), c.journal_stays);
    }
}

TEST(SaveJournal, StaleTemporariesOfEveryWriterGoThoseOfRunningProcessesStay) {
    test::TempDir dir;
    const fs::path data = dir / "data";
    const fs::path playlists = dir / "playlists";  // named by the settings
    const fs::path edits = dir / "edits";          // known only from a note
    const fs::path other = dir / "other";          // noted by a running process
    const long gone = ended_pid();
    const long running = 1;
    const std::string g = std::to_string(gone), r = std::to_string(running);
    dir.write("data/vyr_temp_folders." + g, edits.string() + "\n");
    dir.write("data/vyr_temp_folders." + r, other.string() + "\n");

    struct Case {
        std::string file;
        bool removed;
    };
    const Case cases[] = {
        {"data/vyr_settings.txt." + g + ".4.saving", true},
        {"data/vyr_paths.txt." + g + ".5.saving", true},
        {"data/vyr_buttons.txt." + g + ".0.saving", true},
        {"data/Timed_Events.Cfg." + g + ".2.saving", true},
        {"data/vyr_resume.json." + g + ".9.json.tmp", true},
        {"data/vyr_save." + g + ".3.journal." + g + ".4.saving", true},
        {"playlists/Monday.m3u." + g + ".1.saving", true},
        {"edits/Song (edit).wav." + g + ".0.part", true},
        {"edits/Song (edit).VYR." + g + ".1.saving", true},
        // a process that still runs may be about to rename these
        {"data/vyr_settings.txt." + r + ".4.saving", false},
        {"playlists/Monday.m3u." + r + ".1.saving", false},
        {"edits/Song (edit).wav." + r + ".0.part", false},
        {"other/Take.wav." + g + ".0.part", false},  // only a running process noted this folder
        // not temporary files of ours
        {"playlists/Monday.m3u", false},
        {"playlists/Show." + g + ".saving", false},
        {"playlists/Show.x." + g + ".saving", false},
        {"edits/Song.wav.part", false},
        {"data/vyr_settings.txt", false},
    };
    for (const Case& c : cases) dir.write(c.file, "x");

    remove_stale_temporaries(data, {playlists});
    for (const Case& c : cases) EXPECT_EQ(fs::exists(dir / c.file), !c.removed) << c.file;
    EXPECT_FALSE(fs::exists(data / ("vyr_temp_folders." + g)));
    EXPECT_TRUE(fs::exists(data / ("vyr_temp_folders." + r)));
}

// A clean exit takes this process's note of its temporary folders away,
// unless a temporary file of its own is still in one of them: then the
// next start needs the note to find it.
TEST(SaveJournal, ACleanExitRemovesItsNoteUnlessATemporaryIsLeft) {
    test::TempDir dir;
    const fs::path data = dir / "data";
    fs::create_directories(data);
    fs::create_directories(dir / "edits");
    set_recovery_folder(data);
    const fs::path note = data / ("vyr_temp_folders." + std::to_string(long(::getpid())));

    // Saved and renamed into place: nothing left.
    const std::string first = temporary_path(dir / "edits" / "Song.wav", "part");
    fs::rename(dir.write("edits/song", "x"), first);
    fs::rename(first, dir / "edits" / "Song.wav");
    ASSERT_TRUE(fs::exists(note)) << "the folder was noted";
    EXPECT_TRUE(remove_own_note());
    EXPECT_FALSE(fs::exists(note)) << "a clean exit leaves no note";

    // A temporary file made after it notes its folder again; while it is
    // there the note stays.
    const std::string second = temporary_path(dir / "edits" / "Take.wav", "part");
    ASSERT_TRUE(fs::exists(note)) << "noted again";
    fs::rename(dir.write("edits/take", "x"), second);
    EXPECT_FALSE(remove_own_note());
    EXPECT_TRUE(fs::exists(note)) << "kept for the next start to find " << second;
    fs::remove(second);
    EXPECT_TRUE(remove_own_note());
    EXPECT_FALSE(fs::exists(note));
    set_recovery_folder({});
}

}  // namespace
}  // namespace vyr
