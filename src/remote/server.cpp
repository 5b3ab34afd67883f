// The remote's sockets: the only translation unit that includes Beast (a
// Beast unit costs much time and memory to compile).
//
//   listener ............ bind, accept with back-off, the connection cap
//   Connection .......... one request header, the file reply or the hand-
//                         over to a session
//   RemoteSession ....... sign-in, commands, snapshots, time limits
//
// Every connection runs its own io_context on its own thread, so a client
// that stops reading can stall nothing but itself; its session notices a
// send that does not finish in time and ends.
#include <utility>  // before Boost: GCC 12 needs it for asio's awaitable

#include "remote/server.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <array>
#include <deque>
#include <memory>
#include <thread>

#include <fmt/format.h>

#ifndef _WIN32
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>
#endif

#include "legacy/text_decode.h"
#include "remote/http_files.h"
#include "util/thread.h"

namespace vyr::remote {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

constexpr uint64_t kNoVersion = ~uint64_t{0};
constexpr std::string_view kAuthYes = R"({"ok":true,"t":"auth"})";
constexpr std::string_view kAuthNo = R"({"ok":false,"t":"auth"})";
constexpr auto kLingerTime = std::chrono::milliseconds(500);

// A connection handed between threads travels as its bare handle.
void close_handle(tcp::socket::native_handle_type fd) {
#ifdef _WIN32
    ::closesocket(fd);
#else
    ::close(fd);
#endif
}

using Ticket = std::shared_ptr<ConnectionTable::Ticket>;
// Who this machine is to a client: the names a Host may give for it, and
// the address it shows at Config › Network › Status.
struct SiteInfo {
    std::vector<std::string> names;
    std::string url;
};
using Site = std::shared_ptr<const SiteInfo>;

// Gives the connection's place under the cap back when its thread ends.
struct ConnectionSlot {
    std::shared_ptr<ConnectionTable> table;
    Ticket ticket;
    ~ConnectionSlot() { table->release(ticket); }
};

// The names a Host may give for this machine: its host name (and the
// same name as the local network announces it) and the addresses of its
// interfaces. Read once when the listener starts.
std::vector<std::string> machine_names() {
    std::vector<std::string> names;
    error_code ec;
    const std::string host = asio::ip::host_name(ec);
    if (!ec && !host.empty()) {
        names.push_back(host);
        names.push_back(host + ".local");
    }
#ifndef _WIN32
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) == 0) {
        for (const ifaddrs* a = list; a; a = a->ifa_next) {
            if (!a->ifa_addr) continue;
            char text[INET6_ADDRSTRLEN] = {};
            if (a->ifa_addr->sa_family == AF_INET) {
                const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
                if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) names.emplace_back(text);
            } else if (a->ifa_addr->sa_family == AF_INET6) {
                const auto* in = reinterpret_cast<const sockaddr_in6*>(a->ifa_addr);
                if (::inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text)) names.emplace_back(text);
            }
        }
        ::freeifaddrs(list);
    }
#endif
    return names;
}

// --- RemoteSession --------------------------------------------------------------

// The answer to a sign-in that a limit holds back: not a verdict on the
// PIN, and how many whole seconds to wait (at least one).
std::string held_back_reply(Millis wait) {
    const auto seconds = std::max<int64_t>(1, std::chrono::ceil<std::chrono::seconds>(wait).count());
    return R"({"ok":false,"retry_in":)" + std::to_string(seconds) + R"(,"t":"auth"})";
}

class RemoteSession : public std::enable_shared_from_this<RemoteSession> {
public:
    RemoteSession(tcp::socket socket, RemoteShared shared, std::string address, Ticket ticket)
        : ws_(std::move(socket)),
          shared_(std::move(shared)),
          clock_(shared_.clock),
          address_(std::move(address)),
          ticket_(std::move(ticket)),
          ticker_(ws_.get_executor()) {}

    ~RemoteSession() {
        if (counted_) shared_.client_count->fetch_sub(1, std::memory_order_acq_rel);
    }

