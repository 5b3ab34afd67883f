/*
 * Turns the files a page wants into decoded sounds held in memory, within a byte budget. A wanted
 * path goes from request_wanted into the pending set, and its answer comes back through
 * take_decoded, which files it under sounds or failed. These steps share one BoxSoundCache and
 * look paths up by cache_key, so two spellings of a path meet in one entry. total_bytes must
 * change with each insertion or removal in sounds, since both eviction and requesting decide by
 * it.
 */
#include "boxplayer/box_cache.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

namespace vyr::boxplayer {

uint64_t cache_budget(bool raspberry_pi) { return raspberry_pi ? kPiCacheBudget : kCacheBudget; }

// Builds the key in one pass, dropping a separator that follows another: "C:\a\\b\" becomes
// "C:/a/b". A key that is only "/" keeps it.
std::string cache_key(std::string_view path) {
    std::string key;
    key.reserve(path.size());
    for (char c : path) {
        if (c == '\\') c = '/';
        if (c == '/' && !key.empty() && key.back() == '/') continue;
        key += c;
    }
    if (key.size() > 1 && key.back() == '/') key.pop_back();
    return key;
}

uint64_t sound_bytes(const engine::DecodedAudio& audio) { return uint64_t(audio.samples.size()) * 2; }

const engine::DecodedAudio* BoxSoundCache::find(std::string_view path) const {
    auto it = sounds.find(cache_key(path));
    return it == sounds.end() ? nullptr : &it->second;
}

void take_decoded(BoxSoundCache& cache, engine::BoxDecodeResult result) {
    std::string key = cache_key(result.path);
    // Done before the outcome is looked at, so a failed or oversized answer also gives back the
    // share it reserved in committed_bytes.
    cache.pending.erase(key);
    if (!result.outcome) {
        cache.failed[key] = result.outcome.error();
        return;
    }
    const uint64_t bytes = sound_bytes(result.outcome.value());
    if (bytes > largest_cached_sound(cache.budget)) {
        cache.failed[key] = fmt::format("{} is too long to keep ready", result.path);
        return;
    }
    if (auto old = cache.sounds.find(key); old != cache.sounds.end()) {
        // The subtraction is capped at the total because an unsigned value below zero would wrap
        // to a huge one and make the cache look full.
        cache.total_bytes -= std::min(cache.total_bytes, sound_bytes(old->second));
        cache.sounds.erase(old);
    }
    cache.failed.erase(key);
    cache.total_bytes += bytes;
    cache.sounds.emplace(std::move(key), std::move(result.outcome).value());
}

namespace {

std::unordered_set<std::string> keys_of(const std::vector<std::string>& wanted) {
    std::unordered_set<std::string> keys;
    for (const std::string& w : wanted) keys.insert(cache_key(w));
    return keys;
}

// Drops one sound the page does not want; false when there is none.
bool drop_one_unwanted(BoxSoundCache& cache, const std::unordered_set<std::string>& wanted) {
    for (auto it = cache.sounds.begin(); it != cache.sounds.end(); ++it) {
        if (wanted.count(it->first)) continue;
        cache.total_bytes -= std::min(cache.total_bytes, sound_bytes(it->second));
        cache.sounds.erase(it);
        return true;
    }
    return false;
}

}  // namespace

void evict_over_budget(BoxSoundCache& cache, const std::vector<std::string>& wanted) {
    if (cache.total_bytes <= cache.budget) return;
    const auto keys = keys_of(wanted);
    while (cache.total_bytes > cache.budget && drop_one_unwanted(cache, keys)) {
    }
}

void request_wanted(BoxSoundCache& cache, const std::vector<std::string>& wanted,
                    const std::function<bool(const std::string&)>& send) {
    const uint64_t share = largest_cached_sound(cache.budget);
    std::unordered_set<std::string> keys;  // built only when room must be made
    for (const std::string& path : wanted) {
        std::string key = cache_key(path);
        if (cache.sounds.count(key) || cache.pending.count(key) || cache.failed.count(key)) continue;
        // Room is reserved for the largest possible answer. With a 512 MiB budget the share is 64
        // MiB, so an empty cache sends eight requests and stops at the ninth.
        while (cache.committed_bytes() + share > cache.budget) {
            if (keys.empty()) keys = keys_of(wanted);
            if (!drop_one_unwanted(cache, keys)) return;  // full of what the page wants
        }
        if (!send(path)) {
            cache.failed[key] = "the decode service has ended";
            continue;
        }
        cache.pending.insert(std::move(key));
    }
}

}  // namespace vyr::boxplayer
