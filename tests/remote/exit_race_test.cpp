// A connection over the cap while the program exits: the listener thread
// still answers it after main has returned, and must send the whole
// refusal, not memory that the exit has already freed.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "remote/remote_shared.h"
#include "remote/server.h"
#include "support/exit_probe.h"

namespace vyr::remote {
namespace {

constexpr const char* kRefusalTail = "Too many connections";
uint16_t g_port = 0;

// What the listener answers a connection it refuses, read to the close.
std::string refusal(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return {};
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string got;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
        char buf[1024];
        for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) got.append(buf, size_t(n));
    }
    ::close(fd);
    return got;
}

bool whole_refusal(const std::string& r) {
    return r.starts_with("HTTP/1.1 503 Service Unavailable\r\n") && r.ends_with(kRefusalTail);
}

void check_after_exit() { std::_Exit(whole_refusal(refusal(g_port)) ? 0 : 3); }

void refusal_probe() {
    RemoteLimits limits;
    limits.max_connections = 0;  // every connection is one too many
    auto cells = make_remote_cells("1234", limits);
    auto bound = start_remote_listener(cells.second, "127.0.0.1", 0);
    if (!bound) std::_Exit(4);
    g_port = *bound;
    // Registered before the refusal's text is first made, so it runs
    // after everything that exit destroys.
    std::atexit(check_after_exit);
    if (!whole_refusal(refusal(g_port))) std::_Exit(5);
    test::fill_freed_memory();
    std::exit(0);
}

const bool g_registered = test::register_exit_probe("remote-refusal", refusal_probe);

TEST(RemoteExit, AConnectionRefusedWhileTheProgramExitsGetsTheWholeRefusal) {
    ASSERT_TRUE(g_registered);
    EXPECT_EQ(test::run_exit_probe("remote-refusal"), 0);
}

}  // namespace
}  // namespace vyr::remote
