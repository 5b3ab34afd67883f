#include "remote/remote_shared.h"

#include <algorithm>

#include "legacy/text_decode.h"

namespace vyr::remote {

bool ConnectionTable::Ticket::set_stop(std::function<void()> stop) {
    std::lock_guard g(stop_lock_);
    if (stopped_) return false;
    stop_ = std::move(stop);
    return true;
}

void ConnectionTable::Ticket::clear_stop() {
    std::lock_guard g(stop_lock_);
    stop_ = nullptr;
}

size_t ConnectionTable::unsigned_from_locked(const std::string& address) const {
    return size_t(std::count_if(tickets_.begin(), tickets_.end(),
                                [&](const auto& t) { return !t->signed_in_ && t->address_ == address; }));
}

std::shared_ptr<ConnectionTable::Ticket> ConnectionTable::admit(const std::string& address, bool known) {
    std::shared_ptr<Ticket> victim;
    auto ticket = std::make_shared<Ticket>();
    ticket->address_ = address;
    ticket->known_ = known;
    {
        std::lock_guard g(lock_);
        if (unsigned_from_locked(address) >= limits_.max_unsigned_per_address) return nullptr;
        if (tickets_.size() >= limits_.max_connections) {
            // The oldest unsigned place, one of an address that signed in
            // before only when there is no other.
            for (const auto& t : tickets_) {
                if (t->signed_in_) continue;
                if (!victim || (victim->known_ && !t->known_)) victim = t;
                if (!victim->known_) break;
            }
            if (!victim) return nullptr;
            std::erase(tickets_, victim);
        }
        tickets_.push_back(ticket);
    }
    if (victim) {
        std::function<void()> stop;
        {
            std::lock_guard g(victim->stop_lock_);
            victim->stopped_ = true;
            stop = std::move(victim->stop_);
        }
        if (stop) stop();
    }
    return ticket;
}

void ConnectionTable::release(const std::shared_ptr<Ticket>& ticket) {
    std::lock_guard g(lock_);
    std::erase(tickets_, ticket);
}

void ConnectionTable::set_signed_in(const std::shared_ptr<Ticket>& ticket, bool signed_in) {
    std::lock_guard g(lock_);
    ticket->signed_in_ = signed_in;
}

size_t ConnectionTable::open() {
    std::lock_guard g(lock_);
    return tickets_.size();
}

size_t ConnectionTable::unsigned_from(const std::string& address) {
    std::lock_guard g(lock_);
    return unsigned_from_locked(address);
}

AuthThrottle::Verdict AuthThrottle::judge(const std::string& address, uint64_t generation, bool right,
                                          Clock::time_point now) {
    std::lock_guard g(lock_);
    Verdict v;
    if ((v.wait = held_back_locked(address, generation, now)) > Millis{0}) {
        v.kind = Verdict::HeldBack;
    } else if (right) {
        note_success_locked(address, generation);
        v.kind = Verdict::Yes;
    } else {
        v.in_a_row = note_failure_locked(address, now);
    }
    return v;
}

Millis AuthThrottle::held_back(const std::string& address, uint64_t generation, Clock::time_point now) {
    std::lock_guard g(lock_);
    return held_back_locked(address, generation, now);
}

Millis AuthThrottle::held_back_locked(const std::string& address, uint64_t generation,
                                      Clock::time_point now) const {
    Clock::time_point until{};
    const auto known = known_.find(address);
    const bool trusted = known != known_.end() && known->second == generation;
    if (!trusted && limits_.all_fail_limit > 0 && recent_.size() >= limits_.all_fail_limit)
        until = recent_.front() + limits_.all_fail_window;
    if (const auto it = records_.find(address); it != records_.end()) until = std::max(until, it->second.locked_until);
    if (until <= now) return Millis{0};
    // Whole milliseconds, rounded up: a wait is never reported as none.
    return std::chrono::ceil<Millis>(until - now);
}

uint32_t AuthThrottle::note_failure(const std::string& address, Clock::time_point now) {
    std::lock_guard g(lock_);
    return note_failure_locked(address, now);
}

uint32_t AuthThrottle::note_failure_locked(const std::string& address, Clock::time_point now) {
    forget_old(now);
    recent_.push_back(now);
    while (recent_.size() > limits_.all_fail_limit) recent_.pop_front();
    Record& r = records_[address];
    // A lockout that ran out starts the count afresh.
    if (r.failures >= limits_.lockout_after && r.locked_until <= now) r.failures = 0;
    ++r.failures;
    r.last = now;
    if (r.failures >= limits_.lockout_after && r.locked_until <= now) r.locked_until = now + limits_.lockout;
    return r.failures;
}

void AuthThrottle::note_success(const std::string& address, uint64_t generation) {
    std::lock_guard g(lock_);
    note_success_locked(address, generation);
}

void AuthThrottle::note_success_locked(const std::string& address, uint64_t generation) {
    records_.erase(address);
    known_[address] = generation;
}

bool AuthThrottle::knows(const std::string& address, uint64_t generation) {
    std::lock_guard g(lock_);
    const auto it = known_.find(address);
    return it != known_.end() && it->second == generation;
}

Millis AuthThrottle::delay_for(uint32_t failures) const {
    if (failures == 0) return Millis{0};
    Millis d = limits_.fail_delay;
    for (uint32_t k = 1; k < failures && d < limits_.fail_delay_max; ++k) d *= 2;
    return std::min(d, limits_.fail_delay_max);
}

void AuthThrottle::forget_old(Clock::time_point now) {
    // Bounded memory whatever the number of addresses trying: records
    // without a running lockout and quiet for a lockout's length go.
    if (records_.size() < 1024) return;
    for (auto it = records_.begin(); it != records_.end();) {
        if (it->second.locked_until <= now && now - it->second.last > limits_.lockout)
            it = records_.erase(it);
        else
            ++it;
    }
}

bool same_pin(std::string_view a, std::string_view b) {
    const size_t n = std::max(a.size(), b.size());
    unsigned diff = a.size() == b.size() ? 0u : 1u;
    for (size_t k = 0; k < n; ++k) {
        const unsigned x = k < a.size() ? static_cast<unsigned char>(a[k]) : 0u;
        const unsigned y = k < b.size() ? static_cast<unsigned char>(b[k]) : 0u;
        diff |= x ^ y;
    }
    return diff == 0;
}

std::pair<RemoteLink, RemoteShared> make_remote_cells(std::string pin, RemoteLimits limits,
                                                      std::shared_ptr<RemoteClock> clock) {
    auto [tx, rx] = make_channel<Command>();
    RemoteLink link;
    link.command_rx = std::move(rx);
    link.state_snapshot = std::make_shared<SnapshotCell>();
    link.state_version = std::make_shared<std::atomic<uint64_t>>(0);
    link.pin_cell = std::make_shared<PinCell>();
    link.pin_cell->pin = std::move(pin);
    link.client_count = std::make_shared<std::atomic<uint64_t>>(0);

    RemoteShared shared;
    shared.command_tx = std::move(tx);
    shared.state_snapshot = link.state_snapshot;
    shared.state_version = link.state_version;
    shared.pin_cell = link.pin_cell;
    shared.client_count = link.client_count;
    shared.connections = std::make_shared<ConnectionTable>(limits);
    shared.throttle = std::make_shared<AuthThrottle>(limits);
    shared.clock = clock ? std::move(clock) : RemoteClock::real();
    shared.limits = limits;
    return {std::move(link), std::move(shared)};
}

void publish_snapshot(RemoteLink& link, std::string text) {
    const uint64_t version = link.state_snapshot->put(std::make_shared<const std::string>(std::move(text)));
    // Never back: of two publications at once, the later number stays.
    uint64_t seen = link.state_version->load(std::memory_order_relaxed);
    while (seen < version &&
           !link.state_version->compare_exchange_weak(seen, version, std::memory_order_release,
                                                      std::memory_order_relaxed)) {
    }
}

bool set_remote_pin(PinCell& cell, std::string_view pin) {
    const std::string_view trimmed = legacy::trim_unicode_space(pin);
    std::lock_guard g(cell.lock);
    if (cell.pin == trimmed) return false;
    cell.pin = std::string(trimmed);
    cell.generation.fetch_add(1, std::memory_order_release);
    return true;
}

}  // namespace vyr::remote
