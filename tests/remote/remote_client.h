// Clients for the remote server's tests, all on 127.0.0.1: raw TCP for
// the HTTP side (requests in any number of segments) and a Beast
// WebSocket client whose reads wait at most a given time.
#pragma once

#include <utility>  // before Boost

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "remote/remote_shared.h"
#include "support/eventually.h"
#include "remote/server.h"

namespace vyr::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// A listener on the loopback with its own cells, kept for the test.
struct TestServer {
    remote::RemoteLink link;
    remote::RemoteShared shared;
    uint16_t port = 0;

    // `clock`: none, the monotonic clock; a manual one moves only when the
    // test moves it. `sign_in_file`: where the sign-ins are kept (empty:
    // nowhere); a second server on the same file is the program restarted.
    explicit TestServer(std::string pin = "", remote::RemoteLimits limits = {},
                        std::optional<std::filesystem::path> folder = std::nullopt,
                        std::shared_ptr<remote::RemoteClock> clock = nullptr,
                        std::filesystem::path sign_in_file = {}) {
        auto [l, s] = remote::make_remote_cells(std::move(pin), limits, std::move(clock));
        link = std::move(l);
        shared = std::move(s);
        shared.remote_folder = std::move(folder);
        shared.sign_in_file = std::move(sign_in_file);
        auto bound = remote::start_remote_listener(shared, "127.0.0.1", 0);
        EXPECT_TRUE(bound.ok()) << bound.error();
        port = bound.ok() ? bound.value() : 0;
    }
    uint64_t clients() const { return link.client_count->load(); }
    // Moves a manual clock on.
    void advance(std::chrono::milliseconds by) { shared.clock->advance(by); }
    // How often the connections have read a manual clock so far.
    uint64_t clock_reads() const { return shared.clock->reads(); }
    // Waits until the connections have looked at a manual clock twice
    // since it had been read `before` times. A connection's socket and its
    // clock ticks take turns on its one thread, and bytes already there
    // are read before the next tick, so by then it has read whatever was
    // sent before the count was taken (bounded; false when it never did).
    bool caught_up(uint64_t before) const {
        return eventually([&] { return clock_reads() >= before + 2; });
    }
    // Waits until the count of open sessions is `n` (bounded).
    bool wait_clients(uint64_t n, std::chrono::milliseconds limit = kPatience) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (clients() != n && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
        return clients() == n;
    }
};

// Everything the server sends until it closes the connection.
inline std::string read_to_end(tcp::socket& s) {
    std::string reply;
    boost::system::error_code ec;
    std::array<char, 8192> buf{};
    while (!ec) reply.append(buf.data(), s.read_some(asio::buffer(buf), ec));
    return reply;
}

// Sends `segments` one after the other and reads the whole reply (the
// server closes the connection after it).
inline std::string http_exchange(uint16_t port, const std::vector<std::string>& segments) {
    asio::io_context io;
    tcp::socket s(io);
    s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    for (const std::string& segment : segments) asio::write(s, asio::buffer(segment));
    return read_to_end(s);
}

struct ParsedReply {
    std::string status;  // "200 OK"
    std::string content_type;
    std::string content_length;
    std::string head;
    std::string body;
};

inline ParsedReply parse_reply(const std::string& reply) {
    ParsedReply r;
    const size_t end = reply.find("\r\n\r\n");
    if (end == std::string::npos) return r;
    r.head = reply.substr(0, end + 4);
    r.body = reply.substr(end + 4);
    const size_t eol = r.head.find("\r\n");
    const std::string first = r.head.substr(0, eol);
    if (first.rfind("HTTP/1.1 ", 0) == 0) r.status = first.substr(9);
    auto header = [&](const std::string& name) {
        const size_t at = r.head.find("\r\n" + name + ": ");
        if (at == std::string::npos) return std::string();
        const size_t from = at + 4 + name.size();
        return r.head.substr(from, r.head.find("\r\n", from) - from);
    };
    r.content_type = header("Content-Type");
    r.content_length = header("Content-Length");
    return r;
}

