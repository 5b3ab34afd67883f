// The Button Box's sound cache: the play-instantly files of the visible
// page, decoded in advance by the box decode service so a press starts them
// at once.
//
//   keys ............. cache_key: paths compared component by component
//   BoxSoundCache .... sounds, requests under way, failures, byte total
//   upkeep steps ..... take_decoded, evict_over_budget, request_wanted
//
// The memory budget holds for everything the cache asks for, not only for
// what it holds: a request counts as the largest sound the cache keeps
// until its answer arrives, and a file larger than that is never kept (it
// plays by an ordinary deck load). So one page of long files cannot decode
// far past the budget before the next frame looks.
//
// User-interface thread only; the service is reached through channels.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/decode_service.h"
#include "engine/decoder.h"

namespace vyr::boxplayer {

inline constexpr uint64_t kCacheBudget = 512ull << 20;    // 512 MiB
inline constexpr uint64_t kPiCacheBudget = 128ull << 20;  // 128 MiB on a Raspberry Pi

uint64_t cache_budget(bool raspberry_pi);

// The largest sound the cache keeps: an eighth of the budget (64 MiB, about
// six minutes of 48 kHz stereo; 16 MiB on a Raspberry Pi).
inline uint64_t largest_cached_sound(uint64_t budget) { return budget / 8; }

// "\" and "/" are one separator and repeated separators count once; letter
// case is kept.
std::string cache_key(std::string_view path);

// Bytes a decoded sound takes: 2 per 16-bit sample.
uint64_t sound_bytes(const engine::DecodedAudio& audio);

struct BoxSoundCache {
    uint64_t budget = kCacheBudget;
    std::unordered_map<std::string, engine::DecodedAudio> sounds;  // by cache_key
    std::unordered_set<std::string> pending;                       // asked for, not answered
    std::unordered_map<std::string, std::string> failed;           // never asked again: why
    uint64_t total_bytes = 0;                                      // of `sounds`

    // The decoded sound of `path` (any spelling of the same path), or null.
    const engine::DecodedAudio* find(std::string_view path) const;
    // What the cache holds and has asked for, pending requests counted at
    // the largest size they may come back with.
    uint64_t committed_bytes() const { return total_bytes + pending.size() * largest_cached_sound(budget); }
};

// One answer of the service: the path is no longer pending; a failure, or
// a sound larger than the cache keeps, is remembered as failed (a press
// then loads the file the ordinary way); a sound is kept.
void take_decoded(BoxSoundCache& cache, engine::BoxDecodeResult result);

// While the total is over the budget, drops sounds the page does not want
// (in no particular order) until it is at or under it. Wanted sounds stay
// even when they alone exceed it.
void evict_over_budget(BoxSoundCache& cache, const std::vector<std::string>& wanted);

// Asks for the wanted paths that are neither kept, pending nor failed, in
// page order, while what the cache holds and has asked for stays within
// the budget; to make room it drops sounds the page does not want. A path
// that `send` cannot deliver (the service has ended) is marked failed, not
// left pending for ever.
void request_wanted(BoxSoundCache& cache, const std::vector<std::string>& wanted,
                    const std::function<bool(const std::string&)>& send);

}  // namespace vyr::boxplayer
