// Background file dialogs: the table's rules (one dialog at a time, stale
// answers, taking in posting order), the zenity arguments of every body,
// and whole dialogs run against a fake `zenity` first on PATH.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "dialogs/file_dialogs.h"
#include "support/eventually.h"
#include "support/temp_dir.h"
#include "window/repaint_shared.h"

namespace vyr::dialogs {
namespace {

using Paths = std::vector<std::filesystem::path>;

// Dialog threads are detached and may still be leaving the table's lock
// when a test ends, so each test's table outlives the test.
PendingDialogs& fresh_table() {
    // A deque leaves its earlier elements in place when it grows at the end. In a vector, adding a
    // table could move the ones that threads still refer to.
    static std::deque<PendingDialogs> tables;
    return tables.emplace_back();
}

// Waits (in steps, not on a guessed delay) until the table's dialog closed.
bool wait_closed(const PendingDialogs& table) {
    // Posting the answer is what closes a dialog, so once this returns true the result can be
    // taken without further waiting.
    return test::eventually([&] { return !table.is_dialog_open(); });
}

// A fake zenity: records its arguments (NUL-separated) in "args", waits
// while "gate" is a FIFO until the test writes to it, prints "out" and exits
// with the number in "status".
class FakeZenity : public ::testing::Test {
protected:
    // Puts the script first on PATH, so that a dialog started by a test runs it in place of an
    // installed zenity. The script empties "args" at each start, so the file holds the arguments
    // of the latest run, and it exits with 0 while there is no "status" file.
    void SetUp() override {
        // getenv gives null for an unset variable, and a std::string must not be built from null.
        old_path_ = getenv("PATH") ? getenv("PATH") : "";
        const auto bin = dir_.path() / "bin";
        std::filesystem::create_directories(bin);
        const std::string d = dir_.path().string();
        const auto script = dir_.write("bin/zenity",
                                       "#!/bin/sh\n"
                                       "d='" + d + "'\n"
                                       ": > \"$d/args\"\n"
                                       "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$d/args\"; done\n"
                                       "if [ -p \"$d/gate\" ]; then cat \"$d/gate\" > /dev/null; fi\n"
                                       "if [ -f \"$d/out\" ]; then cat \"$d/out\"; fi\n"
                                       "exit $(cat \"$d/status\" 2>/dev/null || echo 0)\n");
        // Without the execute permission the PATH search would not start the script.
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        // The old folders stay behind the new one because the script itself needs tools such as
        // cat.
        set_path(bin.string() + ":" + old_path_);
    }
    // PATH belongs to the whole process; left changed, it would point later tests at a folder that
    // is gone.
    void TearDown() override { set_path(old_path_); }

    static void set_path(const std::string& value) { setenv("PATH", value.c_str(), 1); }

    // Sets what the next run prints and its exit code. The script reads both files while it runs,
    // so call this before start_dialog. The status is written on every call, so a failure set
    // earlier does not carry over.
    void answer(std::string_view out, int status = 0) {
        dir_.write("out", out);
        dir_.write("status", std::to_string(status));
    }

    // Splits "args" at its NUL bytes. A line end could not serve as the mark, since one argument,
    // the separator, contains a line end itself.
    Paths recorded_args() const {
        const std::string raw = test::slurp(dir_ / "args");
        Paths args;
        size_t start = 0;
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '\0') {
                // For the bytes "ab", NUL, "c", NUL the first NUL is at 2 and gives "ab"; start
                // becomes 3, and the NUL at 4 gives "c".
                args.emplace_back(raw.substr(start, i - start));
                start = i + 1;
            }
        }
        return args;
    }

    static Paths as_paths(const std::vector<std::string>& v) { return Paths(v.begin(), v.end()); }

    // Runs one dialog to its end and returns what was posted.
    std::optional<Paths> run(PendingDialogs& table, std::string_view key, DialogBody body, DialogKind kind,
                             std::optional<std::filesystem::path> start = std::nullopt,
                             std::filesystem::path suggested = {}) {
        start_dialog(table, key, body, kind, std::move(start), std::move(suggested));
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that has a result.
        EXPECT_TRUE(wait_closed(table));
        // An empty list means the dialog ended without a choice; nullopt means nothing was posted
        // under this key.
        return table.take_dialog_result(key);
    }

