// The system's close requests on the real program, end to end: a copy of
// `vyr` in a temporary folder (its data folder) runs on the virtual display
// until it has drawn a frame and saved its resume file; then it gets
// SIGTERM (logout, a service manager), SIGINT (Ctrl+C) or SIGHUP (its
// terminal gone). Each must close it as its window's close does: exit
// status 0, the resume file deleted, no crash report and no restart.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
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

#include "support/temp_dir.h"

extern char** environ;

namespace vyr::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Polls `done` every 20 ms until it holds or `limit` passes; the limit only
// bounds a hang.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// How the process ended, once it has; none while it runs after `limit`.
std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds limit) {
    std::optional<int> status;
    wait_until(
        [&] {
            int st = 0;
            const pid_t r = ::waitpid(pid, &st, WNOHANG);
            if (r == pid) status = st;
            return r != 0;
        },
        limit);
    return status;
}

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

// `exe` with its standard output and error to `log`, HOME in `home`, no
// shell in between.
pid_t start(const fs::path& exe, const fs::path& home, const fs::path& log) {
    std::vector<std::string> env_texts;
    for (char** e = environ; *e; ++e) {
        const std::string kv = *e;
        if (kv.starts_with("HOME=") || kv.starts_with("VYR_RENDERER=") || kv.starts_with("VYR_GPU_BACKEND=")) continue;
        env_texts.push_back(kv);
    }
    env_texts.push_back("HOME=" + home.string());
    std::vector<char*> envp;
    for (auto& e : env_texts) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = exe.string();
    char* argv[] = {program.data(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv, envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

TEST(CloseSignals, EachClosesTheProgramCleanly) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the virtual display (run through scripts/run-tests.sh)";
    const fs::path built = fs::path(VYR_BINARY_DIR) / "vyr";
    ASSERT_TRUE(fs::exists(built)) << built;

    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(::strsignal(sig));
        TempDir dir;
        const fs::path exe = dir / "vyr";
        fs::copy_file(built, exe);
        // A crash here would restart the program; a close must not.
        dir.write("vyr_settings.txt", "restart_on_crash=true\nremote_port=0\ngraphics=gl\n");
        const fs::path log = dir / "vyr_output.txt";
        const fs::path resume = dir / "vyr_resume.json";

        const pid_t pid = start(exe, dir.path(), log);
        ASSERT_GT(pid, 0);
        // Its first frame saves the resume file.
        const bool framed =
            wait_until([&] { return fs::exists(resume) || ::waitpid(pid, nullptr, WNOHANG) == pid; }, 60s);
        if (!framed || !fs::exists(resume)) {
            ::kill(pid, SIGKILL);
            wait_exit(pid, 10s);
            FAIL() << "no first frame\n" << slurp(log);
        }

        ASSERT_EQ(::kill(pid, sig), 0);
        const auto ended = wait_exit(pid, 30s);
        if (!ended) {
            ::kill(pid, SIGKILL);
            wait_exit(pid, 10s);
            FAIL() << "still running after the signal\n" << slurp(log);
        }
        EXPECT_TRUE(WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0)
            << "status " << *ended << (WIFSIGNALED(*ended) ? " (killed by the signal)" : "") << "\n"
            << slurp(log);
        EXPECT_FALSE(fs::exists(resume));
        EXPECT_FALSE(fs::exists(dir / "vyr_crash.log")) << slurp(dir / "vyr_crash.log");
        EXPECT_FALSE(fs::exists(dir / "vyr_restart.txt"));
        // Nothing started again: a restart would be a process of this file.
        std::this_thread::sleep_for(500ms);
        const auto left = processes_of(exe);
        EXPECT_TRUE(left.empty()) << left.size() << " process(es) of the program still run";
        for (pid_t p : left) ::kill(p, SIGKILL);
    }
}

}  // namespace
}  // namespace vyr::test