    void start(http::request<http::empty_body> request) {
        const RemoteLimits& l = shared_.limits;
        // Every time limit is this session's own, on the remote's clock.
        websocket::stream_base::timeout t;
        t.handshake_timeout = websocket::stream_base::none();
        t.idle_timeout = websocket::stream_base::none();
        t.keep_alive_pings = false;
        ws_.set_option(t);
        ws_.read_message_max(l.message_limit);
        // Called inside this stream's own operations, which hold the session.
        ws_.control_callback([this](websocket::frame_type, beast::string_view) { heard(); });
        handshake_deadline_ = clock_->now() + l.header_timeout;
        arm_ticker();
        ws_.async_accept(request, [self = shared_from_this()](error_code ec) { self->on_accept(ec); });
    }

private:
    struct Out {
        std::shared_ptr<const std::string> text;
        bool snapshot = false;
        uint64_t version = 0;
    };

    void on_accept(error_code ec) {
        if (ec || ended_) return end();  // never counted: nothing to give back
        error_code ignored;
        beast::get_lowest_layer(ws_).socket().set_option(tcp::no_delay(true), ignored);
        shared_.client_count->fetch_add(1, std::memory_order_acq_rel);
        counted_ = true;
        accepted_ = true;
        const auto now = clock_->now();
        last_send_ = now - shared_.limits.snapshot_spacing;
        sign_in_deadline_ = now + shared_.limits.sign_in_timeout;
        heard();
        read();
    }

    void heard() {
        last_heard_ = clock_->now();
        ping_out_ = false;
    }

    void read() {
        ws_.async_read(buffer_, [self = shared_from_this()](error_code ec, size_t) { self->on_read(ec); });
    }

    void on_read(error_code ec) {
        if (ec) return end();  // a close from the client has been answered by now
        heard();
        const bool text = ws_.got_text();
        std::string message = beast::buffers_to_string(buffer_.data());
        buffer_.consume(buffer_.size());
        if (text && !take_message(message)) return;  // the sign-in reply waits; reading resumes after it
        if (!ended_) read();
    }

    // Acts on one text message; false when reading pauses.
    bool take_message(const std::string& text) {
        auto command = parse_command(text);
        if (!command.ok()) return true;  // dropped without a word
        if (command->kind == CommandKind::Auth) return sign_in(command->pin);
        if (!authorised_) return true;
        if (!shared_.command_tx.send(std::move(command).value())) {
            end();  // the frame loop is gone
            return false;
        }
        if (shared_.repaint) shared_.repaint();
        return true;
    }

    bool sign_in(const std::string& offered) {
        PinCell& cell = *shared_.pin_cell;
        // The PIN and its generation read together: a PIN saved between two
        // separate reads would sign a right answer out again at once.
        uint64_t generation = 0;
        std::string stored;
        {
            std::lock_guard g(cell.lock);
            generation = cell.generation.load(std::memory_order_acquire);
            stored = cell.pin;
        }
        const auto now = clock_->now();
        AuthThrottle& throttle = *shared_.throttle;
        last_version_ = kNoVersion;
        const bool right = stored.empty() || same_pin(legacy::trim_unicode_space(offered), stored);
        AuthThrottle::Verdict verdict;
        verdict.kind = right ? AuthThrottle::Verdict::Yes : AuthThrottle::Verdict::No;
        if (!stored.empty()) verdict = throttle.judge(address_, generation, right, now);
        if (verdict.kind == AuthThrottle::Verdict::HeldBack) {
            // Held back by a limit: the try is not weighed, nothing counts
            // against this address, and the client hears how long to wait
            // (not that its PIN was wrong).
            sign_out();
            send(held_back_reply(verdict.wait));
            return true;
        }
        if (verdict.kind == AuthThrottle::Verdict::Yes) {
            if (!authorised_) shared_.connections->set_signed_in(ticket_, true);
            authorised_ = true;
            connection_failures_ = 0;
            pin_generation_ = generation;
            send(kAuthYes);
            snapshot_step();
            return true;
        }
        // A wrong PIN is answered late, later with every try, and an
        // address with too many is held back: guessing takes forever.
        sign_out();
        ++connection_failures_;
        answer_at_ = now + throttle.delay_for(std::max(verdict.in_a_row, connection_failures_));
        answer_due_ = true;
        return false;
    }

