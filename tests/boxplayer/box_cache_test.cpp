// The page sound cache with a small injected budget: what it asks for,
// what it keeps and what it lets go.
#include <gtest/gtest.h>

#include "boxplayer/box_cache.h"

namespace vyr::boxplayer {
namespace {

// A sound of `bytes` bytes (mono, 2 bytes a sample).
engine::DecodedAudio sound_of(uint64_t bytes) {
    engine::DecodedAudio a;
    a.samples = engine::SharedArray<int16_t>::copy_of(std::vector<int16_t>(bytes / 2, 100));
    a.channels = 1;
    a.rate = 48000;
    return a;
}

struct Rig {
    BoxSoundCache cache;
    std::vector<std::string> sent;
    bool service_alive = true;

    explicit Rig(uint64_t budget) { cache.budget = budget; }
    void request(const std::vector<std::string>& wanted) {
        request_wanted(cache, wanted, [&](const std::string& p) {
            if (service_alive) sent.push_back(p);
            return service_alive;
        });
    }
    void answer(const std::string& path, uint64_t bytes) {
        take_decoded(cache, engine::BoxDecodeResult{path, sound_of(bytes)});
    }
};

TEST(BoxCache, KeysComparePathsByComponent) {
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {{"/a/b.wav", "\\a\\b.wav", true}, {"/a//b.wav", "/a/b.wav", true}, {"/a/B.wav", "/a/b.wav", false},
                 {"C:\\x\\y.mp3", "C:/x/y.mp3", true}, {"/a/b.wav", "/a/b.wav/", true}, {"a/b", "/a/b", false}};
    for (const auto& c : cases) EXPECT_EQ(cache_key(c.a) == cache_key(c.b), c.same) << c.a << " " << c.b;
    EXPECT_EQ(cache_budget(false), 536870912u);
    EXPECT_EQ(cache_budget(true), 134217728u);
}

TEST(BoxCache, RequestsEachWantedFileOnce) {
    Rig r(800);  // the largest kept sound is 100 bytes
    r.request({});
    EXPECT_TRUE(r.sent.empty());  // a page without instant cells asks for nothing
    r.request({"/j/a.wav", "\\j\\a.wav", "/j/b.wav"});
    EXPECT_EQ(r.sent, (std::vector<std::string>{"/j/a.wav", "/j/b.wav"}));  // one request per file
    r.request({"/j/a.wav", "/j/b.wav"});
    EXPECT_EQ(r.sent.size(), 2u);  // pending: not asked again
    r.answer("/j/a.wav", 50);
    take_decoded(r.cache, {"/j/b.wav", make_error("Can't decode b.wav: broken")});
    EXPECT_TRUE(r.cache.pending.empty());
    EXPECT_TRUE(r.cache.find("/j/a.wav"));
    EXPECT_EQ(r.cache.total_bytes, 50u);
    r.request({"/j/a.wav", "/j/b.wav"});
    EXPECT_EQ(r.sent.size(), 2u);  // kept, or failed for good
}

TEST(BoxCache, PendingRequestsCountAgainstTheBudget) {
    // Without counting what is under way, one page of long files would all
    // be asked for at once and decode far past the budget.
    Rig r(800);  // room for eight requests of at most 100 bytes
    std::vector<std::string> page;
    for (int i = 0; i < 10; ++i) page.push_back("/long/" + std::to_string(i) + ".wav");
    r.request(page);
    EXPECT_EQ(r.sent.size(), 8u);
    EXPECT_EQ(r.cache.committed_bytes(), 800u);
    for (int i = 0; i < 8; ++i) r.answer(r.sent[i], 100);
    r.request(page);
    EXPECT_EQ(r.sent.size(), 8u);  // full of what the page wants: nothing more, nothing dropped
    EXPECT_EQ(r.cache.sounds.size(), 8u);
    EXPECT_LE(r.cache.total_bytes, r.cache.budget);
}

TEST(BoxCache, SoundsLargerThanTheShareAreNotKept) {
    Rig r(800);
    r.request({"/beds/long.wav"});
    r.answer("/beds/long.wav", 102);  // above a budget's eighth
    EXPECT_FALSE(r.cache.find("/beds/long.wav"));
    EXPECT_EQ(r.cache.total_bytes, 0u);
    EXPECT_TRUE(r.cache.failed.count("/beds/long.wav"));  // a press loads it the ordinary way
    r.request({"/beds/long.wav"});
    EXPECT_EQ(r.sent.size(), 1u);
}

TEST(BoxCache, FailedSendIsNotLeftPending) {
    Rig r(800);
    r.service_alive = false;
    r.request({"/j/a.wav"});
    EXPECT_TRUE(r.cache.pending.empty());
    EXPECT_EQ(r.cache.committed_bytes(), 0u);
    r.service_alive = true;
    r.request({"/j/a.wav"});
    EXPECT_TRUE(r.sent.empty());  // not asked again every frame
}

TEST(BoxCache, EvictionKeepsWhatThePageWants) {
    auto names = [](int n) {
        std::vector<std::string> v;
        for (int i = 0; i < n; ++i) v.push_back("/s/" + std::to_string(i));
        return v;
    };
    struct Case {
        const char* name;
        int held;  // sounds of 100 bytes, budget 800
        int wanted;
        size_t left;
    };
    const Case cases[] = {
        {"within the budget", 2, 0, 2},
        {"exactly at the budget", 8, 0, 8},
        {"over: unwanted go until at or under", 10, 0, 8},
        {"over, all wanted: all stay", 10, 10, 10},
        {"over, some wanted: the wanted stay", 10, 9, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r(800);
        for (const auto& p : names(c.held)) r.answer(p, 100);
        const auto wanted = names(c.wanted);
        evict_over_budget(r.cache, wanted);
        EXPECT_EQ(r.cache.sounds.size(), c.left);
        for (const auto& w : wanted) EXPECT_TRUE(r.cache.find(w)) << w;
        uint64_t total = 0;
        for (const auto& [k, s] : r.cache.sounds) total += sound_bytes(s);
        EXPECT_EQ(r.cache.total_bytes, total);
    }
}

TEST(BoxCache, NewPageMakesRoomByDroppingSoundsItDoesNotWant) {
    Rig r(800);
    for (int i = 0; i < 8; ++i) r.answer("/old/" + std::to_string(i), 100);
    r.request({"/new/1", "/new/2"});
    EXPECT_EQ(r.sent, (std::vector<std::string>{"/new/1", "/new/2"}));
    EXPECT_EQ(r.cache.sounds.size(), 6u);
    EXPECT_LE(r.cache.committed_bytes(), r.cache.budget);
}

}  // namespace
}  // namespace vyr::boxplayer
