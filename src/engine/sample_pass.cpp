// The one pass over decoded samples.
//
// Sections:
//   1. Pieces: a call's samples cut at block boundaries, folded in order
//   2. Portable kernel
//   3. SSE2 and AVX2 kernels (x86-64 with GCC or Clang)
//   4. Choosing the kernel
//
// Why the sums are done the way they are: the sum of squares of a piece is
// a chain of dependent double additions whose rounding the level envelope
// shows, so its order is fixed. One chain at a time waits on the adder's
// latency for every sample; four pieces summed side by side (one per
// lane) keep each piece's own order and fill the wait. The conversion,
// the peaks and the audible search depend on no order and go eight or
// four samples at a time.
#include "engine/sample_pass.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VYR_PASS_X86 1
#include <immintrin.h>
#else
#define VYR_PASS_X86 0
#endif

namespace vyr::engine {

namespace {

constexpr float kAudible = 0.001f;
constexpr size_t kLanes = 4;
constexpr size_t kMaxPieces = 64;  // pieces handled per round; more just take more rounds
const float kZeros[4] = {0, 0, 0, 0};  // what an idle lane reads

// ---------------------------------------------------------------------------
// 1. Pieces
// ---------------------------------------------------------------------------

struct Piece {
    const float* x;
    int16_t* out;
    size_t n;
    double sum = 0;
    float peak = 0;
};

// One sample of the scalar definition; every kernel agrees with it.
inline float clean(float v) { return v == v ? v : 0.0f; }
inline int16_t to_i16(float v) {
    float c = v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);
    // The float times 32767 is exact in a double, so adding a half and
    // truncating rounds halves away from zero without a libm call.
    double d = double(c) * 32767.0;
    return int16_t(int32_t(d + (d >= 0 ? 0.5 : -0.5)));
}

// A piece's sum continued one sample at a time, from `sum`.
double chain_sum(const float* x, size_t n, double sum) {
    for (size_t i = 0; i < n; ++i) {
        double v = double(clean(x[i]));
        sum += v * v;
    }
    return sum;
}

// A lane sums one piece; `step` advances up to four lanes by the same
// number of samples, each lane in its own order.
struct Lane {
    const float* x;
    size_t left;
    double sum;
    Piece* piece;
};

// Runs the pieces' sums through the lanes, refilling a lane as soon as its
// piece is done. `step(lanes, active, m)` must add the next m samples of
// each of the first `active` lanes to its sum, in order.
template <class Step>
void sum_pieces(Piece* pieces, size_t count, Step step) {
    Lane lanes[kLanes];
    size_t active = 0, next = 0;
    for (;;) {
        while (active < kLanes && next < count) {
            lanes[active++] = {pieces[next].x, pieces[next].n, 0.0, &pieces[next]};
            ++next;
        }
        if (active == 0) return;
        if (active == 1 && next == count) {
            lanes[0].piece->sum = chain_sum(lanes[0].x, lanes[0].left, lanes[0].sum);
            return;
        }
        size_t m = lanes[0].left;
        for (size_t j = 1; j < active; ++j) m = std::min(m, lanes[j].left);
        if (m > 0) step(lanes, active, m);
        size_t kept = 0;
        for (size_t j = 0; j < active; ++j) {
            if (lanes[j].left == 0) {
                lanes[j].piece->sum = lanes[j].sum;
            } else {
                lanes[kept++] = lanes[j];
            }
        }
        active = kept;
    }
}

// Cuts the call's samples at block boundaries and folds each piece's sum
// and peak into the blocks, in order. `convert` fills a piece's output and
// peak; `sums` computes every piece's sum.
template <class Convert, class Sums>
void run_pieces(const float* x, size_t n, int16_t* out, uint64_t block, BlockAccumulator& open,
                FinishedBlocks& done, Convert convert, Sums sums) {
    Piece pieces[kMaxPieces];
    while (n > 0) {
        size_t count = 0, used = 0;
        uint64_t in_block = open.count;
        while (used < n && count < kMaxPieces) {
            size_t take = size_t(std::min<uint64_t>(n - used, block - in_block));
            pieces[count++] = {x + used, out + used, take};
            used += take;
            in_block = (in_block + take) % block;
        }
        for (size_t k = 0; k < count; ++k) convert(pieces[k]);
        sums(pieces, count);
        for (size_t k = 0; k < count; ++k) {
            open.sum += pieces[k].sum;
            open.peak = pieces[k].peak > open.peak ? pieces[k].peak : open.peak;
            open.count += pieces[k].n;
            if (open.count == block) {
                done.mean_squares[done.count] = open.sum / double(open.count);
                done.peaks[done.count] = std::min(open.peak, 1.0f);
                ++done.count;
                open = {};
            }
        }
        x += used;
        out += used;
        n -= used;
    }
}

// ---------------------------------------------------------------------------
// 2. Portable kernel
// ---------------------------------------------------------------------------

void convert_portable(Piece& p) {
    float peak = 0;
    for (size_t i = 0; i < p.n; ++i) {
        float v = clean(p.x[i]);
        float a = std::fabs(v);
        peak = a > peak ? a : peak;
        p.out[i] = to_i16(v);
    }
    p.peak = peak;
}

void step_portable(Lane* lanes, size_t active, size_t m) {
    const float* x[kLanes];
    size_t stride[kLanes];
    double s[kLanes];
    for (size_t j = 0; j < kLanes; ++j) {
        x[j] = j < active ? lanes[j].x : kZeros;
        stride[j] = j < active ? 1 : 0;
        s[j] = j < active ? lanes[j].sum : 0.0;
    }
    for (size_t i = 0; i < m; ++i) {
        for (size_t j = 0; j < kLanes; ++j) {
            double v = double(clean(*x[j]));
            s[j] += v * v;
            x[j] += stride[j];
        }
    }
    for (size_t j = 0; j < active; ++j) {
        lanes[j].sum = s[j];
        lanes[j].x += m;
        lanes[j].left -= m;
    }
}

size_t find_audible_portable(const float* x, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (std::fabs(x[i]) > kAudible) return i;
    return SIZE_MAX;
}

size_t pass_portable(const float* x, size_t n, int16_t* out, uint64_t block, BlockAccumulator& open,
                     FinishedBlocks& done, bool find_audible) {
    size_t first = find_audible ? find_audible_portable(x, n) : SIZE_MAX;
    run_pieces(x, n, out, block, open, done, convert_portable,
               [](Piece* p, size_t c) { sum_pieces(p, c, step_portable); });
    return first;
}

// ---------------------------------------------------------------------------
// 3. SSE2 and AVX2 kernels
// ---------------------------------------------------------------------------

#if VYR_PASS_X86

// --- SSE2 (every x86-64) ---

inline __m128 clean_sse(__m128 v) { return _mm_and_ps(v, _mm_cmpord_ps(v, v)); }

// Four cleaned samples to four 16-bit values (in the low half).
inline __m128i to_i16_sse(__m128 v) {
    const __m128 c = _mm_min_ps(_mm_max_ps(v, _mm_set1_ps(-1.0f)), _mm_set1_ps(1.0f));
    const __m128d scale = _mm_set1_pd(32767.0), half = _mm_set1_pd(0.5), sign = _mm_set1_pd(-0.0);
    __m128d lo = _mm_mul_pd(_mm_cvtps_pd(c), scale);
    __m128d hi = _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(c, c)), scale);
    lo = _mm_add_pd(lo, _mm_or_pd(_mm_and_pd(lo, sign), half));
    hi = _mm_add_pd(hi, _mm_or_pd(_mm_and_pd(hi, sign), half));
    __m128i i32 = _mm_unpacklo_epi64(_mm_cvttpd_epi32(lo), _mm_cvttpd_epi32(hi));
    return _mm_packs_epi32(i32, i32);
}

