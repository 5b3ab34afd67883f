// What the remote control's threads share with the frame loop and with
// each other.
//
//   SnapshotCell, PinCell ..... the latest state text; the PIN in force
//   RemoteLimits .............. connection cap, time limits, sizes, the
//                               PIN throttle's delays and lockout
//   ConnectionTable ........... who holds the connection places
//   AuthThrottle .............. failed sign-ins per client address and
//                               over all addresses; the addresses that
//                               signed in
//   RemoteShared .............. one copy per remote thread
//   RemoteLink ................ what the application state keeps
//
// A remote thread holds at most one of these locks at a time and never
// while it reads or writes a socket.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "remote/command.h"
#include "remote/remote_clock.h"
#include "remote/sign_in_file.h"
#include "util/channel.h"

namespace vyr::remote {

using Millis = std::chrono::milliseconds;

// The latest state text and the version it was published as, kept
// together: a session that sends a text notes the version of that very
// text, so it neither sends one text twice nor takes an older number for
// a newer text. The frame loop swaps in a new text whole, so a sender that
// took the old one keeps it as long as it needs it.
struct SnapshotCell {
    struct Snapshot {
        std::shared_ptr<const std::string> text;
        uint64_t version = 0;
    };

    std::mutex lock;
    std::shared_ptr<const std::string> text = std::make_shared<const std::string>("{}");
    uint64_t version = 0;

    std::shared_ptr<const std::string> get() {
        std::lock_guard g(lock);
        return text;
    }
    Snapshot get_versioned() {
        std::lock_guard g(lock);
        return {text, version};
    }
    // The new text and its version, the next one; returns that version.
    uint64_t put(std::shared_ptr<const std::string> t) {
        std::lock_guard g(lock);
        text = std::move(t);
        return ++version;
    }
};

// The PIN in force (empty: no PIN). `generation` rises whenever the PIN
// changes, and every signed-in session signs out when it sees that.
struct PinCell {
    std::mutex lock;
    std::string pin;
    std::atomic<uint64_t> generation{0};

    std::string get() {
        std::lock_guard g(lock);
        return pin;
    }
};

struct RemoteLimits {
    size_t max_connections = 64;         // HTTP and WebSocket together
    size_t max_unsigned_per_address = 16;  // open and not signed in, from one address
    Millis sign_in_timeout{10000};       // a WebSocket session not signed in this long is closed
    Millis header_timeout{5000};         // the whole request header, and the handshake
    Millis send_timeout{5000};           // one reply or snapshot; a stalled client is dropped
    Millis idle_timeout{60000};          // a WebSocket peer that answers nothing (pings go out halfway)
    size_t header_limit = 16 * 1024;     // bytes of one request header block
    size_t message_limit = 64 * 1024;    // bytes of one incoming WebSocket message
    Millis tick{30};                     // how often (real time) a connection looks at the clock and for a new snapshot
    Millis snapshot_spacing{100};        // at most one snapshot per client this often
    Millis fail_delay{250};              // first failed sign-in's delay; doubles with each
    Millis fail_delay_max{4000};
    uint32_t lockout_after = 5;          // failed sign-ins in a row from one address
    Millis lockout{60000};               // then it may not try for this long
    uint32_t all_fail_limit = 10;        // failed sign-ins from all addresses together
    Millis all_fail_window{60000};       // within this time: then addresses not signed in before may not try
    uint32_t connection_fail_limit = 10; // a connection is closed after this many
    Millis accept_backoff_min{10};       // after a failed accept, doubling
    Millis accept_backoff_max{1000};
};

// The places under the connection cap, one ticket per accepted
// connection, in the order they came. A connection that has not signed in
// (a file request, a header still coming, a handshake, a session before
// its PIN) is "unsigned"; one address may hold only so many of those.
// When every place is taken, a newcomer gets the place of the oldest
// unsigned connection from any address, one of an address that has signed
// in with the PIN in force only when no other is left: however many addresses
// hold places without signing in, a tablet gets in, and a signed-in
// session never loses its place. Any thread.
class ConnectionTable {
public:
    class Ticket {
    public:
        const std::string& address() const { return address_; }
        // How the connection's thread can be ended from outside. False
        // when it has already been told to end: it ends now.
        bool set_stop(std::function<void()> stop);
        // The thread no longer runs what `stop` would end.
        void clear_stop();

