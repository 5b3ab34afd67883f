// A sequence that reads like std::vector<T> (index, iterate, push_back,
// insert, erase) but keeps each element in its own allocation and only
// the pointers in order. Moving a row in a long list then shifts 8-byte
// pointers instead of whole elements: a playlist item is over half a
// kilobyte, and moving one from the top of a 100,000-item playlist to its
// bottom moved 54 MB.
//
// Copies are deep; comparison compares the elements. Iterators and
// references to an element stay valid while it is in the list, also across
// inserts and moves (a guarantee std::vector does not give; nothing may
// rely on the opposite).
//
// The list also tells whether it may have changed since a reader last
// looked (change_stamp), so that what is worked out from a long list can
// be kept until it changes. Every way to change it goes through a
// non-const member, and each of those marks the list: no edit can be
// missed, at the price of a needless new stamp when non-const access only
// reads. It also tells one reader which rows may have changed
// (take_changed_rows), so that what is kept per row is worked out again
// for those rows alone.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include <boost/iterator/indirect_iterator.hpp>

namespace vyr {

template <typename T>
class IndirectList {
    using Slots = std::vector<std::unique_ptr<T>>;

public:
    using value_type = T;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = T&;
    using const_reference = const T&;
    using iterator = boost::indirect_iterator<typename Slots::iterator>;
    using const_iterator = boost::indirect_iterator<typename Slots::const_iterator, const T>;

    IndirectList() = default;
    IndirectList(std::initializer_list<T> values) { assign(values.begin(), values.end()); }
    // From a plain vector (readers build one), taking its elements over.
    IndirectList(std::vector<T> values) {
        slots_.reserve(values.size());
        for (auto& v : values) slots_.push_back(std::make_unique<T>(std::move(v)));
    }
    IndirectList(const IndirectList& other) { assign(other.begin(), other.end()); }
    // Both lists count as changed: neither keeps a stamp that was read
    // while it held other elements.
    IndirectList(IndirectList&& other) noexcept : slots_(std::move(other.slots_)) { other.touch_all(); }
    IndirectList& operator=(const IndirectList& other) {
        if (this != &other) {
            IndirectList copy(other);
            slots_.swap(copy.slots_);
            touch_all();
        }
        return *this;
    }
    IndirectList& operator=(IndirectList&& other) noexcept {
        slots_ = std::move(other.slots_);
        touch_all();
        other.touch_all();
        return *this;
    }

    // A number that stays the same as long as the list cannot have changed,
    // and differs from every number a list of its kind gave before once it
    // may have: numbers come from one count shared by all of them, so a
    // list put in place of another never repeats the other's number.
    std::uint64_t change_stamp() const {
        if (touched_) {
            stamp_ = next_stamp().fetch_add(1, std::memory_order_relaxed) + 1;
            touched_ = false;
        }
        return stamp_;
    }

    // For the one reader that keeps something per row: calls `each(row)`
    // for every row reached through a non-const member since the last call
    // (a row may come more than once) and returns true; or calls nothing
    // and returns false when the rows themselves may have changed (added,
    // removed, moved, the whole list replaced, iterated without const) or
    // more were reached than are listed: then the reader works out every
    // row afresh. Either way the next call reports only what came after.
    template <typename F>
    bool take_changed_rows(F&& each) const {
        const bool listed = !all_changed_;
        if (listed)
            for (size_type row : changed_) each(row);
        changed_.clear();
        all_changed_ = false;
        return listed;
    }

    // The elements as a plain vector (copies).
    std::vector<T> to_vector() const { return std::vector<T>(begin(), end()); }

    size_type size() const { return slots_.size(); }
    bool empty() const { return slots_.empty(); }
    void reserve(size_type n) { slots_.reserve(n); }
    void clear() {
        touch_all();
        slots_.clear();
    }

    T& operator[](size_type i) { return *touch(i).slots_[i]; }
    const T& operator[](size_type i) const { return *slots_[i]; }
    T& at(size_type i) { return *touch(i).slots_.at(i); }
    const T& at(size_type i) const { return *slots_.at(i); }
    T& front() { return *touch(0).slots_.front(); }
    const T& front() const { return *slots_.front(); }
    T& back() { return *touch(slots_.size() - 1).slots_.back(); }
    const T& back() const { return *slots_.back(); }

    iterator begin() { return iterator(touch_all().slots_.begin()); }
    iterator end() { return iterator(touch_all().slots_.end()); }
    const_iterator begin() const { return const_iterator(slots_.cbegin()); }
    const_iterator end() const { return const_iterator(slots_.cend()); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    void push_back(const T& value) { touch_all().slots_.push_back(std::make_unique<T>(value)); }
    void push_back(T&& value) { touch_all().slots_.push_back(std::make_unique<T>(std::move(value))); }
    template <typename... Args>
    T& emplace_back(Args&&... args) {
        touch_all().slots_.push_back(std::make_unique<T>(std::forward<Args>(args)...));
        return *slots_.back();
    }
    void pop_back() { touch_all().slots_.pop_back(); }

    iterator insert(const_iterator at, T value) {
        const auto i = at - cbegin();
        touch_all().slots_.insert(slots_.begin() + i, std::make_unique<T>(std::move(value)));
        return begin() + i;
    }
    iterator erase(const_iterator at) {
        const auto i = at - cbegin();
        touch_all().slots_.erase(slots_.begin() + i);
        return begin() + i;
    }
    iterator erase(const_iterator first, const_iterator last) {
        const auto i = first - cbegin(), j = last - cbegin();
        touch_all().slots_.erase(slots_.begin() + i, slots_.begin() + j);
        return begin() + i;
    }

    // Takes the element at `from` out and puts it back at `to` (both in
    // range); the ones between shift by one. Only pointers move.
    void move(size_type from, size_type to) {
        touch_all();
        const auto at = [&](size_type k) { return slots_.begin() + difference_type(k); };
        if (from < to) {
            std::rotate(at(from), at(from + 1), at(to + 1));
        } else if (to < from) {
            std::rotate(at(to), at(from), at(from + 1));
        }
    }

    friend bool operator==(const IndirectList& a, const IndirectList& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    template <typename It>
    void assign(It first, It last) {
        slots_.clear();
        slots_.reserve(size_type(std::distance(first, last)));
        for (; first != last; ++first) slots_.push_back(std::make_unique<T>(*first));
    }

    // One row reached: listed for take_changed_rows while the list is short
    // enough to be cheaper than working every row out again.
    IndirectList& touch(size_type row) {
        touched_ = true;
        if (!all_changed_) {
            if (changed_.size() < kMostChangedListed) changed_.push_back(row);
            else all_changed_ = true;
        }
        return *this;
    }
    IndirectList& touch_all() {
        touched_ = true;
        all_changed_ = true;
        changed_.clear();
        return *this;
    }
    static constexpr size_type kMostChangedListed = 4096;
    static std::atomic<std::uint64_t>& next_stamp() {
        static std::atomic<std::uint64_t> count{0};
        return count;
    }

    Slots slots_;
    // The stamp is taken lazily, when a reader asks after a change: a long
    // run of edits costs no more than one.
    mutable std::uint64_t stamp_ = 0;
    mutable bool touched_ = true;
    // Rows reached since take_changed_rows last ran, unless all may have
    // changed.
    mutable std::vector<size_type> changed_;
    mutable bool all_changed_ = true;
};

}  // namespace vyr
