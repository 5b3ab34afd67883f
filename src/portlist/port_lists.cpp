// Port lists: see port_lists.h.
//
//   entries and adding ..... port_list_entries, port_list_add
//   editing ................ return_port_next, remove, move to top
//   moving on .............. take_port_next, advance_port_list
//   preloading ............. port_preload_thread, port_list_upkeep
#include "portlist/port_lists.h"

#include <filesystem>
#include <fmt/format.h>
#include <utility>

#include "engine/cue_file.h"
#include "paths/path_mapping.h"
#include "util/thread.h"

namespace vyr::portlist {
namespace {

std::string mapped(const PortContext& ctx, std::string_view path) {
    return paths::map_path(ctx.paths_text, path);
}

bool deck_idle(const engine::Deck& d) { return (!d.sound && !d.loading) || d.ended; }

}  // namespace

std::vector<PortListEntry> port_list_entries(const PortLists& ports, size_t port) {
    std::vector<PortListEntry> out;
    if (!valid_port(port)) return out;
    if (ports.next[port]) out.push_back(ports.next[port]->entry);
    out.insert(out.end(), ports.lists[port].begin(), ports.lists[port].end());
    return out;
}

bool port_list_add(PortContext& ctx, size_t port, std::string path, std::string title) {
    if (!valid_port(port)) return false;
    PortLists& p = ctx.ports;
    if (deck_idle(ctx.decks[port]) && !p.next[port] && p.lists[port].empty()) {
        engine::load_deck(ctx.loads, ctx.decks, ctx.outputs ? ctx.outputs->deck_share.get() : nullptr, port,
                          mapped(ctx, path));
        return true;
    }
    const size_t listed = p.lists[port].size() + (p.next[port] ? 1 : 0);
    if (listed < kPortListLimit) {
        p.lists[port].push_back({std::move(path), std::move(title)});
        return true;
    }
    if (ctx.box_notice) *ctx.box_notice = fmt::format("Port {} has 8 items already", port + 1);
    return false;
}

void return_port_next(PortContext& ctx, size_t port) {
    if (!valid_port(port) || !ctx.ports.next[port]) return;
    PortNext next = std::move(*ctx.ports.next[port]);
    ctx.ports.next[port].reset();
    ctx.ports.lists[port].push_front(std::move(next.entry));
    next.sound.close();
    if (ctx.outputs) ctx.outputs->deck_share->set_slot(port, ctx.decks[port].sound ? ctx.decks[port].sound->control : nullptr);
}

void remove_port_list_entry(PortContext& ctx, size_t port, size_t index) {
    if (!valid_port(port)) return;
    return_port_next(ctx, port);
    auto& list = ctx.ports.lists[port];
    if (index < list.size()) list.erase(list.begin() + std::ptrdiff_t(index));
}

void port_list_move_to_top(PortContext& ctx, size_t port, size_t index) {
    if (!valid_port(port)) return;
    return_port_next(ctx, port);
    auto& list = ctx.ports.lists[port];
    if (index > 0 && index < list.size()) {
        PortListEntry e = std::move(list[index]);
        list.erase(list.begin() + std::ptrdiff_t(index));
        list.push_front(std::move(e));
    }
}

void take_port_next(PortContext& ctx, size_t port, PortNext next) {
    if (!valid_port(port)) return;
    engine::Deck& d = ctx.decks[port];
    if (d.sound) {
        // A sound still fading or playing out must not be cut by the take-over.
        if (d.playing()) ctx.ports.still_sounding.push_back(std::move(*d.sound));
        d.sound.reset();
    }
    d.last_start_latency_ms.reset();
    d.playlist_item.reset();
    d.loading.reset();
    d.error.reset();
    d.box_button_path.reset();
    d.started_at.reset();
    d.saved_segue.reset();
    d.load_generation = 0;
    d.meter = 0;
    d.was_playing = false;
    d.ended = false;
    d.cue_again = false;
    d.cue = std::move(next.cue);
    d.path = std::filesystem::path(next.path);
    d.sound = std::move(next.sound);
    if (ctx.outputs) ctx.outputs->deck_share->set_slot(port, d.sound->control);
}

namespace {

// Puts a decoded preload on the port's output as a silent sound with its
// in and segue frames; none when no output is open or the mixer refuses it.
std::optional<engine::LoadedSound> install_preload(PortContext& ctx, size_t port, PortPreload& pre) {
    if (!ctx.outputs || !pre.decoded.ok()) return std::nullopt;
    auto sound = engine::start_deck_sound(*ctx.outputs, port, std::move(pre.decoded).value());
    if (!sound.ok()) return std::nullopt;
    engine::LoadedSound s = std::move(sound).value();
    s.path = pre.path;
    engine::PlayControl& c = *s.control;
    uint64_t in = s.lead_in_frame;
    if (pre.cue && pre.cue->auto_start_point) in = engine::cue_frame(*pre.cue->auto_start_point, s.rate, s.frames);
    c.in_frame.store(std::min(in, s.frames), std::memory_order_relaxed);
    if (pre.cue && pre.cue->auto_out_point)
        c.segue_frame.store(engine::cue_frame(*pre.cue->auto_out_point, s.rate, s.frames), std::memory_order_relaxed);
    return s;
}

}  // namespace

void advance_port_list(PortContext& ctx, size_t port, bool play_now) {
    if (!valid_port(port)) return;
    PortLists& p = ctx.ports;
    if (p.next[port]) {
        PortNext next = std::move(*p.next[port]);
        p.next[port].reset();
        engine::PlayControl* c = next.sound.control.get();
        if (play_now && c && !c->playing.load(std::memory_order_acquire)) c->request_start(ctx.skip_lead_in, kNone64);
        take_port_next(ctx, port, std::move(next));
        return;
    }
    if (p.lists[port].empty()) return;
    PortListEntry head = std::move(p.lists[port].front());
    p.lists[port].pop_front();
    const std::string path = mapped(ctx, head.path);
    std::optional<PortPreload> pre = std::move(p.preloaded[port]);
    p.preloaded[port].reset();
    p.in_flight[port].reset();
    if (pre && !paths::same_path(pre->path, path)) pre.reset();

    engine::DeckShare* share = ctx.outputs ? ctx.outputs->deck_share.get() : nullptr;
    if (pre && pre->decoded.ok() && ctx.outputs) {
        engine::reset_deck(ctx.decks, share, port);
        if (auto sound = install_preload(ctx, port, *pre)) {
            engine::Deck& d = ctx.decks[port];
            if (play_now) sound->control->request_start(ctx.skip_lead_in, kNone64);
            d.sound = std::move(*sound);
            d.cue = std::move(pre->cue);
            d.path = std::filesystem::path(path);
            return;
        }
    }
    engine::load_deck(ctx.loads, ctx.decks, share, port, path);
    if (play_now && share) share->start_when_loaded[port].store(true, std::memory_order_release);
}

void port_preload_thread(Sender<PortPreload> sender, std::string path, size_t port) {
    PortPreload msg;
    msg.decoded = engine::decode_audio_file(path);
    msg.cue = engine::read_companion_cues(path);
    msg.path = std::move(path);
    msg.port = port;
    (void)sender.send(std::move(msg));
}

namespace {

bool start_preload(PortContext& ctx, size_t port, const std::string& path) {
    auto alive = ctx.ports.preloads_alive;
    if (alive->load(std::memory_order_acquire) >= kMaxPreloadThreads) return false;
    alive->fetch_add(1, std::memory_order_acq_rel);
    ctx.ports.in_flight[port] = path;
    spawn_detached(fmt::format("port preload {}", port + 1),
                   [sender = ctx.ports.sender, path, port, alive]() mutable {
                       struct Done {
                           std::shared_ptr<std::atomic<int>> a;
                           ~Done() { a->fetch_sub(1, std::memory_order_acq_rel); }
                       } done{alive};
                       port_preload_thread(std::move(sender), std::move(path), port);
                   });
    return true;
}

}  // namespace

namespace {

// The last component of a path; paths written on Windows reach the lists
// too, so both separators split.
std::string file_name(std::string_view path) {
    const size_t cut = path.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// How the list names an entry: its title, else its file name.
std::string entry_name(const PortListEntry& e) { return e.title.empty() ? file_name(e.path) : e.title; }

}  // namespace

std::string cant_play_on_port(std::string_view name, size_t port, std::string_view reason) {
    return fmt::format("Can't play {} on Port {}: {}", name, port + 1, reason);
}

std::vector<std::string> port_list_upkeep(PortContext& ctx) {
    std::vector<std::string> messages;
    PortLists& p = ctx.ports;

    // Preload results: a port keeps only the file it is waiting for.
    while (auto msg = p.receiver.try_recv()) {
        const size_t port = msg->port;
        if (!valid_port(port) || !p.in_flight[port] || *p.in_flight[port] != msg->path) continue;
        p.in_flight[port].reset();
        p.preloaded[port] = std::move(*msg);
    }

    // Sounds that played on after their port moved on are let go once silent.
    std::erase_if(p.still_sounding, [](const engine::LoadedSound& s) {
        return !s.control || !s.control->playing.load(std::memory_order_acquire);
    });

    for (size_t port = 0; port < engine::kPortCount; ++port) {
        engine::Deck& d = ctx.decks[port];
        const bool seq = ctx.seq_flags[port];

        // The audio side started the prepared next at the segue frame.
        if (p.next[port] && p.next[port]->sound.control &&
            p.next[port]->sound.control->playing.load(std::memory_order_acquire)) {
            PortNext next = std::move(*p.next[port]);
            p.next[port].reset();
            take_port_next(ctx, port, std::move(next));
        }
        if (p.next[port] && !seq) return_port_next(ctx, port);
        if (!p.next[port] && p.lists[port].empty()) {
            p.preloaded[port].reset();
            continue;
        }

        // Idle, ended, or holding a file that failed: on to the next entry,
        // which a failed file never starts. Not while no output is open:
        // every load would fail for want of one, and the whole list would
        // drain through error after error.
        const bool idle = (!d.sound && !d.loading) || d.ended;
        if (idle || d.error) {
            if (!ctx.outputs) continue;
            // The move takes the ERROR off the port: the status line says
            // what failed, so the failure is never passed over in silence.
            if (d.error)
                messages.push_back(cant_play_on_port(d.path ? file_name(d.path->string()) : "", port, *d.error));
            advance_port_list(ctx, port, d.ended && seq);
            continue;
        }
        if (p.lists[port].empty()) continue;  // only a prepared next

        const std::string head = mapped(ctx, p.lists[port].front().path);
        const bool matching = p.preloaded[port] && paths::same_path(p.preloaded[port]->path, head);
        const engine::PlayControl* c = d.control();
        const bool ready = c && c->playing.load(std::memory_order_acquire) &&
                           !c->segue_passed.load(std::memory_order_acquire) && seq && !p.next[port] &&
                           ctx.outputs;
        if (ready && matching) {
            PortPreload pre = std::move(*p.preloaded[port]);
            p.preloaded[port].reset();
            PortListEntry entry = std::move(p.lists[port].front());
            p.lists[port].pop_front();
            if (!pre.decoded.ok()) {
                // A file that could not be decoded now will not be next
                // frame either: preloading it again and again would hold
                // the sequence on it for good. It leaves the list, and the
                // entry behind it is prepared in its place.
                messages.push_back(cant_play_on_port(entry_name(entry), port, pre.decoded.error()));
                continue;
            }
            if (auto sound = install_preload(ctx, port, pre)) {
                // The prepared sound now holds the port's slot, so the
                // playing sound's segue start (the port linked to itself)
                // starts it on the frame.
                p.next[port] = PortNext{std::move(pre.cue), std::move(*sound), head, std::move(entry)};
            } else {
                p.lists[port].push_front(std::move(entry));  // loaded the normal way later
            }
            continue;
        }
        if (matching || (p.in_flight[port] && paths::same_path(*p.in_flight[port], head))) continue;
        p.preloaded[port].reset();
        start_preload(ctx, port, head);
    }
    return messages;
}

}  // namespace vyr::portlist