    private:
        friend class ConnectionTable;
        std::string address_;
        bool known_ = false;      // its address has signed in with the PIN in force
        bool signed_in_ = false;  // under the table's lock
        std::mutex stop_lock_;
        std::function<void()> stop_;
        bool stopped_ = false;
    };

    explicit ConnectionTable(RemoteLimits limits) : limits_(limits) {}

    // A place for a connection from `address` (`known`: it has signed in
    // with the PIN in force), or null: refuse it. A connection that had to give
    // its place up is told to end.
    std::shared_ptr<Ticket> admit(const std::string& address, bool known);
    // Gives the place back (once the connection is done; any number of times).
    void release(const std::shared_ptr<Ticket>& ticket);
    void set_signed_in(const std::shared_ptr<Ticket>& ticket, bool signed_in);

    size_t open();
    size_t unsigned_from(const std::string& address);

private:
    size_t unsigned_from_locked(const std::string& address) const;

    RemoteLimits limits_;
    std::mutex lock_;
    std::vector<std::shared_ptr<Ticket>> tickets_;  // oldest first
};

// Failed sign-ins per client address: a growing delay before each "no",
// and a lockout during which the address may not try at all. Failures
// from all addresses together are bounded too: once too many came within
// the window, addresses that have not signed in with the PIN in force may
// not try until the oldest is older than the window, so many addresses
// guessing at once get no more tries than a few. An address that signed
// in with the PIN in force is held back only by its own failures. A try
// that is held back is not a failure.
//
// Once `keep_in` has named a file, the addresses that signed in and the
// failures (over all addresses, and each address's own) are kept there
// too, so a restarted program knows the studio's tablets and a guesser's
// count goes on. Any thread.
class AuthThrottle {
public:
    using Clock = RemoteClock;

    explicit AuthThrottle(RemoteLimits limits) : limits_(limits) {}

    struct Verdict {
        enum Kind { Yes, No, HeldBack } kind = No;
        Millis wait{0};          // HeldBack: how long before a try is weighed
        uint32_t in_a_row = 0;   // No: the failures in a row from the address
    };
    // One sign-in, weighed as a whole so that tries arriving together
    // cannot slip past a limit between the look and the count: held back
    // (the PIN is not weighed and nothing is counted), else `right` (the
    // PIN matched) is a success or a failure.
    Verdict judge(const std::string& address, uint64_t generation, bool right, Clock::time_point now);

    // How long `address` must wait before a try is weighed at all; zero
    // when it may try now. `generation`: the PIN in force's.
    Millis held_back(const std::string& address, uint64_t generation, Clock::time_point now);
    // Counts a failure; returns the failures in a row from `address`.
    uint32_t note_failure(const std::string& address, Clock::time_point now);
    // The right PIN: the address's failures are forgotten, and other
    // addresses' failures no longer hold it back while this PIN holds.
    void note_success(const std::string& address, uint64_t generation);
    // True when `address` has signed in with the PIN of `generation`.
    bool knows(const std::string& address, uint64_t generation);
    // The wait before answering the n-th failure in a row.
    Millis delay_for(uint32_t failures) const;

