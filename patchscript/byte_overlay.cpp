#include "byte_overlay.h"

#include <algorithm>
#include <numeric>

namespace {

// Writes into runs, merging with the runs it touches.
void write_into_runs(byte_overlay::runs_type& overlay, std::uint64_t offset, const unsigned char* bytes,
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

// A logged write's place: its offset, and its index in the log, which
// decides between writes of one byte (the later wins); with where its bytes
// lie, so that the fold reads no log entry out of order.
struct fold_key {
    std::uint64_t offset;
    std::size_t index;
    std::size_t at;
    std::size_t count;
};

// How many keys ahead the fold asks for a write's bytes: they lie in log
// order, which the keys' order of offsets scatters.
constexpr std::size_t prefetch_distance = 16;

// Sorts the keys by offset, keeping the log's order among equal offsets:
// a least-significant-digit radix sort of 16 bits a pass, each pass stable,
// and passes over digits that every key shares left out. The keys lie side
// by side in memory, so no pass chases an index into the log.
void sort_by_offset(std::vector<fold_key>& keys)
{
    constexpr unsigned digit_bits = 16;
    constexpr std::size_t buckets = std::size_t{1} << digit_bits;
    std::vector<fold_key> sorted(keys.size());
    std::vector<std::size_t> starts(buckets + 1);
    for (unsigned shift = 0; shift < 64; shift += digit_bits) {
        std::fill(starts.begin(), starts.end(), 0);
        for (const fold_key& key : keys)
            ++starts[((key.offset >> shift) & (buckets - 1)) + 1];
        if (std::find(starts.begin(), starts.end(), keys.size()) != starts.end())
            continue;  // every key has this digit
        std::partial_sum(starts.begin(), starts.end(), starts.begin());
        for (const fold_key& key : keys)
            sorted[starts[(key.offset >> shift) & (buckets - 1)]++] = key;
        keys.swap(sorted);
    }
}

} // namespace

void byte_overlay::write(std::uint64_t offset, const unsigned char* bytes, std::size_t count)
{
    if (count == 0)
        return;
    log_.push_back({offset, log_bytes_.size(), count});
    log_bytes_.append(reinterpret_cast<const char*>(bytes), count);
}

const byte_overlay::runs_type& byte_overlay::runs() const
{
    fold_log();
    return runs_;
}

// The logged writes become runs: in order of offset, each byte taking the
// latest write that covers it.
void byte_overlay::fold_log() const
{
    if (log_.empty())
        return;
    std::vector<fold_key> order(log_.size());
    for (std::size_t k = 0; k < log_.size(); ++k)
        order[k] = {log_[k].offset, k, log_[k].at, log_[k].count};
    sort_by_offset(order);
    runs_type made;
    std::uint64_t start = 0;
    std::string bytes;
    std::vector<std::size_t> writer;  // the log index that wrote each byte of the run
    auto emit = [&] {
        if (!bytes.empty())
            made.emplace_hint(made.end(), start, std::move(bytes));
        bytes.clear();
        writer.clear();
    };
    for (std::size_t position = 0; position < order.size(); ++position) {
        if (position + prefetch_distance < order.size())
            __builtin_prefetch(log_bytes_.data() + order[position + prefetch_distance].at);
        const fold_key& next = order[position];
        std::size_t index = next.index;
        if (bytes.empty() || next.offset > start + bytes.size()) {
            emit();
            start = next.offset;
        }
        std::size_t from = static_cast<std::size_t>(next.offset - start);
        if (from == bytes.size()) {
            // Nothing of the run under it: its bytes are copied as they are.
            bytes.append(log_bytes_, next.at, next.count);
            writer.resize(from + next.count, index);
            continue;
        }
        if (from + next.count > bytes.size()) {
            bytes.resize(from + next.count);
            writer.resize(from + next.count, SIZE_MAX);
        }
        for (std::size_t k = 0; k < next.count; ++k) {
            if (writer[from + k] == SIZE_MAX || writer[from + k] < index) {
                bytes[from + k] = log_bytes_[next.at + k];
                writer[from + k] = index;
            }
        }
    }
    emit();
    log_.clear();
    log_bytes_.clear();
    if (runs_.empty()) {
        runs_ = std::move(made);
        return;
    }
    for (const auto& [offset, run] : made)
        write_into_runs(runs_, offset, reinterpret_cast<const unsigned char*>(run.data()), run.size());
}

void overlay_write(byte_overlay& overlay, std::uint64_t offset, const unsigned char* bytes, std::size_t count)
{
    overlay.write(offset, bytes, count);
}

bool overlay_byte(const byte_overlay& overlay, std::uint64_t offset, unsigned char& byte)
{
    const byte_overlay::runs_type& runs = overlay.runs();
    auto run = runs.upper_bound(offset);
    if (run == runs.begin())
        return false;
    --run;
    if (offset - run->first >= run->second.size())
        return false;
    byte = static_cast<unsigned char>(run->second[static_cast<std::size_t>(offset - run->first)]);
    return true;
}

std::uint64_t overlay_end(const byte_overlay& overlay)
{
    const byte_overlay::runs_type& runs = overlay.runs();
    if (runs.empty())
        return 0;
    return runs.rbegin()->first + runs.rbegin()->second.size();
}

void overlay_merge(byte_overlay& into, const byte_overlay& from)
{
    for (const auto& [offset, bytes] : from)
        overlay_write(into, offset, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

void overlay_apply(const byte_overlay& overlay, std::uint64_t offset, std::size_t count, unsigned char* bytes)
{
    const byte_overlay::runs_type& runs = overlay.runs();
    std::uint64_t end = offset + count;
    auto run = runs.upper_bound(offset);
    if (run != runs.begin())
        --run;
    for (; run != runs.end() && run->first < end; ++run) {
        std::uint64_t run_end = run->first + run->second.size();
        std::uint64_t from = run->first > offset ? run->first : offset;
        std::uint64_t to = run_end < end ? run_end : end;
        for (std::uint64_t at = from; at < to; ++at)
            bytes[at - offset] = static_cast<unsigned char>(run->second[static_cast<std::size_t>(at - run->first)]);
    }
}

std::uint64_t first_offset_not_held(const byte_overlay& overlay, std::uint64_t offset, std::size_t count)
{
    const byte_overlay::runs_type& runs = overlay.runs();
    std::uint64_t at = offset;
    std::uint64_t end = offset + count;
    auto run = runs.upper_bound(at);
    if (run != runs.begin())
        --run;
    for (; at < end && run != runs.end(); ++run) {
        if (run->first > at)
            return at;
        std::uint64_t run_end = run->first + run->second.size();
        if (run_end > at)
            at = run_end;
    }
    return at < end ? at : end;
}