    void sign_out() {
        if (!authorised_) return;
        authorised_ = false;
        shared_.connections->set_signed_in(ticket_, false);
        // A session that is not signed in holds a place that a tablet may
        // need: it has the sign-in time again.
        sign_in_deadline_ = clock_->now() + shared_.limits.sign_in_timeout;
    }

    void arm_ticker() {
        ticker_.expires_after(shared_.limits.tick);
        ticker_.async_wait([self = shared_from_this()](error_code ec) {
            if (ec || self->ended_) return;
            self->on_tick();
            if (!self->ended_) self->arm_ticker();
        });
    }

    void on_tick() {
        const RemoteLimits& l = shared_.limits;
        const auto now = clock_->now();
        if (writing_ && now - write_started_ >= l.send_timeout) return end();
        if (!accepted_) {
            if (now >= handshake_deadline_) end();
            return;
        }
        if (answer_due_ && now >= answer_at_) {
            answer_due_ = false;
            send(kAuthNo);
            if (connection_failures_ >= l.connection_fail_limit) {
                close_after_write_ = true;
            } else {
                read();
            }
        }
        if (!authorised_ && now >= sign_in_deadline_) return end();
        // A peer that answers nothing, not even a ping, is gone.
        if (now - last_heard_ >= l.idle_timeout) return end();
        if (!ping_out_ && now - last_heard_ >= l.idle_timeout / 2) {
            ping_out_ = true;
            ws_.async_ping({}, [self = shared_from_this()](error_code ec) {
                if (ec) self->end();
            });
        }
        // A PIN changed at Save signs everybody out; the client hears the
        // same "no" a wrong PIN gets, so its page asks again.
        if (authorised_ &&
            shared_.pin_cell->generation.load(std::memory_order_acquire) != pin_generation_) {
            sign_out();
            last_version_ = kNoVersion;
            send(kAuthNo);
        }
        snapshot_step();
    }

    void snapshot_step() {
        if (!authorised_ || writing_ || !out_.empty()) return;
        const auto now = clock_->now();
        const auto since = now > last_send_ ? now - last_send_ : RemoteClock::duration::zero();
        if (since < shared_.limits.snapshot_spacing) return;
        const uint64_t v = shared_.state_version->load(std::memory_order_acquire);
        if (v == 0 || v == last_version_) return;
        // The text and the version it went out as, taken together: a newer
        // text may have come since `v` was read.
        auto [text, version] = shared_.state_snapshot->get_versioned();
        queue(Out{std::move(text), true, version});
    }

    void send(std::string_view text) { queue(Out{std::make_shared<const std::string>(text), false, 0}); }

    void queue(Out out) {
        // Only sign-in answers can pile up behind a stalled send; a client
        // that makes them pile up is not reading.
        if (out_.size() >= 16) return end();
        out_.push_back(std::move(out));
        if (!writing_) write_next();
    }

    void write_next() {
        writing_ = true;
        write_started_ = clock_->now();
        ws_.text(true);
        ws_.async_write(asio::buffer(*out_.front().text),
                        [self = shared_from_this()](error_code ec, size_t) { self->on_write(ec); });
    }

    void on_write(error_code ec) {
        writing_ = false;
        if (ec || ended_) return end();
        const Out done = std::move(out_.front());
        out_.pop_front();
        if (done.snapshot) {
            last_send_ = clock_->now();
            last_version_ = done.version;
        }
        if (!out_.empty()) return write_next();
        if (close_after_write_) return end();
    }

    void end() {
        if (ended_) return;
        ended_ = true;
        error_code ignored;
        ticker_.cancel();
        auto& socket = beast::get_lowest_layer(ws_).socket();
        socket.shutdown(tcp::socket::shutdown_both, ignored);
        socket.close(ignored);
        // The client count is given back when the last handler lets go.
    }