void convert_sse2(Piece& p) {
    const __m128 abs_mask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    __m128 peak4 = _mm_setzero_ps();
    size_t i = 0;
    for (; i + 8 <= p.n; i += 8) {
        __m128 a = clean_sse(_mm_loadu_ps(p.x + i));
        __m128 b = clean_sse(_mm_loadu_ps(p.x + i + 4));
        peak4 = _mm_max_ps(peak4, _mm_max_ps(_mm_and_ps(a, abs_mask), _mm_and_ps(b, abs_mask)));
        __m128i ia = to_i16_sse(a), ib = to_i16_sse(b);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p.out + i), _mm_unpacklo_epi64(ia, ib));
    }
    float lanes[4];
    _mm_storeu_ps(lanes, peak4);
    float peak = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
    for (; i < p.n; ++i) {
        float v = clean(p.x[i]);
        float a = std::fabs(v);
        peak = a > peak ? a : peak;
        p.out[i] = to_i16(v);
    }
    p.peak = peak;
}

// Four lanes in two registers of two doubles; samples four at a time per
// lane, transposed so that one register row holds one sample of each lane.
void step_sse2(Lane* lanes, size_t active, size_t m) {
    const float* x[4];
    for (size_t j = 0; j < 4; ++j) x[j] = j < active ? lanes[j].x : kZeros;
    const size_t stride[4] = {4, active > 1 ? 4u : 0u, active > 2 ? 4u : 0u, active > 3 ? 4u : 0u};
    double s[4] = {lanes[0].sum, active > 1 ? lanes[1].sum : 0, active > 2 ? lanes[2].sum : 0,
                   active > 3 ? lanes[3].sum : 0};
    __m128d acc01 = _mm_loadu_pd(s), acc23 = _mm_loadu_pd(s + 2);
    auto add = [&](__m128 row) {
        row = clean_sse(row);
        __m128d a = _mm_cvtps_pd(row), b = _mm_cvtps_pd(_mm_movehl_ps(row, row));
        acc01 = _mm_add_pd(acc01, _mm_mul_pd(a, a));
        acc23 = _mm_add_pd(acc23, _mm_mul_pd(b, b));
    };
    size_t i = 0;
    for (; i + 4 <= m; i += 4) {
        __m128 r0 = _mm_loadu_ps(x[0]), r1 = _mm_loadu_ps(x[1]), r2 = _mm_loadu_ps(x[2]), r3 = _mm_loadu_ps(x[3]);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        add(r0);
        add(r1);
        add(r2);
        add(r3);
        for (size_t j = 0; j < 4; ++j) x[j] += stride[j];
    }
    for (; i < m; ++i) {
        add(_mm_setr_ps(x[0][0], x[1][0], x[2][0], x[3][0]));
        for (size_t j = 0; j < 4; ++j) x[j] += stride[j] / 4;
    }
    _mm_storeu_pd(s, acc01);
    _mm_storeu_pd(s + 2, acc23);
    for (size_t j = 0; j < active; ++j) {
        lanes[j].sum = s[j];
        lanes[j].x += m;
        lanes[j].left -= m;
    }
}

