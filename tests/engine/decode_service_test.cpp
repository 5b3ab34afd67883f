/*
 * Runs the decoding workers on real threads and checks what comes back over their channels. A test
 * hands a worker its sender, then either joins the thread and drains the queued replies, or blocks
 * in recv until a reply arrives. A file that can't be decoded is expected as an error inside a
 * reply, so one bad file doesn't end the work. The crash test shares a locked global list, filled
 * by a sink that is set before its workers start and removed before the list is read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <new>
#include <string>
#include <vector>

#include "engine/deck_loader.h"
#include "engine/decode_service.h"
#include "support/audio_fixtures.h"
#include "util/thread.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace vyr::engine {
namespace {

using test::AudioFormat;
using test::make_audio;

TEST(BoxDecodeService, ServesInOrderKeepsGoingAfterFailuresAndEndsWithItsSenders) {
    auto tone = make_audio({.format = AudioFormat::Flac, .seconds = 0.3, .rate = 44100, .channels = 2});
    auto [req_tx, req_rx] = make_channel<std::string>();
    auto [rep_tx, rep_rx] = make_channel<BoxDecodeResult>();
    // Waiting on an empty channel first, then served as requests arrive.
    std::thread service(box_decode_service, std::move(req_rx), std::move(rep_tx), DecodeFn{});
    const std::vector<std::string> asked = {tone.string(), "/no/such/file.wav", tone.string()};
    for (const auto& p : asked) ASSERT_TRUE(req_tx.send(p));
    // Dropping the last sender: the queued requests are still answered.
    { auto gone = std::move(req_tx); }
    // Joining before the drain means the service has sent everything it will send, so the count of
    // three is final.
    service.join();

    auto replies = rep_rx.drain();
    ASSERT_EQ(replies.size(), 3u);
    for (size_t i = 0; i < replies.size(); ++i) EXPECT_EQ(replies[i].path, asked[i]);
    ASSERT_TRUE(replies[0].outcome.ok()) << replies[0].outcome.error();
    // 0.3 s at 44100 Hz is 13230 frames; a stereo pair counts as one frame.
    EXPECT_EQ(replies[0].outcome->frame_count(), 13230u);
    EXPECT_EQ(replies[1].outcome.error(), "Can't open file.wav: No such file or directory");
    EXPECT_TRUE(replies[2].outcome.ok());
}

TEST(BoxDecodeService, EndsWhenNobodyTakesTheReplies) {
    auto tone = make_audio({.format = AudioFormat::Wav, .seconds = 0.1});
    auto [req_tx, req_rx] = make_channel<std::string>();
    auto [rep_tx, rep_rx] = make_channel<BoxDecodeResult>();
    { auto gone = std::move(rep_rx); }
    // Queued before the service starts, so there is a reply to attempt with the receiver already
    // gone.
    req_tx.send(tone.string());
    // The request sender stays alive: only the lost receiver can end the thread.
    std::thread service(box_decode_service, std::move(req_rx), std::move(rep_tx), DecodeFn{});
    // The join is the real check: a service that carried on after losing its receiver would hang
    // here.
    service.join();
    SUCCEED();
}

TEST(ProductionDecode, OneReplyEachWithThePathOnlyOnSuccess) {
    auto tone = make_audio({.format = AudioFormat::Ogg, .seconds = 0.5, .rate = 48000, .channels = 1});
    auto [tx, rx] = make_channel<ProductionDecodeReply>();
    // std::thread copies tx for each worker, so the test's own sender is still alive when the
    // replies are drained.
    std::thread a(production_decode_thread, tx, tone, DecodeFn{});
    std::thread b(production_decode_thread, tx, std::filesystem::path("/no/such/take.wav"), DecodeFn{});
    a.join();
    b.join();
    auto replies = rx.drain();
    ASSERT_EQ(replies.size(), 2u);
    // The two threads finish in either order, so the replies are told apart by outcome, not
    // position.
    auto ok = std::find_if(replies.begin(), replies.end(), [](auto& r) { return r.ok(); });
    auto bad = std::find_if(replies.begin(), replies.end(), [](auto& r) { return !r.ok(); });
    ASSERT_NE(ok, replies.end());
    ASSERT_NE(bad, replies.end());
    EXPECT_EQ((*ok)->path, tone);
    EXPECT_EQ((*ok)->audio.frame_count(), 24000u);
    EXPECT_EQ(bad->error(), "Can't open take.wav: No such file or directory");

    // A reply nobody waits for any more is dropped quietly.
    auto [lost_tx, lost_rx] = make_channel<ProductionDecodeReply>();
    { auto gone = std::move(lost_rx); }
    std::thread c(production_decode_thread, lost_tx, tone, DecodeFn{});
    // An exception leaving the thread function would terminate the whole process, so getting past
    // this join shows the failed send threw nothing out of it.
    c.join();
}

TEST(VoicetrackDecode, LanesDecodingAtOnceEachCarryTheirRequest) {
    auto tone = make_audio({.format = AudioFormat::Mp3, .seconds = 1, .rate = 44100, .channels = 2});
    auto [tx, rx] = make_channel<LaneDecodeResult>();
    std::thread out(voicetrack_decode_thread, tx, tone, VoiceLane::Out, size_t{4}, DecodeFn{});
    std::thread next(voicetrack_decode_thread, tx, std::filesystem::path("/no/such/next.mp3"), VoiceLane::Next,
                     size_t{5}, DecodeFn{});
    out.join();
    next.join();
    auto replies = rx.drain();
    ASSERT_EQ(replies.size(), 2u);
    // Arrival order is up to the threads; sorting puts index 4, the good lane, before index 5, the
    // failed one.
    std::sort(replies.begin(), replies.end(),
              [](auto& x, auto& y) { return x.playlist_index < y.playlist_index; });
    EXPECT_EQ(replies[0].lane, VoiceLane::Out);
    EXPECT_EQ(replies[0].playlist_index, 4u);
    ASSERT_TRUE(replies[0].outcome.ok()) << replies[0].outcome.error();
    EXPECT_EQ(replies[0].outcome->frame_count(), 44100u);
    EXPECT_EQ(replies[1].lane, VoiceLane::Next);
    EXPECT_EQ(replies[1].playlist_index, 5u);
    EXPECT_EQ(replies[1].outcome.error(), "Can't open next.mp3: No such file or directory");
}

// Crash reports of guarded threads, collected instead of written to a log.
std::mutex g_crash_lock;
std::vector<ThreadCrash> g_crashes;
void collect_crash(const ThreadCrash& c) {
    std::lock_guard lock(g_crash_lock);
    g_crashes.push_back(c);
}

// Throws instead of returning an error Result, to exercise the path where an exception leaves the
// decoder.
Result<DecodedAudio> decode_out_of_memory(const std::filesystem::path&) { throw std::bad_alloc(); }

TEST(DecodeOnWorkers, AThrowingDecodeFailsThatLoadOnItsDeckAndTheServicesGoOn) {
    set_thread_crash_sink(&collect_crash);
    // The list is global, so a repeated run in the same process would otherwise count the earlier
    // crashes too.
    g_crashes.clear();

    // A deck load: the deck is told, nothing else ends.
    DeckLoads loads;
    loads.decode = decode_out_of_memory;
    Decks decks;
    load_deck(loads, decks, nullptr, 2, "/shows/long interview.mp3");
    auto result = loads.receiver.recv();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->deck, 2u);
    EXPECT_EQ(result->generation, decks[2].load_generation);
    ASSERT_FALSE(result->outcome.ok());
    // bad_alloc is worded for the user here, while the runtime_error further down passes on its
    // own text.
    EXPECT_EQ(result->outcome.error(), "Can't decode long interview.mp3: not enough memory");

    // The box service answers the failure and serves the next request.
    auto tone = make_audio({.format = AudioFormat::Wav, .seconds = 0.1});
    int calls = 0;
    // The counter is captured by reference, so copies of this function still share one count and
    // just the first call throws.
    DecodeFn first_throws = [&calls](const std::filesystem::path& p) -> Result<DecodedAudio> {
        if (++calls == 1) throw std::runtime_error("decoder exploded");
        return decode_audio_file(p);
    };
    auto [req_tx, req_rx] = make_channel<std::string>();
    auto [rep_tx, rep_rx] = make_channel<BoxDecodeResult>();
    start_box_decode_service(std::move(req_rx), std::move(rep_tx), first_throws);
    req_tx.send("/box/jingle.wav");
    req_tx.send(tone.string());
    // Nothing is joined here; the two recv calls do the waiting, and they rely on replies coming
    // in request order.
    auto bad = rep_rx.recv();
    auto good = rep_rx.recv();
    ASSERT_TRUE(bad && good);
    EXPECT_EQ(bad->outcome.error(), "Can't decode jingle.wav: decoder exploded");
    EXPECT_TRUE(good->outcome.ok());

    set_thread_crash_sink(nullptr);
    std::lock_guard lock(g_crash_lock);
    ASSERT_EQ(g_crashes.size(), 2u);  // both reach the crash log
    // Deck index 2 appears as 3 in the thread name, which counts from one.
    EXPECT_EQ(g_crashes[0].thread_name, "deck load 3");
    EXPECT_NE(g_crashes[0].description.find("std::bad_alloc"), std::string::npos);
    EXPECT_EQ(g_crashes[1].thread_name, "box decode");
}

TEST(DecodeOnWorkers, AFifoOrDeviceIsNotPlayableWithoutWaitingOnIt) {
    test::TempDir dir;
    auto fifo = dir / "stuck.wav";
    // Opening a FIFO for reading normally blocks until a writer appears, and this one has none.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::filesystem::path path;
        const char* decode_error;
    };
    const Case cases[] = {
        {fifo, "Not playable: stuck.wav is not a regular file"},
        {"/dev/zero", "Not playable: zero is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        // On a thread: the old open waited for a writer for ever.
        std::atomic<bool> done{false};
        // Both start as errors and are overwritten by the thread; the test reads them after the
        // join, so they need no lock.
        Result<std::optional<double>> probe = make_error("");
        Result<DecodedAudio> decoded = make_error("");
        std::thread t([&] {
            probe = check_playable(c.path);
            decoded = decode_audio_file(c.path);
            done = true;
        });
        if (!test::eventually([&] { return done.load(); })) {
            // A non-fatal failure on purpose: returning here would destroy a joinable std::thread,
            // which terminates the process.
            ADD_FAILURE() << "opening waited on the file";
            // Up to 50 tries 20 ms apart, about a second, because the probe and the decode may
            // each block in an open of their own.
            for (int i = 0; i < 50 && !done; ++i) {
                // With O_NONBLOCK a write open fails at once when no reader is there; when one is
                // waiting it succeeds and releases it.
                const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) ::close(fd);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        t.join();
        ASSERT_FALSE(probe.ok());
        // The probe's text leaves out the file name, which the decode error includes.
        EXPECT_EQ(probe.error(), "Not playable: not a regular file");
        ASSERT_FALSE(decoded.ok());
        EXPECT_EQ(decoded.error(), c.decode_error);
    }
}

}  // namespace
}  // namespace vyr::engine
