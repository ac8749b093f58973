#include "covered_offsets.h"

#include <algorithm>
#include <iterator>

namespace {

void merge_span(std::map<std::uint64_t, std::uint64_t>& spans, std::uint64_t start, std::uint64_t end)
{
    // In rising order, a span at or after the last one needs no search.
    if (spans.empty() || start > spans.rbegin()->second) {
        spans.emplace_hint(spans.end(), start, end);
        return;
    }
    if (start >= spans.rbegin()->first) {
        spans.rbegin()->second = std::max(spans.rbegin()->second, end);
        return;
    }
    // The first span that touches [start, end): one that begins at or
    // before start and reaches it, or the first that begins after.
    auto span = spans.upper_bound(start);
    if (span != spans.begin() && std::prev(span)->second >= start)
        --span;
    while (span != spans.end() && span->first <= end) {
        start = std::min(start, span->first);
        end = std::max(end, span->second);
        span = spans.erase(span);
    }
    spans.emplace_hint(span, start, end);
}

} // namespace

void covered_offsets::add(std::uint64_t start, std::uint64_t end)
{
    if (start < end)
        pending_.emplace_back(start, end);
}

void covered_offsets::merge_pending() const
{
    if (pending_.empty())
        return;
    std::sort(pending_.begin(), pending_.end());
    for (const auto& [start, end] : pending_)
        merge_span(spans_, start, end);
    pending_.clear();
}

std::uint64_t covered_offsets::covered_to(std::uint64_t offset) const
{
    merge_pending();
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
