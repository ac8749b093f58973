// The bytes that a script's CHA lines write into one target, in script
// order, the last write of a byte winning: disjoint runs in order of
// offset, none touching the next. Memory grows with the bytes changed,
// never with the target's size.
//
// A write is only logged; the runs are made from the log when they are
// first looked at, all at once in order of offset, which costs far less
// than keeping them merged after every write of a long script. They lie
// side by side in one array, their bytes in one buffer. Runs folded in
// later (a script that looks at what it wrote between its writes) wait in
// a map, which takes each in a few steps, until there are enough of them
// to be worth one pass that merges them into the array.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class byte_overlay {
public:
    struct run_view {
        std::uint64_t offset;
        std::string_view bytes;
    };

    struct flat_run {
        std::uint64_t offset;
        std::size_t at;  // in the bytes buffer
        std::size_t size;
    };

    // The runs in order of offset, as run_view values.
    class const_iterator {
    public:
        const_iterator(const flat_run* run, const std::string* bytes) : run_(run), bytes_(bytes) {}
        run_view operator*() const { return {run_->offset, std::string_view(bytes_->data() + run_->at, run_->size)}; }
        const_iterator& operator++()
        {
            ++run_;
            return *this;
        }
        bool operator!=(const const_iterator& other) const { return run_ != other.run_; }

    private:
        const flat_run* run_;
        const std::string* bytes_;
    };

    void write(std::uint64_t offset, const unsigned char* bytes, std::size_t count);
    bool empty() const { return log_.empty() && flat_.empty() && recent_.empty(); }
    const_iterator begin() const;
    const_iterator end() const;

    // For the functions below: the byte at offset, or false; the bytes held
    // in [offset, offset + count) put over bytes; one past the last byte
    // held; whether a run covers offset, and where the cover ends.
    bool byte_at(std::uint64_t offset, unsigned char& byte) const;
    void apply(std::uint64_t offset, std::size_t count, unsigned char* bytes) const;
    std::uint64_t end_offset() const;
    std::uint64_t covered_to(std::uint64_t offset) const;

private:
    using map_runs = std::map<std::uint64_t, std::string>;
    struct logged_write {
        std::uint64_t offset;
        std::size_t at;  // in log_bytes_
        std::size_t count;
    };
    void fold_log() const;
    void merge_recent() const;

    mutable std::vector<flat_run> flat_;
    mutable std::string flat_bytes_;
    mutable map_runs recent_;  // newer than flat_ where they overlap
    mutable std::vector<logged_write> log_;
    mutable std::string log_bytes_;
};

void overlay_write(byte_overlay& overlay, std::uint64_t offset, const unsigned char* bytes, std::size_t count);

// The byte the overlay holds at offset; false when it holds none there.
bool overlay_byte(const byte_overlay& overlay, std::uint64_t offset, unsigned char& byte);

// One past the last byte the overlay holds; 0 when it holds none.
std::uint64_t overlay_end(const byte_overlay& overlay);

// Writes every run of from into into, as if from's writes came after.
void overlay_merge(byte_overlay& into, const byte_overlay& from);

// Puts the bytes the overlay holds in [offset, offset + count) over bytes.
void overlay_apply(const byte_overlay& overlay, std::uint64_t offset, std::size_t count, unsigned char* bytes);

// The first offset of [offset, offset + count) that the overlay holds no
// byte at; offset + count when it holds them all.
std::uint64_t first_offset_not_held(const byte_overlay& overlay, std::uint64_t offset, std::size_t count);
