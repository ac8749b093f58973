// The bytes that a script's CHA lines write into one target, in script
// order, the last write of a byte winning: disjoint runs keyed by offset.
// Memory grows with the bytes changed, never with the target's size.
//
// A write is only logged; the runs are made from the log when they are
// first looked at, all at once in order of offset, which costs far less
// than keeping them merged after every write of a long script.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class byte_overlay {
public:
    using runs_type = std::map<std::uint64_t, std::string>;

    void write(std::uint64_t offset, const unsigned char* bytes, std::size_t count);
    bool empty() const { return log_.empty() && runs_.empty(); }
    // The runs, in order of offset.
    const runs_type& runs() const;
    runs_type::const_iterator begin() const { return runs().begin(); }
    runs_type::const_iterator end() const { return runs().end(); }

private:
    struct logged_write {
        std::uint64_t offset;
        std::size_t at;  // in log_bytes_
        std::size_t count;
    };
    void fold_log() const;

    mutable runs_type runs_;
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
