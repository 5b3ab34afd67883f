// A read-only array shared by reference count: how decoded samples and
// envelopes travel from a decoder to decks, sample sources and caches
// without copies.
//
// Any thread may copy, read or drop one. Dropping the last copy frees the
// memory, so the audio thread must never hold the last copy (the mixer hands
// finished sources back for freeing off the audio thread).
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace vyr::engine {

template <class T>
class SharedArray {
    static_assert(std::is_trivially_copyable_v<T>, "SharedArray holds plain values");

public:
    SharedArray() = default;

    // Takes over a buffer from std::malloc/std::realloc holding `size` values.
    static SharedArray adopt_malloced(T* data, size_t size) {
        SharedArray a;
        a.data_ = std::shared_ptr<const T>(data, [](const T* p) { std::free(const_cast<T*>(p)); });
        a.size_ = data ? size : 0;
        return a;
    }

    // Takes over `size` values that `release` gives back to wherever they
    // came from once the last holder is gone.
    template <class Release>
    static SharedArray adopt(T* data, size_t size, Release release) {
        SharedArray a;
        a.data_ = std::shared_ptr<const T>(data, std::move(release));
        a.size_ = data ? size : 0;
        return a;
    }

    // A copy of `values` (tests, and views that build sounds of their own).
    static SharedArray copy_of(std::span<const T> values) {
        if (values.empty()) return {};
        T* p = static_cast<T*>(std::malloc(values.size() * sizeof(T)));
        if (!p) return {};
        std::memcpy(p, values.data(), values.size() * sizeof(T));
        return adopt_malloced(p, values.size());
    }
    static SharedArray copy_of(const std::vector<T>& values) {
        return copy_of(std::span<const T>(values.data(), values.size()));
    }

    const T* data() const { return data_.get(); }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const T& operator[](size_t i) const {
        assert(i < size_);
        return data_.get()[i];
    }
    const T* begin() const { return data_.get(); }
    const T* end() const { return data_.get() + size_; }
    std::span<const T> span() const { return {data_.get(), size_}; }

    // How many holders share the memory (0 for an empty array).
    long use_count() const { return data_.use_count(); }

private:
    std::shared_ptr<const T> data_;
    size_t size_ = 0;
};

}  // namespace vyr::engine
