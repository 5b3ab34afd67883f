// CallbackMonitor: the silent source on every output's mixer that times the
// output's callbacks. It stamps the time into the output's OutputStats,
// measures the interval between callbacks and the frames per callback, and
// raises the output's race flag while the output pulls samples faster than
// real time (a device that stopped pacing us would otherwise race through
// every deck's sound in seconds; the CartSources stay silent meanwhile).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "audioio/clock_source.h"
#include "engine/sample_source.h"

namespace vyr::engine {

// Shared between an output's CallbackMonitor (audio thread writes) and the
// frame loop's watchdog and diagnostics (read). Plain atomic words.
struct OutputStats {
    // Time between the output's last two callbacks; -1 until measured.
    std::atomic<int64_t> interval{-1};
    // Time of the last callback activity (ns since start).
    std::atomic<uint64_t> last_stamp{0};
    // Frames pulled in the last callback.
    std::atomic<uint32_t> frames_per_callback{0};
};

static_assert(std::atomic<int64_t>::is_always_lock_free);
static_assert(std::atomic<uint64_t>::is_always_lock_free);
static_assert(std::atomic<uint32_t>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

class CallbackMonitor final : public SampleSource {
public:
    // The clock is read every 16 samples; between two stamps of one
    // callback it barely moves, so a gap of more than this marks a new one.
    static constexpr uint64_t kCallbackGapNs = 1'000'000;
    static constexpr uint32_t kStampEvery = 16;
    // Each race-test window lasts at least this long.
    static constexpr double kWindowSeconds = 2.0;

    // UI thread. `slack_frames`: frames the output may pull ahead of real
    // time before it counts as racing (see output_monitor_slack()).
    CallbackMonitor(std::shared_ptr<OutputStats> stats, std::shared_ptr<std::atomic<bool>> race_flag,
                    uint64_t slack_frames, uint32_t rate, uint16_t channels,
                    audioio::ClockSource clock);

    // Any thread.
    int channels() const override { return channels_; }
    int sample_rate() const override { return static_cast<int>(rate_); }

    // Audio thread. Writes silence and counts the samples; never finishes.
    void pull(float* out, size_t frames) override;
    bool finished() const override { return false; }

private:
    void stamp();

    const std::shared_ptr<OutputStats> stats_;
    const std::shared_ptr<std::atomic<bool>> race_;
    const audioio::ClockSource clock_;
    uint64_t callback_start_ = 0;  // 0 = none yet
    uint64_t previous_stamp_ = 0;
    uint64_t window_start_ = 0;    // 0 = not started
    uint64_t window_samples_ = 0;
    const uint64_t slack_;
    const uint32_t rate_;
    uint32_t callback_samples_ = 0;
    uint32_t stamp_counter_ = 0;
    const uint16_t channels_;
};

// Any thread. The monitor's slack: three fixed buffers (12288 frames when
// the device chooses its buffer) plus half a second.
uint64_t output_monitor_slack(const std::optional<uint32_t>& fixed_buffer, uint32_t rate);

}  // namespace vyr::engine
