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
#pragma once

#include <algorithm>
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
    IndirectList(IndirectList&&) noexcept = default;
    IndirectList& operator=(const IndirectList& other) {
        if (this != &other) {
            IndirectList copy(other);
            slots_.swap(copy.slots_);
        }
        return *this;
    }
    IndirectList& operator=(IndirectList&&) noexcept = default;

    // The elements as a plain vector (copies).
    std::vector<T> to_vector() const { return std::vector<T>(begin(), end()); }

    size_type size() const { return slots_.size(); }
    bool empty() const { return slots_.empty(); }
    void reserve(size_type n) { slots_.reserve(n); }
    void clear() { slots_.clear(); }

    T& operator[](size_type i) { return *slots_[i]; }
    const T& operator[](size_type i) const { return *slots_[i]; }
    T& at(size_type i) { return *slots_.at(i); }
    const T& at(size_type i) const { return *slots_.at(i); }
    T& front() { return *slots_.front(); }
    const T& front() const { return *slots_.front(); }
    T& back() { return *slots_.back(); }
    const T& back() const { return *slots_.back(); }

    iterator begin() { return iterator(slots_.begin()); }
    iterator end() { return iterator(slots_.end()); }
    const_iterator begin() const { return const_iterator(slots_.cbegin()); }
    const_iterator end() const { return const_iterator(slots_.cend()); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    void push_back(const T& value) { slots_.push_back(std::make_unique<T>(value)); }
    void push_back(T&& value) { slots_.push_back(std::make_unique<T>(std::move(value))); }
    template <typename... Args>
    T& emplace_back(Args&&... args) {
        slots_.push_back(std::make_unique<T>(std::forward<Args>(args)...));
        return *slots_.back();
    }
    void pop_back() { slots_.pop_back(); }

    iterator insert(const_iterator at, T value) {
        const auto i = at - cbegin();
        slots_.insert(slots_.begin() + i, std::make_unique<T>(std::move(value)));
        return begin() + i;
    }
    iterator erase(const_iterator at) {
        const auto i = at - cbegin();
        slots_.erase(slots_.begin() + i);
        return begin() + i;
    }
    iterator erase(const_iterator first, const_iterator last) {
        const auto i = first - cbegin(), j = last - cbegin();
        slots_.erase(slots_.begin() + i, slots_.begin() + j);
        return begin() + i;
    }

    // Takes the element at `from` out and puts it back at `to` (both in
    // range); the ones between shift by one. Only pointers move.
    void move(size_type from, size_type to) {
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

    Slots slots_;
};

}  // namespace vyr
