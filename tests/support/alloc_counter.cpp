/*
 * Keeps two per-thread counters that every replaced allocation function bumps while a flag is set.
 * Constructing an AllocationScope zeroes the counters and sets the flag; its destructor clears it.
 * The counters belong to the thread and not to the scope object, so use one scope at a time on a
 * thread: a second would zero the first one's counts and stop its counting on leaving.
 */
#include "support/alloc_counter.h"

#include <cstdlib>
#include <new>

namespace {

thread_local bool t_counting = false;
thread_local size_t t_allocations = 0;
thread_local size_t t_frees = 0;

inline void note_alloc() {
    if (t_counting) ++t_allocations;
}
// A null pointer is left out, since freeing null releases nothing.
inline void note_free(void* p) {
    if (t_counting && p) ++t_frees;
}

}  // namespace

namespace vyr::test {

AllocationScope::AllocationScope() {
    t_allocations = 0;
    t_frees = 0;
    t_counting = true;
}
AllocationScope::~AllocationScope() { t_counting = false; }
size_t AllocationScope::allocations() const { return t_allocations; }
size_t AllocationScope::frees() const { return t_frees; }
// The totals survive a pause; resume() counts on from them.
void AllocationScope::pause() { t_counting = false; }
void AllocationScope::resume() { t_counting = true; }

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
bool counts_malloc() { return false; }
#else
bool counts_malloc() { return true; }
#endif

}  // namespace vyr::test

// ---- operator new and delete ------------------------------------------------
// They count and then use malloc and free; where malloc is counted as well,
// the count for one `new` is 2, which is still "not zero".

void* operator new(std::size_t n) {
    // Counted before the attempt, so a failed allocation counts as well.
    note_alloc();
    // malloc(0) may return null, which would read as out of memory here, so zero bytes become one.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Forwards without noting, or the array form would count once more than the plain one.
void* operator new[](std::size_t n) { return ::operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    note_alloc();
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return ::operator new(n, std::nothrow);
}
void* operator new(std::size_t n, std::align_val_t al) {
    note_alloc();
    const std::size_t a = static_cast<std::size_t>(al);
    // The size is rounded up to a multiple of the alignment: 20 bytes at 16 become (20 + 15) / 16
    // * 16 = 32.
    if (void* p = std::aligned_alloc(a, (n + a - 1) / a * a)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t al) { return ::operator new(n, al); }
void operator delete(void* p) noexcept {
    note_free(p);
    std::free(p);
}
void operator delete[](void* p) noexcept { ::operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { ::operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { ::operator delete(p); }
// Aligned blocks come from aligned_alloc, whose memory free() takes, so the plain delete serves
// them.
void operator delete(void* p, std::align_val_t) noexcept { ::operator delete(p); }
void operator delete[](void* p, std::align_val_t) noexcept { ::operator delete(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { ::operator delete(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { ::operator delete(p); }

// ---- malloc and friends -------------------------------------------------------
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
extern "C" {
// glibc's own entry points; calling malloc from the replacement below would recurse without end.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

void* malloc(size_t n) {
    note_alloc();
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) {
    note_alloc();
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n) {
    // Counts as one allocation even if the block stays in place; the old block is not added to the
    // frees.
    note_alloc();
    return __libc_realloc(p, n);
}
void* aligned_alloc(size_t al, size_t n) {
    note_alloc();
    return __libc_memalign(al, n);
}
void* memalign(size_t al, size_t n) {
    note_alloc();
    return __libc_memalign(al, n);
}
int posix_memalign(void** out, size_t al, size_t n) {
    note_alloc();
    void* p = __libc_memalign(al, n);
    // The error is returned and `*out` is left untouched.
    if (!p) return 12;  // ENOMEM
    *out = p;
    return 0;
}
void free(void* p) {
    note_free(p);
    __libc_free(p);
}
}
#endif
