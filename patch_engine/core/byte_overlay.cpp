#include "byte_overlay.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <numeric>

namespace {

// Writes into runs, merging with the runs it touches.
void write_into_runs(std::map<std::uint64_t, std::string>& overlay, std::uint64_t offset, const unsigned char* bytes,
                     std::size_t count)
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

// Logs shorter than this are sorted by comparison, not by radix.
constexpr std::size_t small_log = 1024;

// How many keys ahead the fold asks for a write's bytes: they lie in log
// order, which the keys' order of offsets scatters.
constexpr std::size_t prefetch_distance = 16;

// Sorts the writes by offset, keeping the log's order among equal offsets:
// a least-significant-digit radix sort of 16 bits a pass, each pass stable,
// and passes over digits that every write shares left out. The writes are
// sorted where they lie, so no pass chases an index into the log.
template <typename Write>
void sort_by_offset(std::vector<Write>& keys)
{
    // A short log (a script that looks between its writes folds a few at
    // a time) sorts faster than the radix passes clear their buckets.
    if (keys.size() < small_log) {
        std::stable_sort(keys.begin(), keys.end(), [](const Write& a, const Write& b) { return a.offset < b.offset; });
        return;
    }
    constexpr unsigned digit_bits = 16;
    constexpr std::size_t buckets = std::size_t{1} << digit_bits;
    std::vector<Write> sorted(keys.size());
    std::vector<std::size_t> starts(buckets + 1);
    for (unsigned shift = 0; shift < 64; shift += digit_bits) {
        std::fill(starts.begin(), starts.end(), 0);
        for (const Write& key : keys)
            ++starts[((key.offset >> shift) & (buckets - 1)) + 1];
        if (std::find(starts.begin(), starts.end(), keys.size()) != starts.end())
            continue;  // every key has this digit
        std::partial_sum(starts.begin(), starts.end(), starts.begin());
        for (const Write& key : keys)
            sorted[starts[(key.offset >> shift) & (buckets - 1)]++] = key;
        keys.swap(sorted);
    }
}


using run_view = byte_overlay::run_view;
using flat_run = byte_overlay::flat_run;

// Runs laid side by side as they are made, in order of offset: a piece
// that touches the last run extends it, so that no two runs touch.
struct flat_runs {
    std::vector<flat_run> runs;
    std::string bytes;

    void put(std::uint64_t offset, const char* data, std::size_t size)
    {
        if (size == 0)
            return;
        if (!runs.empty() && runs.back().offset + runs.back().size == offset)
            runs.back().size += size;
        else
            runs.push_back({offset, bytes.size(), size});
        bytes.append(data, size);
    }
};

// The first run of runs (in order of offset) that ends after offset, or
// the one before: where a walk over [offset, ...) starts.
std::vector<flat_run>::const_iterator first_flat_run(const std::vector<flat_run>& runs, std::uint64_t offset)
{
    auto after = std::upper_bound(runs.begin(), runs.end(), offset,
                                  [](std::uint64_t at, const flat_run& run) { return at < run.offset; });
    return after == runs.begin() ? after : std::prev(after);
}

template <typename Map>
typename Map::const_iterator first_map_run(const Map& runs, std::uint64_t offset)
{
    auto after = runs.upper_bound(offset);
    return after == runs.begin() ? after : std::prev(after);
}

run_view view_of(const flat_run& run, const std::string& bytes)
{
    return {run.offset, std::string_view(bytes.data() + run.at, run.size)};
}

template <typename Entry>
run_view view_of(const Entry& run)
{
    return {run.first, run.second};
}

bool holds(const run_view& run, std::uint64_t offset)
{
    return offset >= run.offset && offset - run.offset < run.bytes.size();
}

// The waiting run and the array's run that may hold offset (the waiting
// one first, being newer); an empty view where there is none.
std::array<run_view, 2> runs_near(const std::map<std::uint64_t, std::string>& waiting,
                                  const std::vector<flat_run>& flat, const std::string& flat_bytes, std::uint64_t offset)
{
    auto map_run = first_map_run(waiting, offset);
    auto flat_run = first_flat_run(flat, offset);
    return {map_run == waiting.end() ? run_view{} : view_of(*map_run),
            flat_run == flat.end() ? run_view{} : view_of(*flat_run, flat_bytes)};
}

// The bytes of run in [offset, end) put over bytes, which start at offset.
void put_over(const run_view& run, std::uint64_t offset, std::uint64_t end, unsigned char* bytes)
{
    std::uint64_t from = std::max(run.offset, offset);
    std::uint64_t to = std::min(run.offset + run.bytes.size(), end);
    if (from < to)
        std::memcpy(bytes + (from - offset), run.bytes.data() + (from - run.offset), static_cast<std::size_t>(to - from));
}

// The old runs with the newer ones (in order of offset, disjoint) over
// them, in one pass over both.
flat_runs merged_runs(const std::vector<flat_run>& old_runs, const std::string& old_bytes,
                      const std::vector<run_view>& newer)
{
    flat_runs out;
    out.runs.reserve(old_runs.size() + newer.size());
    std::size_t newer_size = 0;
    for (const run_view& run : newer)
        newer_size += run.bytes.size();
    out.bytes.reserve(old_bytes.size() + newer_size);
    std::size_t k = 0;
    std::uint64_t skip = 0;  // bytes of old_runs[k] passed already
    for (const run_view& run : newer) {
        std::uint64_t run_end = run.offset + run.bytes.size();
        // The old bytes before the newer run.
        for (; k < old_runs.size(); ++k, skip = 0) {
            const flat_run& old = old_runs[k];
            std::uint64_t from = old.offset + skip;
            if (from >= run.offset)
                break;
            std::uint64_t to = std::min(old.offset + old.size, run.offset);
            out.put(from, old_bytes.data() + old.at + skip, static_cast<std::size_t>(to - from));
            if (to < old.offset + old.size) {
                skip = to - old.offset;
                break;
            }
        }
        out.put(run.offset, run.bytes.data(), run.bytes.size());
        // The old bytes under it are dropped.
        for (; k < old_runs.size(); ++k, skip = 0) {
            const flat_run& old = old_runs[k];
            if (old.offset + skip >= run_end)
                break;
            if (old.offset + old.size > run_end) {
                skip = run_end - old.offset;
                break;
            }
        }
    }
    for (; k < old_runs.size(); ++k, skip = 0) {
        const flat_run& old = old_runs[k];
        out.put(old.offset + skip, old_bytes.data() + old.at + skip, static_cast<std::size_t>(old.size - skip));
    }
    return out;
}

} // namespace

