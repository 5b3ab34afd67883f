// The one pass over decoded samples, one decoded chunk at a time while it
// is still in cache: the 16-bit conversion, the per-block sums of squares
// and peaks of the two envelopes, and the first audible sample.
//
// Kernels for AVX2 and SSE2 and a portable one, chosen once at run time;
// all three give the same bits. The sums of squares are the one part that
// depends on order: each piece of a block that one chunk holds is summed
// from zero, sample by sample, and only then added to the block's sum.
// The kernels keep exactly that order per piece and gain their speed by
// summing several pieces side by side.
//
// Threads: any; no state is shared between calls.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vyr::engine {

// A block of the envelopes being filled across calls.
struct BlockAccumulator {
    double sum = 0;      // sum of squares so far
    float peak = 0;      // largest magnitude so far
    uint64_t count = 0;  // samples so far
};

// Where the finished blocks of one call go, in order.
struct FinishedBlocks {
    double* mean_squares;  // sum / count of each finished block
    float* peaks;          // min(peak, 1) of each finished block
    size_t count = 0;
};

// Converts `n` samples of `x` into `out` and folds them into the blocks of
// `block_samples` samples: `open` holds the block begun before this call
// and, afterwards, the one left open by it. Every block completed here is
// appended to `done`, which must have room for n / block_samples + 1 more.
// Gives the index within `x` of the first sample whose magnitude is above
// 0.001 when `find_audible` is set and there is one, else SIZE_MAX.
//
// Per sample x: a NaN counts as 0; x*x goes into the sum (as doubles) and
// |x| into the peak; the 16-bit value is x clipped to -1..1, times 32767,
// rounded half away from zero.
size_t run_sample_pass(const float* x, size_t n, int16_t* out, uint64_t block_samples, BlockAccumulator& open,
                       FinishedBlocks& done, bool find_audible);

// The same pass over 16-bit samples, each standing for the float s / 32768
// (what the decoders' 16-bit output means), without building those floats:
// it gives bit for bit what run_sample_pass gives for them. The converted
// value is s × 32767 / 32768 rounded half away from zero, so s itself
// except one step towards zero above 16384 in magnitude; the squares are
// whole multiples of 2^-30 whose sums a double holds exactly in any order.
size_t run_sample_pass_s16(const int16_t* x, size_t n, int16_t* out, uint64_t block_samples,
                           BlockAccumulator& open, FinishedBlocks& done, bool find_audible);

// Which kernel run_sample_pass uses on this machine ("avx2", "sse2" or
// "portable"), and a way for tests and benchmarks to force one. Forcing a
// kernel the machine lacks is ignored; false then.
const char* sample_pass_kernel();
bool force_sample_pass_kernel(const char* name);

}  // namespace vyr::engine