size_t find_audible_sse2(const float* x, size_t n) {
    const __m128 abs_mask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)), limit = _mm_set1_ps(kAudible);
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        // An ordered compare: a NaN is never audible.
        int mask = _mm_movemask_ps(_mm_cmpgt_ps(_mm_and_ps(_mm_loadu_ps(x + i), abs_mask), limit));
        if (mask) return i + size_t(__builtin_ctz(unsigned(mask)));
    }
    for (; i < n; ++i)
        if (std::fabs(x[i]) > kAudible) return i;
    return SIZE_MAX;
}

size_t pass_sse2(const float* x, size_t n, int16_t* out, uint64_t block, BlockAccumulator& open,
                 FinishedBlocks& done, bool find_audible) {
    size_t first = find_audible ? find_audible_sse2(x, n) : SIZE_MAX;
    run_pieces(x, n, out, block, open, done, convert_sse2, [](Piece* p, size_t c) { sum_pieces(p, c, step_sse2); });
    return first;
}

// --- AVX2 ---

#define VYR_AVX2 __attribute__((target("avx2")))

VYR_AVX2 inline __m256 clean_avx(__m256 v) { return _mm256_and_ps(v, _mm256_cmp_ps(v, v, _CMP_ORD_Q)); }

VYR_AVX2 inline __m128i to_i32_avx(__m128 c) {
    const __m256d scale = _mm256_set1_pd(32767.0), half = _mm256_set1_pd(0.5), sign = _mm256_set1_pd(-0.0);
    __m256d d = _mm256_mul_pd(_mm256_cvtps_pd(c), scale);
    d = _mm256_add_pd(d, _mm256_or_pd(_mm256_and_pd(d, sign), half));
    return _mm256_cvttpd_epi32(d);
}

