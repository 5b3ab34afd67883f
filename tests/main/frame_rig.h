// A whole application state for frame-loop tests: a temporary data folder,
// the test audio device with one 48 kHz stereo output, fake clocks and a
// recording host, so every step of the frame runs without a window, a sound
// card or the real time.
//
// Time moves only when a test says: frame() pulls one frame's worth of
// output (the audio callback runs right there and the fake clock moves by
// that much), then runs the frame. The wall clock is the fake monotonic
// clock plus a fixed Unix base, in UTC (the rig sets TZ=UTC), so local
// times in tests are exact.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "audioio/test_device.h"
#include "dialogs/pending_dialogs.h"
#include "main/frame_host.h"
#include "main/imgui_host.h"
#include "main/frame_loop.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace vyr::test {

inline constexpr uint32_t kFrameRigRate = 48000;
// 2026-12-14 09:00:00 UTC.
inline constexpr int64_t kRigUnixBase = 1797238800;

class FakeHost final : public frame::FrameHost {
public:
    dialogs::ParentWindow handles;
    std::vector<std::string> titles;
    std::vector<bool> fullscreen_commands;
    std::vector<uint32_t> repaints;
    std::vector<frame::InputEvent> events;  // handed out once, then emptied
    bool focus = false;
    int draws = 0;
    // What drawing the main window does to the state besides counting
    // (a test stands in a window of its own here).
    std::function<void(app::AppState&)> on_draw;

    dialogs::ParentWindow native_handles() override { return handles; }
    std::optional<window::Repaint> repaint_handle() override { return std::nullopt; }
    void set_title(const std::string& title) override { titles.push_back(title); }
    void set_fullscreen(bool on) override { fullscreen_commands.push_back(on); }
    void request_repaint_after_ms(uint32_t ms) override { repaints.push_back(ms); }
    std::vector<frame::InputEvent> input_events() override {
        auto out = std::move(events);
        events.clear();
        return out;
    }
    bool widget_has_focus() override { return focus; }
    // The toolkit's own menus, when a test draws in a GUI context.
    bool close_menus() override { return frame::close_open_menus(); }
    void draw_main_window(app::AppState& state) override {
        ++draws;
        if (on_draw) on_draw(state);
    }

    void press(frame::Key key, bool shift = false, bool ctrl = false, bool repeat = false) {
        events.push_back(frame::KeyEvent{key, true, repeat, shift, ctrl});
    }
    void type(std::string text) { events.push_back(std::move(text)); }
};

// The environment of a state on the test device: `data_dir`, the device's
// fake clock as the monotonic clock, `unix_ns` as the wall clock, lines for
// standard error to `error_line`, its own dialogs table, playlists read
// with `data_dir` as the data folder, and the command line "vyr".
inline app::AppEnv test_env(const std::filesystem::path& data_dir, audioio::TestAudioSystem& system,
                            dialogs::PendingDialogs& dialogs, std::function<int64_t()> unix_ns,
                            std::function<void(const std::string&)> error_line) {
    app::AppEnv e;
    e.data_dir = data_dir;
    e.audio = &system;
    e.monotonic_ns = [&system] { return system.fake_clock().now(); };
    e.unix_ns = std::move(unix_ns);
    e.error_line = std::move(error_line);
    e.dialogs = &dialogs;
    e.read_context = [data_dir] {
        playlist::ReadContext c;
        c.data_folder = data_dir;
        return c;
    };
    e.args = {"vyr"};
    e.remote_address = "127.0.0.1";
    return e;
}

struct FrameRigOptions {
    std::string settings_text;  // "vyr_settings.txt" written before the state is built
    bool open_output = true;    // false: the only device refuses to open
    std::optional<uint32_t> buffer = 480u;  // 10 ms callbacks unless the settings say more
    // How the playlist-read workers read a file (default: the real reader).
    playlist::BackgroundReads::ReadFn read_playlist_file;
    // The remote control listens only in the tests that ask for it.
    bool remote = false;
};

