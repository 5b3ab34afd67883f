// The crash hook in real crashing processes: tests/helpers/crash_child
// installs it with a temporary data folder and crashes as asked.
#include "vyr_test_dirs.h"
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/crash_hook.h"
#include "resume/restart_list.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

// Each fixture test seeds files in a temporary data folder, runs the helper program with a mode
// and an environment, and then judges it by its wait status and by the files it left. The crashing
// process is a direct child and is reaped, so its log and restart list can be read straight
// afterwards. A relaunch is a separate process, seen only through the file in which it records its
// arguments, so tests that expect one poll for that file and the others check that it is absent.
// The last test starts no process and calls the path check directly.
extern char** environ;

namespace vyr::app {
namespace {

using test::slurp;
using test::TempDir;

// Also the first line expected in a relaunch's record, so the path must be spelled the same way in
// both places.
const std::string kChild = std::string(VYR_BINARY_DIR) + "/crash_child";

struct Outcome {
    int status = -1;
    std::string log;
};

// Runs crash_child and waits for it (a hung hook fails the test instead of
// hanging it).
int run_child(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    std::vector<std::string> all = {kChild};
    all.insert(all.end(), args.begin(), args.end());
    // Pointers are taken only once the strings are complete: a later push_back on `all` could move
    // them and leave argv pointing at freed memory. The same order holds for envp below.
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The test's own entries come before the inherited ones, so a lookup that stops at the first
    // match, as glibc's getenv does, finds them even when the parent has the same name set.
    std::vector<std::string> env_texts(env);
    // The hook names the frames in a forked copy of the crashed process,
    // which may allocate (it is killed if it hangs); ThreadSanitizer takes
    // the copy for the signal handler itself and fails it on every
    // allocation, leaving the raw addresses. Only that kind of report is
    // off for these children; races and the rest stay on.
    const char* tsan = std::getenv("TSAN_OPTIONS");
    // Options already set are kept in front: "a=1" becomes
    // "TSAN_OPTIONS=a=1:report_signal_unsafe=0", and with none set only the last part is passed.
    env_texts.push_back(std::string("TSAN_OPTIONS=") + (tsan && *tsan ? std::string(tsan) + ":" : "") +
                        "report_signal_unsafe=0");
    for (char** e = environ; *e; ++e) env_texts.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env_texts) envp.push_back(e.data());
    envp.push_back(nullptr);

    // The argument and environment arrays are built before the fork, so the child has nothing left
    // to do but exec. If that fails it exits with 126, which the tests see as a normal exit,
    // neither a signal nor status 0.
    pid_t pid = ::fork();
    if (pid == 0) {
        ::execve(kChild.c_str(), argv.data(), envp.data());
        ::_exit(126);
    }
    int status = -1;
    // 6000 polls with a 10 ms sleep give the child at least a minute. The result is the raw wait
    // status, to be read with the WIF macros.
    for (int i = 0; i < 6000; ++i) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    // ADD_FAILURE rather than FAIL, which returns without a value and so cannot be used in a
    // function returning int. The caller goes on with the status of the killed child.
    ADD_FAILURE() << "crash_child did not end";
    return status;
}

// The relaunched process is not our child: wait for what it writes.
std::string wait_for_record(const std::filesystem::path& file) {
    if (test::eventually([&] { return std::filesystem::exists(file); }, std::chrono::milliseconds(10)))
        return slurp(file);
    // This text matches no expected argument list, so the caller's comparison fails and prints it.
    return "(no relaunch)";
}

// The search goes on one character after the start of each match, so overlapping matches count
// too: "aa" is found twice in "aaa".
size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Builds the form a relaunch's record has: one argument per line, with a newline after the last as
// well.
std::string lines(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& s : items) out += s + "\n";
    return out;
}

// Members are initialised in the order they are declared, so `dir` must stay ahead of the paths
// made from it, and `record` ahead of `record_env`. GoogleTest makes a new fixture for each test,
// so no log, list or record carries over from one to the next.
class CrashHook : public ::testing::Test {
protected:
    TempDir dir;
    std::filesystem::path data = dir / "data";
    // Kept outside the data folder. Its absence is what the tests take as proof that nothing was
    // relaunched.
    std::filesystem::path record = dir / "argv.txt";
    std::string record_env = "VYR_TEST_RECORD=" + record.string();