    websocket::stream<beast::tcp_stream> ws_;
    RemoteShared shared_;
    std::shared_ptr<RemoteClock> clock_;
    std::string address_;
    Ticket ticket_;
    asio::steady_timer ticker_;  // real time: how often the clock is read
    beast::flat_buffer buffer_;
    std::deque<Out> out_;
    RemoteClock::time_point handshake_deadline_{};
    RemoteClock::time_point sign_in_deadline_{};
    RemoteClock::time_point answer_at_{};
    RemoteClock::time_point last_heard_{};
    RemoteClock::time_point write_started_{};
    RemoteClock::time_point last_send_{};
    uint64_t last_version_ = kNoVersion;
    uint64_t pin_generation_ = 0;
    uint32_t connection_failures_ = 0;
    bool accepted_ = false;
    bool authorised_ = false;
    bool answer_due_ = false;
    bool ping_out_ = false;
    bool writing_ = false;
    bool counted_ = false;
    bool close_after_write_ = false;
    bool ended_ = false;
};

// --- Connection -------------------------------------------------------------------

bool header_complete(const std::string& bytes) {
    return bytes.find("\r\n\r\n") != std::string::npos || bytes.find("\n\n") != std::string::npos;
}

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, RemoteShared shared, std::string address, Ticket ticket, Site site)
        : socket_(std::move(socket)), shared_(std::move(shared)), address_(std::move(address)),
          ticket_(std::move(ticket)), site_(std::move(site)), timer_(socket_.get_executor()),
          linger_timer_(socket_.get_executor()) {}

    void start() {
        // The whole header within the time limit: a slow or silent client
        // is answered with what it sent by then.
        watch(shared_.limits.header_timeout);
        read_header();
    }

private:
    // Cancels what the socket is doing once `limit` has passed on the
    // remote's clock (looked at every tick of real time).
    void watch(Millis limit) {
        deadline_ = shared_.clock->now() + limit;
        watching_ = true;
        if (!ticking_) tick();
    }

    void tick() {
        ticking_ = true;
        timer_.expires_after(shared_.limits.tick);
        timer_.async_wait([self = shared_from_this()](error_code ec) {
            self->ticking_ = false;
            if (!self->watching_) return;
            if (!ec && self->shared_.clock->now() >= self->deadline_) {
                self->watching_ = false;
                return self->cancel();
            }
            self->tick();
        });
    }

    // Done with the deadline: the connection's thread may end at once.
    void unwatch() {
        watching_ = false;
        timer_.cancel();
    }

    void cancel() {
        error_code ignored;
        socket_.cancel(ignored);
    }

    void read_header() {
        socket_.async_read_some(asio::buffer(chunk_), [self = shared_from_this()](error_code ec, size_t n) {
            self->request_.append(self->chunk_.data(), n);
            const bool full = self->request_.size() >= self->shared_.limits.header_limit;
            if (!ec && !full && !header_complete(self->request_)) return self->read_header();
            self->unwatch();
            self->take_request();
        });
    }

    void take_request() {
        if (request_.size() > shared_.limits.header_limit) request_.resize(shared_.limits.header_limit);
        // The page and its WebSocket by one rule: a tablet that could load
        // the page can connect, and one that could not is told where to go.
        std::vector<std::string> names = site_->names;
        error_code local_error;
        const tcp::endpoint local = socket_.local_endpoint(local_error);
        if (!local_error) names.push_back(local.address().to_string());  // the address the client reached
        if (!host_allowed(request_, names)) {
            HttpReply reply = wrong_host_reply(site_->url);
            return write_http_response(reply.status, reply.content_type, std::move(reply.body));
        }
        http::request_parser<http::empty_body> parser;
        parser.header_limit(std::uint32_t(shared_.limits.header_limit));
        error_code ec;
        parser.put(asio::buffer(request_), ec);
        if (parser.is_header_done() && websocket::is_upgrade(parser.get())) {
            const auto& req = parser.get();
            const auto origin = req[http::field::origin];
            const auto host = req[http::field::host];
            if (!origin_allowed({origin.data(), origin.size()}, {host.data(), host.size()})) {
                return write_http_response("403 Forbidden", "text/plain", "Forbidden");
            }
            auto session = std::make_shared<RemoteSession>(std::move(socket_), shared_, address_, ticket_);
            session->start(parser.release());
            return;
        }
        HttpReply reply = answer_http_request(shared_.remote_folder, request_path(request_));
        write_http_response(reply.status, reply.content_type, std::move(reply.body));
    }

    void write_http_response(std::string_view status, std::string_view type, std::string body) {
        head_ = http_response_head(status, type, body.size());
        body_ = std::move(body);
        const std::array<asio::const_buffer, 2> out = {asio::buffer(head_), asio::buffer(body_)};
        watch(shared_.limits.send_timeout);
        asio::async_write(socket_, out, [self = shared_from_this()](error_code, size_t) {
            self->unwatch();
            self->linger();
        });
    }

    // Closing with unread input would reset the connection and could take
    // the reply with it: say we are done, then read until the client
    // closes too (or a short time has passed).
    void linger() {
        error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        linger_timer_.expires_after(kLingerTime);
        linger_timer_.async_wait([self = shared_from_this()](error_code ec) {
            if (!ec) self->cancel();
        });
        drain();
    }

    void drain() {
        socket_.async_read_some(asio::buffer(chunk_), [self = shared_from_this()](error_code ec, size_t) {
            if (!ec) return self->drain();
            self->linger_timer_.cancel();
            error_code ignored;
            self->socket_.close(ignored);
        });
    }

    tcp::socket socket_;
    RemoteShared shared_;
    std::string address_;
    Ticket ticket_;
    Site site_;
    asio::steady_timer timer_;  // real time: how often the clock is read
    asio::steady_timer linger_timer_;
    RemoteClock::time_point deadline_{};
    bool watching_ = false;
    bool ticking_ = false;
    std::array<char, 4096> chunk_{};
    std::string request_;
    std::string head_;
    std::string body_;
};

