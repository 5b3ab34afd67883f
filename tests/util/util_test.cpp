#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "support/temp_dir.h"
#include "util/channel.h"
#include "util/clock.h"
#include "util/log.h"
#include "util/result.h"
#include "util/safe_file.h"

namespace vyr {
namespace {

Result<int> parse_positive(int v) {
    if (v <= 0) return make_error("not positive");
    return v;
}

TEST(Result, CarriesValueOrText) {
    auto good = parse_positive(4);
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(*good, 4);
    EXPECT_EQ(good.error(), "");
    auto bad = parse_positive(-1);
    EXPECT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "not positive");
    EXPECT_EQ(bad.value_or(7), 7);
    Status st = make_error("Can't save x: disk full");
    EXPECT_FALSE(st);
    EXPECT_EQ(st.error(), "Can't save x: disk full");
}

TEST(Channel, ManyProducersOneDrainingReceiverKeepsEveryValueInOrderPerProducer) {
    auto [tx, rx] = make_channel<std::pair<int, int>>();
    constexpr int kThreads = 4, kEach = 5000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([tx = tx, t] {
            for (int i = 0; i < kEach; ++i) tx.send({t, i});
        });
    }
    std::vector<int> next(kThreads, 0);
    int got = 0;
    while (got < kThreads * kEach) {
        for (auto& [t, i] : rx.drain()) {
            EXPECT_EQ(i, next[t]);
            next[t] = i + 1;
            ++got;
        }
    }
    for (auto& th : threads) th.join();
    EXPECT_FALSE(rx.try_recv().has_value());
}

TEST(Channel, SendFailsOnceReceiverIsGoneAndReceiverSeesSendersLeave) {
    Sender<int> orphan;
    {
        auto [tx, rx] = make_channel<int>();
        orphan = tx;
    }
    EXPECT_FALSE(orphan.send(5));  // a worker can tell nobody listens any more
    EXPECT_FALSE(orphan.connected());

    auto [tx, rx] = make_channel<int>();
    {
        auto moved = std::move(tx);
        EXPECT_TRUE(moved.send(1));
        EXPECT_TRUE(moved.send(2));
    }
    EXPECT_FALSE(rx.disconnected());  // values are still queued
    EXPECT_EQ(rx.try_recv(), 1);
    EXPECT_EQ(rx.try_recv(), 2);
    EXPECT_TRUE(rx.disconnected());
}

TEST(Log, LineIsLocalTimeBlankMessage) {
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(format_log_line(0, "Audio outputs opened"), "1970-01-01 00:00:00 Audio outputs opened");
    EXPECT_EQ(format_log_line(86400 + 3661, ""), "1970-01-02 01:01:01 ");
}

TEST(SafeFile, ReplacesWholeAndLeavesNoTemporary) {
    test::TempDir dir;
    auto target = dir / "vyr_resume.json";
    ASSERT_TRUE(replace_file(target, "old", "json.tmp").ok());
    ASSERT_TRUE(replace_file(target, "new text", "json.tmp").ok());
    EXPECT_EQ(test::slurp(target), "new text");
    ASSERT_TRUE(replace_file(target, "unique", "json.tmp", true).ok());
    EXPECT_EQ(test::slurp(target), "unique");
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1);
    auto r = read_file(target);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, "unique");
}

TEST(SafeFile, FailuresNameTheTargetAndKeepTheOldFile) {
    test::TempDir dir;
    auto missing = dir / "no-such-folder" / "x.txt";
    auto st = replace_file(missing, "x");
    ASSERT_FALSE(st.ok());
    EXPECT_NE(st.error().find("Can't save " + missing.string() + ": "), std::string::npos);
    auto r = read_file(dir / "absent.txt");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("Can't read ", 0), 0u);
    auto folder = read_file(dir.path());
    ASSERT_FALSE(folder.ok());
    EXPECT_NE(folder.error().find("Is a directory"), std::string::npos);

    if (geteuid() != 0) {  // root writes through permissions
        auto target = dir.write("keep.txt", "keep");
        chmod(dir.path().c_str(), 0500);
        EXPECT_FALSE(replace_file(target, "lost").ok());
        chmod(dir.path().c_str(), 0700);
        EXPECT_EQ(test::slurp(target), "keep");
    }
}

TEST(Clock, NowNsIsMonotonicFromTheFirstCall) {
    uint64_t a = now_ns();
    uint64_t b = now_ns();
    EXPECT_LE(a, b);
    EXPECT_LT(a, uint64_t{60} * 1'000'000'000);  // counts from the first request, not boot
}

}  // namespace
}  // namespace vyr
