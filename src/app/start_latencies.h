// The start latencies the frame loop measures, one per deck start, kept as
// running figures: the configuration window shows their count, minimum,
// average and maximum every frame, and a list that grows with every start
// for the whole run would be scanned every frame and never freed.
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>

namespace vyr::app {

struct StartLatencies {
    std::size_t count = 0;
    double sum = 0.0;  // in the order the starts came
    // Over the entries that are numbers; +inf / -inf while there is none.
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();

    // One measured start in milliseconds. A value that is not a number
    // still counts (and makes the average not a number), but is skipped
    // for the minimum and the maximum.
    void add(double ms) {
        ++count;
        sum += ms;
        if (std::isnan(ms)) return;
        if (ms < min) min = ms;
        if (ms > max) max = ms;
    }
};

}  // namespace vyr::app