// The body of one connection thread.
void handle_remote_connection(tcp::socket::native_handle_type fd, tcp protocol, std::string address,
                              RemoteShared shared, Ticket ticket, Site site) {
    ConnectionSlot slot{shared.connections, ticket};
    asio::io_context io;
    // A newcomer may take this connection's place: it ends where it stands.
    if (!ticket->set_stop([&io] { io.stop(); })) {
        close_handle(fd);
        return;
    }
    struct StopHook {
        ConnectionTable::Ticket& ticket;
        ~StopHook() { ticket.clear_stop(); }
    } hook{*ticket};
    tcp::socket socket(io);
    error_code ec;
    socket.assign(protocol, fd, ec);
    if (ec) {
        close_handle(fd);
        return;
    }
    std::make_shared<Connection>(std::move(socket), std::move(shared), std::move(address), std::move(ticket),
                                 std::move(site))
        ->start();
    io.run();
}

// --- listener ------------------------------------------------------------------------

struct Listener {
    asio::io_context io;
    tcp::acceptor acceptor{io};
};

// One connection too many: told so in one short non-blocking write, and
// closed. The listener never waits on a client.
void refuse(tcp::socket& socket) {
    error_code ignored;
    socket.non_blocking(true, ignored);
    std::array<char, 4096> sink{};
    socket.read_some(asio::buffer(sink), ignored);  // what already came, so the close is clean
    // Never destroyed: the listener is never joined and may refuse a
    // connection after main has returned and the statics are gone.
    static const std::string& busy =
        *new std::string(http_response_head("503 Service Unavailable", "text/plain", 20) + "Too many connections");
    socket.write_some(asio::buffer(busy), ignored);
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
}

