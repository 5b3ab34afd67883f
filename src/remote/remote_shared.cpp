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

std::shared_ptr<ConnectionTable::Ticket> ConnectionTable::admit(const std::string& address,
                                                                Clock::time_point now) {
    std::shared_ptr<Ticket> victim;
    auto ticket = std::make_shared<Ticket>();
    ticket->address_ = address;
    ticket->opened_ = now;
    {
        std::lock_guard g(lock_);
        const size_t own = unsigned_from_locked(address);
        if (own >= limits_.max_unsigned_per_address) return nullptr;
        if (tickets_.size() >= limits_.max_connections) {
            // The oldest unsigned connection of the address with the most.
            size_t most = 0;
            for (const auto& t : tickets_) {
                if (t->signed_in_) continue;
                const size_t n = unsigned_from_locked(t->address_);
                if (n > most || (n == most && victim && t->opened_ < victim->opened_)) {
                    most = n;
                    victim = t;
                }
            }
            if (!victim || most <= own + 1) return nullptr;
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

bool AuthThrottle::locked(const std::string& address, Clock::time_point now) {
    std::lock_guard g(lock_);
    if (limits_.all_fail_limit > 0 && recent_.size() >= limits_.all_fail_limit &&
        now - recent_.front() < limits_.all_fail_window)
        return true;
    const auto it = records_.find(address);
    return it != records_.end() && it->second.locked_until > now;
}

uint32_t AuthThrottle::note_failure(const std::string& address, Clock::time_point now) {
    std::lock_guard g(lock_);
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

void AuthThrottle::note_success(const std::string& address) {
    std::lock_guard g(lock_);
    records_.erase(address);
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

std::pair<RemoteLink, RemoteShared> make_remote_cells(std::string pin, RemoteLimits limits) {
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
    shared.limits = limits;
    return {std::move(link), std::move(shared)};
}

void publish_snapshot(RemoteLink& link, std::string text) {
    link.state_snapshot->put(std::make_shared<const std::string>(std::move(text)));
    link.state_version->fetch_add(1, std::memory_order_release);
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
