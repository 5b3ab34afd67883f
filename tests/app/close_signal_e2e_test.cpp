// The system's close requests on the real program, end to end: a copy of
// `vyr` in a temporary folder (its data folder) runs on the virtual display
// until it has drawn a frame and saved its resume file; then it gets
// SIGTERM (logout, a service manager), SIGINT (Ctrl+C) or SIGHUP (its
// terminal gone). Each must close it as its window's close does: exit
// status 0, the resume file deleted, no crash report, no restart and no
// note of its temporary files' folders left.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/program_run.h"
#include "support/temp_dir.h"

namespace vyr::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Processes alive now whose program file is `exe` (a restart would be one).
std::vector<pid_t> processes_of(const fs::path& exe) {
    std::vector<pid_t> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code e2;
        if (fs::read_symlink(entry.path() / "exe", e2) == exe && !e2) out.push_back(pid_t(std::stol(name)));
    }
    return out;
}

TEST(CloseSignals, EachClosesTheProgramCleanly) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the virtual display (run through scripts/run-tests.sh)";

    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(::strsignal(sig));
        TempDir dir;
        // A crash here would restart the program; a close must not.
        dir.write("vyr_settings.txt", "restart_on_crash=true\nremote_port=0\ngraphics=gl\n");
        const fs::path resume = dir / "vyr_resume.json";

        ProgramRun program({dir.path()});
        ASSERT_TRUE(program.started());
        const pid_t pid = program.pid();
        // Its first frame saves the resume file.
        const bool framed =
            wait_until([&] { return fs::exists(resume) || program.wait_exit(0ms).has_value(); }, 60s);
        if (!framed || !fs::exists(resume)) FAIL() << "no first frame\n" << program.log();

        ASSERT_EQ(::kill(pid, sig), 0);
        const auto ended = program.wait_exit(kPatience);
        if (!ended) FAIL() << "still running after the signal\n" << program.log();
        EXPECT_TRUE(WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0)
            << "status " << *ended << (WIFSIGNALED(*ended) ? " (killed by the signal)" : "") << "\n"
            << program.log();
        EXPECT_FALSE(fs::exists(resume));
        EXPECT_FALSE(fs::exists(dir / "vyr_crash.log")) << slurp(dir / "vyr_crash.log");
        EXPECT_FALSE(fs::exists(dir / "vyr_restart.txt"));
        // The note of the folders its temporary files went to (the resume
        // file's among them) goes with a clean exit.
        for (const auto& entry : fs::directory_iterator(dir.path()))
            EXPECT_FALSE(entry.path().filename().string().starts_with("vyr_temp_folders."))
                << entry.path() << " left after a clean exit";
        // Nothing started again: a restart would be a process of this file.
        std::this_thread::sleep_for(500ms);
        const auto left = processes_of(program.exe());
        EXPECT_TRUE(left.empty()) << left.size() << " process(es) of the program still run";
        for (pid_t p : left) ::kill(p, SIGKILL);
    }
}

}  // namespace
}  // namespace vyr::test
