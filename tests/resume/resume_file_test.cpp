// The resume file: the item, port-list and extras readers on damaged
// values, the writer's throttle on a fake clock, serialised writers and the
// clean-exit delete.
#include "resume/resume_file.h"

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <chrono>

#include <sys/wait.h>
#include <unistd.h>

#include "support/eventually.h"
#include "support/temp_dir.h"

namespace vyr::resume {
namespace {

using nlohmann::json;
using playlist::ItemState;
using test::slurp;
using test::TempDir;

// --- readers ---------------------------------------------------------------

TEST(ResumeReaders, NonObjectElementsStillGiveAnItemOfDefaults) {
    auto items = read_resume_items(json::parse(R"([5,"x",null,{"path":"/m/Song Title.mp3"}])"));
    ASSERT_EQ(items.size(), 4u);
    for (const auto& item : items) {
        EXPECT_EQ(item.title, "");  // never the file name
        EXPECT_EQ(item.state, ItemState::waiting());
        EXPECT_FALSE(item.duration);
        EXPECT_FALSE(item.fader);
        EXPECT_FALSE(item.fad);
        EXPECT_FALSE(item.stop);
        EXPECT_FALSE(item.sched);
        EXPECT_FALSE(item.cue);
    }
    EXPECT_EQ(items[0].path, "");
    EXPECT_EQ(items[3].path, "/m/Song Title.mp3");
    EXPECT_TRUE(read_resume_items(json::parse(R"({"a":1})")).empty());
}

TEST(ResumeReaders, ItemFieldsByValueType) {
    struct Case {
        const char* element;
        std::optional<std::uint8_t> fader;
        std::optional<double> duration;
        ItemState state;
    };
    const Case cases[] = {
        {R"({"fader":0,"duration":180,"state":"played"})", 0, 180.0, ItemState::played()},
        {R"({"fader":1,"duration":180.0,"state":"skipped"})", 1, 180.0, ItemState::skipped()},
        {R"({"fader":5,"duration":-2,"state":"note"})", 1, -2.0, ItemState::note()},
        {R"({"fader":-1,"duration":"180","state":"Played"})", std::nullopt, std::nullopt, ItemState::waiting()},
        {R"({"fader":1.5,"duration":null,"state":3})", std::nullopt, std::nullopt, ItemState::waiting()},
        {R"({"fader":"1","duration":1e400,"state":"waiting"})", std::nullopt, std::nullopt, ItemState::waiting()},
        {R"({"fader":null,"duration":18446744073709551615})", std::nullopt, 18446744073709551615.0,
         ItemState::waiting()},
        {R"({"fader":99999999999999999999999})", std::nullopt, std::nullopt, ItemState::waiting()},
    };
    for (const auto& c : cases) {
        // 1e400 is out of range for the JSON reader: such a document is not JSON at all.
        auto parsed = json::parse(std::string("[") + c.element + "]", nullptr, false);
        if (parsed.is_discarded()) continue;
        auto items = read_resume_items(parsed);
        ASSERT_EQ(items.size(), 1u) << c.element;
        EXPECT_EQ(items[0].fader, c.fader) << c.element;
        EXPECT_EQ(items[0].duration, c.duration) << c.element;
        EXPECT_EQ(items[0].state, c.state) << c.element;
    }
}

TEST(ResumeReaders, TextsFlagsAndExtras) {
    auto items = read_resume_items(json::parse(
        R"([{"path":"/a.mp3","title":"07:30 News","kind":"NEWS","sched":null,"fad":true,"stop":1,)"
        R"("played_start":"07:30:00","played_stop":5,"raw":[["k","v"]]}])"));
    ASSERT_EQ(items.size(), 1u);
    const auto& item = items[0];
    EXPECT_EQ(item.title, "07:30 News");  // the stored title is kept whole
    EXPECT_FALSE(item.sched);             // not derived from the title
    EXPECT_EQ(item.kind, "NEWS");
    EXPECT_TRUE(item.fad);
    EXPECT_FALSE(item.stop);
    EXPECT_EQ(item.played_start, "07:30:00");
    EXPECT_FALSE(item.played_stop);
    EXPECT_EQ(item.raw, (playlist::RawPairs{{"k", "v"}}));
}

TEST(ResumeReaders, RawPairsSkipWhatIsNotAPairOfTexts) {
    auto pairs = read_resume_raw_pairs(json::parse(R"([["a","b","c"],["x"],"y",["k",1],[],{"0":"a","1":"b"}])"));
    EXPECT_EQ(pairs, (playlist::RawPairs{{"a", "b"}}));
    EXPECT_TRUE(read_resume_raw_pairs(json::parse(R"("raw")")).empty());
}

TEST(ResumeReaders, PortListSkipsEntriesWithoutFileAndStopsAtTheLimit) {
    auto entries = read_resume_port_list(
        json::parse(R"([{"file":"a"},{"label":"x"},{"file":"b","label":"B"},{"file":2},{"file":"c","label":7}])"));
    EXPECT_EQ(entries, (std::vector<ResumePortEntry>{{"a", ""}, {"b", "B"}, {"c", ""}}));

    json nine = json::array();
    for (int i = 0; i < 9; ++i) {
        if (i == 2) nine.push_back("junk");  // skipped, does not count
        nine.push_back(json{{"file", std::to_string(i)}});
    }
    auto limited = read_resume_port_list(nine, kResumePortListLimit);
    ASSERT_EQ(limited.size(), 7u);
    EXPECT_EQ(limited.front().file, "0");
    EXPECT_EQ(limited.back().file, "6");
    EXPECT_TRUE(read_resume_port_list(json::parse("{}")).empty());
}

// --- writing ---------------------------------------------------------------

std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename().string());
    return out;
}

