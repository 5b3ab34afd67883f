// Applying the resume document, in a fixed order: read and age test; panes
// and mode; Seq flags; the playlist (next item, daily date, on-air item);
// port lists; ports; the restart notice.
#include "app/resume_apply.h"

#include <cmath>
#include <ctime>
#include <limits>
#include <mutex>

#include <fmt/format.h>

#include "app/resume_build.h"
#include "app/resume_preload.h"
#include "resume/json_lookup.h"
#include "resume/resume_file.h"
#include "util/log.h"
#include "util/safe_file.h"
#include "util/thread.h"

namespace vyr::app {

using nlohmann::json;
using namespace resume::json_lookup;

namespace {

int64_t whole_seconds(int64_t unix_ns) {
    int64_t s = unix_ns / 1'000'000'000;
    if (unix_ns % 1'000'000'000 < 0) --s;
    return s;
}

void apply_panes(AppState& state, const json& doc) {
    auto left = text_at(doc, "left"), right = text_at(doc, "right");
    if (!left || !right) return;
    auto l = pane_from_word(*left), r = pane_from_word(*right);
    if (!l || !r) return;
    state.left_pane = *l;
    state.right_pane = *r;
}

void apply_seq(AppState& state, const json& doc) {
    const json* seq = member(doc, "seq");
    if (!seq || !seq->is_array()) return;
    for (size_t i = 0; i < engine::kPortCount && i < seq->size(); ++i)
        state.port_seq_flags[i] = (*seq)[i].is_boolean() && (*seq)[i].get<bool>();
}

// The playlist with its next item, daily date and on-air item. True when
// the item on air was carried on (its entry made or every deck busy).
bool apply_playlist(AppState& state, resume::ResumeState& doc, uint64_t deadline) {
    if (!doc.playlist) return false;
    const size_t count = doc.playlist->items.size();
    {
        // Handed over, not copied: the document's playlist is not read again.
        auto ctx = player_context(state);
        player::set_playlist(ctx, std::move(*doc.playlist), /*keep_on_air=*/false);
    }
    state.player.next_item.reset();
    if (doc.cursor && *doc.cursor < count) state.player.next_item = size_t(*doc.cursor);

    state.daily_date = doc.daily_date;
    if (!state.daily_date && state.settings.daily) state.daily_date = local_now(state).date;

    if (!doc.on_air || doc.on_air->item >= count) return false;
    if (state.crash_looping) return false;
    const size_t row = size_t(doc.on_air->item);
    const double position = doc.on_air->pos.value_or(0.0);
    auto& items = state.player.playlist->items;
    if (row < items.size()) items[row].state = playlist::ItemState::waiting();
    for (size_t d = engine::kFirstPlaylistDeck; d < engine::kFirstPlaylistDeck + engine::kPlaylistDeckCount; ++d) {
        if (state.decks[d].sound) continue;
        auto ctx = player_context(state);
        player::load_item_into_deck(ctx, d, row);
        state.resume_starts.push_back(ResumeStart{row, deadline, d, position, doc.saved, {}});
        break;
    }
    return true;
}

void apply_port_lists(AppState& state, const json& doc) {
    const json* lists = member(doc, "port_lists");
    if (!lists || !lists->is_array()) return;
    for (size_t p = 0; p < engine::kPortCount && p < lists->size(); ++p) {
        auto& list = state.ports.lists[p];
        list.clear();
        for (auto& entry : resume::read_resume_port_list((*lists)[p], resume::kResumePortListLimit))
            list.push_back(portlist::PortListEntry{std::move(entry.file), std::move(entry.label)});
    }
}

void apply_ports(AppState& state, const resume::ResumeState& doc, uint64_t deadline) {
    for (size_t p = 0; p < engine::kPortCount; ++p) {
        const auto& port = doc.ports[p];
        if (!port) continue;
        // After repeated crashes only sounds that were in and idle come
        // back: a file that was playing or still loading may be the cause.
        if (state.crash_looping && (port->playing || !port->pos)) continue;
        const std::filesystem::path file(port->file);
        engine::load_deck(state.loads, state.decks, state.share(), p, file);
        if (port->playing) {
            state.resume_starts.push_back(
                ResumeStart{std::nullopt, deadline, p, port->pos.value_or(0.0), doc.saved, file});
        } else if (port->spent) {
            state.resume_starts.push_back(
                ResumeStart{std::nullopt, deadline, p, std::numeric_limits<double>::quiet_NaN(), doc.saved, file});
        }
    }
}

}  // namespace

bool resume_start_holds(const ResumeStart& entry, const engine::Deck& deck) {
    if (deck.playlist_item) return entry.item && *entry.item == *deck.playlist_item;
    return !entry.item && deck.path && *deck.path == entry.file;
}

namespace {

// The document of a long playlist takes tens of milliseconds to free; a
// worker does that, not the frame that is about to be drawn.
void free_later(std::shared_ptr<ParsedResumeDocument> parsed) {
    try {
        spawn_detached("resume document", [parsed = std::move(parsed)]() mutable { parsed.reset(); });
    } catch (...) {
        // No thread to be had: freed here.
    }
}

}  // namespace

std::shared_ptr<ParsedResumeDocument> parse_resume_document(std::string text) {
    auto json = resume::parse_resume_text(text);
    if (!json) return nullptr;
    auto parsed = std::make_shared<ParsedResumeDocument>();
    parsed->state = resume::read_resume_state(*json);
    parsed->doc = std::move(*json);
    parsed->text = std::move(text);
    return parsed;
}

std::shared_ptr<ResumeDocumentAhead> ResumeDocumentAhead::parsed(std::shared_ptr<ParsedResumeDocument> document) {
    auto ahead = std::make_shared<ResumeDocumentAhead>();
    ahead->document_ = std::move(document);
    ahead->done_ = true;
    return ahead;
}

std::shared_ptr<ResumeDocumentAhead> ResumeDocumentAhead::read_on_worker(std::filesystem::path data_dir) {
    auto ahead = std::make_shared<ResumeDocumentAhead>();
    try {
        spawn_detached("resume read", [ahead, data_dir = std::move(data_dir)] {
            std::shared_ptr<ParsedResumeDocument> document;
            try {
                auto text = read_file(data_dir / resume::kResumeFileName, resume::kMaxResumeFileBytes);
                if (text.ok()) document = parse_resume_document(std::move(*text));
            } catch (...) {
                ahead->finish(nullptr);  // the apply parses; the thread reports the failure
                throw;
            }
            ahead->finish(std::move(document));
        });
    } catch (...) {
        ahead->finish(nullptr);  // no thread to be had: the apply parses
    }
    return ahead;
}

void ResumeDocumentAhead::finish(std::shared_ptr<ParsedResumeDocument> document) {
    {
        std::lock_guard lock(lock_);
        document_ = std::move(document);
        done_ = true;
    }
    done_cv_.notify_all();
}

std::shared_ptr<ParsedResumeDocument> ResumeDocumentAhead::take() {
    std::unique_lock lock(lock_);
    done_cv_.wait(lock, [&] { return done_; });
    return std::move(document_);
}

bool apply_resume_state(AppState& state) {
    // The sounds decoded during the restart wait serve the loads started
    // here, and only those.
    struct PreloadedLoads {
        engine::DeckLoads& loads;
        engine::DecodeFn usual;
        PreloadedLoads(engine::DeckLoads& l, std::shared_ptr<SoundPreload> sounds) : loads(l), usual(l.decode) {
            if (!sounds) return;
            loads.decode = sounds->decode_fn(usual);
            loads.ready = sounds->ready_fn();
        }
        ~PreloadedLoads() {
            loads.decode = std::move(usual);
            loads.ready = nullptr;
        }
    } preloaded{state.loads, std::exchange(state.env.resume_sounds, nullptr)};

    // 1-2. Read, parse, age. The text read now is what counts: a document
    // parsed ahead is used only when it came from the very same text.
    std::shared_ptr<ParsedResumeDocument> parsed;
    if (auto ahead = std::exchange(state.env.resume_ahead, nullptr)) parsed = ahead->take();
    auto text = read_file(state.env.data_dir / resume::kResumeFileName, resume::kMaxResumeFileBytes);
    if (!text.ok()) return false;
    if (!parsed || parsed->text != *text) {
        parsed = parse_resume_document(std::move(*text));
        if (!parsed) return false;
    }
    struct FreedLater {
        std::shared_ptr<ParsedResumeDocument>& parsed;
        ~FreedLater() { free_later(std::move(parsed)); }
    } freed_later{parsed};
    const json& doc = parsed->doc;
    resume::ResumeState& rs = parsed->state;
    const int64_t now = whole_seconds(state.unix_ns());
    // Compared without subtracting "saved", which a damaged file may set
    // to anything a 64-bit integer holds.
    if (rs.saved > now || rs.saved < now - kResumeMaxAgeSeconds) return false;

    const uint64_t deadline = state.now_ns() + kResumeStartDeadlineNs;

    // 3-5. Panes, mode, Seq flags.
    apply_panes(state, doc);
    state.player.playout_mode = rs.mode == resume::kModeAuto     ? player::PlayoutMode::Auto
                                : rs.mode == resume::kModeManual ? player::PlayoutMode::Manual
                                                                 : player::PlayoutMode::LiveAssist;
    apply_seq(state, doc);

    // 6-8. Playlist, port lists, ports.
    const bool carried_on = apply_playlist(state, rs, deadline);
    apply_port_lists(state, doc);
    apply_ports(state, rs, deadline);

    // 9. The notice.
    const std::string when = format_local_time(std::time_t(rs.saved), "%H:%M:%S");
    if (state.crash_looping) {
        state.restart_notice =
            fmt::format("VYR restarted: state from {} put back · not resuming playback after repeated crashes", when);
    } else if (carried_on) {
        state.restart_notice = fmt::format("VYR restarted: carried on from {}", when);
    } else {
        state.restart_notice = fmt::format("VYR restarted: state from {} put back", when);
    }
    return true;
}

}  // namespace vyr::app