    void SetUp() override { std::filesystem::create_directories(data); }
    std::string log() const { return slurp(data / "vyr_crash.log"); }
    std::string restart_list() const { return slurp(data / "vyr_restart.txt"); }
};

TEST_F(CrashHook, SegvOnMainLogsAndRelaunchesWithArguments) {
    int status = run_child({data.string(), "segv", "my list.pltxt", "--gl-first", "--restart-wait=9x", "--restarted=no"},
                           {record_env});
    // The hook must let the signal end the process after reporting it. WTERMSIG means something
    // only once WIFSIGNALED holds, hence the ASSERT.
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);

    std::string text = log();
    EXPECT_EQ(text.rfind("==== ", 0), 0u) << text;
    EXPECT_NE(text.find("  VYR build 01-02-03 04:05\nthread: main\nsignal SIGSEGV (invalid memory access) at 0x0\n\nbacktrace:\n 0# "),
              std::string::npos)
        << text;
    // The source path as the debug information holds it: absolute, or
    // relative to the build folder when the compiler cache rewrote it.
    EXPECT_TRUE(text.find(" main at " VYR_SOURCE_DIR "/tests/helpers/crash_child.cpp:") != std::string::npos ||
                text.find(" main at ../tests/helpers/crash_child.cpp:") != std::string::npos)
        << text;
    // 18 is the length of the expected ending: one newline, the 15 characters of the note and two
    // more newlines. Nothing may follow the note.
    EXPECT_EQ(text.substr(text.size() - 18), "\nRestarting VYR.\n\n") << text;
    EXPECT_EQ(count(text, "==== "), 1u);

    // `--gl-first` and the old `--restart-wait=9x` are dropped, while `--restarted=no` stays
    // because it is not exactly the restart option. The new pair goes at the end, and the name
    // with a space must arrive as one argument.
    EXPECT_EQ(wait_for_record(record),
              lines({kChild, data.string(), "segv", "my list.pltxt", "--restarted=no", "--restarted", "--restart-wait=3"}));
    // There was no list before, so its whole text is the single time of this restart.
    auto t = resume::parse_restart_time(restart_list());
    ASSERT_TRUE(t.has_value()) << restart_list();
    EXPECT_LE(std::abs(*t - static_cast<int64_t>(std::time(nullptr))), 60);
}

TEST_F(CrashHook, ExceptionOnMainLogsOnceAndWaitsLongerAfterRecentRestarts) {
    int64_t now = std::time(nullptr);
    std::string before = std::to_string(now - 100) + "\n" + std::to_string(now - 50);
    // Only two of these five lines count: "junk" is no time, now - 5000 is older than the 600 s
    // window and now + 3600 lies ahead. Two recent restarts make this the third, so the wait
    // expected below is 30 s instead of the 3 s after an empty list.
    dir.write("data/vyr_restart.txt", "junk\n" + std::to_string(now - 5000) + "\n" + before + "\n" +
                                          std::to_string(now + 3600));
    // The relaunch target is a parameter of the hook; here a recorder.
    int status = run_child({data.string(), "throw-main", "a"}, {record_env, "VYR_TEST_RELAUNCH=" + kChild});
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGABRT);

    std::string text = log();
    EXPECT_NE(text.find("thread: main\nuncaught exception std::runtime_error: boom on main (in "), std::string::npos)
        << text;
    EXPECT_NE(text.find("crash_child.cpp"), std::string::npos) << text;  // symbolised backtrace
    EXPECT_EQ(count(text, "==== "), 1u) << "the abort after terminate is no second crash\n" << text;
    EXPECT_NE(text.find("\n\nRestarting VYR.\n\n"), std::string::npos) << text;

    EXPECT_EQ(wait_for_record(record), lines({kChild, data.string(), "throw-main", "a", "--restarted", "--restart-wait=30"}));
    // The old, damaged and future lines are gone; the two recent stay.
    std::string list = restart_list();
    EXPECT_EQ(list.rfind(before + "\n", 0), 0u) << list;
    // Times are separated by newlines with none after the last, so two newlines mean three
    // entries: the two kept and the new one.
    EXPECT_EQ(count(list, "\n"), 2u) << list;
}