TEST(ResumeWriting, ReplacesTheFileAndLeavesNoTemporary) {
    TempDir dir;
    auto doc = dir / kResumeFileName;
    write_resume_file(doc, "{\"saved\":1}");
    write_resume_file(doc, "{\"saved\":2}");
    EXPECT_EQ(slurp(doc), "{\"saved\":2}");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{kResumeFileName});
}

TEST(ResumeWriting, FailedWriteLeavesTheOldDocument) {
    TempDir dir;
    auto doc = dir / kResumeFileName;
    write_resume_file(doc, "old");
    // A file-size limit makes the write fail for any user, root included
    // (a full disk looks the same to the writer).
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    write_resume_file(doc, std::string(4096, 'n'));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(slurp(doc), "old");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{kResumeFileName});
}

// A write that waits at a gate, to hold a writer on the files deterministically.
struct GatedWrite {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    int entered = 0;
    int inside = 0;
    int max_inside = 0;
    std::vector<std::string> written;

    ResumeWriter::WriteFn fn() {
        return [this](const std::filesystem::path& doc, const std::string& text) {
            std::unique_lock lock(m);
            ++entered;
            max_inside = std::max(max_inside, ++inside);
            cv.notify_all();
            cv.wait(lock, [&] { return open; });
            lock.unlock();
            write_resume_file(doc, text);
            lock.lock();
            written.push_back(text);
            --inside;
        };
    }
    void wait_entered(int n) {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return entered >= n; });
    }
    void release() {
        std::lock_guard lock(m);
        open = true;
        cv.notify_all();
    }
};

TEST(ResumeWriter, ThrottleSavesAtMostEveryTwoSeconds) {
    TempDir dir;
    std::uint64_t now = 5'000'000'000;
    int builds = 0;
    ResumeWriter writer(dir / kResumeFileName, [&] { return now; });
    auto build = [&] { return std::to_string(++builds); };

    EXPECT_TRUE(writer.tick(build));  // the first frame always saves
    now += 1'999'999'999;
    EXPECT_FALSE(writer.tick(build));
    now += 1;
    EXPECT_TRUE(writer.tick(build));
    now += 500'000'000;
    EXPECT_FALSE(writer.tick(build));
    now += 10'000'000'000;
    EXPECT_TRUE(writer.tick(build));
    EXPECT_EQ(builds, 3);  // nothing is built when no save is due
    writer.wait_idle();
    EXPECT_EQ(slurp(dir / kResumeFileName), "3");
}

TEST(ResumeWriter, OverlappingSavesTakeTurnsAndTheNewestTextWins) {
    TempDir dir;
    GatedWrite gate;
    ResumeWriter writer(dir / kResumeFileName, {}, gate.fn());
    writer.save("first");
    gate.wait_entered(1);  // the first writer holds the files
    writer.save("second");
    writer.save("third");  // overtakes "second" before it is written
    gate.release();
    writer.wait_idle();
    EXPECT_EQ(gate.max_inside, 1);
    EXPECT_EQ(gate.written, (std::vector<std::string>{"first", "third"}));
    EXPECT_EQ(slurp(dir / kResumeFileName), "third");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{kResumeFileName});
}

