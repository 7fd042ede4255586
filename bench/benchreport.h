#pragma once
// One line per figure, the form every benchmark prints.
#include <cstdio>
#include <string>

inline void benchReport(const std::string& name, long long n, double ours_s, double base_s)
{
    std::printf("bench: %s n=%lld ours_s=%.6f base_s=%.6f ratio=%.3f\n", name.c_str(), n, ours_s,
                base_s, base_s > 0 ? ours_s / base_s : 0.0);
    std::fflush(stdout);
}
