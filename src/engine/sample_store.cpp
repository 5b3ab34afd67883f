// Memory for decoded samples.
//
// Sections:
//   1. Linux: reservations, growth in place, recycled blocks, warming ahead
//   2. Elsewhere: realloc
#include "engine/sample_store.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>

#include "util/thread.h"
#endif

namespace vyr::engine {

#if defined(__linux__)

// ---------------------------------------------------------------------------
// 1. Linux
// ---------------------------------------------------------------------------

namespace {

constexpr uint64_t kPage = 4096;
constexpr uint64_t kHuge = uint64_t{2} << 20;
// Address space held beyond the first stretch, so a sound longer than its
// header said (or one that said nothing) grows in place. Costs no memory.
constexpr uint64_t kGrowthRoom = uint64_t{1} << 30;
// Made writable at a time; writable pages still cost nothing until written.
constexpr uint64_t kCommitStep = uint64_t{64} << 20;
constexpr size_t kMaxRecycledBlocks = 2;
constexpr uint64_t kMinRecycledBytes = uint64_t{4} << 20;  // smaller blocks are not worth holding

uint64_t round_up(uint64_t v, uint64_t to) { return (v + to - 1) / to * to; }

char* as_bytes(int16_t* p) { return reinterpret_cast<char*>(p); }

// Address space for `bytes`, aligned to a large page, none of it usable
// yet. nullptr when there is none.
char* reserve_aligned(uint64_t bytes) {
    void* p = ::mmap(nullptr, bytes + kHuge, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    auto start = reinterpret_cast<uintptr_t>(p);
    uintptr_t aligned = (start + kHuge - 1) & ~(kHuge - 1);
    if (aligned > start) ::munmap(p, aligned - start);
    uintptr_t end = start + bytes + kHuge;
    if (end > aligned + bytes) ::munmap(reinterpret_cast<void*>(aligned + bytes), end - aligned - bytes);
    // The advice covers the whole reservation, so it never splits the
    // mapping and every later writable stretch inherits it.
    ::madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
    return reinterpret_cast<char*>(aligned);
}

struct Block {
    char* data;
    uint64_t bytes;
};

struct Recycler {
    std::mutex lock;
    std::vector<Block> blocks;
    uint64_t held = 0;
};

// Never destroyed: a sound may be freed while the program exits.
Recycler& recycler() {
    static Recycler* r = new Recycler;
    return *r;
}

// The freed samples of a sound, kept for the next decode while there is
// room; the kernel may reclaim their pages meanwhile.
void recycle(char* data, uint64_t bytes) {
    Recycler& r = recycler();
    {
        std::lock_guard g(r.lock);
        uint64_t keep = std::min(bytes, SampleStore::kMaxRecycledBytes - r.held) / kPage * kPage;
        if (r.blocks.size() < kMaxRecycledBlocks && keep >= kMinRecycledBytes) {
            if (keep < bytes) ::munmap(data + keep, bytes - keep);
            ::madvise(data, keep, MADV_FREE);
            r.blocks.push_back({data, keep});
            r.held += keep;
            return;
        }
    }
    ::munmap(data, bytes);
}

// The held block that best fits `bytes`: the smallest that holds it, else
// the largest. Empty when none is held.
Block take_recycled(uint64_t bytes) {
    Recycler& r = recycler();
    std::lock_guard g(r.lock);
    if (r.blocks.empty()) return {nullptr, 0};
    size_t best = 0;
    for (size_t i = 1; i < r.blocks.size(); ++i) {
        const bool fits = r.blocks[i].bytes >= bytes, best_fits = r.blocks[best].bytes >= bytes;
        if (fits ? (!best_fits || r.blocks[i].bytes < r.blocks[best].bytes)
                 : (!best_fits && r.blocks[i].bytes > r.blocks[best].bytes))
            best = i;
    }
    Block b = r.blocks[best];
    r.blocks.erase(r.blocks.begin() + long(best));
    r.held -= b.bytes;
    return b;
}

}  // namespace

SampleStore::~SampleStore() {
    stop_warming();
    if (data_) ::munmap(data_, reserved_);
}

void SampleStore::start_warming(uint64_t from) {
    if (warmer_.joinable()) return;
    stop_warming_.store(false);
    char* base = as_bytes(data_);
    warmer_ = spawn_thread("page warmer", [this, base, from] {
        for (uint64_t at = from; !stop_warming_.load(std::memory_order_relaxed);) {
            const uint64_t limit = std::min(warm_limit_.load(std::memory_order_acquire),
                                            written_bytes_.load(std::memory_order_relaxed) + kWarmLead);
            // Whole large pages only: a part of one would be zeroed as small
            // pages and split it.
            const uint64_t len = limit > at ? std::min(kWarmChunk, (limit - at) / kHuge * kHuge) : 0;
            if (len > 0) {
                // Fails on a kernel that cannot populate ahead; then the
                // writer's own page faults do it, as without a helper.
                if (::madvise(base + at, len, MADV_POPULATE_WRITE) != 0) return;
                at += len;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
    });
}

void SampleStore::stop_warming() {
    if (!warmer_.joinable()) return;
    stop_warming_.store(true);
    warmer_.join();
}

bool SampleStore::grow(uint64_t samples) {
    if (samples <= capacity_) return true;
    if (samples > (uint64_t{1} << 46)) return false;  // no machine holds that
    const uint64_t need = round_up(samples * sizeof(int16_t), kPage);
    uint64_t writable = capacity_ * sizeof(int16_t);

    if (!data_) {
        if (Block b = take_recycled(need); b.data) {
            data_ = reinterpret_cast<int16_t*>(b.data);
            writable = reserved_ = b.bytes;
            // Room to grow in place right behind it, where that is free.
            void* room = ::mmap(b.data + b.bytes, kGrowthRoom, PROT_NONE,
                                MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
            if (room == b.data + b.bytes) {
                ::madvise(room, kGrowthRoom, MADV_HUGEPAGE);
                reserved_ += kGrowthRoom;
            } else if (room != MAP_FAILED) {
                ::munmap(room, kGrowthRoom);  // a kernel that took the address as a hint
            }
        } else {
            const uint64_t stated = std::min(expected_bytes_, kMaxStatedBytes);
            const uint64_t bytes = round_up(std::max(need, stated), kHuge) + kGrowthRoom;
            char* p = reserve_aligned(bytes);
            if (!p) return false;
            data_ = reinterpret_cast<int16_t*>(p);
            reserved_ = bytes;
            writable = 0;
        }
        capacity_ = writable / sizeof(int16_t);
        if (samples <= capacity_) {
            warm(need);
            return true;
        }
    }

    if (need <= reserved_) {
        // Grows in place: the next stretch of the reservation, at once the
        // whole length the file states, so the decoder need not stop again.
        const uint64_t stated = std::min(expected_bytes_, kMaxStatedBytes);
        uint64_t target =
            std::min(reserved_, std::max({round_up(need, kHuge), round_up(stated, kHuge), writable + kCommitStep}));
        if (::mprotect(as_bytes(data_) + writable, target - writable, PROT_READ | PROT_WRITE) != 0) {
            target = need;
            if (::mprotect(as_bytes(data_) + writable, target - writable, PROT_READ | PROT_WRITE) != 0) return false;
        }
        capacity_ = target / sizeof(int16_t);
        warm(need);
        return true;
    }

    // Past the reservation: the unusable rest goes, then the kernel extends
    // the mapping where it lies or moves its page tables elsewhere.
    stop_warming();
    if (reserved_ > writable) ::munmap(as_bytes(data_) + writable, reserved_ - writable);
    reserved_ = writable;
    const uint64_t target = round_up(std::max(need, writable + writable / 2), kHuge);
    void* p = ::mremap(data_, writable, target, MREMAP_MAYMOVE);
    if (p == MAP_FAILED) {
        // A mapping the kernel cannot move as one: a fresh one and a copy.
        char* fresh = reserve_aligned(target);
        if (!fresh || ::mprotect(fresh, target, PROT_READ | PROT_WRITE) != 0) {
            if (fresh) ::munmap(fresh, target);
            return false;
        }
        std::memcpy(fresh, data_, writable);
        ::munmap(data_, writable);
        p = fresh;
    } else {
        ::madvise(p, target, MADV_HUGEPAGE);
    }
    data_ = static_cast<int16_t*>(p);
    reserved_ = target;
    capacity_ = target / sizeof(int16_t);
    warm(need);
    return true;
}

void SampleStore::warm(uint64_t asked_bytes) {
    const uint64_t limit = std::min(capacity_ * sizeof(int16_t),
                                    std::max({asked_bytes, expected_bytes_, warm_limit_.load()}));
    warm_limit_.store(limit, std::memory_order_release);
    if (limit >= kWarmFrom) start_warming(written_bytes_.load(std::memory_order_relaxed) / kHuge * kHuge);
}

SharedArray<int16_t> SampleStore::release(uint64_t count) {
    stop_warming();
    written_bytes_.store(0);
    warm_limit_.store(0);
    count = std::min(count, capacity_);
    const uint64_t keep = round_up(count * sizeof(int16_t), kPage);
    char* p = as_bytes(data_);
    const uint64_t reserved = reserved_;
    data_ = nullptr;
    capacity_ = reserved_ = 0;
    if (!p) return {};
    if (reserved > keep) ::munmap(p + keep, reserved - keep);
    if (keep == 0) return {};
    return SharedArray<int16_t>::adopt(reinterpret_cast<int16_t*>(p), size_t(count),
                                       [keep](const int16_t* d) { recycle(reinterpret_cast<char*>(const_cast<int16_t*>(d)), keep); });
}

uint64_t SampleStore::recycled_bytes() {
    Recycler& r = recycler();
    std::lock_guard g(r.lock);
    return r.held;
}

void SampleStore::drop_recycled() {
    Recycler& r = recycler();
    std::lock_guard g(r.lock);
    for (const Block& b : r.blocks) ::munmap(b.data, b.bytes);
    r.blocks.clear();
    r.held = 0;
}

#else

// ---------------------------------------------------------------------------
// 2. Elsewhere
// ---------------------------------------------------------------------------

SampleStore::~SampleStore() { std::free(data_); }

bool SampleStore::grow(uint64_t samples) {
    if (samples <= capacity_) return true;
    uint64_t got = std::max(samples, capacity_ + capacity_ / 2 + 65536);
    if (got > SIZE_MAX / sizeof(int16_t)) return false;
    void* p = std::realloc(data_, size_t(got) * sizeof(int16_t));
    if (!p) {
        got = samples;
        p = std::realloc(data_, size_t(got) * sizeof(int16_t));
    }
    if (!p) return false;
    data_ = static_cast<int16_t*>(p);
    capacity_ = got;
    return true;
}

SharedArray<int16_t> SampleStore::release(uint64_t count) {
    count = std::min(count, capacity_);
    int16_t* p = data_;
    data_ = nullptr;
    capacity_ = 0;
    if (count == 0) {
        std::free(p);
        return {};
    }
    if (void* q = std::realloc(p, size_t(count) * sizeof(int16_t))) p = static_cast<int16_t*>(q);
    return SharedArray<int16_t>::adopt_malloced(p, size_t(count));
}

uint64_t SampleStore::recycled_bytes() { return 0; }
void SampleStore::drop_recycled() {}
void SampleStore::warm(uint64_t) {}
void SampleStore::start_warming(uint64_t) {}
void SampleStore::stop_warming() {}

#endif

}  // namespace vyr::engine
