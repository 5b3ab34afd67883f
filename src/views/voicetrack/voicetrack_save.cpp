/*
 * Turns the take in the VOICE lane into a WAV file, a playlist item and a saved playlist, in two
 * steps that each run on a worker. save_voice_track checks the placement, sets the take's markers
 * and starts the write; poll_voicetrack_save, called every frame, collects the result, inserts the
 * item and starts the playlist save, whose outcome a later call collects. The workers get copies
 * and answer through channels, so VoiceTrackState is touched by the calling thread alone. save_job
 * and playlist_save hold what is pending, and the OUT item's row and path are checked both before
 * the write and before the insert.
 */
#include "views/voicetrack/voicetrack_save.h"

#include <cmath>
#include <cwctype>
#include <locale>
#include <system_error>

#include <fmt/format.h>

#include "app/app_state.h"
#include "app/playlist_edit.h"
#include "editor/edit_save.h"
#include "engine/cue_file.h"
#include "engine/decoder.h"
#include "legacy/text_decode.h"
#include "paths/unicode_text.h"
#include "schedule/settings.h"
#include "util/thread.h"
#include "views/voicetrack/voicetrack_timeline.h"

namespace vyr::views {

namespace {

namespace fs = std::filesystem;

// Letters and digits in the Unicode sense, through the C.UTF-8 character
// tables; plain ASCII where the system has none.
bool unicode_alnum(char32_t c) {
    if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    // Built once, on first use, and kept for the life of the process. When the locale can't be
    // made the pointer stays null, and every character beyond ASCII then counts as neither letter
    // nor digit.
    static const std::locale* utf8 = [] {
        try {
            return new std::locale("C.UTF-8");
        } catch (...) {
            return static_cast<std::locale*>(nullptr);
        }
    }();
    if (!utf8 || c > 0x10FFFF) return false;
    return std::use_facet<std::ctype<wchar_t>>(*utf8).is(std::ctype_base::alnum, wchar_t(c));
}

std::string path_text(const fs::path& p) { return paths::utf8_lossy(p.string()); }

// "Start Offset": milliseconds, halves away from zero, saturating, NaN 0.
long long start_offset_ms(double seconds) {
    // 0.0625 s is 62.5 ms and gives 63; -0.0625 s gives -63.
    const double ms = std::round(seconds * 1000.0);
    // Tested first, because NaN fails both range comparisons below and would reach the cast. The
    // limits lie just inside the range of a 64-bit integer, so the cast gets only values it can
    // hold.
    if (std::isnan(ms)) return 0;
    if (ms >= 9.2e18) return INT64_MAX;
    if (ms <= -9.2e18) return INT64_MIN;
    return (long long)ms;
}

}  // namespace

std::string sanitize_file_name(std::string_view text) {
    std::string out;
    size_t i = 0, count = 0;
    // The limit counts decoded characters, not bytes, so a multi-byte letter is never cut in half.
    // Trimming comes after the cut, and the result can be shorter than 60.
    while (i < text.size() && count < 60) {
        char32_t cp = 0;
        const size_t n = legacy::decode_utf8_lossy(text, i, cp);
        const bool keep = unicode_alnum(cp) || cp == ' ' || cp == '-' || cp == '_' || cp == '.' || cp == '(' ||
                          cp == ')';
        if (keep) {
            legacy::append_utf8(out, cp);
        } else {
            out += '_';
        }
        // Moves on by at least one byte, so the loop ends even if the decoder reports a length of
        // zero.
        i += std::max<size_t>(n, 1);
        ++count;
    }
    // Trailing dots and blanks both go, in any mix: a name of dots and
    // spaces only is empty, and no name ends in a blank.
    std::string trimmed(legacy::trim_unicode_space(out));
    // "Mix. ." loses its last dot, then the blank before it, then the other dot, and ends as
    // "Mix".
    while (!trimmed.empty() && trimmed.back() == '.') {
        trimmed.pop_back();
        trimmed = std::string(legacy::trim_unicode_space(trimmed));
    }
    return trimmed;
}

std::string voicetrack_playlist_name(const std::optional<fs::path>& source) {
    if (!source || !source->has_filename()) return "Unsaved playlist";
    const std::string stem = path_text(source->stem());
    return stem.empty() ? "Unsaved playlist" : stem;
}

fs::path voicetrack_base_folder(const std::optional<std::string>& voicetracks, const std::optional<fs::path>& source,
                                const std::optional<std::string>& prod) {
    // An empty setting counts as unset, so the next choice applies.
    if (voicetracks && !voicetracks->empty()) return fs::path(*voicetracks);
    if (source) return source->parent_path() / "Voicetracks";
    if (prod && !prod->empty()) return fs::path(*prod) / "Voicetracks";
    return fs::path("Voicetracks");
}

fs::path unique_wav_path(const fs::path& folder, const std::string& base) {
    // Free for the take and its cue file alike: a cue file already there
    // belongs to another sound of that name.
    const auto in_use = [](const fs::path& p) { return !editor::files_replaced_unasked(p, std::nullopt).empty(); };
    // The name is UTF-8 text, and u8path converts it to the encoding the platform uses for paths.
    fs::path path = folder / fs::u8path(base + ".wav");
    for (uint64_t n = 2; in_use(path); ++n)
        path = folder / fs::u8path(fmt::format("{} {}.wav", base, n));
    return path;
}

void prepare_take(VoiceTrackState& vt, const std::string& next_title) {
    editor::AudioEdit& take = *vt.voice;
    // trim_end is exclusive, so the last kept frame is the one before it.
    const uint64_t last = take.trim_end == 0 ? 0 : take.trim_end - 1;
    const double product = std::floor(double(take.sample_rate) * vt.next_in);
    // A negative or NaN next_in fails the comparison and becomes frame 0; a product too large for
    // 64 bits becomes the largest value instead of an undefined cast.
    const uint64_t in = product > 0.0 ? (product >= 1.8e19 ? UINT64_MAX : uint64_t(product)) : 0;
    take.start_marker.reset();
    // next_in counts from the voice's start, so the marker counts from trim_start. At 48000 Hz a
    // next_in of 2.5 is 120000 frames; with trim_start 4800 the marker is 124800, or 99999 if
    // trim_end is 100000. The inner minimum keeps the sum from wrapping.
    take.segue_marker = std::min(last, take.trim_start + std::min(in, UINT64_MAX - take.trim_start));
    take.title = fmt::format("Voice track \u2192 {}", next_title);
    // Replaces the whole list, so saving the same take again does not pile up entries.
    take.extra_entries = {
        {"INFO", "Voice Track", "1"},
        {"MARKERS", "Start Offset", fmt::format("{}", start_offset_ms(vt.voice_start))},
        {"MARKERS", "Duck", fmt::format("{:.1f}", vt.duck_db)},
    };
}

void save_voice_track(app::AppState& s) {
    auto& vt = s.voice_track;
    // One save at a time: a second press does nothing until poll_voicetrack_save has cleared
    // save_job.
    if (!vt.voice || !vt.anchor || vt.save_job || vt.recording) return;
    playlist::Playlist* pl = s.player.playlist ? &*s.player.playlist : nullptr;
    // The take was placed against the item OUT was loaded from: never put
    // it after another one.
    if (!vt.out_lane.empty() &&
        (!pl || *vt.anchor >= pl->items.size() || pl->items[*vt.anchor].path != vt.out_lane.info.path)) {
        vt.status = "The OUT item is no longer at its place in the playlist: the voice track was not saved";
        vt.status_is_error = true;
        return;
    }
    if (auto refused = placement_refusal(vt)) {
        vt.status = std::move(*refused);
        vt.status_is_error = true;
        return;
    }
    const std::string next_title = vt.next_lane.empty() ? std::string() : vt.next_lane.info.title;
    const std::optional<fs::path> source = pl ? pl->source : std::nullopt;
    const fs::path base =
        voicetrack_base_folder(schedule::path_setting(s.settings.paths, schedule::PathKey::Voicetracks), source,
                               schedule::path_setting(s.settings.paths, schedule::PathKey::Prod));
    const fs::path folder = base / fs::u8path(sanitize_file_name(voicetrack_playlist_name(source)));
    const std::string base_name = fmt::format("{} - {}", vt.voice->display_name, sanitize_file_name(next_title));
    // Must come before the job and the worker are set up: the job takes its title from the take,
    // and the worker's copy has to include the markers and entries.
    prepare_take(vt, next_title);

    auto [sender, receiver] = make_channel<Result<VoiceSaveWritten>>();
    // Remembers which item OUT was, by row and path, so the insert can check it again after the
    // write. The path is empty when the anchor has no item.
    VoiceSaveJob job{vt.anchor, pl && *vt.anchor < pl->items.size() ? pl->items[*vt.anchor].path : std::string(),
                     vt.voice->title,
                     fmt::format("{}/{}", path_text(base.filename()), path_text(folder.filename())),
                     std::move(receiver)};
    vt.save_job = std::move(job);
    vt.status = "Saving the voice track\u2026";
    vt.status_is_error = false;
    // The worker writes a copy of the take; the samples are shared, not
    // copied, and nobody writes them.
    auto write = s.env.write_voice_take;
    // A writer supplied by the environment takes precedence; otherwise the editor's own one is
    // used.
    if (!write) write = [](const editor::AudioEdit& e, const fs::path& p) { return editor::write_audio_edit(e, p); };
    spawn_detached("voice track save", [sender = std::move(sender), take = *vt.voice, folder, base_name,
                                        write = std::move(write)]() {
        std::error_code ec;
        // The error_code form reports a failure without throwing, so it can travel back through
        // the channel as a message.
        fs::create_directories(folder, ec);
        if (ec) {
            (void)sender.send(make_error(fmt::format("Can't make {}: {}", path_text(folder), ec.message())));
            return;
        }
        // The free name is looked up on the worker, after the folder has been made and right
        // before the write.
        auto written = write(take, unique_wav_path(folder, base_name));
        if (!written) {
            (void)sender.send(make_error(written.error()));
            return;
        }
        VoiceSaveWritten out;
        out.path = written.value();
        // Read back from disk, so the playlist item carries the cues as they were written.
        out.cue = engine::read_companion_cues(out.path);
        // A file that fails this check still counts as saved; its item just has no duration.
        if (auto playable = engine::check_playable(out.path); playable.ok()) out.duration = playable.value();
        (void)sender.send(std::move(out));
    });
}

void poll_voicetrack_save(app::AppState& s) {
    auto& vt = s.voice_track;
    if (vt.save_job) {
        auto message = vt.save_job->reply.try_recv();
        // No message with the sender alive means the worker is still busy. No message and a closed
        // channel means it ended without answering, which is reported as a failure below.
        if (!message && !vt.save_job->reply.disconnected()) return;
        // Taken out before any outcome is handled, so every return below leaves the slot free for
        // another save.
        VoiceSaveJob job = std::move(*vt.save_job);
        vt.save_job.reset();
        if (!message) {
            vt.status = "Can't save the voice track: the save stopped without a result";
            vt.status_is_error = true;
            return;
        }
        if (!message->ok()) {
            vt.status = message->error();
            vt.status_is_error = true;
            return;
        }
        const VoiceSaveWritten& written = message->value();
        playlist::Playlist* pl = s.player.playlist ? &*s.player.playlist : nullptr;
        // The row is tested against the playlist's size before it is used as an index, and the
        // path then confirms that the row still holds the same item.
        if (!pl || !job.out_row || *job.out_row >= pl->items.size() || pl->items[*job.out_row].path != job.out_path) {
            // The file is safe on disk; the take stays, to be saved again.
            vt.status = fmt::format("The voice track was saved as {}, but the OUT item is no longer in the "
                                    "playlist: it was not added",
                                    path_text(written.path));
            vt.status_is_error = true;
            return;
        }
        audioio::stop_mix(vt.mix_player);
        vt.voice.reset();
        // The row after OUT is about to become the new item, so the lanes no longer match the
        // playlist and are marked as not loaded.
        vt.lanes_loaded = false;
        auto item = playlist::new_playlist_item(path_text(written.path), job.title, std::string("VT"));
        item.cue = written.cue;
        item.duration = written.duration;
        app::insert_playlist_item(s, *job.out_row + 1, std::move(item));
        const std::string saved = fmt::format("Voice track saved in {}", job.place);
        vt.status = saved;
        vt.status_is_error = false;
        // The playlist is copied below, so its presence is tested again after the insert.
        if (!s.player.playlist) return;
        auto [sender, receiver] = make_channel<Result<fs::path>>();
        vt.playlist_save = VoicePlaylistSave{saved, std::move(receiver)};
        auto save = s.env.save_voice_playlist;
        if (!save) save = [](const playlist::Playlist& p) { return playlist::save_playlist(p); };
        // The worker saves a copy, so edits made meanwhile neither disturb the write nor appear in
        // it.
        spawn_detached("voice track playlist save",
                       [sender = std::move(sender), copy = *s.player.playlist, save = std::move(save)]() {
                           (void)sender.send(save(copy));
                       });
        return;
    }
    // Reached only when no take is being written. A save job that finishes returns above, so the
    // playlist's outcome is read in a later call at the earliest.
    if (vt.playlist_save) {
        auto message = vt.playlist_save->reply.try_recv();
        if (!message && !vt.playlist_save->reply.disconnected()) return;
        const std::string saved = std::move(vt.playlist_save->saved);
        vt.playlist_save.reset();
        if (message && message->ok()) {
            vt.status = fmt::format("{} \u00b7 playlist saved ({})", saved, path_text(message->value().filename()));
            vt.status_is_error = false;
        } else {
            // The take's file and its item stay as they are when only the playlist save failed, so
            // the message keeps the first success in front of the reason.
            vt.status = fmt::format("{} \u00b7 playlist NOT saved: {}", saved,
                                    message ? message->error() : std::string("the save stopped without a result"));
            vt.status_is_error = true;
        }
    }
}

void discard_voice_track(VoiceTrackState& vt) {
    audioio::stop_mix(vt.mix_player);
    vt.voice.reset();
    vt.status.reset();
}

}  // namespace vyr::views