TEST(ResumeWriter, ManySavesNeverLeaveATornOrStaleFile) {
    TempDir dir;
    auto doc = dir / kResumeFileName;
    ResumeWriter writer(doc);
    std::set<std::string> texts;
    std::vector<std::string> order;
    for (int i = 0; i < 40; ++i) {
        // Large enough that a torn write would show.
        std::string text = json{{"saved", i}, {"pad", std::string(64 * 1024, char('a' + i % 26))}}.dump();
        texts.insert(text);
        order.push_back(text);
    }
    std::atomic<bool> done{false};
    std::atomic<int> bad_reads{0};
    std::thread reader([&] {
        while (!done.load()) {
            std::error_code ec;
            if (!std::filesystem::exists(doc, ec)) continue;
            std::string now = slurp(doc);
            if (!now.empty() && !texts.count(now)) ++bad_reads;
        }
    });
    for (const auto& text : order) writer.save(text);
    writer.wait_idle();
    done = true;
    reader.join();
    EXPECT_EQ(bad_reads.load(), 0);
    EXPECT_EQ(slurp(doc), order.back());
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{kResumeFileName});
}

TEST(ResumeWriter, ExitDeletesTheFileEvenWithASaveInFlight) {
    TempDir dir;
    auto doc = dir / kResumeFileName;
    write_resume_file(doc, "from before");
    GatedWrite gate;
    ResumeWriter writer(doc, {}, gate.fn());
    writer.save("in flight");
    gate.wait_entered(1);
    writer.save("pending");  // waiting for its turn when the exit comes
    std::atomic<bool> finished{false};
    std::thread exit_thread([&] {
        writer.finish();
        finished = true;
    });
    // The running write completes its rename only after finish() began.
    while (!writer.finishing()) std::this_thread::yield();
    gate.release();
    exit_thread.join();
    EXPECT_TRUE(finished.load());
    EXPECT_FALSE(std::filesystem::exists(doc));
    EXPECT_EQ(gate.written, std::vector<std::string>{"in flight"});

    // A save asked for after the exit step does nothing.
    writer.save("late");
    writer.wait_idle();
    EXPECT_FALSE(std::filesystem::exists(doc));
    EXPECT_TRUE(names_in(dir.path()).empty());
}

size_t threads_now() {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)e;
        ++n;
    }
    return n;
}

TEST(ResumeWriter, AHungDiskHoldsOneWriterAndTheExitWaitsABoundedTime) {
    TempDir dir;
    auto doc = dir / kResumeFileName;
    GatedWrite gate;  // the disk hangs until released
    ResumeWriter writer(doc, {}, gate.fn());
    // A sanitizer's runtime starts a helper thread of its own with the
    // process's first thread start; one thread started and joined first
    // brings it in before the count, so only the writer's threads count.
    std::thread([] {}).join();
    const size_t before = threads_now();
    writer.save("first");
    gate.wait_entered(1);
    for (int i = 0; i < 300; ++i) writer.save("save " + std::to_string(i));  // ten minutes of saves
    EXPECT_LE(threads_now(), before + 1);
    EXPECT_EQ(gate.entered, 1);

    // A clean exit does not wait for the hung write beyond its limit. The
    // write stays hung until the gate opens below, so an exit that waited
    // for it would never come back on its own.
    auto finished = std::async(std::launch::async, [&] { return writer.finish(std::chrono::milliseconds(50)); });
    const bool came_back = finished.wait_for(test::kPatience) == std::future_status::ready;
    EXPECT_TRUE(came_back) << "the exit waited for the hung write";
    if (!came_back) gate.release();
    EXPECT_FALSE(finished.get());
    EXPECT_FALSE(std::filesystem::exists(doc));

    gate.release();
    writer.wait_idle();
    // Only the write that was running happened; the waiting text was dropped.
    EXPECT_EQ(gate.written, std::vector<std::string>{"first"});
}

TEST(ResumeWriter, TemporaryFilesOfEndedProcessesAreRemovedAtStart) {
    TempDir dir;
    pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    auto stale = dir.write(std::string(kResumeFileName) + "." + std::to_string(gone) + ".12.json.tmp", "x");
    auto running = dir.write(std::string(kResumeFileName) + ".1.3.json.tmp", "x");
    ResumeWriter writer(dir / kResumeFileName);
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(running));
}

TEST(ResumeWriter, ExitRemovesTemporaryFilesLeftByThisProcess) {
    TempDir dir;
    auto doc = dir / kResumeFileName;
    auto ours = dir.write(std::string(kResumeFileName) + "." + std::to_string(::getpid()) + ".3.json.tmp", "x");
    auto other = dir.write(std::string(kResumeFileName) + ".1.3.json.tmp", "x");  // another process's
    ResumeWriter writer(doc);
    writer.save("{}");
    writer.finish();
    EXPECT_FALSE(std::filesystem::exists(doc));
    EXPECT_FALSE(std::filesystem::exists(ours));
    EXPECT_TRUE(std::filesystem::exists(other));
}

}  // namespace
}  // namespace vyr::resume
