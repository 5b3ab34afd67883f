#include <gtest/gtest.h>

#include "engine/sample_store.h"

namespace vyr::engine {
namespace {

// Samples written while the store grows stay where they are and keep their
// values, also past the address space held at the start (a file far longer
// than its header said); only a few pages are ever touched.
TEST(SampleStore, GrowingKeepsEverySampleWritten) {
    SampleStore::drop_recycled();
    SampleStore s;
    ASSERT_TRUE(s.grow(1000));
    const uint64_t steps[] = {1000, uint64_t{3} << 20, uint64_t{200} << 20, uint64_t{900} << 20};
    std::vector<uint64_t> marked;
    for (uint64_t want : steps) {
        ASSERT_TRUE(s.grow(want)) << want;
        ASSERT_GE(s.capacity(), want);
        s.data()[want - 1] = int16_t(want % 30011);
        marked.push_back(want - 1);
        for (uint64_t at : marked) EXPECT_EQ(s.data()[at], int16_t((at + 1) % 30011)) << "after growing to " << want;
    }
    const uint64_t count = steps[2];
    SharedArray<int16_t> a = s.release(count);
    ASSERT_EQ(a.size(), count);
    EXPECT_EQ(a[steps[1] - 1], int16_t(steps[1] % 30011));
    EXPECT_EQ(a[count - 1], int16_t(count % 30011));
    EXPECT_EQ(s.capacity(), 0u);
    EXPECT_EQ(s.data(), nullptr);
}

// A freed sound's memory goes to the next decode, which writes its own
// samples over it; small sounds are not held, nor more than the limit.
TEST(SampleStore, TheNextDecodeReusesAFreedSoundsMemory) {
    SampleStore::drop_recycled();
    const uint64_t samples = uint64_t{6} << 20;  // 12 MB
    {
        SampleStore s;
        ASSERT_TRUE(s.grow(samples));
        for (uint64_t i = 0; i < samples; i += 997) s.data()[i] = 7;
        SharedArray<int16_t> a = s.release(samples);
        EXPECT_EQ(SampleStore::recycled_bytes(), 0u);  // still held by the sound
    }
    EXPECT_EQ(SampleStore::recycled_bytes(), samples * 2);

    SampleStore next;
    ASSERT_TRUE(next.grow(samples / 2));
    EXPECT_EQ(SampleStore::recycled_bytes(), 0u);
    ASSERT_GE(next.capacity(), samples);  // the whole block, not just what was asked
    for (uint64_t i = 0; i < samples; i += 4093) next.data()[i] = int16_t(i % 101);
    ASSERT_TRUE(next.grow(samples * 3));  // and it still grows past the block
    for (uint64_t i = 0; i < samples; i += 4093) ASSERT_EQ(next.data()[i], int16_t(i % 101)) << i;
    next.data()[samples * 3 - 1] = 5;
    SharedArray<int16_t> b = next.release(samples * 3);
    EXPECT_EQ(b[samples * 3 - 1], 5);

    {
        SampleStore tiny;
        ASSERT_TRUE(tiny.grow(1000));
        tiny.release(1000);
    }
    EXPECT_EQ(SampleStore::recycled_bytes(), 0u);
    b = {};
    EXPECT_LE(SampleStore::recycled_bytes(), SampleStore::kMaxRecycledBytes);
    EXPECT_GT(SampleStore::recycled_bytes(), 0u);
    SampleStore::drop_recycled();
    EXPECT_EQ(SampleStore::recycled_bytes(), 0u);
}

// The length a file states is writable from the first grow, so a long
// decode never stops to grow; a length no file could hold is capped, and
// without one only what was asked for is made ready.
TEST(SampleStore, TheStatedLengthIsWritableFromTheFirstGrow) {
    struct Case {
        const char* label;
        uint64_t stated;      // samples, 0 = none
        uint64_t first_grow;  // samples
        uint64_t at_least;    // capacity after the first grow
        uint64_t at_most;
    };
    const uint64_t cap = SampleStore::kMaxStatedBytes / sizeof(int16_t);
    const Case cases[] = {
        {"an hour of stereo", uint64_t{318} << 20, uint64_t{128} << 20, uint64_t{318} << 20, uint64_t{1} << 30},
        {"a short file", 500000, 500000, 500000, uint64_t{64} << 20},
        {"a header that lies", uint64_t{1} << 40, 4096, cap, cap + (uint64_t{1} << 30)},
        {"no length stated", 0, 4096, 4096, uint64_t{64} << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SampleStore::drop_recycled();  // a freshly reserved store, not the last case's memory
        SampleStore s;
        s.expect(c.stated);
        ASSERT_TRUE(s.grow(c.first_grow));
        ASSERT_GE(s.capacity(), c.at_least);
        EXPECT_LE(s.capacity(), c.at_most);
        s.data()[0] = 1;
        s.data()[c.at_least - 1] = 2;  // writable to the end
        SharedArray<int16_t> a = s.release(c.at_least);
        ASSERT_EQ(a.size(), c.at_least);
        EXPECT_EQ(a[0], 1);
        EXPECT_EQ(a[c.at_least - 1], 2);
    }
    SampleStore::drop_recycled();
}

}  // namespace
}  // namespace vyr::engine