void byte_overlay::write(std::uint64_t offset, const unsigned char* bytes, std::size_t count)
{
    if (count == 0)
        return;
    log_.push_back({offset, log_bytes_.size(), count});
    log_bytes_.append(reinterpret_cast<const char*>(bytes), count);
}

// The logged writes become runs: in order of offset, each byte taking the
// latest write that covers it. A write's bytes lie further on in the log's
// buffer than those of every write before it, so where they lie (at) tells
// which of two writes came later.
void byte_overlay::fold_log() const
{
    if (log_.empty())
        return;
    sort_by_offset(log_);
    flat_runs made;
    made.runs.reserve(log_.size());
    made.bytes.reserve(log_bytes_.size());
    // The run being made, [start, end). While one write alone makes it, its
    // bytes stay in the log and are copied once, as the run is put; a write
    // over it makes the run a copy, with the write that gave each byte.
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    const logged_write* alone = nullptr;
    std::string bytes;
    std::vector<std::size_t> writer;  // where the write that gave each byte lies in the log
    auto put_run = [&] {
        if (alone != nullptr)
            made.put(alone->offset, log_bytes_.data() + alone->at, alone->count);
        else
            made.put(start, bytes.data(), bytes.size());
        alone = nullptr;
    };
    for (std::size_t position = 0; position < log_.size(); ++position) {
        if (position + prefetch_distance < log_.size())
            __builtin_prefetch(log_bytes_.data() + log_[position + prefetch_distance].at);
        const logged_write& next = log_[position];
        if (position == 0 || next.offset >= end) {
            // Past the run, or touching it, which put joins.
            if (position > 0)
                put_run();
            alone = &next;
            start = next.offset;
            end = next.offset + next.count;
            continue;
        }
        if (alone != nullptr) {
            bytes.assign(log_bytes_, alone->at, alone->count);
            writer.assign(alone->count, alone->at);
            alone = nullptr;
        }
        auto from = static_cast<std::size_t>(next.offset - start);
        if (from + next.count > bytes.size()) {
            bytes.resize(from + next.count);
            writer.resize(from + next.count, SIZE_MAX);
            end = start + bytes.size();
        }
        for (std::size_t k = 0; k < next.count; ++k) {
            if (writer[from + k] == SIZE_MAX || writer[from + k] < next.at) {
                bytes[from + k] = log_bytes_[next.at + k];
                writer[from + k] = next.at;
            }
        }
    }
    put_run();
    log_.clear();
    log_bytes_.clear();
    if (flat_.empty() && recent_.empty()) {
        flat_.swap(made.runs);
        flat_bytes_.swap(made.bytes);
        return;
    }
    // A few new runs wait in the map; many go into the array at once.
    if (made.runs.size() * 8 < flat_.size()) {
        for (const flat_run& run : made.runs)
            write_into_runs(recent_, run.offset, reinterpret_cast<const unsigned char*>(made.bytes.data() + run.at),
                            run.size);
        if (recent_.size() * 8 >= flat_.size())
            merge_recent();
        return;
    }
    merge_recent();
    std::vector<run_view> newer;
    newer.reserve(made.runs.size());
    for (const flat_run& run : made.runs)
        newer.push_back({run.offset, std::string_view(made.bytes.data() + run.at, run.size)});
    flat_runs merged = merged_runs(flat_, flat_bytes_, newer);
    flat_.swap(merged.runs);
    flat_bytes_.swap(merged.bytes);
}

