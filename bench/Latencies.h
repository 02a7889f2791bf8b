// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <vector>

namespace kelto::bench {

struct LatencySummary {
    std::size_t n = 0;
    double p50 = 0;
    double p99 = 0;
    double max = 0;
};

// Nearest-rank percentiles of a series of times in ms.
LatencySummary summarize(std::vector<double> ms);

// "name  n=...  p50=... ms  p99=... ms  max=... ms", one line on stdout,
// with the note (a goal, say) at its end.
void printSummary(const char *name, const LatencySummary &s, const char *note = nullptr);

} // namespace kelto::bench