    // Holds the script in "bin" and the files it shares with the test. GoogleTest builds a new
    // fixture for every test, so no answer or gate is left over from another.
    test::TempDir dir_;
    // PATH as it was before the test, or empty if it was unset.
    std::string old_path_;
};

// --- the table ---------------------------------------------------------------

TEST(PendingDialogsTable, TakesByExactKeyInPostingOrder) {
    PendingDialogs t;
    // Nothing posted is nullopt, which differs from the empty list a cancelled dialog posts.
    EXPECT_EQ(t.take_dialog_result("files"), std::nullopt);

    t.post_result("files", {"/a.mp3"});
    t.post_result("port0", {"/p.mp3"});
    t.post_result("files", {"/b.mp3", "/c.mp3"});
    t.post_result("files", {});

    // Keys must match in full: neither a similar key nor one with a trailing blank finds the
    // results of "files".
    EXPECT_EQ(t.take_dialog_result("File"), std::nullopt);
    EXPECT_EQ(t.take_dialog_result("files "), std::nullopt);
    EXPECT_EQ(t.take_dialog_result("files"), Paths{"/a.mp3"});
    EXPECT_EQ(t.take_dialog_result("files"), (Paths{"/b.mp3", "/c.mp3"}));
    // A cancelled dialog is still an answer, and taking it removes it.
    EXPECT_EQ(t.take_dialog_result("files"), Paths{});
    EXPECT_EQ(t.take_dialog_result("files"), std::nullopt);
    EXPECT_EQ(t.take_dialog_result("port0"), Paths{"/p.mp3"});
}

TEST(PendingDialogsTable, OneOpenDialogAndStaleAnswersDropped) {
    PendingDialogs t;
    t.post_result("playlist", {"/old.pltxt"});
    t.post_result("port1", {"/keep.mp3"});
    // A second "playlist" answer behind another key's shows that opening drops all results of the
    // key, not just the first one found.
    t.post_result("playlist", {"/older.m3u"});

    ASSERT_TRUE(t.try_open("playlist"));
    EXPECT_TRUE(t.is_dialog_open());
    // While open, every other request is refused, whatever its key.
    EXPECT_FALSE(t.try_open("files"));
    EXPECT_FALSE(t.try_open("playlist"));
    // Unanswered "playlist" results went when the new one started; others stay.
    EXPECT_EQ(t.take_dialog_result("playlist"), std::nullopt);

    t.post_result("playlist", {"/new.pltxt"});
    // Posting the result also ends the open state; there is no separate call to close.
    EXPECT_FALSE(t.is_dialog_open());
    EXPECT_EQ(t.take_dialog_result("playlist"), Paths{"/new.pltxt"});
    EXPECT_EQ(t.take_dialog_result("port1"), Paths{"/keep.mp3"});
    EXPECT_TRUE(t.try_open("files"));
}

TEST(PendingDialogsTable, FrameHandlesAndContext) {
    PendingDialogs t;
    window::Repaint first, second;
    int display_dummy = 0;

    t.note_frame(ParentWindow{0x400007, &display_dummy}, first);
    // A frame without both handles keeps the earlier ones; the context is
    // kept from the first frame only.
    t.note_frame(ParentWindow{0x500001, std::nullopt}, second);
    // The reverse of the frame before, a display without a window. Taking over half a pair would
    // mix handles of different windows.
    t.note_frame(ParentWindow{std::nullopt, &display_dummy}, second);

    // The claim carries the handles and context noted so far, which is what a dialog needs to find
    // its owner and ask for a repaint.
    auto claim = t.try_open("x");
    ASSERT_TRUE(claim);
    EXPECT_EQ(claim->parent_window.window, std::uint64_t{0x400007});
    EXPECT_EQ(claim->parent_window.display, static_cast<void*>(&display_dummy));
    ASSERT_TRUE(claim->gui_context);
    // Comparing the shared state tells which of the two Repaint objects was kept.
    EXPECT_EQ(claim->gui_context->shared(), first.shared());
}