// The waiting runs into the array, in one pass.
void byte_overlay::merge_recent() const
{
    if (recent_.empty())
        return;
    std::vector<run_view> newer;
    newer.reserve(recent_.size());
    for (const auto& [offset, bytes] : recent_)
        newer.push_back({offset, bytes});
    flat_runs merged = merged_runs(flat_, flat_bytes_, newer);
    flat_.swap(merged.runs);
    flat_bytes_.swap(merged.bytes);
    recent_.clear();
}

byte_overlay::const_iterator byte_overlay::begin() const
{
    fold_log();
    merge_recent();
    return const_iterator(flat_.data(), &flat_bytes_);
}

byte_overlay::const_iterator byte_overlay::end() const
{
    fold_log();
    merge_recent();
    return const_iterator(flat_.data() + flat_.size(), &flat_bytes_);
}

// The waiting runs are newer than the array's: where both hold a byte,
// theirs counts.
bool byte_overlay::byte_at(std::uint64_t offset, unsigned char& byte) const
{
    fold_log();
    for (const run_view& run : runs_near(recent_, flat_, flat_bytes_, offset)) {
        if (holds(run, offset)) {
            byte = static_cast<unsigned char>(run.bytes[static_cast<std::size_t>(offset - run.offset)]);
            return true;
        }
    }
    return false;
}

void byte_overlay::apply(std::uint64_t offset, std::size_t count, unsigned char* bytes) const
{
    fold_log();
    std::uint64_t end = offset + count;
    for (auto flat = first_flat_run(flat_, offset); flat != flat_.end() && flat->offset < end; ++flat)
        put_over(view_of(*flat, flat_bytes_), offset, end, bytes);
    for (auto run = first_map_run(recent_, offset); run != recent_.end() && run->first < end; ++run)
        put_over(view_of(*run), offset, end, bytes);
}

std::uint64_t byte_overlay::end_offset() const
{
    fold_log();
    std::uint64_t end = flat_.empty() ? 0 : flat_.back().offset + flat_.back().size;
    if (!recent_.empty())
        end = std::max(end, recent_.rbegin()->first + recent_.rbegin()->second.size());
    return end;
}

std::uint64_t byte_overlay::covered_to(std::uint64_t offset) const
{
    fold_log();
    for (std::uint64_t at = offset;;) {
        std::uint64_t next = at;
        for (const run_view& run : runs_near(recent_, flat_, flat_bytes_, at)) {
            if (holds(run, at))
                next = std::max<std::uint64_t>(next, run.offset + run.bytes.size());
        }
        if (next == at)
            return at;
        at = next;
    }
}

void overlay_write(byte_overlay& overlay, std::uint64_t offset, const unsigned char* bytes, std::size_t count)
{
    overlay.write(offset, bytes, count);
}

bool overlay_byte(const byte_overlay& overlay, std::uint64_t offset, unsigned char& byte)
{
    return overlay.byte_at(offset, byte);
}

std::uint64_t overlay_end(const byte_overlay& overlay)
{
    return overlay.end_offset();
}

void overlay_merge(byte_overlay& into, const byte_overlay& from)
{
    for (const auto& [offset, bytes] : from)
        overlay_write(into, offset, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

void overlay_apply(const byte_overlay& overlay, std::uint64_t offset, std::size_t count, unsigned char* bytes)
{
    overlay.apply(offset, count, bytes);
}

std::uint64_t first_offset_not_held(const byte_overlay& overlay, std::uint64_t offset, std::size_t count)
{
    if (count == 0)
        return offset;
    return std::min(overlay.covered_to(offset), offset + count);
}