VYR_AVX2 void convert_avx2(Piece& p) {
    const __m256 abs_mask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256 lo = _mm256_set1_ps(-1.0f), hi = _mm256_set1_ps(1.0f);
    __m256 peak8 = _mm256_setzero_ps();
    size_t i = 0;
    for (; i + 16 <= p.n; i += 16) {
        __m256 a = clean_avx(_mm256_loadu_ps(p.x + i));
        __m256 b = clean_avx(_mm256_loadu_ps(p.x + i + 8));
        peak8 = _mm256_max_ps(peak8, _mm256_max_ps(_mm256_and_ps(a, abs_mask), _mm256_and_ps(b, abs_mask)));
        a = _mm256_min_ps(_mm256_max_ps(a, lo), hi);
        b = _mm256_min_ps(_mm256_max_ps(b, lo), hi);
        __m128i a0 = to_i32_avx(_mm256_castps256_ps128(a)), a1 = to_i32_avx(_mm256_extractf128_ps(a, 1));
        __m128i b0 = to_i32_avx(_mm256_castps256_ps128(b)), b1 = to_i32_avx(_mm256_extractf128_ps(b, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p.out + i), _mm_packs_epi32(a0, a1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p.out + i + 8), _mm_packs_epi32(b0, b1));
    }
    float lanes[8];
    _mm256_storeu_ps(lanes, peak8);
    float peak = 0;
    for (float l : lanes) peak = l > peak ? l : peak;
    for (; i < p.n; ++i) {
        float v = clean(p.x[i]);
        float a = std::fabs(v);
        peak = a > peak ? a : peak;
        p.out[i] = to_i16(v);
    }
    p.peak = peak;
}

// One sample of each of four lanes, cleaned and squared into its lane's sum.
VYR_AVX2 inline void add_squares_avx2(__m256d& acc, __m128 row) {
    row = _mm_and_ps(row, _mm_cmpord_ps(row, row));
    __m256d d = _mm256_cvtps_pd(row);
    acc = _mm256_add_pd(acc, _mm256_mul_pd(d, d));
}

// Four lanes in one register of four doubles.
VYR_AVX2 void step_avx2(Lane* lanes, size_t active, size_t m) {
    const float* x[4];
    for (size_t j = 0; j < 4; ++j) x[j] = j < active ? lanes[j].x : kZeros;
    const size_t stride[4] = {4, active > 1 ? 4u : 0u, active > 2 ? 4u : 0u, active > 3 ? 4u : 0u};
    __m256d acc = _mm256_setr_pd(lanes[0].sum, active > 1 ? lanes[1].sum : 0, active > 2 ? lanes[2].sum : 0,
                                 active > 3 ? lanes[3].sum : 0);
    size_t i = 0;
    for (; i + 4 <= m; i += 4) {
        __m128 r0 = _mm_loadu_ps(x[0]), r1 = _mm_loadu_ps(x[1]), r2 = _mm_loadu_ps(x[2]), r3 = _mm_loadu_ps(x[3]);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        add_squares_avx2(acc, r0);
        add_squares_avx2(acc, r1);
        add_squares_avx2(acc, r2);
        add_squares_avx2(acc, r3);
        for (size_t j = 0; j < 4; ++j) x[j] += stride[j];
    }
    for (; i < m; ++i) {
        add_squares_avx2(acc, _mm_setr_ps(x[0][0], x[1][0], x[2][0], x[3][0]));
        for (size_t j = 0; j < 4; ++j) x[j] += stride[j] / 4;
    }
    double s[4];
    _mm256_storeu_pd(s, acc);
    for (size_t j = 0; j < active; ++j) {
        lanes[j].sum = s[j];
        lanes[j].x += m;
        lanes[j].left -= m;
    }
}

