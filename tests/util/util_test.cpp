/*
 * Exercises the small building blocks on their own: results that carry a value or an error text,
 * the channel between threads, the list with a change stamp, log lines, whole-file replacement and
 * reading, and the clock. The file tests each work in a temporary folder of their own and compare
 * what is on disk afterwards, not just the returned status. Where a rule has many cases, a table
 * holds the input and the expected outcome, and one loop runs them all.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <utility>
#include <thread>

#include "support/temp_dir.h"
#include "util/channel.h"
#include "util/clock.h"
#include "util/indirect_list.h"
#include "util/log.h"
#include "util/result.h"
#include "util/safe_file.h"

namespace vyr {
namespace {

// Zero fails like a negative number. Both returns convert to Result<int>, so the error and the
// value take the same way out.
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

// Each value carries its producer and its index, so order can be checked per producer while the
// four streams mix freely.
TEST(Channel, ManyProducersOneDrainingReceiverKeepsEveryValueInOrderPerProducer) {
    auto [tx, rx] = make_channel<std::pair<int, int>>();
    constexpr int kThreads = 4, kEach = 5000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The init capture gives each thread a sender of its own, so none depends on the test's
        // copy.
        threads.emplace_back([tx = tx, t] {
            for (int i = 0; i < kEach; ++i) tx.send({t, i});
        });
    }
    std::vector<int> next(kThreads, 0);
    int got = 0;
    // The loop ends by count, 4 * 5000 = 20000, because draining runs while the producers are
    // still sending.
    while (got < kThreads * kEach) {
        for (auto& [t, i] : rx.drain()) {
            EXPECT_EQ(i, next[t]);
            // Going on from the index just seen makes one gap fail once, not again for each later
            // value.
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
        // The copy outlives the block, which takes the receiver and the first sender with it.
        orphan = tx;
    }
    EXPECT_FALSE(orphan.send(5));  // a worker can tell nobody listens any more
    EXPECT_FALSE(orphan.connected());

    auto [tx, rx] = make_channel<int>();
    {
        // The moved-from tx must no longer count as a sender. When this block ends no sender is
        // left, and only the two queued values keep the receiver from reporting a disconnect.
        auto moved = std::move(tx);
        EXPECT_TRUE(moved.send(1));
        EXPECT_TRUE(moved.send(2));
    }
    EXPECT_FALSE(rx.disconnected());  // values are still queued
    EXPECT_EQ(rx.try_recv(), 1);
    EXPECT_EQ(rx.try_recv(), 2);
    EXPECT_TRUE(rx.disconnected());
}

// What is worked out from a long list is kept until its change stamp
// moves: every member that can change the list moves it, reading through
// const access does not, and no list ever shows a stamp another list (or
// the same one before a change) showed.
TEST(IndirectList, EveryChangeMovesTheStampAndReadsDoNot) {
    using List = IndirectList<int>;
    // Each action starts from a fresh list of 1, 2, 3. The stamp follows write access, not
    // content: assigning another 1, 2, 3 must still move it.
    struct Case {
        const char* name;
        std::function<void(List&)> act;
        bool moves;
    } cases[] = {
        {"const reads",
         [](List& l) {
             // The const reference selects the const overloads; the same index or loop on l itself
             // counts as a possible write. The sum here is 2 + 3 + 1 + 3 + 6 = 15.
             const List& read = l;
             int sum = read[1] + int(read.size()) + read.front() + read.back();
             for (int v : read) sum += v;
             EXPECT_GT(sum, 0);
         },
         false},
        {"element written", [](List& l) { l[1] = 7; }, true},
        {"element by at", [](List& l) { l.at(1) += 1; }, true},
        {"front", [](List& l) { l.front() = 9; }, true},
        {"back", [](List& l) { l.back() = 9; }, true},
        {"iterated to write", [](List& l) { for (int& v : l) v = 0; }, true},
        {"pushed", [](List& l) { l.push_back(4); }, true},
        {"emplaced", [](List& l) { l.emplace_back(4); }, true},
        {"popped", [](List& l) { l.pop_back(); }, true},
        {"inserted", [](List& l) { l.insert(l.cbegin(), 0); }, true},
        {"erased", [](List& l) { l.erase(l.cbegin()); }, true},
        {"range erased", [](List& l) { l.erase(l.cbegin(), l.cbegin() + 2); }, true},
        {"moved within", [](List& l) { l.move(0, 2); }, true},
        {"cleared", [](List& l) { l.clear(); }, true},
        {"copied over", [](List& l) { l = List{1, 2, 3}; }, true},
        {"moved over", [](List& l) { List other{1, 2, 3}; l = std::move(other); }, true},
    };
    for (const auto& c : cases) {
        List list{1, 2, 3};
        const uint64_t before = list.change_stamp();
        EXPECT_EQ(list.change_stamp(), before) << c.name << ": asked twice";
        c.act(list);
        EXPECT_EQ(list.change_stamp() != before, c.moves) << c.name;
    }
    List a{1, 2}, b{1, 2};
    EXPECT_NE(a.change_stamp(), b.change_stamp()) << "equal lists, yet two of them";
    // Kept before the move, because afterwards neither the new list nor the emptied source may
    // show this stamp.
    const uint64_t first = a.change_stamp();
    List taken(std::move(a));
    EXPECT_NE(taken.change_stamp(), first);
    EXPECT_NE(a.change_stamp(), first) << "the moved-from list";
    List copy(b);
    EXPECT_NE(copy.change_stamp(), b.change_stamp());
}

TEST(Log, LineIsLocalTimeBlankMessage) {
    setenv("TZ", "UTC", 1);
    // Makes the C library take up the changed TZ, so that second 0 prints as midnight on any
    // machine.
    tzset();
    EXPECT_EQ(format_log_line(0, "Audio outputs opened"), "1970-01-01 00:00:00 Audio outputs opened");
    // One day plus 3661 seconds is 01:01:01 on the second day. An empty message still leaves the
    // separating blank.
    EXPECT_EQ(format_log_line(86400 + 3661, ""), "1970-01-02 01:01:01 ");
}

TEST(SafeFile, ReplacesWholeAndLeavesNoTemporary) {
    test::TempDir dir;
    auto target = dir / "vyr_resume.json";
    ASSERT_TRUE(replace_file(target, "old", "json.tmp").ok());
    ASSERT_TRUE(replace_file(target, "new text", "json.tmp").ok());
    EXPECT_EQ(test::slurp(target), "new text");
    // "unique" is shorter than "new text", so bytes left over from the old file would show in the
    // comparison.
    ASSERT_TRUE(replace_file(target, "unique", "json.tmp", FileAccess::OwnerOnly).ok());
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
    // rfind from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(r.error().rfind("Can't read ", 0), 0u);
    auto folder = read_file(dir.path());
    ASSERT_FALSE(folder.ok());
    EXPECT_NE(folder.error().find("Is a directory"), std::string::npos);

    if (geteuid() != 0) {  // root writes through permissions
        auto target = dir.write("keep.txt", "keep");
        // Without write permission on the folder no entry can be created or renamed in it,
        // whatever the file's own mode is.
        chmod(dir.path().c_str(), 0500);
        EXPECT_FALSE(replace_file(target, "lost").ok());
        chmod(dir.path().c_str(), 0700);
        EXPECT_EQ(test::slurp(target), "keep");
    }
}

TEST(SafeFile, APlantedLinkAtATemporaryNameIsNeverWrittenThrough) {
    test::TempDir dir;
    auto victim = dir.write("victim.txt", "precious");
    auto target = dir / "vyr_settings.txt";
    // Every name the temporary file could take in this process, for the
    // old fixed name as well as for the next few counter values.
    std::vector<std::filesystem::path> links = {dir / "vyr_settings.txt.saving"};
    for (int n = 0; n < 64; ++n)
        links.push_back(dir / ("vyr_settings.txt." + std::to_string(::getpid()) + "." + std::to_string(n) + ".saving"));
    for (const auto& l : links) std::filesystem::create_symlink(victim, l);

    // A save may succeed or be refused here; the first success ends the loop. What counts are the
    // checks below: the victim's bytes are unchanged and each link is still a link.
    for (int i = 0; i < 3; ++i) {
        Status st = replace_file(target, "new settings");
        if (st) break;  // a name was taken by a link: refused, nothing written
    }
    EXPECT_EQ(test::slurp(victim), "precious");
    for (const auto& l : links) EXPECT_TRUE(std::filesystem::is_symlink(l)) << l;
}

TEST(SafeFile, ModesAreOwnerOnlyOrSharedAndTheBackupIsWhole) {
    ::umask(022);
    test::TempDir dir;
    struct Case {
        const char* name;
        FileAccess access;
        unsigned mode;
    };
    // The umask of 022 takes write permission from group and others, hence 0644 for Shared, while
    // OwnerOnly leaves them no bits at all.
    for (const Case& c : {Case{"shared.txt", FileAccess::Shared, 0644}, Case{"pin.txt", FileAccess::OwnerOnly, 0600}}) {
        ASSERT_TRUE(replace_file(dir / c.name, "x", "saving", c.access).ok());
        struct stat st {};
        ASSERT_EQ(::stat((dir / c.name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, c.mode) << c.name;
    }
    auto from = dir.write("list.m3u", std::string(300000, 'a'));
    ASSERT_TRUE(copy_file_safely(from, dir / "list.m3u.bak", FileAccess::OwnerOnly).ok());
    EXPECT_EQ(test::slurp(dir / "list.m3u.bak"), std::string(300000, 'a'));
    struct stat st {};
    ASSERT_EQ(::stat((dir / "list.m3u.bak").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A copy whose source can't be read must not leave an empty target behind.
    EXPECT_FALSE(copy_file_safely(dir / "absent", dir / "absent.bak").ok());
    EXPECT_FALSE(std::filesystem::exists(dir / "absent.bak"));
}

TEST(SafeFile, StaleTemporaryFilesOfEndedProcessesAreRemoved) {
    test::TempDir dir;
    // A process that has certainly ended: a child we started and reaped.
    pid_t gone = ::fork();
    // _exit skips the exit handlers and buffered output inherited from the test process. The wait
    // after it matters too: an unreaped child keeps its process id in existence.
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const std::string doc = "vyr_resume.json";
    // The names are built as document, process id, counter, extension. Only this one has both an
    // ended process and the extension asked for; each of the other three differs in one part.
    auto stale = dir.write(doc + "." + std::to_string(gone) + ".7.json.tmp", "x");
    auto ours = dir.write(doc + "." + std::to_string(::getpid()) + ".7.json.tmp", "x");
    auto other_ext = dir.write(doc + "." + std::to_string(gone) + ".7.saving", "x");
    auto odd = dir.write(doc + ".x.7.json.tmp", "x");
    EXPECT_EQ(remove_stale_temp_files(dir / doc, "json.tmp"), 1u);
    EXPECT_FALSE(std::filesystem::exists(stale));
    for (const auto& kept : {ours, other_ext, odd}) EXPECT_TRUE(std::filesystem::exists(kept)) << kept;
}

TEST(SafeFile, ReadsRefuseFifosDevicesAndOversizedFilesWithoutWaiting) {
    test::TempDir dir;
    auto fifo = dir / "hung.m3u";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto big = dir.write("big.txt", std::string(2048, 'x'));
    struct Case {
        std::filesystem::path path;
        std::size_t limit;
        const char* reason;
    };
    // The fifo has no writer, so an ordinary open for reading would wait, and /dev/zero never
    // ends. The limit is inclusive: 2048 bytes pass at 2048 and fail at 1024. A null reason means
    // that the read must succeed.
    const Case cases[] = {
        {fifo, kNoSizeLimit, "Not a regular file"},
        {"/dev/zero", kNoSizeLimit, "Not a regular file"},
        {big, 1024, "File is larger than 1024 bytes"},
        {big, 2048, nullptr},
    };
    for (const Case& c : cases) {
        auto r = read_file_bytes(c.path, c.limit);
        if (!c.reason) {
            EXPECT_TRUE(r.ok()) << c.path;
            continue;
        }
        ASSERT_FALSE(r.ok()) << c.path;
        EXPECT_EQ(r.error(), c.reason);
    }
}

TEST(Clock, NowNsIsMonotonicFromTheFirstCall) {
    uint64_t a = now_ns();
    uint64_t b = now_ns();
    // Equal values are allowed, since both calls may fall within one tick of the clock.
    EXPECT_LE(a, b);
    EXPECT_LT(a, uint64_t{60} * 1'000'000'000);  // counts from the first request, not boot
}

}  // namespace
}  // namespace vyr
