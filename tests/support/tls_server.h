// A small HTTPS server on 127.0.0.1 for tests of the weather client: its
// own certificate authority (made fresh for each server, written to a PEM
// file the client is told to trust) and a leaf certificate for 127.0.0.1
// and localhost. Each connection gets one reply from the test's handler,
// optionally after a delay, and the request targets are recorded.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace vyr::test {

class TlsTestServer {
public:
    struct Reply {
        int status = 200;
        std::string body;
        std::chrono::milliseconds delay{0};  // before the reply is sent
    };
    using Handler = std::function<Reply(const std::string& target)>;

    // `trusted_name`: the host name the certificate is made out to
    // (besides 127.0.0.1); a test of the host check gives another one.
    explicit TlsTestServer(Handler handler, std::string trusted_name = "localhost");
    ~TlsTestServer();
    TlsTestServer(const TlsTestServer&) = delete;
    TlsTestServer& operator=(const TlsTestServer&) = delete;

    uint16_t port() const { return port_; }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    // The certificate authority to trust, as a PEM file.
    std::string ca_file() const { return ca_file_; }
    // Every request target ("/v1/search?name=..."), in arrival order.
    std::vector<std::string> targets() const;

private:
    void accept_loop();
    void serve(int fd);

    TempDir dir_;
    Handler handler_;
    std::string ca_file_;
    void* ctx_ = nullptr;  // SSL_CTX
    int listen_fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::vector<std::string> targets_;
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

}  // namespace vyr::test
