/*
 * Passes starts from one deck to the next through shared slots, and manages the life of a loaded
 * sound and its deck record. Installing or clearing a slot waits for its lock, while a segue on
 * the audio thread only tries it. A start is a set of values written into the next deck's
 * PlayControl, which that deck's source picks up when it is next pulled. Closing works the same
 * way, through a flag the source reads.
 */
#include "engine/deck.h"

#include <utility>

namespace vyr::engine {

// --- DeckShare ---------------------------------------------------------------

DeckShare::DeckShare() {
    for (auto& n : next_deck) n.store(kNoDeck, std::memory_order_relaxed);
}

void DeckShare::set_slot(size_t deck, std::shared_ptr<PlayControl> control) {
    if (!valid_deck(deck)) return;
    std::shared_ptr<PlayControl> old;
    {
        std::lock_guard g(slots[deck].lock);
        old = std::exchange(slots[deck].control, std::move(control));
    }
    // `old` is released here, outside the lock, so an audio thread trying
    // the lock never waits on a free.
}

void DeckShare::set_next_deck(size_t deck, uint64_t next) {
    if (!valid_deck(deck)) return;
    // An invalid number is stored as kNoDeck, which leaves the deck unlinked.
    next_deck[deck].store(valid_deck(next) ? next : kNoDeck, std::memory_order_relaxed);
}

// Done means the caller need not try again, even if nothing started because the slot was empty,
// closed or already playing. After Busy or NotEarly the segue stays unfired, so CartSource tries
// again later.
DeckShare::SegueStart DeckShare::try_start_next(uint64_t next, const PlayControl* self,
                                                uint64_t delay_ns, bool early) {
    if (!valid_deck(next)) return SegueStart::Done;
    if (loading[next].load(std::memory_order_acquire)) {
        // An early call leaves no mark here, since the segue frame has not been reached yet.
        if (early) return SegueStart::NotEarly;
        start_when_loaded[next].store(true, std::memory_order_release);
        return SegueStart::Done;
    }
    Slot& slot = slots[next];
    std::unique_lock g(slot.lock, std::try_to_lock);
    if (!g.owns_lock()) return SegueStart::Busy;
    PlayControl* c = slot.control.get();
    // Same mixer (same top bits) and added earlier: pulled before `self`
    // in every block, so it takes a start in the block after.
    const uint64_t theirs = c ? c->mix_order.load(std::memory_order_relaxed) : kNone64;
    const uint64_t ours = self ? self->mix_order.load(std::memory_order_relaxed) : kNone64;
    // The top 16 bits must match and the rest gives the order: with equal top bits, 2 against 5 is
    // pulled before, 5 against 2 is not. A missing order on either side counts as not before.
    const bool pulled_before = theirs != kNone64 && ours != kNone64 &&
                               (theirs >> 48) == (ours >> 48) && theirs < ours;
    if (early && !pulled_before) return SegueStart::NotEarly;
    // Too late for this block: sound as soon as it can.
    if (!early && pulled_before) delay_ns = 0;
    // The test against `self` keeps a deck linked to itself from restarting when it ends.
    if (c && c != self && !c->closed.load(std::memory_order_acquire) &&
        !c->playing.load(std::memory_order_acquire)) {
        c->start_frame.store(c->normal_start_frame(skip_lead_in.load(std::memory_order_relaxed)),
                             std::memory_order_relaxed);
        // With kNone64 begin_play measures no start latency.
        c->request_time.store(kNone64, std::memory_order_relaxed);
        c->start_delay.store(delay_ns, std::memory_order_relaxed);
        // Stored last with release, so the source that sees the request also sees the frame and
        // delay written above.
        c->start_request.store(true, std::memory_order_release);
    }
    return SegueStart::Done;
}

// --- LoadedSound -------------------------------------------------------------

LoadedSound::LoadedSound(LoadedSound&& o) noexcept
    : name(std::move(o.name)),
      path(std::move(o.path)),
      control(std::move(o.control)),
      samples(std::move(o.samples)),
      level_envelope(std::move(o.level_envelope)),
      peak_envelope(std::move(o.peak_envelope)),
      deck(o.deck),
      output(o.output),
      frames(o.frames),
      lead_in_frame(o.lead_in_frame),
      rate(o.rate),
      decode_time(o.decode_time),
      channels(o.channels) {
    o.control.reset();
}

LoadedSound& LoadedSound::operator=(LoadedSound&& o) noexcept {
    if (this == &o) return *this;
    // Must come before `control` is overwritten, or the old sound would never be told to close.
    close();
    name = std::move(o.name);
    path = std::move(o.path);
    control = std::move(o.control);
    o.control.reset();
    samples = std::move(o.samples);
    level_envelope = std::move(o.level_envelope);
    peak_envelope = std::move(o.peak_envelope);
    deck = o.deck;
    output = o.output;
    frames = o.frames;
    lead_in_frame = o.lead_in_frame;
    rate = o.rate;
    decode_time = o.decode_time;
    channels = o.channels;
    return *this;
}

void LoadedSound::close() {
    // The source shares ownership of the control, so dropping this reference alone would not
    // silence it; the flag makes its next pull finish.
    if (control) control->closed.store(true, std::memory_order_release);
    control.reset();
}

// --- Deck --------------------------------------------------------------------

void reset_deck(Decks& decks, DeckShare* share, size_t deck) {
    if (!valid_deck(deck)) return;
    // Swap the record out first so the old sound closes only once the deck
    // is already empty.
    Deck old = std::exchange(decks[deck], Deck{});
    old.sound.reset();
    if (share) {
        // Lowered before the slot is emptied: a segue arriving after this looks in the slot
        // instead of asking for a start after loading.
        share->loading[deck].store(false, std::memory_order_release);
        share->start_when_loaded[deck].store(false, std::memory_order_release);
        share->set_slot(deck, nullptr);
        // Only this deck's own link is cleared; a deck still linked to it finds an empty slot and
        // starts nothing.
        share->next_deck[deck].store(kNoDeck, std::memory_order_relaxed);
    }
}

void start_deck(Decks& decks, const DeckShare* share, size_t deck, bool automatic) {
    if (!valid_deck(deck)) return;
    PlayControl* c = decks[deck].control();
    if (!c) return;
    // Without a share the lead-in is not skipped.
    const bool skip = share && share->skip_lead_in.load(std::memory_order_relaxed);
    c->request_start(skip, automatic ? kNone64 : now_ns());
}

}  // namespace vyr::engine