// A WebSocket client whose reads give up after a time limit.
class WsClient {
public:
    // `source`: the loopback address the client comes from ("127.0.0.2"
    // ...; any of 127.0.0.0/8 reaches the server), none: the system's pick.
    WsClient(uint16_t port, std::string origin = "", int receive_buffer = 0, std::string source = "") : ws_(io_) {
        auto& sock = beast::get_lowest_layer(ws_);
        if (receive_buffer > 0 || !source.empty()) sock.open(tcp::v4());
        if (receive_buffer > 0) {
            // Before connecting, so the window the peer sees is small too.
            sock.set_option(asio::socket_base::receive_buffer_size(receive_buffer));
        }
        if (!source.empty()) sock.bind(tcp::endpoint(asio::ip::make_address(source), 0));
        boost::system::error_code connect_error;
        sock.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), connect_error);
        if (connect_error) {
            handshake_error = connect_error;
            return;
        }
        if (!origin.empty()) {
            ws_.set_option(websocket::stream_base::decorator([origin](websocket::request_type& req) {
                req.set(beast::http::field::origin, origin);
            }));
        }
        ws_.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
            if (kind == websocket::frame_type::pong) pongs.emplace_back(payload);
        });
        handshake_error = run([&](auto done) {
            ws_.async_handshake("127.0.0.1:" + std::to_string(port), "/", done);
        }, kPatience);
    }

    boost::system::error_code handshake_error;
    std::vector<std::string> pongs;

    void send(const std::string& text, bool binary = false) {
        ws_.binary(binary);
        run([&](auto done) { ws_.async_write(asio::buffer(text), [done](auto e, size_t) { done(e); }); }, kPatience);
    }

    // The next text message, or none when nothing came within `limit`.
    std::optional<std::string> read(std::chrono::milliseconds limit) {
        // A read may have finished while another operation ran the loop.
        if (!reading_ && !read_done_) {
            reading_ = true;
            ws_.async_read(buffer_, [this](boost::system::error_code ec, size_t) {
                read_error = ec;
                read_done_ = true;
                reading_ = false;
            });
        }
        io_.restart();
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!read_done_ && std::chrono::steady_clock::now() < end) io_.run_for(5ms);
        if (!read_done_) return std::nullopt;
        read_done_ = false;
        std::string text = beast::buffers_to_string(buffer_.data());
        buffer_.consume(buffer_.size());
        if (read_error) return std::nullopt;
        return text;
    }
    boost::system::error_code read_error;
    bool read_pending() const { return reading_; }
    // Reads on (answering pings, dropping messages) until `done` holds;
    // false when it still does not after `limit`.
    template <class Done>
    bool read_until(Done done, std::chrono::milliseconds limit = kPatience) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < end) read(50ms);
        return done();
    }

    void ping(const std::string& payload) {
        run([&](auto done) { ws_.async_ping(websocket::ping_data(payload), done); }, kPatience);
    }
    boost::system::error_code close() {
        return run([&](auto done) { ws_.async_close(websocket::close_code::normal, done); }, kPatience);
    }
    // Drops the connection without a closing handshake.
    void drop() {
        beast::get_lowest_layer(ws_).close();
    }
    // Bytes the server has sent that this client has not read yet.
    size_t bytes_waiting() {
        boost::system::error_code ec;
        const size_t n = beast::get_lowest_layer(ws_).available(ec);
        return ec ? 0 : n;
    }
    // Stops taking anything from the socket: a receive buffer of 4 KiB.
    void shrink_receive_buffer() {
        beast::get_lowest_layer(ws_).set_option(asio::socket_base::receive_buffer_size(4096));
    }

private:
    template <class Start>
    boost::system::error_code run(Start start, std::chrono::milliseconds limit) {
        boost::system::error_code result = asio::error::timed_out;
        bool done = false;
        start([&](boost::system::error_code ec) {
            result = ec;
            done = true;
        });
        io_.restart();
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done && std::chrono::steady_clock::now() < end) io_.run_for(10ms);
        return result;
    }

    asio::io_context io_;
    websocket::stream<tcp::socket> ws_;
    beast::flat_buffer buffer_;
    bool reading_ = false;
    bool read_done_ = false;
};

// A reply that waits on a manual clock: moves the clock on by `step` at a
// time and looks for the client's next message, up to `ceiling` of clock
// time, then waits for it in real time (generously) without moving the
// clock further. The reply, and how far the clock had moved when it came:
// a reply never comes before its time on the clock, however slow the
// machine, so that figure is a lower bound a test can hold.
struct ClockedReply {
    std::optional<std::string> text;
    std::chrono::milliseconds moved{0};
};
inline ClockedReply reply_on_clock(TestServer& server, WsClient& client, std::chrono::milliseconds step,
                                   std::chrono::milliseconds ceiling) {
    ClockedReply r;
    while (r.moved < ceiling) {
        if ((r.text = client.read(20ms))) return r;
        server.advance(step);
        r.moved += step;
    }
    r.text = client.read(kPatience);
    return r;
}

}  // namespace vyr::test
