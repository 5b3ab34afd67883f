/*
 * Finds the smallest and largest sample of a run, and uses that to find the outermost loud frames
 * of a sound without testing every frame on its own. loud_frame_range walks blocks from the front
 * and then from the back, asks sample_extremes about each, and looks at single frames in a block
 * known to hold a loud sample. Samples are interleaved, so a frame's samples start at its index
 * times the channel count.
 */
#include "editor/sample_scan.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vyr::editor {

std::pair<int16_t, int16_t> sample_extremes(const int16_t* s, size_t n) {
    int16_t lo = 32767, hi = -32768;
    size_t i = 0;
#if defined(__SSE2__)
    if (n >= 32) {
        __m128i vlo = _mm_set1_epi16(32767), vhi = _mm_set1_epi16(-32768);
        __m128i vlo2 = vlo, vhi2 = vhi;
        // Takes 16 samples a step into two independent pairs of accumulators, merged after the
        // loop. The loads are the unaligned kind because `s` may start anywhere in a sound. `i`
        // carries on into the plain loop below: of 40 samples, 32 are done here and 8 there.
        for (; i + 16 <= n; i += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 8));
            vlo = _mm_min_epi16(vlo, a);
            vhi = _mm_max_epi16(vhi, a);
            vlo2 = _mm_min_epi16(vlo2, b);
            vhi2 = _mm_max_epi16(vhi2, b);
        }
        vlo = _mm_min_epi16(vlo, vlo2);
        vhi = _mm_max_epi16(vhi, vhi2);
        alignas(16) int16_t l[8], h[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(l), vlo);
        _mm_store_si128(reinterpret_cast<__m128i*>(h), vhi);
        for (int k = 0; k < 8; ++k) {
            lo = std::min(lo, l[k]);
            hi = std::max(hi, h[k]);
        }
    }
#endif
    for (; i < n; ++i) {
        lo = std::min(lo, s[i]);
        hi = std::max(hi, s[i]);
    }
    return {lo, hi};
}

namespace {

// Comparing against both signs avoids a 16-bit magnitude, which -32768 doesn't have.
bool loud(int16_t v, int16_t threshold) { return v >= threshold || v <= -threshold; }

bool frame_loud(const int16_t* s, uint64_t frame, uint64_t channels, int16_t threshold) {
    for (uint64_t c = 0; c < channels; ++c) {
        if (loud(s[frame * channels + c], threshold)) return true;
    }
    return false;
}

}  // namespace

std::optional<std::pair<uint64_t, uint64_t>> loud_frame_range(const int16_t* s, uint64_t frames,
                                                              uint64_t channels, int16_t threshold) {
    if (channels == 0 || frames == 0) return std::nullopt;
    // Quiet stretches are scanned in blocks by their extremes; the frame is
    // found inside the first block that holds a loud sample.
    constexpr uint64_t kBlockFrames = 1024;
    std::optional<uint64_t> first;
    for (uint64_t b = 0; b < frames && !first; b += kBlockFrames) {
        const uint64_t e = std::min(frames, b + kBlockFrames);
        const auto [lo, hi] = sample_extremes(s + b * channels, (e - b) * channels);
        // The two extremes are enough: a sample loud on the positive side makes `hi` loud, and one
        // on the negative side makes `lo` loud.
        if (!loud(lo, threshold) && !loud(hi, threshold)) continue;
        for (uint64_t f = b; f < e; ++f) {
            if (frame_loud(s, f, channels, threshold)) {
                first = f;
                break;
            }
        }
    }
    if (!first) return std::nullopt;
    uint64_t end = frames;
    while (true) {
        // Blocks are counted back from the end and cut off at `first`, which also keeps the
        // subtraction from wrapping. With `first` 100 and 3000 frames they are [1976, 3000), [952,
        // 1976) and [100, 952).
        const uint64_t b = end > *first + kBlockFrames ? end - kBlockFrames : *first;
        const auto [lo, hi] = sample_extremes(s + b * channels, (end - b) * channels);
        if (loud(lo, threshold) || loud(hi, threshold)) {
            // The test comes before the decrement, so the body sees end - 1 down to `b` and works
            // for a `b` of 0 with an unsigned index.
            for (uint64_t f = end; f-- > b;) {
                if (frame_loud(s, f, channels, threshold)) return std::pair{*first, f};
            }
        }
        end = b;  // b > first here: the first loud frame lies in [first, ...)
    }
}

}  // namespace vyr::editor