TEST_F(CrashHook, WorkerExceptionEndsOnlyThatThread) {
    int status = run_child({data.string(), "throw-worker"}, {record_env});
    ASSERT_TRUE(WIFEXITED(status)) << status;
    // Status 0 shows that the main thread ran on to its normal end.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string text = log();
    EXPECT_NE(text.find("thread: loader\nuncaught exception std::runtime_error: boom on worker\n\nbacktrace:\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("Restarting"), std::string::npos) << text;
    // A lost worker thread must not use up one of the restarts allowed.
    EXPECT_FALSE(std::filesystem::exists(data / "vyr_restart.txt"));
    EXPECT_FALSE(std::filesystem::exists(record));
}

TEST_F(CrashHook, FatalSignalOnWorkersIsReportedWithTheirName) {
    struct Case {
        const char* mode;
        const char* thread;
    };
    for (const Case& c : {Case{"segv-worker", "thread: decoder\nsignal SIGSEGV"},
                          Case{"overflow-worker", "thread: deep\nsignal SIGSEGV"}}) {
        SCOPED_TRACE(c.mode);
        // Leftovers of the first case would spoil the second: its log already holds a restart
        // note, its list would lengthen the wait past 3 s, and its record would be read at once in
        // place of the new one.
        std::filesystem::remove(data / "vyr_crash.log");
        std::filesystem::remove(data / "vyr_restart.txt");
        std::filesystem::remove(record);
        int status = run_child({data.string(), c.mode}, {record_env});
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        std::string text = log();
        EXPECT_NE(text.find(c.thread), std::string::npos) << text;
        // The whole process ends, so it comes back whichever thread crashed.
        EXPECT_NE(text.find("Restarting VYR."), std::string::npos) << text;
        EXPECT_EQ(wait_for_record(record), lines({kChild, data.string(), c.mode, "--restarted", "--restart-wait=3"}));
    }
}

TEST_F(CrashHook, NoRestartAfterThreeRecentOnes) {
    int64_t now = std::time(nullptr);
    // Three times within the last 10 minutes reach the limit. They are written without a final
    // newline and must come back unchanged, as a refused restart is not recorded.
    std::string list = std::to_string(now - 30) + "\n" + std::to_string(now - 20) + "\n" + std::to_string(now - 10);
    dir.write("data/vyr_restart.txt", list);
    int status = run_child({data.string(), "abort"}, {record_env});
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    std::string text = log();
    EXPECT_NE(text.find("signal SIGABRT (aborted)\n"), std::string::npos) << text;
    const std::string note = "\n\nNot restarting: VYR has restarted itself 3 times in the last 10 minutes.\n\n";
    EXPECT_EQ(text.substr(text.size() - note.size()), note) << text;
    EXPECT_EQ(restart_list(), list);
    EXPECT_FALSE(std::filesystem::exists(record));
}

TEST_F(CrashHook, NoRestartWhenTheRestartCannotBeRecorded) {
    // Without the record, the limit of three restarts would never hold.
    std::filesystem::create_directories(data / "vyr_restart.txt");
    int status = run_child({data.string(), "segv"}, {record_env});
    ASSERT_TRUE(WIFSIGNALED(status));
    std::string text = log();
    // A folder stands where the list should be, so writing it fails even for root, which a
    // permission bit would not ensure.
    const std::string note = "\n\nNot restarting: couldn't record the restart in " +
                             (data / "vyr_restart.txt").string() + ": Is a directory\n\n";
    // The sizes are unsigned: with a log shorter than the note the subtraction below would wrap
    // and substr would throw.
    ASSERT_GE(text.size(), note.size()) << text;
    EXPECT_EQ(text.substr(text.size() - note.size()), note) << text;
    EXPECT_FALSE(std::filesystem::exists(record));
    EXPECT_TRUE(std::filesystem::is_directory(data / "vyr_restart.txt"));
    // Nothing of the attempt is left beside it.
    for (const auto& e : std::filesystem::directory_iterator(data))
        EXPECT_EQ(e.path().filename().string().find("vyr_restart.txt."), std::string::npos) << e.path();
}

TEST_F(CrashHook, RestartOffWritesOnlyTheReport) {
    // The spaces around the equals sign and the comment line are part of the test: the setting
    // must be recognised in this form too.
    dir.write("data/vyr_settings.txt", "# settings\nrestart_on_crash = false\n");
    int status = run_child({data.string(), "segv"}, {record_env, "VYR_TEST_RAW_TRACE=1"});
    ASSERT_TRUE(WIFSIGNALED(status));
    std::string text = log();
    // Raw frames: address, module and offset.
    EXPECT_NE(text.find("backtrace:\n 0# 0x"), std::string::npos) << text;
    EXPECT_NE(text.find(" (crash_child+0x"), std::string::npos) << text;
    EXPECT_EQ(count(text, "==== "), 1u);
    EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
    EXPECT_EQ(text.find("Restart"), std::string::npos) << text;
    EXPECT_FALSE(std::filesystem::exists(data / "vyr_restart.txt"));
    EXPECT_FALSE(std::filesystem::exists(record));
}

TEST_F(CrashHook, FailedStartIsNoted) {
    auto bogus = dir.write("not-a-program", "this is not an executable\n");
    // With the execute permission set, the start gets past the access check and fails on the
    // file's content, which gives the error text expected below.
    std::filesystem::permissions(bogus, std::filesystem::perms::owner_all);
    int status = run_child({data.string(), "segv"}, {"VYR_TEST_RELAUNCH=" + bogus.string()});
    ASSERT_TRUE(WIFSIGNALED(status));
    std::string text = log();
    EXPECT_NE(text.find("\nCouldn't restart VYR: Exec format error\n\n"), std::string::npos) << text;
}

TEST_F(CrashHook, OversizedLogIsTrimmedAtStart) {
    // Each report is a little over 700 KiB, so two exceed the 1 MiB limit checked below while one
    // fits with room for the new report.
    std::string old_report = "==== old\nthread: main\nx\n\nbacktrace:\n" + std::string(700 * 1024, '#') + "\n\n";
    dir.write("data/vyr_crash.log", old_report + old_report);
    int status = run_child({data.string(), "throw-worker"}, {});
    ASSERT_TRUE(WIFEXITED(status));
    std::string text = log();
    EXPECT_LT(text.size(), 1024u * 1024u);
    // The trimmed log must still begin with a report's header, not in the middle of the cut one.
    EXPECT_EQ(text.rfind("==== old", 0), 0u);
    EXPECT_NE(text.find("thread: loader"), std::string::npos);
}

// A relaunched program starts while the crashed one may still be writing
// its report (the relaunch comes first): trimming then could drop it.
TEST_F(CrashHook, ARelaunchLeavesAnOversizedLogAlone) {
    std::string old_report = "==== old\nthread: main\nx\n\nbacktrace:\n" + std::string(700 * 1024, '#') + "\n\n";
    dir.write("data/vyr_crash.log", old_report + old_report);
    // This mode ends normally, so the log can change only through what happens at the start. The
    // restart options are what mark the process as a relaunch.
    int status = run_child({data.string(), "start", "--restarted", "--restart-wait=3"}, {});
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(log(), old_report + old_report);
}

TEST(GraphicsCrash, ByTheThrowersSourcePath) {
    EXPECT_TRUE(is_graphics_crash("/work/src/window/vulkan_renderer.cpp", "vulkan"));
    EXPECT_FALSE(is_graphics_crash("/work/src/window/gl_renderer.cpp", "vulkan"));
    EXPECT_FALSE(is_graphics_crash("", "vulkan"));
    // An empty name is found in every string, so a plain search would match here; it must count as
    // no match.
    EXPECT_FALSE(is_graphics_crash("/x/vulkan.cpp", ""));
}

}  // namespace
}  // namespace vyr::app
