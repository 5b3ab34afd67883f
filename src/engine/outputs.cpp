// Sections: the deck table, devices, one output, the whole set, stream
// errors.
#include "engine/outputs.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "schedule/keys.h"
#include "schedule/settings.h"
#include "util/clock.h"

namespace vyr::engine {

namespace {

// One whole line on standard error in one write, so lines from several
// threads never interleave.
void print_line(std::string_view text) {
    std::string line(text);
    line += '\n';
    [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
}

// The lookup works on a list of entries, so the single entry is wrapped in an array of one and
// asked for as Port1. Names compared with an output's name go through here first, so a padded
// entry still matches.
std::string trimmed(std::string_view outputs_entry) {
    // The settings' own trimming (Unicode white space), through its lookup.
    const std::string one[1] = {std::string(outputs_entry)};
    return schedule::output_device_setting(std::span<const std::string>(one, 1),
                                           schedule::OutputKey::Port1);
}

// The trailing space in "Output " is needed because format_stream_error writes the name straight
// after the label: an output named USB gives "Output USB: audio stream error #3: ...", the unnamed
// main one "Audio: audio stream error #3: ...".
std::string_view label_for(std::string_view output_name) {
    return output_name.empty() ? std::string_view("Audio") : std::string_view("Output ");
}

// Formats the error line into `buf` (no allocation); returns its length.
size_t format_stream_error(char* buf, size_t cap, std::string_view output_name, uint64_t number,
                           std::string_view text) {
    constexpr std::string_view kWindowsCode = "-2004287484";
    const std::string_view hint = text.find(kWindowsCode) != std::string_view::npos
                                      ? " (Windows: the device was removed, reset or had its format changed)"
                                      : "";
    const std::string_view name = output_name.empty() ? std::string_view() : output_name;
    auto r = fmt::format_to_n(buf, cap, "{}{}: audio stream error #{}: {}{}", label_for(output_name),
                              name, number, text, hint);
    // format_to_n reports the length the whole text would have had, not what it stored. Without
    // the cap a 700-byte message in a 639-byte buffer would return 700 and send the caller past
    // the end of `buf`.
    return std::min(r.size, cap);
}

// Takes the number of errors before this one, so it is one less than the number shown in the line.
// Counts 0 to 4 print as errors #1 to #5, then 1000 prints as #1001, 2000 as #2001, and the rest
// stay quiet.
bool printed_error(uint32_t count_before) {
    return count_before < 5 || count_before % 1000 == 0;
}

}  // namespace

// ---- The deck table ------------------------------------------------------------

size_t OutputSet::output_for_deck(size_t deck) const {
    // The empty check must come before the clamp, since size() - 1 would wrap round on an empty
    // set. The 0 returned then is not a usable index.
    if (!valid_deck(deck) || outputs.empty()) return 0;
    // Clamps an entry that lies past the last output: a stored 3 with two outputs gives 1.
    return std::min(deck_output[deck], outputs.size() - 1);
}

void OutputSet::set_deck_output(size_t deck, size_t output) {
    // Bad decks and outputs are ignored, so the table keeps its previous entry and takes only
    // indexes that exist at the time of the call.
    if (!valid_deck(deck) || output >= outputs.size()) return;
    deck_output[deck] = output;
}

size_t OutputSet::output_named(std::string_view name) const {
    const std::string want = trimmed(name);
    // Index 0 is the main output, which open_audio_outputs opens under an empty name. A blank name
    // and an unknown one both give 0, so a caller can't tell them apart from the result.
    if (want.empty()) return 0;
    for (size_t i = 0; i < outputs.size(); ++i)
        if (outputs[i].name == want) return i;
    return 0;
}

// ---- Devices -------------------------------------------------------------------

Result<FoundDevice> lookup_output_device(audioio::AudioSystem& system, const std::string& name) {
    std::optional<audioio::Device> device;
    // An empty name stands for the system's default device; another name must match exactly, and
    // the first device in the list with that name wins.
    if (name.empty()) {
        device = system.default_output_device();
        if (!device) return make_error(std::string(kNoOutputDeviceText));
    } else {
        auto list = system.output_devices();
        if (!list) return make_error(list.error());
        for (const auto& d : *list) {
            if (d.name == name) {
                device = d;
                break;
            }
        }
        // The ending of this text matters: open_output_stream looks for "not found" at the end of
        // a failure to decide against a second attempt.
        if (!device) return make_error(fmt::format("{}: not found", name));
    }
    auto config = system.default_output_config(*device);
    if (!config) return make_error(config.error());
    return FoundDevice{*device, *config};
}

// Gives nullopt both when the devices can't be listed and when none has the name, whereas
// lookup_output_device returns a separate error for each.
std::optional<audioio::Device> find_output_device(audioio::AudioSystem& system,
                                                  std::string_view name) {
    if (name == kSystemDefaultDevice) return system.default_output_device();
    auto list = system.output_devices();
    if (!list) return std::nullopt;
    for (const auto& d : *list)
        if (d.name == name) return d;
    return std::nullopt;
}

// ---- One output ----------------------------------------------------------------

namespace {

// What open_with hands to open_output_stream, which moves the parts on into an AudioOutput. The
// stats and the race flag are the same objects the monitor inside the mixer was given, so they
// must be passed on, not replaced by new ones.
struct OpenedStream {
    std::unique_ptr<audioio::Stream> stream;
    std::shared_ptr<Mixer> mixer;
    std::shared_ptr<OutputStats> stats;
    std::shared_ptr<std::atomic<bool>> race;
};

// Opens one stream with its mixer and monitor in place before the first
// callback can run.
Result<OpenedStream> open_with(audioio::AudioSystem& system, const FoundDevice& found,
                               const audioio::StreamConfig& config, const std::string& name,
                               const std::shared_ptr<std::atomic<uint32_t>>& errors) {
    OpenedStream o;
    o.mixer = std::make_shared<Mixer>(config.sample_rate, config.channels);
    o.stats = std::make_shared<OutputStats>();
    // The system's clock, which the monitor stamps with too: the watchdog
    // compares the two, and a test device's clock is not the process's.
    o.stats->last_stamp.store(system.clock().now(), std::memory_order_relaxed);
    o.race = std::make_shared<std::atomic<bool>>(false);
    auto monitor = std::make_unique<CallbackMonitor>(
        o.stats, o.race, output_monitor_slack(config.buffer_frames, config.sample_rate),
        config.sample_rate, config.channels, system.clock());
    // The monitor is added as an ordinary source and takes one of the mixer's slots: with the
    // default capacity of 64, 63 are left for sounds.
    if (auto added = o.mixer->add(std::move(monitor)); !added) return make_error(added.error());

    // The callback owns a handle on the mixer, so the mixer outlives every
    // callback whatever order the owners drop it in.
    auto mixer = o.mixer;
    auto stream = system.open_output(
        found.device, config, [mixer](float* out, size_t frames) { mixer->render(out, frames); },
        output_stream_error(name, errors));
    if (!stream) return make_error(stream.error());
    o.stream = std::move(*stream);
    return o;
}

}  // namespace

// Tries the requested buffer and rate first, then once more with the device's own defaults. Only a
// failure of the second attempt, or a device that isn't found, reaches the caller; a first failure
// for another reason is just printed.
Result<AudioOutput> open_output_stream(audioio::AudioSystem& system, const std::string& name,
                                       std::optional<uint32_t> requested_buffer,
                                       std::optional<uint32_t> requested_rate) {
    // Made once and shared by both attempts and the finished output, so the error callback and
    // `error_count` work on one counter.
    auto errors = std::make_shared<std::atomic<uint32_t>>(0);

    std::string failure;
    std::optional<OpenedStream> opened;
    if (auto found = lookup_output_device(system, name)) {
        audioio::StreamConfig config = found->config;
        // Assigned even when nothing was requested, which clears the buffer size of the device's
        // default config. The rate below is different: without a request, or with a request of 0,
        // the device's own rate stays.
        config.buffer_frames = requested_buffer;
        if (requested_rate && *requested_rate != 0) config.sample_rate = *requested_rate;
        auto o = open_with(system, *found, config, name, errors);
        if (o) opened = std::move(*o);
        else failure = o.error();
    } else {
        failure = found.error();
    }

    if (!opened) {
        constexpr std::string_view kNotFound = "not found";
        // Other settings can't bring back a missing device, so this failure skips the second
        // attempt and keeps its text unchanged.
        if (failure.size() >= kNotFound.size() && failure.ends_with(kNotFound))
            return make_error(failure);
        print_line(fmt::format("Requested audio settings failed on {} ({}); using device defaults",
                               name, failure));
        // Looks the device up afresh, which also gives its default config without the changes made
        // to the copy above.
        auto found = lookup_output_device(system, name);
        if (!found) return make_error(fmt::format("Can't open audio device: {}", found.error()));
        auto o = open_with(system, *found, found->config, name, errors);
        if (!o) return make_error(fmt::format("Can't open audio device: {}", o.error()));
        opened = std::move(*o);
    }

    // The config is read from the opened stream, so the description shows what the stream reports,
    // not what was asked for. The reference stays good after the move below, because moving the
    // unique_ptr leaves the stream object where it is.
    const audioio::StreamConfig& c = opened->stream->config();
    AudioOutput out;
    out.stream = std::move(opened->stream);
    out.name = name;
    out.description = fmt::format(
        "{} Hz, {} ch, {}, buffer {}", c.sample_rate, c.channels,
        audioio::sample_format_name(c.format),
        c.buffer_frames ? fmt::format("Fixed({})", *c.buffer_frames) : std::string("Default"));
    out.mixer = std::move(opened->mixer);
    out.stats = std::move(opened->stats);
    out.race_flag = std::move(opened->race);
    out.error_count = std::move(errors);
    out.last_reopen_try = system.clock().now();
    return out;
}

Status reopen_output(audioio::AudioSystem& system, OutputSet& set, size_t index) {
    if (index >= set.outputs.size()) return make_error("No such output");
    // The new stream is opened while the old one is still in its place, so a failure returns with
    // the set unchanged.
    auto fresh = open_output_stream(system, set.outputs[index].name, set.requested_buffer, set.requested_rate);
    if (!fresh) return make_error(fresh.error());
    install_reopened_output(set, index, std::move(*fresh));  // the old stream stops here
    return {};
}

// Puts `fresh` in the place of the output at `index` and returns the old one, so the caller
// decides when and where its stream is destroyed. With a bad index nothing is installed and
// `fresh` itself comes back.
AudioOutput install_reopened_output(OutputSet& set, size_t index, AudioOutput fresh) {
    if (index >= set.outputs.size()) return fresh;
    AudioOutput& slot = set.outputs[index];
    // Keeps the time of the last try recorded for this output, instead of the time at which the
    // new stream was opened.
    fresh.last_reopen_try = slot.last_reopen_try;
    // Swapping in place keeps the output's index, so the entries of `deck_output` that point to it
    // need no change.
    std::swap(slot, fresh);
    if (index == 0) set.main_description = slot.description;
    ++set.reconnects;
    return fresh;
}

// ---- The whole set -------------------------------------------------------------

Result<OutputSet> open_audio_outputs(audioio::AudioSystem& system,
                                     std::span<const std::string> outputs,
                                     std::optional<uint32_t> requested_buffer,
                                     std::optional<uint32_t> requested_rate) {
    // The main output has to open or the whole call fails. The named ones further down are
    // optional: a failure there is printed, noted in `failed_names`, and the loop goes on.
    auto main = open_output_stream(system, std::string(), requested_buffer, requested_rate);
    if (!main) return make_error(main.error());

    OutputSet set;
    set.outputs.push_back(std::move(*main));
    set.main_description = set.outputs[0].description;
    set.requested_buffer = requested_buffer;
    set.requested_rate = requested_rate;

    // The trimmed device name of each output key, blank past the list's end.
    std::array<std::string, schedule::kOutputKeyCount> names;
    for (size_t k = 0; k < names.size(); ++k)
        if (k < outputs.size()) names[k] = trimmed(outputs[k]);

    for (const std::string& name : names) {
        if (name.empty()) continue;
        // Keys that name the same device share one output, so a device already opened under that
        // name isn't opened twice.
        const bool open_already = std::any_of(set.outputs.begin(), set.outputs.end(),
                                              [&](const AudioOutput& o) { return o.name == name; });
        if (open_already) continue;
        auto output = open_output_stream(system, name, requested_buffer, requested_rate);
        if (output) {
            set.outputs.push_back(std::move(*output));
        } else {
            print_line(fmt::format("Output {}: {}", name, output.error()));
            set.failed_names.push_back(name);
        }
    }

    set.deck_share = std::make_shared<DeckShare>();

    // Blank names and names that failed to open both give 0, so their decks play on the main
    // output.
    auto index_of = [&](const std::string& name) -> size_t {
        if (name.empty()) return 0;
        for (size_t i = 0; i < set.outputs.size(); ++i)
            if (set.outputs[i].name == name) return i;
        return 0;
    };
    using schedule::OutputKey;
    // Relies on the port keys being the first kPortCount entries of `names`, in deck order. With
    // USB opened as output 1, a first entry of USB and a blank second one give the first two port
    // decks outputs 1 and 0.
    for (size_t p = 0; p < kPortCount; ++p) set.deck_output[kFirstPortDeck + p] = index_of(names[p]);
    // One key covers the whole group: every playlist deck gets the same output, as do the box
    // decks below.
    const size_t playlist = index_of(names[static_cast<size_t>(OutputKey::PlA)]);
    for (size_t d = 0; d < kPlaylistDeckCount; ++d) set.deck_output[kFirstPlaylistDeck + d] = playlist;
    const size_t box = index_of(names[static_cast<size_t>(OutputKey::Box)]);
    for (size_t d = 0; d < kBoxDeckCount; ++d) set.deck_output[kFirstBoxDeck + d] = box;
    return set;
}

Result<OutputSet> open_audio_outputs(audioio::AudioSystem& system, const schedule::Settings& settings,
                                     std::optional<uint32_t> requested_buffer,
                                     std::optional<uint32_t> requested_rate) {
    return open_audio_outputs(system, std::span<const std::string>(settings.outputs),
                              requested_buffer, requested_rate);
}

// ---- Stream errors -------------------------------------------------------------

audioio::ErrorCallback output_stream_error(std::string output_name,
                                           std::shared_ptr<std::atomic<uint32_t>> count) {
    // The callback owns its copy of the name and a share of the counter, so it depends on neither
    // the AudioOutput nor the caller's string staying alive.
    return [name = std::move(output_name), count = std::move(count)](const audioio::StreamError& e) {
        // One add and one comparison for the errors that are not printed,
        // so a storm of errors costs next to nothing.
        const uint32_t n = count->fetch_add(1, std::memory_order_relaxed);
        if (!printed_error(n)) return;
        char buf[640];
        // One byte is held back for the newline, so even a line cut off at 639 bytes still ends
        // properly. The number is widened before adding 1, so it can't wrap to 0 at the top of the
        // 32-bit range.
        size_t len = format_stream_error(buf, sizeof buf - 1, name, uint64_t{n} + 1, e.text);
        buf[len++] = '\n';
        [[maybe_unused]] ssize_t w = ::write(STDERR_FILENO, buf, len);
    };
}

// Here `n` counts from 1, as in the printed text, hence the n - 1 for printed_error: 5 gives a
// line, 6 gives nullopt, 1001 gives a line again. The result has no newline.
std::optional<std::string> stream_error_line(std::string_view output_name, uint32_t n,
                                             std::string_view text) {
    if (n == 0 || !printed_error(n - 1)) return std::nullopt;
    char buf[640];
    const size_t len = format_stream_error(buf, sizeof buf, output_name, n, text);
    return std::string(buf, len);
}

}  // namespace vyr::engine
