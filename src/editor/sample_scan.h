// Whole-sound scans of 16-bit samples for the editor: extremes for the
// overview peaks and Normalise, and the first and last loud frame for Trim
// silence. An hour of stereo is 318 million samples, so these run eight
// samples at a time where the processor allows it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

namespace vyr::editor {

// (smallest, largest) of `n` samples; (32767, -32768) when n is 0.
std::pair<int16_t, int16_t> sample_extremes(const int16_t* samples, size_t n);

// The first and the last frame holding a sample whose magnitude is at least
// `threshold`; none when no frame does.
std::optional<std::pair<uint64_t, uint64_t>> loud_frame_range(const int16_t* samples, uint64_t frames,
                                                              uint64_t channels, int16_t threshold);

}  // namespace vyr::editor
