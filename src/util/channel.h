// An unbounded multi-producer channel that the frame loop drains without
// blocking.
//
// Background threads (loaders, scanners, dialogs, the remote server) send
// plain structs; the user-interface thread takes them with try_recv() or
// drain(), which never wait for a producer. A long-lived worker that has
// nothing else to do waits with recv(). Not for the audio callback:
// send() allocates and takes a lock.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vyr {

namespace detail {
template <class T>
struct ChannelState {
    std::mutex lock;
    std::condition_variable ready;  // a value arrived or the last sender left
    std::deque<T> items;
    int senders = 0;
    bool receiver_alive = true;
};
}  // namespace detail

template <class T>
class Receiver;

// The sending end. Copies share one channel; any thread may send.
template <class T>
class Sender {
public:
    Sender() = default;
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) { attach(); }
    Sender(const Sender& o) : s_(o.s_) { attach(); }
    Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
    Sender& operator=(Sender o) { std::swap(s_, o.s_); return *this; }
    ~Sender() { detach(); }

    // Queues a value. Returns false when the receiver is gone (the value is
    // dropped), so a worker can stop early.
    bool send(T value) const {
        if (!s_) return false;
        std::lock_guard g(s_->lock);
        if (!s_->receiver_alive) return false;
        s_->items.push_back(std::move(value));
        s_->ready.notify_one();
        return true;
    }

    bool connected() const {
        if (!s_) return false;
        std::lock_guard g(s_->lock);
        return s_->receiver_alive;
    }

private:
    void attach() {
        if (!s_) return;
        std::lock_guard g(s_->lock);
        ++s_->senders;
    }
    void detach() {
        if (!s_) return;
        std::lock_guard g(s_->lock);
        if (--s_->senders == 0) s_->ready.notify_all();
    }
    std::shared_ptr<detail::ChannelState<T>> s_;
};

// The receiving end: one owner, normally the user-interface thread.
template <class T>
class Receiver {
public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& o) noexcept {
        close();
        s_ = std::move(o.s_);
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { close(); }

    // The oldest value, or nothing when the channel is empty right now.
    std::optional<T> try_recv() {
        if (!s_) return std::nullopt;
        std::lock_guard g(s_->lock);
        if (s_->items.empty()) return std::nullopt;
        T v = std::move(s_->items.front());
        s_->items.pop_front();
        return v;
    }

    // Waits for the oldest value. Nothing once every sender has gone and
    // nothing is left to take. Worker threads only: it blocks.
    std::optional<T> recv() {
        if (!s_) return std::nullopt;
        std::unique_lock g(s_->lock);
        s_->ready.wait(g, [&] { return !s_->items.empty() || s_->senders == 0; });
        if (s_->items.empty()) return std::nullopt;
        T v = std::move(s_->items.front());
        s_->items.pop_front();
        return v;
    }

    // Everything queued so far, oldest first.
    std::vector<T> drain() {
        std::vector<T> out;
        if (!s_) return out;
        std::lock_guard g(s_->lock);
        out.reserve(s_->items.size());
        for (auto& v : s_->items) out.push_back(std::move(v));
        s_->items.clear();
        return out;
    }

    // True when every sender has gone and nothing is left to take.
    bool disconnected() const {
        if (!s_) return true;
        std::lock_guard g(s_->lock);
        return s_->senders == 0 && s_->items.empty();
    }

    bool valid() const { return s_ != nullptr; }

private:
    void close() {
        if (!s_) return;
        std::lock_guard g(s_->lock);
        s_->receiver_alive = false;
        s_->items.clear();
    }
    std::shared_ptr<detail::ChannelState<T>> s_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto s = std::make_shared<detail::ChannelState<T>>();
    return {Sender<T>(s), Receiver<T>(s)};
}

}  // namespace vyr
