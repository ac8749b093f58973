#include "covered_offsets.h"

#include <algorithm>
#include <iterator>

void covered_offsets::add(std::uint64_t start, std::uint64_t end)
{
    if (start >= end)
        return;
    // The first span that touches [start, end): one that begins at or
    // before start and reaches it, or the first that begins after.
    auto span = spans_.upper_bound(start);
    if (span != spans_.begin() && std::prev(span)->second >= start)
        --span;
    while (span != spans_.end() && span->first <= end) {
        start = std::min(start, span->first);
        end = std::max(end, span->second);
        span = spans_.erase(span);
    }
    spans_.emplace_hint(span, start, end);
}

std::uint64_t covered_offsets::covered_to(std::uint64_t offset) const
{
    auto span = spans_.upper_bound(offset);
    if (span == spans_.begin())
        return offset;
    --span;
    return span->second > offset ? span->second : offset;
}

std::uint64_t covered_offsets::next_covered(std::uint64_t start, std::uint64_t end) const
{
    if (covered_to(start) > start)
        return start;
    auto span = spans_.upper_bound(start);
    return span != spans_.end() && span->first < end ? span->first : end;
}