void run_remote_listener(const std::shared_ptr<Listener>& listener, const RemoteShared& shared, uint16_t port) {
    const Site site = std::make_shared<const SiteInfo>(SiteInfo{machine_names(), remote_url(port)});
    std::chrono::milliseconds backoff{0};
    for (;;) {
        tcp::socket socket(listener->io);
        error_code ec;
        listener->acceptor.accept(socket, ec);
        if (ec) {
            // Out of descriptors, say: retrying at once would only spin.
            backoff = std::clamp(backoff * 2, shared.limits.accept_backoff_min, shared.limits.accept_backoff_max);
            std::this_thread::sleep_for(backoff);
            continue;
        }
        backoff = std::chrono::milliseconds{0};
        const tcp::endpoint peer = socket.remote_endpoint(ec);
        if (ec) {
            socket.close(ec);
            continue;
        }
        std::string address = peer.address().to_string();
        const bool known =
            shared.throttle->knows(address, shared.pin_cell->generation.load(std::memory_order_acquire));
        Ticket ticket = shared.connections->admit(address, known);
        if (!ticket) {
            refuse(socket);
            continue;
        }
        const tcp protocol = peer.protocol();
        const auto fd = socket.release(ec);
        if (ec) {
            shared.connections->release(ticket);
            continue;
        }
        try {
            spawn_detached("remote connection",
                           [fd, protocol, address = std::move(address), copy = shared, ticket, site] {
                               handle_remote_connection(fd, protocol, address, copy, ticket, site);
                           });
        } catch (const std::exception&) {
            // No thread to be had: this client goes, the listener stays.
            close_handle(fd);
            shared.connections->release(ticket);
        }
    }
}

}  // namespace

Result<uint16_t> start_remote_listener(RemoteShared shared, const std::string& address, uint16_t port) {
    if (!shared.sign_in_file.empty()) {
        // Before the first sign-in is weighed: a restarted program knows its
        // tablets, and a guesser's count goes on. On the caller's thread,
        // not the listener's: the listener is never joined, and the PIN's
        // hash must not be cut short by the process's end (the crypto
        // library frees its tables then).
        std::string pin;
        uint64_t generation = 0;
        {
            std::lock_guard g(shared.pin_cell->lock);
            pin = shared.pin_cell->pin;
            generation = shared.pin_cell->generation.load(std::memory_order_acquire);
        }
        shared.throttle->keep_in(shared.sign_in_file, pin, generation, shared.clock->now());
    }
    auto listener = std::make_shared<Listener>();
    error_code ec;
    tcp::resolver resolver(listener->io);
    const auto found = resolver.resolve(address, std::to_string(port),
                                        tcp::resolver::numeric_host | tcp::resolver::passive, ec);
    if (ec) return make_error(ec.message());
    std::string last_error = "no address";
    for (const auto& entry : found) {
        tcp::acceptor& a = listener->acceptor;
        error_code step;
        a.open(entry.endpoint().protocol(), step);
        // A restarted program must get its port back at once, not after
        // the old connections' TIME_WAIT; it still cannot share it with a
        // program that listens on it.
        if (!step) a.set_option(tcp::acceptor::reuse_address(true), step);
        if (!step) a.bind(entry.endpoint(), step);
        if (!step) a.listen(128, step);
        if (step) {
            last_error = step.message();
            error_code ignored;
            a.close(ignored);
            continue;
        }
        const uint16_t bound = a.local_endpoint(step).port();
        spawn_detached("remote listener", [listener, shared = std::move(shared), bound] {
            run_remote_listener(listener, shared, bound);
        });
        return bound;
    }
    return make_error(last_error);
}

std::string remote_url(uint16_t port) { return fmt::format("http://{}:{}", machine_address_text(), port); }

std::string machine_address_text() {
    asio::io_context io;
    asio::ip::udp::socket socket(io);
    error_code ec;
    socket.open(asio::ip::udp::v4(), ec);
    if (!ec) socket.bind(asio::ip::udp::endpoint(asio::ip::address_v4::any(), 0), ec);
    // Connecting a UDP socket sends nothing; it only picks the route.
    if (!ec) socket.connect(asio::ip::udp::endpoint(asio::ip::make_address_v4("8.8.8.8"), 80), ec);
    if (ec) return "this-pc";
    const auto local = socket.local_endpoint(ec);
    if (ec || local.address().is_unspecified()) return "this-pc";
    return local.address().to_string();
}

}  // namespace vyr::remote
