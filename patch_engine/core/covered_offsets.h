// Which offsets a script has covered so far (the bytes its CHA lines wrote,
// the bytes its VER lines gave): disjoint spans, merged as they are added,
// so a long run of neighbouring lines is one span and every question about
// it costs one lookup, however many lines made it. Spans are logged as they
// come and merged in order of offset only once a question is asked, so a
// script that never asks (CHA lines alone, or VER lines all first, as make
// writes them) pays for no tree.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

class covered_offsets {
public:
    void add(std::uint64_t start, std::uint64_t end);
    // The end of the span that covers offset, or offset when none does.
    std::uint64_t covered_to(std::uint64_t offset) const;
    // The first covered offset in [start, end), or end when there is none.
    std::uint64_t next_covered(std::uint64_t start, std::uint64_t end) const;

private:
    void merge_pending() const;

    mutable std::map<std::uint64_t, std::uint64_t> spans_;  // start -> end, neither overlapping nor touching
    mutable std::vector<std::pair<std::uint64_t, std::uint64_t>> pending_;
};
