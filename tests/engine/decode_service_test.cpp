#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "engine/decode_service.h"
#include "support/audio_fixtures.h"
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
    service.join();

    auto replies = rep_rx.drain();
    ASSERT_EQ(replies.size(), 3u);
    for (size_t i = 0; i < replies.size(); ++i) EXPECT_EQ(replies[i].path, asked[i]);
    ASSERT_TRUE(replies[0].outcome.ok()) << replies[0].outcome.error();
    EXPECT_EQ(replies[0].outcome->frame_count(), 13230u);
    EXPECT_EQ(replies[1].outcome.error(), "Can't open file.wav: No such file or directory");
    EXPECT_TRUE(replies[2].outcome.ok());
}

TEST(BoxDecodeService, EndsWhenNobodyTakesTheReplies) {
    auto tone = make_audio({.format = AudioFormat::Wav, .seconds = 0.1});
    auto [req_tx, req_rx] = make_channel<std::string>();
    auto [rep_tx, rep_rx] = make_channel<BoxDecodeResult>();
    { auto gone = std::move(rep_rx); }
    req_tx.send(tone.string());
    // The request sender stays alive: only the lost receiver can end the thread.
    std::thread service(box_decode_service, std::move(req_rx), std::move(rep_tx), DecodeFn{});
    service.join();
    SUCCEED();
}

TEST(ProductionDecode, OneReplyEachWithThePathOnlyOnSuccess) {
    auto tone = make_audio({.format = AudioFormat::Ogg, .seconds = 0.5, .rate = 48000, .channels = 1});
    auto [tx, rx] = make_channel<ProductionDecodeReply>();
    std::thread a(production_decode_thread, tx, tone, DecodeFn{});
    std::thread b(production_decode_thread, tx, std::filesystem::path("/no/such/take.wav"), DecodeFn{});
    a.join();
    b.join();
    auto replies = rx.drain();
    ASSERT_EQ(replies.size(), 2u);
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

}  // namespace
}  // namespace vyr::engine
