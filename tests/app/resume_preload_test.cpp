// Decoding during the restart wait: which files a resume document would
// play again, and the decode function that hands each preloaded sound to the
// one load that asks for it (and decodes everything else as ever).
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/resume_preload.h"
#include "playlist/playlist.h"
#include "resume/resume_state.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace vyr::test {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kNow = 1'797'238'800;

resume::ResumeState doc_with(std::optional<uint64_t> on_air, int64_t ago = 60) {
    resume::ResumeState doc;
    doc.saved = kNow - ago;
    playlist::Playlist pl;
    for (int i = 0; i < 3; ++i)
        pl.items.push_back(playlist::new_playlist_item("D:\\Music\\song" + std::to_string(i) + ".mp3", std::nullopt));
    doc.playlist = pl;
    if (on_air) doc.on_air = resume::ResumeOnAir{*on_air, 12.0};
    return doc;
}

resume::ResumePort port(std::string file, bool playing, bool spent = false) {
    resume::ResumePort p;
    p.file = std::move(file);
    p.playing = playing;
    p.spent = spent;
    if (playing) p.pos = 3.0;
    return p;
}

TEST(ResumePreload, DecodesWhatTheDocumentWouldPlayAgainAndNothingElse) {
    const std::string mapping = "D:\\Music => /srv/music\n";
    struct Case {
        std::string name;
        resume::ResumeState doc;
        bool crash_looping = false;
        std::vector<fs::path> expected;
    };
    auto with_ports = [](resume::ResumeState d) {
        d.ports[0] = port("/srv/carts/idle.wav", false);
        d.ports[1] = port("/srv/carts/playing.wav", true);
        d.ports[2] = port("/srv/carts/spent.wav", false, true);
        d.ports[3] = port("/srv/carts/also.wav", true);
        return d;
    };
    const std::vector<Case> cases = {
        {"the on-air item through the path mapping", doc_with(1), false, {"/srv/music/song1.mp3"}},
        {"then the playing ports, not the idle or spent ones",
         with_ports(doc_with(0)),
         false,
         {"/srv/music/song0.mp3", "/srv/carts/playing.wav", "/srv/carts/also.wav"}},
        {"no item on air", doc_with(std::nullopt), false, {}},
        {"an on-air row past the list", doc_with(3), false, {}},
        {"saved 900 s ago is still applied", doc_with(2, 900), false, {"/srv/music/song2.mp3"}},
        {"saved 901 s ago is not", doc_with(2, 901), false, {}},
        {"saved in the future is not", doc_with(2, -1), false, {}},
        {"a crash loop plays nothing again", with_ports(doc_with(1)), true, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(app::preload_paths(c.doc, mapping, kNow, c.crash_looping), c.expected) << c.name;

    resume::ResumeState no_playlist = with_ports(doc_with(std::nullopt));
    no_playlist.playlist.reset();
    no_playlist.on_air = resume::ResumeOnAir{0, 1.0};
    EXPECT_EQ(app::preload_paths(no_playlist, mapping, kNow, false),
              (std::vector<fs::path>{"/srv/carts/playing.wav", "/srv/carts/also.wav"}));
}

// A decoder that counts its calls per file and names each result after the
// call that made it; the first call for `gated` waits until it is opened.
struct CountingDecoder {
    std::mutex lock;
    std::vector<std::string> calls;
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    fs::path gated;

    engine::DecodeFn fn() {
        return [this](const fs::path& path) -> Result<engine::DecodedAudio> {
            size_t n = 0;
            {
                std::lock_guard g(lock);
                calls.push_back(path.filename().string());
                n = calls.size();
            }
            if (path == gated) opened.wait();
            engine::DecodedAudio audio;
            audio.name = path.filename().string() + " #" + std::to_string(n);
            return audio;
        };
    }
    size_t count() {
        std::lock_guard g(lock);
        return calls.size();
    }
};

TEST(ResumePreload, ALoadTakesThePreloadedSoundOnceAndEverythingElseDecodesAsEver) {
    TempDir dir;
    const fs::path on_air = dir.write("on_air.wav", "sound");
    const fs::path port = dir.write("port.wav", "sound");
    const fs::path other = dir.write("other.wav", "sound");
    CountingDecoder preload_decoder;
    preload_decoder.gated = on_air;
    CountingDecoder load_decoder;
    app::SoundPreload preload({on_air, port}, preload_decoder.fn());
    const engine::DecodeFn decode = preload.decode_fn(load_decoder.fn());

    // A load that comes while its file is still being decoded waits for it.
    auto early = std::async(std::launch::async, [&] { return decode(on_air); });
    EXPECT_EQ(early.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    preload_decoder.gate.set_value();
    auto taken = early.get();
    ASSERT_TRUE(taken.ok());
    EXPECT_EQ(taken->name.substr(0, 10), "on_air.wav");
    EXPECT_EQ(load_decoder.count(), 0u) << "decoded again although preloaded";

    struct Ask {
        fs::path path;
        std::string decoded_by;  // "preload" or "load"
    };
    const std::vector<Ask> asks = {
        {port, "preload"},     // the other preloaded file, also once
        {on_air, "load"},      // a second load of a file: decoded afresh
        {other, "load"},       // never preloaded
        {port, "load"},
    };
    for (const auto& a : asks) {
        const size_t loads_before = load_decoder.count();
        auto r = decode(a.path);
        ASSERT_TRUE(r.ok()) << a.path;
        EXPECT_EQ(load_decoder.count() - loads_before, a.decoded_by == "load" ? 1u : 0u)
            << a.path.filename() << " should be decoded by the " << a.decoded_by;
    }
    EXPECT_EQ(preload_decoder.count(), 2u);
}

// What a load at the application's creation finds without waiting: nothing
// while a file is still decoding (its load then waits on its own thread),
// the sound once it is decoded, and nothing for a failed decode or a file
// changed since, which the load decodes afresh.
TEST(ResumePreload, ASoundAlreadyDecodedIsHandedOutWithoutWaitingOnce) {
    TempDir dir;
    const fs::path slow = dir.write("slow.wav", "sound");
    const fs::path fine = dir.write("fine.wav", "sound");
    const fs::path broken = dir.write("broken.wav", "sound");
    const fs::path changed = dir.write("changed.wav", "sound");
    CountingDecoder preload_decoder;
    preload_decoder.gated = slow;
    const engine::DecodeFn counted = preload_decoder.fn();
    const engine::DecodeFn decode_ahead = [&](const fs::path& path) -> Result<engine::DecodedAudio> {
        auto r = counted(path);
        if (path == broken) return make_error("Can't decode broken.wav: bad data");
        return r;
    };
    CountingDecoder load_decoder;
    app::SoundPreload preload({slow, fine, broken, changed}, decode_ahead);
    const engine::ReadySoundFn ready = preload.ready_fn();
    const engine::DecodeFn decode = preload.decode_fn(load_decoder.fn());

    // Three decoded, one still decoding; then a file changes.
    ASSERT_TRUE(eventually([&] { return preload_decoder.count() == 4; }));
    EXPECT_FALSE(ready(slow)) << "a file still decoding was handed out";
    EXPECT_FALSE(preload.finished());
    dir.write("changed.wav", "a new and longer sound");

    std::optional<Result<engine::DecodedAudio>> got;
    ASSERT_TRUE(eventually([&] { return bool(got = ready(fine)); }));
    ASSERT_TRUE(got->ok());
    EXPECT_EQ(got->value().name.substr(0, 8), "fine.wav");
    EXPECT_FALSE(ready(fine)) << "handed out twice";
    EXPECT_FALSE(ready(dir / "never.wav"));

    // The broken and the changed file: nothing ready, and their loads
    // decode them afresh, as does a second load of the one handed out.
    preload_decoder.gate.set_value();
    ASSERT_TRUE(eventually([&] { return preload.finished(); }));
    EXPECT_FALSE(ready(broken));
    EXPECT_FALSE(ready(changed)) << "the sound of the file as it was";
    for (const fs::path& p : {broken, changed, fine}) {
        const size_t before = load_decoder.count();
        ASSERT_TRUE(decode(p).ok()) << p;
        EXPECT_EQ(load_decoder.count(), before + 1) << p.filename() << " was not decoded afresh";
    }

    // The file that was decoding: its load takes the preload's sound.
    auto r = decode(slow);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->name.substr(0, 8), "slow.wav");
    EXPECT_EQ(load_decoder.count(), 3u);
}

TEST(ResumePreload, AFileRewrittenDuringTheWaitIsDecodedAgain) {
    TempDir dir;
    const fs::path file = dir.write("item.wav", "old sound");
    CountingDecoder preload_decoder;
    CountingDecoder load_decoder;
    app::SoundPreload preload({file}, preload_decoder.fn());
    const engine::DecodeFn decode = preload.decode_fn(load_decoder.fn());
    // Once the preload is decoding it (its look at the file came first),
    // the file changes.
    ASSERT_TRUE(eventually([&] { return preload_decoder.count() != 0; }));
    dir.write("item.wav", "a new and longer sound");
    auto r = decode(file);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(load_decoder.count(), 1u) << "played the sound of the file as it was";
}

}  // namespace
}  // namespace vyr::test
