// The real program, started as a user would on the test display: its
// window opens with the right title and class, closes like a window
// manager's close button asks, and the process ends with the exit status
// and standard-error lines of its renderer plan.
#include "vyr_test_dirs.h"
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <thread>

#include "support/temp_dir.h"
#include "support/x_client.h"

extern char** environ;

namespace vyr::test {
namespace {

using namespace std::chrono_literals;

struct Child {
    pid_t pid = -1;
    std::filesystem::path err_file;
};

Child spawn_vyr(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                const TempDir& dir) {
    Child c;
    c.err_file = dir / "stderr.txt";
    std::vector<std::string> argv_s = {std::string(VYR_BINARY_DIR) + "/vyr"};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> env_s;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        const std::string key = kv.substr(0, kv.find('='));
        if (!env.count(key) && key != "VYR_RENDERER" && key != "VYR_GPU_BACKEND") env_s.push_back(kv);
    }
    for (const auto& [k, v] : env) env_s.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, c.err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int rc = posix_spawn(&c.pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) c.pid = -1;
    return c;
}

// The exit status once the process has ended; none if it is still running
// after `limit` (it is then killed). The limit only guards against a hang.
std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (true) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(20ms);
    }
}

struct Case {
    const char* what;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    bool window;                 // a window opens (and is closed by the test)
    int exit;
    std::string stderr_pattern;  // whole standard error, as a regex
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class Program : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no DISPLAY";
    }
};

TEST_P(Program, OpensAndClosesWithTheStatusOfItsPlan) {
    const Case& c = GetParam();
    XClient x;
    ASSERT_TRUE(x.connected());
    TempDir dir;
    Child child = spawn_vyr(c.args, c.env, dir);
    ASSERT_GT(child.pid, 0);

    if (c.window) {
        std::optional<unsigned long> window;
        const auto end = std::chrono::steady_clock::now() + 60s;
        int status = 0;
        while (!window && std::chrono::steady_clock::now() < end) {
            if (waitpid(child.pid, &status, WNOHANG) == child.pid)
                FAIL() << "ended before its window opened: " << slurp(child.err_file);
            window = x.window_of(child.pid);
            if (!window) std::this_thread::sleep_for(50ms);
        }
        ASSERT_TRUE(window) << "no window; stderr: " << slurp(child.err_file);
        EXPECT_TRUE(std::regex_match(x.title(*window),
                                     std::regex("VYR  \xC2\xB7  build \\d\\d-\\d\\d-\\d\\d \\d\\d:\\d\\d")))
            << x.title(*window);
        EXPECT_EQ(x.window_class(*window).second, "VYR");
        EXPECT_EQ(x.size(*window), std::make_pair(1600, 900));
        EXPECT_EQ(x.min_size(*window), std::make_pair(1100, 620));
        EXPECT_EQ(x.icon_size(*window), std::make_pair(256L, 256L));
        // The thread that runs the window carries the name "main".
        EXPECT_EQ(slurp("/proc/" + std::to_string(child.pid) + "/comm"), "main\n");
        ASSERT_TRUE(x.request_close(*window));
    }
    const auto exit = wait_exit(child.pid, 60s);
    ASSERT_TRUE(exit) << "did not end; stderr: " << slurp(child.err_file);
    EXPECT_EQ(*exit, c.exit);
    // The program opens its audio outputs once the window exists; on a test
    // machine without a sound device that writes its own line, which says
    // nothing about the renderer plan.
    const std::string err = std::regex_replace(
        slurp(child.err_file), std::regex("Requested audio settings failed on [^\n]*\n"), "");
    EXPECT_TRUE(std::regex_match(err, std::regex(c.stderr_pattern))) << err;
}

const std::map<std::string, std::string> kNoVulkan = {{"VK_ICD_FILENAMES", "/nonexistent/icd.json"},
                                                      {"VK_DRIVER_FILES", "/nonexistent/icd.json"}};
const std::map<std::string, std::string> kOldOpenGl = {{"MESA_GL_VERSION_OVERRIDE", "2.1"}};

INSTANTIATE_TEST_SUITE_P(
    Plans, Program,
    ::testing::Values(
        Case{"opengl", {"--gl"}, {}, true, 0, ""},
        Case{"vulkan", {"--vulkan"}, {}, true, 0, ""},
        Case{"variable", {}, {{"VYR_RENDERER", "VULKAN"}}, true, 0, ""},
        Case{"dx12", {"--vulkan"}, {{"VYR_GPU_BACKEND", "dx12"}}, true, 0,
             "VYR_GPU_BACKEND=dx12: DirectX 12 does not exist on this system; using Vulkan\n"},
        Case{"automatic_falls_back", {}, kOldOpenGl, true, 0,
             "OpenGL renderer failed \\(Can't open a window with an OpenGL 3 context[^\n]*\\); "
             "trying vulkan\n"},
        Case{"vulkan_fails", {"--vulkan"}, kNoVulkan, false, 1, "Error: Vulkan [^\n]*\n"},
        Case{"automatic_fails_twice", {}, [] {
                 auto e = kNoVulkan;
                 e.insert(kOldOpenGl.begin(), kOldOpenGl.end());
                 return e;
             }(),
             false, 1,
             "OpenGL renderer failed \\([^\n]*\\); trying vulkan\nError: Vulkan [^\n]*\n"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace vyr::test
