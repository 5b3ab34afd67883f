// Counts heap traffic on the current thread while a scope is open, to prove
// that audio callbacks neither allocate nor free.
//
// Linking this file into a test binary replaces the global operator new and
// delete, and (outside sanitizer builds) malloc, calloc, realloc, free and
// the aligned allocators, so allocations made inside C libraries such as
// libsoxr count too. Outside an open scope the replacements only forward.
//
//   vyr::test::AllocationScope scope;   // on the thread that runs the callback
//   stream->pull(480);
//   EXPECT_EQ(scope.allocations(), 0u);
#pragma once

#include <cstddef>

namespace vyr::test {

class AllocationScope {
public:
    AllocationScope();   // starts counting on this thread (from zero)
    ~AllocationScope();  // stops counting
    AllocationScope(const AllocationScope&) = delete;
    AllocationScope& operator=(const AllocationScope&) = delete;

    // Since the scope opened, on this thread.
    size_t allocations() const;
    size_t frees() const;

    // Pauses counting for work the test does between callbacks.
    void pause();
    void resume();
};

// True when malloc and free are counted too (not under a sanitizer).
bool counts_malloc();

}  // namespace vyr::test
