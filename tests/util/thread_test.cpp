/*
 * Runs short threads that throw or simply finish and checks what reaches the crash sink: record()
 * appends each report to g_crashes under g_mutex, and the test joins each thread before reading
 * the list.
 */
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "util/thread.h"

namespace vyr {
namespace {

std::mutex g_mutex;
std::vector<ThreadCrash> g_crashes;

void record(const ThreadCrash& crash) {
    std::lock_guard lock(g_mutex);
    g_crashes.push_back(crash);
}

struct NotAnException {};

TEST(GuardedThread, ExceptionEndsOnlyThatThread) {
    set_thread_crash_sink(&record);
    g_crashes.clear();

    std::atomic<bool> after_throw{false};
    std::thread t = spawn_thread("loader", [&] {
        throw std::runtime_error("decoder fell over");
        after_throw = true;
    });
    t.join();
    std::thread u = spawn_thread("", [] { throw NotAnException{}; });
    u.join();
    std::thread v = spawn_thread("quiet", [] {});
    v.join();

    std::lock_guard lock(g_mutex);
    // Three threads give two reports: the quiet one adds none, and the thread with the empty name
    // is reported as "?".
    ASSERT_EQ(g_crashes.size(), 2u);
    EXPECT_FALSE(after_throw);
    EXPECT_EQ(g_crashes[0].thread_name, "loader");
    EXPECT_EQ(g_crashes[0].description, "uncaught exception std::runtime_error: decoder fell over");
    EXPECT_EQ(g_crashes[1].thread_name, "?");
    EXPECT_EQ(g_crashes[1].description, "uncaught exception vyr::(anonymous namespace)::NotAnException");
    set_thread_crash_sink(nullptr);
}

TEST(GuardedThread, NamesAndResult) {
    EXPECT_TRUE(run_guarded("a-rather-long-thread-name-beyond-31-bytes", [] {
        // The name has 41 characters and the first 31 are kept, so it is cut inside "beyond".
        EXPECT_STREQ(current_thread_name(), "a-rather-long-thread-name-beyon");
    }));
    EXPECT_FALSE(run_guarded("x", [] { throw 7; }));
}

}  // namespace
}  // namespace vyr