VYR_AVX2 size_t find_audible_avx2(const float* x, size_t n) {
    const __m256 abs_mask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff)), limit = _mm256_set1_ps(kAudible);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        int mask = _mm256_movemask_ps(
            _mm256_cmp_ps(_mm256_and_ps(_mm256_loadu_ps(x + i), abs_mask), limit, _CMP_GT_OQ));
        if (mask) return i + size_t(__builtin_ctz(unsigned(mask)));
    }
    for (; i < n; ++i)
        if (std::fabs(x[i]) > kAudible) return i;
    return SIZE_MAX;
}

VYR_AVX2 size_t pass_avx2(const float* x, size_t n, int16_t* out, uint64_t block, BlockAccumulator& open,
                          FinishedBlocks& done, bool find_audible) {
    size_t first = find_audible ? find_audible_avx2(x, n) : SIZE_MAX;
    run_pieces(x, n, out, block, open, done, convert_avx2, [](Piece* p, size_t c) { sum_pieces(p, c, step_avx2); });
    return first;
}

#endif  // VYR_PASS_X86

// ---------------------------------------------------------------------------
// 3b. 16-bit input
// ---------------------------------------------------------------------------

// Sum of squares (in units of 2^-30), largest magnitude and the 16-bit
// result of one piece.
struct S16Piece {
    uint64_t squares = 0;
    uint32_t peak = 0;
};

inline int16_t s16_to_out(int32_t v) { return int16_t(v - (v > 16384) + (v < -16384)); }

S16Piece s16_piece(const int16_t* x, size_t n, int16_t* out) {
    S16Piece r;
    size_t i = 0;
#if VYR_PASS_X86
    const __m128i zero = _mm_setzero_si128(), bias = _mm_set1_epi16(int16_t(0x8000));
    const __m128i up = _mm_set1_epi16(16384), down = _mm_set1_epi16(-16384);
    __m128i sq = zero, peak = bias;  // peaks kept biased, so a signed max orders them as unsigned
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_sub_epi16(_mm_add_epi16(v, _mm_cmpgt_epi16(v, up)), _mm_cmpgt_epi16(down, v)));
        // Pairs of squares: at most 2^31, so taken as unsigned.
        const __m128i m = _mm_madd_epi16(v, v);
        sq = _mm_add_epi64(sq, _mm_add_epi64(_mm_unpacklo_epi32(m, zero), _mm_unpackhi_epi32(m, zero)));
        const __m128i sign = _mm_srai_epi16(v, 15);
        peak = _mm_max_epi16(peak, _mm_xor_si128(_mm_sub_epi16(_mm_xor_si128(v, sign), sign), bias));
    }
    uint64_t sums[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sums), sq);
    r.squares = sums[0] + sums[1];
    uint16_t peaks[8];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(peaks), peak);
    for (uint16_t p : peaks) r.peak = std::max<uint32_t>(r.peak, uint16_t(p ^ 0x8000u));
#endif
    for (; i < n; ++i) {
        const int32_t v = x[i];
        r.squares += uint64_t(v * v);
        r.peak = std::max<uint32_t>(r.peak, uint32_t(v < 0 ? -v : v));
        out[i] = s16_to_out(v);
    }
    return r;
}

