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
    Verdict v;
    std::optional<Save> save;
    {
        std::lock_guard g(lock_);
        if ((v.wait = held_back_locked(address, generation, now)) > Millis{0}) {
            v.kind = Verdict::HeldBack;
        } else if (right) {
            if (note_success_locked(address, generation)) save = save_locked();
            v.kind = Verdict::Yes;
        } else {
            v.in_a_row = note_failure_locked(address, now);
            save = save_locked();
        }
    }
    write(save);
    return v;
}

Millis AuthThrottle::held_back(const std::string& address, uint64_t generation, Clock::time_point now) {
    std::lock_guard g(lock_);
    return held_back_locked(address, generation, now);
}

Millis AuthThrottle::held_back_locked(const std::string& address, uint64_t generation,
                                      Clock::time_point now) const {
    Clock::time_point until{};
    if (!knows_locked(address, generation) && limits_.all_fail_limit > 0 && recent_.size() >= limits_.all_fail_limit)
        until = recent_.front() + limits_.all_fail_window;
    if (const auto it = records_.find(address); it != records_.end()) until = std::max(until, it->second.locked_until);
    if (until <= now) return Millis{0};
    // Whole milliseconds, rounded up: a wait is never reported as none.
    return std::chrono::ceil<Millis>(until - now);
}

uint32_t AuthThrottle::note_failure(const std::string& address, Clock::time_point now) {
    uint32_t in_a_row = 0;
    std::optional<Save> save;
    {
        std::lock_guard g(lock_);
        in_a_row = note_failure_locked(address, now);
        save = save_locked();
    }
    write(save);
    return in_a_row;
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
    std::optional<Save> save;
    {
        std::lock_guard g(lock_);
        if (note_success_locked(address, generation)) save = save_locked();
    }
    write(save);
}

bool AuthThrottle::note_success_locked(const std::string& address, uint64_t generation) {
    const bool forgot = records_.erase(address) > 0;
    // A sign-in with a PIN that has since been replaced trusts nobody; one
    // with a PIN newer than the kept addresses' (its change is still on its
    // way here) starts the list afresh.
    if (generation < known_generation_) return forgot;
    if (generation > known_generation_) {
        known_.clear();
        known_generation_ = generation;
        pin_check_.reset();
    }
    return note_signed_in(known_, address) || forgot;
}

bool AuthThrottle::knows(const std::string& address, uint64_t generation) {
    std::lock_guard g(lock_);
    return knows_locked(address, generation);
}

bool AuthThrottle::knows_locked(const std::string& address, uint64_t generation) const {
    return generation == known_generation_ && std::find(known_.begin(), known_.end(), address) != known_.end();
}

void AuthThrottle::keep_in(std::filesystem::path file, std::string_view pin, uint64_t generation,
                           Clock::time_point now) {
    // The file and the slow hash outside the lock: sign-ins go on meanwhile.
    SignInMemory kept = read_sign_in_file(file).memory;
    const bool same_pin = kept.pin_check && pin_check_matches(*kept.pin_check, pin);
    PinCheck check = same_pin ? *kept.pin_check : make_pin_check(pin);
    std::optional<Save> save;
    {
        std::lock_guard g(lock_);
        file_ = std::move(file);
        if (generation > known_generation_ || (generation == known_generation_ && !pin_check_)) {
            std::vector<std::string> known = same_pin ? std::move(kept.signed_in) : std::vector<std::string>{};
            // Whoever signed in meanwhile did so after everyone in the file.
            if (generation == known_generation_)
                for (const std::string& a : known_) note_signed_in(known, a);
            known_ = std::move(known);
            known_generation_ = generation;
            pin_check_ = std::move(check);
        }
        // A failure kept from before the restart counts from when it
        // happened; one that seems to lie ahead (the machine was started
        // again since, and its clock with it) counts from now, so no
        // wait is ever longer than the window.
        for (auto& t : kept.failures) t = std::min(t, now);
        kept.failures.insert(kept.failures.end(), recent_.begin(), recent_.end());
        std::sort(kept.failures.begin(), kept.failures.end());
        const size_t keep = std::min<size_t>(kept.failures.size(), limits_.all_fail_limit);
        recent_.assign(kept.failures.end() - std::ptrdiff_t(keep), kept.failures.end());
        // An address's own count and lockout go on the same way, a lockout
        // never longer than one whole lockout from now.
        for (const AddressFailures& f : kept.failing) {
            Record r{f.in_a_row, std::min(f.locked_until, now + limits_.lockout), std::min(f.last, now)};
            if (r.locked_until <= now && now - r.last > limits_.lockout) continue;  // run out
            records_.try_emplace(f.address, r);
        }
        // Written at once only when its addresses no longer hold (another
        // PIN, or none could be read): the start waits for no disk
        // otherwise, and the next change writes it anyway.
        if (!same_pin) save = save_locked();
    }
    write(save);
}

void AuthThrottle::pin_changed(std::string_view pin, uint64_t generation) {
    PinCheck check = make_pin_check(pin);
    std::optional<Save> save;
    {
        std::lock_guard g(lock_);
        if (generation < known_generation_) return;  // a later change came first
        if (generation > known_generation_) known_.clear();
        known_generation_ = generation;
        pin_check_ = std::move(check);
        save = save_locked();
    }
    write(save);
}

std::optional<AuthThrottle::Save> AuthThrottle::save_locked() {
    if (!file_) return std::nullopt;
    SignInMemory memory;
    memory.pin_check = pin_check_;
    memory.signed_in = known_;
    memory.failures.assign(recent_.begin(), recent_.end());
    for (const auto& [address, r] : records_) memory.failing.push_back({address, r.failures, r.last, r.locked_until});
    // The newest, as many as the file keeps.
    const size_t keep = std::min(memory.failing.size(), kMaxFailingAddresses);
    std::partial_sort(memory.failing.begin(), memory.failing.begin() + std::ptrdiff_t(keep), memory.failing.end(),
                      [](const AddressFailures& a, const AddressFailures& b) { return a.last > b.last; });
    memory.failing.resize(keep);
    return Save{*file_, std::move(memory), ++serial_};
}

void AuthThrottle::write(const std::optional<Save>& save) {
    if (!save) return;
    std::lock_guard g(write_lock_);
    if (save->serial <= written_) return;  // a later state is on disk already
    // Not written (a full disk, a read-only folder): the limits hold all
    // the same while the program runs; only a restart forgets.
    (void)write_sign_in_file(save->file, save->memory);
    written_ = save->serial;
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
    link.throttle = shared.throttle;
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

bool set_remote_pin(RemoteLink& link, std::string_view pin) {
    const std::string_view trimmed = legacy::trim_unicode_space(pin);
    uint64_t generation = 0;
    {
        PinCell& cell = *link.pin_cell;
        std::lock_guard g(cell.lock);
        if (cell.pin == trimmed) return false;
        cell.pin = std::string(trimmed);
        generation = cell.generation.fetch_add(1, std::memory_order_release) + 1;
    }
    // After the cell's lock is let go: one lock at a time.
    if (link.throttle) link.throttle->pin_changed(trimmed, generation);
    return true;
}

}  // namespace vyr::remote