TEST(PendingDialogsTable, EmptyTableHasNoHandles) {
    // A dialog may be requested before any frame was noted; it still opens, with no owner and
    // nothing to repaint.
    PendingDialogs t;
    auto claim = t.try_open("x");
    ASSERT_TRUE(claim);
    EXPECT_FALSE(claim->parent_window.window);
    EXPECT_FALSE(claim->parent_window.display);
    EXPECT_FALSE(claim->gui_context);
}

// --- arguments ---------------------------------------------------------------

struct BodyCase {
    const char* name;
    DialogBody body;
    DialogKind kind;
    std::optional<std::filesystem::path> start;
    // An empty path means no suggestion, and then no --filename is expected.
    std::filesystem::path suggested;
    // The arguments in order, without the program name.
    std::vector<std::string> expected;
};

// The arguments are built from a body and a request alone, so no process or thread runs here. Rows
// with the folder "/ignored" prove that their body leaves the start folder out.
TEST(DialogArguments, EachBodyShowsItsFilterAndFolder) {
    const std::string audio = "--file-filter=Audio | *.mp3 *.wav *.flac *.ogg *.m4a *.aac";
    const std::vector<BodyCase> cases = {
        {"audio files", run_audio_dialog, DialogKind::PickFiles, "/ignored", {},
         {"--file-selection", "--multiple", "--separator=\n", audio}},
        {"audio file", run_audio_dialog, DialogKind::PickFile, std::nullopt, {}, {"--file-selection", audio}},
        {"folder has no filter", run_any_file_dialog, DialogKind::PickFolder, std::nullopt, {},
         {"--file-selection", "--directory"}},
        {"playlist in folder", run_playlist_dialog, DialogKind::PickFile, "/srv/lists", {},
         {"--file-selection", "--filename=/srv/lists/",
          "--file-filter=Playlist | *.pltxt *.m3u *.m3u8 *.pls *.txt *.log"}},
        {"playlist no folder", run_playlist_dialog, DialogKind::PickFile, std::nullopt, {},
         {"--file-selection", "--file-filter=Playlist | *.pltxt *.m3u *.m3u8 *.pls *.txt *.log"}},
        {"audio in folder", run_audio_dialog_in, DialogKind::PickFile, "/srv/prod/", {},
         {"--file-selection", "--filename=/srv/prod/", audio}},
        {"timed playlist", run_timed_playlist_dialog, DialogKind::PickFile, "/d", {},
         {"--file-selection", "--filename=/d/",
          "--file-filter=Playlist | *.log *.pltxt *.m3u *.m3u8 *.pls *.txt"}},
        {"timed import", run_timed_import_dialog, DialogKind::PickFile, "/ignored", {},
         {"--file-selection", "--file-filter=VYR3 timed events | *.cfg"}},
        {"box import", run_box_import_dialog, DialogKind::PickFile, "/box", {},
         {"--file-selection", "--filename=/box/", "--file-filter=VYR3 button box | *.but *.BUT"}},
        {"save in folder", run_wav_save_dialog, DialogKind::SaveFile, std::nullopt, "/srv/prod/Take 1.wav",
         {"--file-selection", "--save", "--confirm-overwrite", "--filename=/srv/prod/Take 1.wav",
          "--file-filter=WAV audio | *.wav"}},
        {"save name only", run_wav_save_dialog, DialogKind::SaveFile, std::nullopt, "Take 1.wav",
         {"--file-selection", "--save", "--confirm-overwrite", "--filename=Take 1.wav",
          "--file-filter=WAV audio | *.wav"}},
        {"save with no suggestion", run_wav_save_dialog, DialogKind::SaveFile, std::nullopt, {},
         {"--file-selection", "--save", "--confirm-overwrite", "--file-filter=WAV audio | *.wav"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DialogRequest r;
        r.dialog_kind = c.kind;
        r.start_folder = c.start;
        r.suggested_path = c.suggested;
        // A start folder is passed with exactly one slash at its end: "/srv/lists" gains one and
        // "/srv/prod/" keeps its own. The slash tells zenity to open the folder instead of
        // selecting an entry of that name.
        EXPECT_EQ(zenity_arguments(native_dialog_for(c.body, r)), c.expected);
    }
}

TEST(DialogArguments, OwnerWindowTravelsWithTheDialog) {
    DialogRequest r;
    r.dialog_kind = DialogKind::PickFile;
    r.parent_window.window = 0x1200003;
    const auto d = native_dialog_for(run_any_file_dialog, r);
    EXPECT_EQ(d.owner_window, std::uint64_t{0x1200003});
    // zenity's file chooser ignores --attach, so none is passed.
    EXPECT_EQ(zenity_arguments(d), std::vector<std::string>{"--file-selection"});
}

// The byte 0xFF cannot occur in UTF-8, yet a Linux file name may hold it. It is replaced by
// U+FFFD, the bytes EF BF BD, so the name can be shown as text.
TEST(DialogArguments, SavedNameWithInvalidBytesIsMadeText) {
    DialogRequest r;
    r.dialog_kind = DialogKind::SaveFile;
    r.suggested_path = std::string("/srv/a\xff.wav");
    const auto d = native_dialog_for(run_wav_save_dialog, r);
    EXPECT_EQ(d.suggested_name, std::optional<std::string>("a\xEF\xBF\xBD.wav"));
    // The suggested path is split in two: its folder becomes the start folder and its last part
    // the name.
    EXPECT_EQ(d.start_folder, std::optional<std::filesystem::path>("/srv"));
}

TEST(DialogArguments, OutputParsing) {
    struct Case {
        std::string out;
        DialogKind kind;
        Paths expected;
    } cases[] = {
        {"", DialogKind::PickFile, {}},
        {"\n", DialogKind::PickFiles, {}},
        {"/a b.mp3\n", DialogKind::PickFile, {"/a b.mp3"}},
        {"/a\n/b c\n/d;$x\n", DialogKind::PickFiles, {"/a", "/b c", "/d;$x"}},
        {"/no/line/end", DialogKind::PickFiles, {"/no/line/end"}},
        // A single choice keeps a line end inside its name.
        {"/odd\nname.wav\n", DialogKind::SaveFile, {"/odd\nname.wav"}},
        {"/music/\n", DialogKind::PickFolder, {"/music/"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        // For several files the output is split at line ends and empty pieces are dropped, so a
        // lone line end gives no path. For a single choice just the final line end is removed.
        EXPECT_EQ(parse_zenity_output(c.out, c.kind), c.expected);
    }
}

TEST(DialogArguments, StartFolderFromSetting) {
    EXPECT_EQ(start_folder_from_setting(""), std::nullopt);
    EXPECT_EQ(start_folder_from_setting(" \t  "), std::nullopt);
    // Blanks and line ends are cut from both ends, while the blank inside "My Lists" stays.
    EXPECT_EQ(start_folder_from_setting("  /srv/My Lists \n"), std::optional<std::filesystem::path>("/srv/My Lists"));
}

// --- whole dialogs against the fake zenity ------------------------------------

TEST_F(FakeZenity, EachKindPostsItsAnswerAndAsksForARepaint) {
    // Quotes, a variable, a semicolon and backticks would each change the command if the folder
    // went through a shell; passed as an argument they are plain characters.
    const std::string hostile = "/srv/it's \"a\" $HOME; rm -rf x `id`";
    struct Case {
        DialogBody body;
        DialogKind kind;
        std::string out;
        Paths expected;
    } cases[] = {
        {run_playlist_dialog, DialogKind::PickFile, hostile + "/list.pltxt\n", {hostile + "/list.pltxt"}},
        {run_audio_dialog, DialogKind::PickFiles, "/a b.mp3\n/c;d.wav\n/$e.flac\n", {"/a b.mp3", "/c;d.wav", "/$e.flac"}},
        {run_any_file_dialog, DialogKind::PickFolder, hostile + "\n", {hostile}},
        {run_wav_save_dialog, DialogKind::SaveFile, hostile + "/take.wav\n", {hostile + "/take.wav"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        auto& table = fresh_table();
        window::Repaint repaint;
        table.note_frame(ParentWindow{77, reinterpret_cast<void*>(1)}, repaint);
        answer(c.out);

        std::optional<std::filesystem::path> start;
        std::filesystem::path suggested;
        // A save dialog takes its folder from the suggested path, the other kinds from the start
        // folder.
        if (c.kind == DialogKind::SaveFile) suggested = hostile + "/take.wav";
        else start = hostile;
        auto got = run(table, "k", c.body, c.kind, start, suggested);
        EXPECT_EQ(got, c.expected);

        // zenity saw exactly the arguments built, however odd the folder.
        DialogRequest r;
        // Builds the same request start_dialog should have made, 77 being the window noted above,
        // so that the arguments recorded by the script can be compared with those built directly.
        r.dialog_kind = c.kind;
        r.start_folder = start;
        r.suggested_path = suggested;
        r.parent_window.window = 77;
        Paths expected_args = {"zenity"};
        for (auto& a : zenity_arguments(native_dialog_for(c.body, r))) expected_args.emplace_back(a);
        Paths args = recorded_args();
        // The script records "$@", which leaves out the program name; it is added here to match
        // the expected list.
        args.insert(args.begin(), "zenity");
        EXPECT_EQ(args, expected_args);
        // A repaint request leaves a deadline in the schedule. Without one, a window that draws on
        // demand could leave the answer lying there unseen.
        EXPECT_NE(repaint.shared()->schedule.deadline(), window::RepaintSchedule::kNoDeadline);
    }
}

TEST_F(FakeZenity, CancelAndFailureGiveAnEmptyAnswer) {
    struct Case {
        const char* name;
        int status;
    } cases[] = {{"cancel", 1}, {"zenity error", 5}, {"no display", 255}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& table = fresh_table();
        // A path is printed although the exit status reports failure, so the test shows that the
        // status decides and the output is then ignored.
        answer("/should/not/count.mp3\n", c.status);
        // The answer is an empty list and not nullopt, so whoever waits on the key learns that the
        // dialog is over.
        EXPECT_EQ(run(table, "port2", run_audio_dialog, DialogKind::PickFiles), Paths{});
        EXPECT_FALSE(table.is_dialog_open());
    }
}

TEST_F(FakeZenity, MissingZenityClosesTheDialog) {
    test::TempDir empty;
    // PATH now names an empty folder alone, so an installed zenity cannot be found either.
    set_path(empty.path().string());
    auto& table = fresh_table();
    window::Repaint repaint;
    // No handles are given, but the frame still supplies the context through which the repaint is
    // requested.
    table.note_frame(ParentWindow{}, repaint);

    EXPECT_EQ(run(table, "files", run_audio_dialog, DialogKind::PickFiles), Paths{});
    EXPECT_NE(repaint.shared()->schedule.deadline(), window::RepaintSchedule::kNoDeadline);

    // The key was cleared: the next dialog starts and answers.
    set_path((dir_.path() / "bin").string() + ":" + old_path_);
    answer("/x.mp3\n");
    EXPECT_EQ(run(table, "files", run_audio_dialog, DialogKind::PickFiles), Paths{"/x.mp3"});
}

// Stands in for a dialog that fails in mid-run. An exception that leaves a thread's function ends
// the whole program, so it has to be caught on the dialog's thread.
std::vector<std::filesystem::path> throwing_body(const DialogRequest&) {
    throw std::runtime_error("dialog back end fell over");
}

TEST_F(FakeZenity, ThrowingDialogStillClosesAndAnswers) {
    auto& table = fresh_table();
    window::Repaint repaint;
    table.note_frame(ParentWindow{}, repaint);
    EXPECT_EQ(run(table, "box_file", throwing_body, DialogKind::PickFile), Paths{});
    EXPECT_NE(repaint.shared()->schedule.deadline(), window::RepaintSchedule::kNoDeadline);

    answer("/after.wav\n");
    // The same key opens again, so the failed dialog left no claim behind.
    EXPECT_EQ(run(table, "box_file", run_audio_dialog, DialogKind::PickFile), Paths{"/after.wav"});
}

TEST_F(FakeZenity, SecondRequestWhileOpenIsDropped) {
    const auto gate = dir_ / "gate";
    // The FIFO must exist before the dialog starts, because the script looks for it just once and
    // would otherwise answer straight away.
    ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
    answer("/first.mp3\n");
    auto& table = fresh_table();
    table.post_result("port1", {"/waiting.mp3"});

    start_dialog(table, "port0", run_audio_dialog, DialogKind::PickFiles);
    // Holds as soon as start_dialog returns: the table is claimed by the caller, not later by the
    // new thread. That is why the two requests below are refused without any race.
    EXPECT_TRUE(table.is_dialog_open());
    // Same frame, another port: refused, and its waiting answer untouched.
    start_dialog(table, "port1", run_audio_dialog, DialogKind::PickFiles);
    start_dialog(table, "playlist", run_playlist_dialog, DialogKind::PickFile);

    // Opening the FIFO for writing waits until zenity reads it: the dialog
    // is showing now. Closing it lets zenity answer.
    const int fd = ::open(gate.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(table.is_dialog_open());
    // While the dialog is showing there is nothing to take, not even an empty answer.
    EXPECT_EQ(table.take_dialog_result("port0"), std::nullopt);
    ::close(fd);
    ASSERT_TRUE(wait_closed(table));
    // With the FIFO left in place, the last dialog of this test would wait for a writer that does
    // not come.
    std::filesystem::remove(gate);

    EXPECT_EQ(table.take_dialog_result("port0"), Paths{"/first.mp3"});
    EXPECT_EQ(table.take_dialog_result("port1"), Paths{"/waiting.mp3"});
    // One answer was waiting and one is taken; a second would mean that the refused request had
    // posted something too.
    EXPECT_EQ(table.take_dialog_result("port1"), std::nullopt);
    EXPECT_EQ(table.take_dialog_result("playlist"), std::nullopt);

    // Once closed, a new dialog opens at once.
    answer("/second.mp3\n");
    EXPECT_EQ(run(table, "port1", run_audio_dialog, DialogKind::PickFiles), Paths{"/second.mp3"});
}

TEST_F(FakeZenity, AnswersWaitInPostingOrder) {
    auto& table = fresh_table();
    answer("/one.mp3\n");
    start_dialog(table, "port3", run_audio_dialog, DialogKind::PickFiles);
    ASSERT_TRUE(wait_closed(table));
    // Status 1 makes this a cancelled dialog, so "/two.mp3" must not turn up below.
    answer("/two.mp3\n", 1);
    start_dialog(table, "files", run_audio_dialog, DialogKind::PickFiles);
    ASSERT_TRUE(wait_closed(table));
    answer("/three.pltxt\n");
    start_dialog(table, "playlist", run_playlist_dialog, DialogKind::PickFile);
    ASSERT_TRUE(wait_closed(table));

    // A new dialog with a key drops only that key's unanswered result.
    answer("/four.mp3\n");
    start_dialog(table, "port3", run_audio_dialog, DialogKind::PickFiles);
    ASSERT_TRUE(wait_closed(table));

    // Taken in another order than posted: a result behind those of other keys can be reached
    // without taking them first.
    EXPECT_EQ(table.take_dialog_result("playlist"), Paths{"/three.pltxt"});
    EXPECT_EQ(table.take_dialog_result("files"), Paths{});
    // The first "port3" answer, "/one.mp3", was still untaken when the key was opened again, so
    // "/four.mp3" is the one left.
    EXPECT_EQ(table.take_dialog_result("port3"), Paths{"/four.mp3"});
    EXPECT_EQ(table.take_dialog_result("port3"), std::nullopt);
}

}  // namespace
}  // namespace vyr::dialogs
