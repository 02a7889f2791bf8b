// SPDX-License-Identifier: GPL-3.0-or-later
#include "Latencies.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kelto::bench {

// Reduces a series of times to nearest-rank figures and prints them as one aligned line; an empty
// series keeps n at 0 and is printed as having no samples.
LatencySummary summarize(std::vector<double> ms)
{
    LatencySummary s;
    s.n = ms.size();
    if (ms.empty())
        return s;
    std::sort(ms.begin(), ms.end());
    const auto rank = [&](double q) {
        // Ranks count from 1: with 10 samples p50 is the 5th, and p99 is ceil(9.9), the 10th, the
        // same as max.
        const auto k = std::size_t(std::ceil(q * double(ms.size())));
        return ms[std::clamp<std::size_t>(k, 1, ms.size()) - 1];
    };
    s.p50 = rank(0.50);
    s.p99 = rank(0.99);
    s.max = ms.back();
    return s;
}

void printSummary(const char *name, const LatencySummary &s, const char *note)
{
    const char *gap = note ? "   " : "";
    if (!note)
        note = "";
    if (s.n == 0) {
        std::printf("%-34s no samples%s%s\n", name, gap, note);
        return;
    }
    std::printf("%-34s n=%6zu  p50=%8.3f ms  p99=%8.3f ms  max=%8.3f ms%s%s\n", name, s.n, s.p50, s.p99, s.max, gap,
                note);
}

} // namespace kelto::bench
