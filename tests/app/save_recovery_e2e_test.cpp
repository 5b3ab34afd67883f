// The real program after a Save that a kill interrupted: its first start
// finishes the Save from the journal before it reads the settings (the
// remote listens on the port of the new settings) and removes the
// temporary files of the killed process, not those of a running one.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/free_port.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace vyr::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool accepts(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

TEST(SaveRecoveryEndToEnd, AKilledSaveIsFinishedBeforeTheSettingsAreRead) {
    if (!end_to_end_ready()) GTEST_SKIP() << kEndToEndSkip;
    TempDir dir;
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const std::string g = std::to_string(gone);
    const uint16_t port = free_loopback_port();

    // The killed Save had renamed nothing yet: the old settings keep the
    // remote off, the new ones turn it on.
    dir.write("vyr_settings.txt", "restart_on_crash=false\nremote_port=0\ngraphics=gl\n");
    const fs::path staged = dir.write("vyr_settings.txt." + g + ".0.saving",
                                      "restart_on_crash=false\nremote_port=" + std::to_string(port) +
                                          "\nremote_pin=\ngraphics=gl\n");
    const fs::path journal = dir.write("vyr_save." + g + ".1.journal",
                                       "VYR save journal 1\n" + staged.string() + "\t" +
                                           (dir / "vyr_settings.txt").string() + "\nend\n");
    const fs::path stale = dir.write("vyr_buttons.txt." + g + ".2.saving", "x");
    const fs::path running = dir.write("vyr_paths.txt.1.3.saving", "x");  // pid 1 always runs

    ProgramRun program({dir.path()});
    ASSERT_TRUE(program.started());
    const bool listening =
        wait_until([&] { return accepts(port) || program.wait_exit(0ms).has_value(); }, 60s);
    ASSERT_TRUE(listening && accepts(port)) << "the remote of the new settings never listened\n" << program.log();
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_FALSE(fs::exists(staged));
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(running));
    EXPECT_NE(slurp(dir / "vyr_settings.txt").find("remote_port=" + std::to_string(port)), std::string::npos);
}

}  // namespace
}  // namespace vyr::test
