/*
 * Plays an edit plan through an output stream: the UI thread puts plans into a mutex-guarded
 * state, and the stream's callback resamples them frame by frame into the device buffer. Opening
 * runs from device lookup through a format check to the stream, and the callback is built only
 * once the device's rate and channels are known. The callback shares ownership of the state and
 * the atomics, so a player can be moved while its stream runs. Position and playing flow back to
 * the UI through those atomics.
 */
#include "audioio/preview_player.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include "engine/outputs.h"

namespace vyr::audioio {

PreviewPlayer new_preview_player() { return {}; }

namespace {

// Gives the whole frame of a fractional position, so 2.9 gives 2. The negated test also sends NaN
// to 0, and values from 2^64 up are capped, because converting either to an unsigned integer is
// undefined.
uint64_t truncate_position(double p) {
    if (!(p > 0.0)) return 0;
    if (p >= 18446744073709551616.0) return UINT64_MAX;
    return uint64_t(p);
}

}  // namespace

void render_preview_plan(PreviewContext& ctx, float* out, size_t frames) {
    const uint64_t channels = std::max<uint64_t>(ctx.device_channels, 1);
    // Silence goes in first, so the early returns below and the rest of a block after the plan
    // ends need no filling of their own.
    std::fill(out, out + frames * channels, 0.0f);
    // When the UI thread holds the lock, this block stays silent and the position doesn't advance,
    // so playback goes on from the same frame in a later block.
    std::unique_lock lock(ctx.shared->lock, std::try_to_lock);
    if (!lock.owns_lock()) return;
    PreviewState& st = ctx.shared->state;
    if (!st.plan || !st.playing) return;
    const editor::PreviewPlan& plan = *st.plan;
    uint64_t total = 0;
    for (const auto& [s, e] : plan.segments) total += e - s;
    // Plan frames per device frame: a 44100 Hz plan on a 48000 Hz device steps by 0.91875. The
    // fraction carries over between blocks; samples are picked by truncation, without
    // interpolation.
    const double step = double(plan.sample_rate) / ctx.device_rate;
    const uint64_t plan_channels = std::max<uint64_t>(plan.channels, 1);
    const int16_t* samples = plan.samples.data();
    const uint64_t available = std::min<uint64_t>(plan.sample_count, plan.samples.size());
    constexpr float kScale = 1.0f / 32768.0f;
    for (size_t i = 0; i < frames; ++i) {
        const uint64_t t = truncate_position(st.position);
        if (t >= total || plan.segments.empty()) {
            st.playing = false;
            break;
        }
        // Maps plan frame t to a source frame by walking the half-open segments. With segments
        // 100-200 and 500-600, t = 150 leaves a rest of 50 after the first, which gives source
        // frame 550.
        uint64_t rest = t, source = 0;
        for (const auto& [s, e] : plan.segments) {
            if (rest < e - s) {
                source = s + rest;
                break;
            }
            rest -= e - s;
        }
        // The fades multiply, so they combine where they overlap. With a total of 1000 and a
        // fade-out of 200, frame 900 gets 100/200 = 0.5 and the last frame 1/200.
        float g = plan.gain;
        if (t < plan.fade_in_frames) g = g * (float(t) / float(plan.fade_in_frames));
        if (plan.fade_out_frames != 0 && t + plan.fade_out_frames > total) {
            g = g * (float(total - t) / float(plan.fade_out_frames));
        }
        float* frame = out + i * channels;
        // Mono goes to every device channel. Otherwise channels pair by index: surplus plan
        // channels are dropped, and surplus device channels keep their silence.
        if (plan_channels == 1) {
            const float v = source < available ? float(samples[source]) * kScale * g : 0.0f;
            for (uint64_t c = 0; c < channels; ++c) frame[c] = v;
        } else {
            const uint64_t n = std::min(channels, plan_channels);
            for (uint64_t c = 0; c < n; ++c) {
                const uint64_t at = source * plan_channels + c;
                frame[c] = at < available ? float(samples[at]) * kScale * g : 0.0f;
            }
        }
        st.position += step;
    }
    ctx.position->store(truncate_position(st.position), std::memory_order_relaxed);
    ctx.playing->store(st.playing, std::memory_order_relaxed);
}

bool preview_format_served(SampleFormat format) {
    return format == SampleFormat::F32 || format == SampleFormat::I32 || format == SampleFormat::I16;
}

Result<PreviewOutput> find_preview_output(AudioSystem& system, const std::string& device) {
    const auto found = engine::find_output_device(system, device);
    if (!found) return make_error(fmt::format("Preview output \"{}\" not found", device));
    auto config = system.default_output_config(*found);
    if (!config) return make_error(config.error());
    if (!preview_format_served(config->format))
        return make_error(fmt::format("Preview output format {} isn't supported", sample_format_name(config->format)));
    StreamConfig wanted = *config;
    wanted.buffer_frames.reset();
    return PreviewOutput{*found, wanted};
}

Status open_preview_stream(AudioSystem& system, const std::string& device, std::string_view label,
                           const std::function<OutputCallback(const StreamConfig&)>& make_callback,
                           std::unique_ptr<Stream>& stream, std::optional<std::string>& error) {
    // The old stream closes before the lookup, so a failure at any later step leaves none open.
    stream.reset();
    auto fail = [&](std::string text) -> Status {
        error = text;
        return make_error(std::move(text));
    };
    auto output = find_preview_output(system, device);
    if (!output) return fail(output.error());
    const StreamConfig wanted = output.value().config;
    // The error handler owns a copy of the label, since the characters behind the view may be gone
    // while the stream still runs.
    auto opened = system.open_output(output.value().device, wanted, make_callback(wanted),
                                     [label = std::string(label)](const StreamError& e) {
                                         // The layer's stream thread: one whole line, nothing else.
                                         const std::string line = fmt::format("{}: {}\n", label, e.text);
                                         std::fwrite(line.data(), 1, line.size(), stderr);
                                     });
    if (!opened) return fail(fmt::format("Can't open the preview output: {}", opened.error()));
    stream = std::move(opened).value();
    error.reset();
    return {};
}

Status build_preview_stream(AudioSystem& system, PreviewPlayer& player, const std::string& device) {
    // Set before the attempt, so that follow_preview_device finds the name unchanged after a
    // failure and doesn't retry.
    player.device = device;
    return open_preview_stream(
        system, device, "preview output",
        [&](const StreamConfig& wanted) -> OutputCallback {
            PreviewContext ctx{player.shared, player.position, player.playing, double(wanted.sample_rate),
                               std::max<uint64_t>(wanted.channels, 1)};
            return [ctx](float* out, size_t frames) mutable { render_preview_plan(ctx, out, frames); };
        },
        player.stream, player.error);
}

void follow_preview_device(AudioSystem& system, PreviewPlayer& player, const std::string& setting) {
    if (player.device == setting) return;
    // The fresh player has its own shared state, so plan and position don't carry over. The old
    // stream stays open until the move at the end replaces it.
    PreviewPlayer fresh = new_preview_player();
    fresh.device = setting;
    if (!setting.empty()) (void)build_preview_stream(system, fresh, setting);
    player = std::move(fresh);
}

void play_preview(PreviewPlayer& player, editor::PreviewPlan plan, uint64_t start) {
    std::optional<editor::PreviewPlan> old(std::move(plan));
    {
        std::lock_guard lock(player.shared->lock);
        std::swap(player.shared->state.plan, old);
        player.shared->state.position = double(start);
        player.shared->state.playing = true;
    }
    old.reset();  // the replaced plan goes here, outside the lock
    // Published here as well, so the UI reads the new start before the callback has rendered a
    // block.
    player.position->store(start, std::memory_order_relaxed);
    player.playing->store(true, std::memory_order_relaxed);
}

void stop_preview(PreviewPlayer& player) {
    {
        std::lock_guard lock(player.shared->lock);
        player.shared->state.playing = false;
    }
    // Once the state says stopped, the callback returns before it publishes, so the flag must be
    // cleared here.
    player.playing->store(false, std::memory_order_relaxed);
}

void replace_preview_plan(PreviewPlayer& player, editor::PreviewPlan plan) {
    std::optional<editor::PreviewPlan> old(std::move(plan));
    {
        std::lock_guard lock(player.shared->lock);
        // With no plan to replace, the new one is discarded. Otherwise only the plan changes; if
        // the kept position lies past the new plan's end, the next rendered block stops playback.
        if (!player.shared->state.plan) return;
        std::swap(player.shared->state.plan, old);
    }
    // `old` (the replaced plan) is dropped here, outside the lock.
}

}  // namespace vyr::audioio