struct FrameRig {
    TempDir dir;
    audioio::TestAudioSystem system;
    dialogs::PendingDialogs dialogs;
    std::vector<std::string> errors;  // every line written to standard error
    int64_t unix_base_ns = kRigUnixBase * 1'000'000'000LL;
    std::unique_ptr<app::AppState> state;
    FakeHost host;
    playlist::BackgroundReads::ReadFn read_playlist_file;

    explicit FrameRig(FrameRigOptions options = {}) {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        system.add_output_device(
            "Main", audioio::StreamConfig{kFrameRigRate, 2, audioio::SampleFormat::F32, options.buffer});
        if (!options.open_output) system.fail_open("Main", std::string("Device unavailable"));
        if (!options.settings_text.empty()) dir.write("vyr_settings.txt", options.settings_text);
        read_playlist_file = options.read_playlist_file;
        state = app::build_app_state(env());
        if (!options.remote) state->settings.remote_port = 0;
    }

    // A device scan runs on a detached worker against `system`, which goes
    // with the rig: wait for it to finish (the program's audio system lives
    // for the whole process, the rig's does not).
    // So do the output watchdog's opening workers.
    ~FrameRig() {
        if (state && state->device_scan) state->device_scan->recv();
        if (state && state->outputs_opening) state->outputs_opening->result.recv();
        if (state)
            for (auto& job : state->output_reopenings) job.result.recv();
    }
    FrameRig(const FrameRig&) = delete;
    FrameRig& operator=(const FrameRig&) = delete;

    app::AppEnv env() {
        auto e = test_env(dir.path(), system, dialogs,
                          [this] { return unix_base_ns + int64_t(system.fake_clock().now()); },
                          [this](const std::string& line) { errors.push_back(line); });
        e.read_playlist_file = read_playlist_file;
        return e;
    }

    app::AppState& s() { return *state; }
    audioio::TestOutputStream* stream() { return system.output_stream("Main"); }

    // Pulls `ms` of output (or only moves the clock while no output is
    // open), then runs one whole frame.
    void frame(uint32_t ms = 20) {
        advance(ms);
        frame::run_frame(*state, host);
    }
    // Moves the clocks by `ms`, pulling the output meanwhile.
    void advance(uint32_t ms) {
        const size_t frames = size_t(kFrameRigRate) * ms / 1000;
        if (auto* out = stream(); out && state->output_set) {
            out->pull(frames);
        } else {
            system.fake_clock().advance(uint64_t(ms) * 1'000'000);
        }
    }
    // Playlist files are read on workers and installed by a later frame's
    // "playlist files" step. This runs that step alone (the clocks stand
    // still) until every read has been installed, as if the next frame had
    // found each read finished. Fails the test when a read never ends.
    void install_playlist_reads() {
        eventually([&] {
            if (state->playlist_loads.waiting.empty()) return true;
            app::take_playlist_reads(*state);
            return state->playlist_loads.waiting.empty();
        });
        ASSERT_TRUE(state->playlist_loads.waiting.empty()) << "a playlist read did not finish";
    }
    // The output watchdog opens devices on workers and a later frame
    // installs what they opened. This runs the watchdog alone (the clocks
    // stand still) until `done` holds, by default until no opening is left
    // in flight. Fails the test when an opening never ends.
    void settle_outputs(std::function<bool()> done = {}) {
        if (!done) done = [this] { return !state->outputs_opening && state->output_reopenings.empty(); };
        eventually([&] {
            if (done()) return true;
            frame::watch_outputs(*state);
            return false;
        });
        ASSERT_TRUE(done()) << "an output's opening did not finish";
    }
    // One frame, then the playlist reads it started installed.
    void frame_and_reads(uint32_t ms = 20) {
        frame(ms);
        install_playlist_reads();
    }

    // Sets the wall clock so that it reads `unix_seconds` now.
    void set_wall_clock(int64_t unix_seconds, uint32_t nanos = 0) {
        unix_base_ns = unix_seconds * 1'000'000'000LL + nanos - int64_t(system.fake_clock().now());
    }
};

}  // namespace vyr::test