    // Takes what `file` holds and keeps everything there from now on:
    // the addresses, when they signed in with `pin` (the PIN in force, of
    // `generation`), and the failures and lockouts, which still count as
    // of when they happened. A missing or damaged file is a start with
    // nothing kept. start_remote_listener calls it once, on its caller's
    // thread, before the listener accepts anybody.
    void keep_in(std::filesystem::path file, std::string_view pin, uint64_t generation, Clock::time_point now);
    // The PIN in force is now `pin`, of `generation`: the addresses that
    // signed in with an earlier one are forgotten, here and in the file.
    void pin_changed(std::string_view pin, uint64_t generation);

private:
    struct Record {
        uint32_t failures = 0;
        Clock::time_point locked_until{};
        Clock::time_point last{};
    };
    // A state of the file to write, numbered so that of two writers the
    // later state is the one that stays.
    struct Save {
        std::filesystem::path file;
        SignInMemory memory;
        uint64_t serial = 0;
    };
    void forget_old(Clock::time_point now);
    Millis held_back_locked(const std::string& address, uint64_t generation, Clock::time_point now) const;
    bool knows_locked(const std::string& address, uint64_t generation) const;
    uint32_t note_failure_locked(const std::string& address, Clock::time_point now);
    // True when the kept addresses changed.
    bool note_success_locked(const std::string& address, uint64_t generation);
    std::optional<Save> save_locked();
    void write(const std::optional<Save>& save);

    RemoteLimits limits_;
    std::mutex lock_;
    std::map<std::string, Record> records_;
    std::deque<Clock::time_point> recent_;       // the newest failures from anywhere, oldest first
    // The addresses that signed in with the PIN of `known_generation_`,
    // oldest first and bounded, and the check of that PIN for the file.
    std::vector<std::string> known_;
    uint64_t known_generation_ = 0;
    std::optional<PinCheck> pin_check_;
    std::optional<std::filesystem::path> file_;
    uint64_t serial_ = 0;
    std::mutex write_lock_;                      // taken alone, after lock_ is let go
    uint64_t written_ = 0;
};

// Compares two PINs in time that depends only on their lengths, not on
// where they first differ.
bool same_pin(std::string_view a, std::string_view b);

// What each remote thread holds: copies of the handles, never the cells.
struct RemoteShared {
    Sender<Command> command_tx;
    std::optional<std::filesystem::path> remote_folder;
    std::shared_ptr<SnapshotCell> state_snapshot;
    std::shared_ptr<std::atomic<uint64_t>> state_version;
    std::shared_ptr<PinCell> pin_cell;
    std::shared_ptr<std::atomic<uint64_t>> client_count;  // open WebSocket sessions
    std::function<void()> repaint;                        // asks the window for a frame soon
    std::shared_ptr<ConnectionTable> connections;         // every accepted connection
    std::shared_ptr<AuthThrottle> throttle;
    std::shared_ptr<RemoteClock> clock;                   // every time limit runs on it
    RemoteLimits limits;
    std::filesystem::path sign_in_file;                   // where the throttle keeps its memory; empty: nowhere
};

// What the application state keeps of a running (or failed) remote.
struct RemoteLink {
    Receiver<Command> command_rx;
    std::string remote_status;
    uint64_t last_publish = 0;  // monotonic ns
    std::shared_ptr<SnapshotCell> state_snapshot;
    std::shared_ptr<std::atomic<uint64_t>> state_version;
    std::shared_ptr<PinCell> pin_cell;
    std::shared_ptr<std::atomic<uint64_t>> client_count;
    std::shared_ptr<AuthThrottle> throttle;
};

// Fresh cells and a command channel: the link and the threads' bundle.
// `pin` is kept as the setting holds it.
// `clock`: none, the monotonic clock.
std::pair<RemoteLink, RemoteShared> make_remote_cells(std::string pin, RemoteLimits limits = {},
                                                      std::shared_ptr<RemoteClock> clock = nullptr);

// The frame loop's publication: the new text goes in with its version,
// then the version sessions watch rises to it, so a session that sees the
// new number finds at least that text.
void publish_snapshot(RemoteLink& link, std::string text);

// The configuration's Save: the PIN with blanks around it trimmed. A
// changed PIN signs every session out, and the addresses that had signed
// in are strangers again. True when it changed.
bool set_remote_pin(RemoteLink& link, std::string_view pin);

}  // namespace vyr::remote