// |s| / 32768 > 0.001 exactly when |s| > 32.
constexpr int32_t kAudibleS16 = 32;

size_t find_audible_s16(const int16_t* x, size_t n) {
    size_t i = 0;
#if VYR_PASS_X86
    const __m128i hi = _mm_set1_epi16(kAudibleS16), lo = _mm_set1_epi16(-kAudibleS16);
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i));
        const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpgt_epi16(v, hi), _mm_cmplt_epi16(v, lo)));
        if (mask) return i + size_t(__builtin_ctz(unsigned(mask))) / 2;
    }
#endif
    for (; i < n; ++i)
        if (x[i] > kAudibleS16 || x[i] < -kAudibleS16) return i;
    return SIZE_MAX;
}

// ---------------------------------------------------------------------------
// 4. Choosing the kernel
// ---------------------------------------------------------------------------

using PassFn = size_t (*)(const float*, size_t, int16_t*, uint64_t, BlockAccumulator&, FinishedBlocks&, bool);

struct Kernel {
    const char* name;
    PassFn fn;
};

bool machine_has(const char* name) {
#if VYR_PASS_X86
    if (std::strcmp(name, "avx2") == 0) return __builtin_cpu_supports("avx2");
    if (std::strcmp(name, "sse2") == 0) return true;
#endif
    return std::strcmp(name, "portable") == 0;
}

const Kernel kKernels[] = {
#if VYR_PASS_X86
    {"avx2", pass_avx2},
    {"sse2", pass_sse2},
#endif
    {"portable", pass_portable},
};

const Kernel* best_kernel() {
    for (const Kernel& k : kKernels)
        if (machine_has(k.name)) return &k;
    return &kKernels[std::size(kKernels) - 1];
}

std::atomic<const Kernel*> g_kernel{nullptr};

const Kernel* kernel() {
    const Kernel* k = g_kernel.load(std::memory_order_relaxed);
    if (!k) {
        k = best_kernel();
        g_kernel.store(k, std::memory_order_relaxed);
    }
    return k;
}

}  // namespace

size_t run_sample_pass(const float* x, size_t n, int16_t* out, uint64_t block_samples, BlockAccumulator& open,
                       FinishedBlocks& done, bool find_audible) {
    return kernel()->fn(x, n, out, block_samples, open, done, find_audible);
}

size_t run_sample_pass_s16(const int16_t* x, size_t n, int16_t* out, uint64_t block, BlockAccumulator& open,
                           FinishedBlocks& done, bool find_audible) {
    const size_t first = find_audible ? find_audible_s16(x, n) : SIZE_MAX;
    constexpr double kUnit = 1.0 / 1073741824.0;  // 2^-30: one square of 1 / 32768
    while (n > 0) {
        const size_t take = size_t(std::min<uint64_t>(n, block - open.count));
        const S16Piece p = s16_piece(x, take, out);
        // The float pass sums the piece from zero and adds it to the block;
        // every partial sum is exact there too, so the results agree.
        open.sum += double(p.squares) * kUnit;
        const float peak = float(p.peak) * (1.0f / 32768.0f);
        open.peak = peak > open.peak ? peak : open.peak;
        open.count += take;
        if (open.count == block) {
            done.mean_squares[done.count] = open.sum / double(open.count);
            done.peaks[done.count] = std::min(open.peak, 1.0f);
            ++done.count;
            open = {};
        }
        x += take;
        out += take;
        n -= take;
    }
    return first;
}

const char* sample_pass_kernel() { return kernel()->name; }

bool force_sample_pass_kernel(const char* name) {
    for (const Kernel& k : kKernels) {
        if (std::strcmp(k.name, name) == 0 && machine_has(name)) {
            g_kernel.store(&k, std::memory_order_relaxed);
            return true;
        }
    }
    return false;
}

}  // namespace vyr::engine
