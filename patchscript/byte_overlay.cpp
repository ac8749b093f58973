#include "byte_overlay.h"

void overlay_write(byte_overlay& overlay, std::uint64_t offset, const unsigned char* bytes, std::size_t count)
{
    if (count == 0)
        return;
    std::uint64_t end = offset + count;
    // The first run that ends at or after offset: it touches the new bytes.
    auto run = overlay.upper_bound(offset);
    if (run != overlay.begin()) {
        auto before = std::prev(run);
        if (before->first + before->second.size() >= offset)
            run = before;
    }
    std::uint64_t start = offset;
    std::string merged;
    if (run != overlay.end() && run->first < offset) {
        start = run->first;
        merged = run->second.substr(0, static_cast<std::size_t>(offset - run->first));
    }
    merged.append(reinterpret_cast<const char*>(bytes), count);
    while (run != overlay.end() && run->first <= end) {
        std::uint64_t run_end = run->first + run->second.size();
        if (run_end > end)
            merged += run->second.substr(static_cast<std::size_t>(end - run->first));
        run = overlay.erase(run);
    }
    overlay.emplace(start, std::move(merged));
}

bool overlay_byte(const byte_overlay& overlay, std::uint64_t offset, unsigned char& byte)
{
    auto run = overlay.upper_bound(offset);
    if (run == overlay.begin())
        return false;
    --run;
    if (offset - run->first >= run->second.size())
        return false;
    byte = static_cast<unsigned char>(run->second[static_cast<std::size_t>(offset - run->first)]);
    return true;
}

std::uint64_t overlay_end(const byte_overlay& overlay)
{
    if (overlay.empty())
        return 0;
    return overlay.rbegin()->first + overlay.rbegin()->second.size();
}

void overlay_merge(byte_overlay& into, const byte_overlay& from)
{
    for (const auto& [offset, bytes] : from)
        overlay_write(into, offset, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

void overlay_apply(const byte_overlay& overlay, std::uint64_t offset, std::size_t count, unsigned char* bytes)
{
    std::uint64_t end = offset + count;
    auto run = overlay.upper_bound(offset);
    if (run != overlay.begin())
        --run;
    for (; run != overlay.end() && run->first < end; ++run) {
        std::uint64_t run_end = run->first + run->second.size();
        std::uint64_t from = run->first > offset ? run->first : offset;
        std::uint64_t to = run_end < end ? run_end : end;
        for (std::uint64_t at = from; at < to; ++at)
            bytes[at - offset] = static_cast<unsigned char>(run->second[static_cast<std::size_t>(at - run->first)]);
    }
}

std::uint64_t first_offset_not_held(const byte_overlay& overlay, std::uint64_t offset, std::size_t count)
{
    std::uint64_t at = offset;
    std::uint64_t end = offset + count;
    auto run = overlay.upper_bound(at);
    if (run != overlay.begin())
        --run;
    for (; at < end && run != overlay.end(); ++run) {
        if (run->first > at)
            return at;
        std::uint64_t run_end = run->first + run->second.size();
        if (run_end > at)
            at = run_end;
    }
    return at < end ? at : end;
}
