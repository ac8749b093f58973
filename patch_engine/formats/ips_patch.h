// IPS patches: records of bytes (or runs of one byte) at 24-bit offsets
// between "PATCH" and "EOF", and an optional size to cut the result to.
// Nothing of the original is in them, so they apply to any file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ips_record {
    std::uint32_t offset = 0;
    std::string bytes;  // written at offset: the record's data, or its run spelled out
};

struct ips_patch {
    std::vector<ips_record> records;  // in the patch's order: later ones win
    bool cuts = false;                // the truncation extension follows "EOF"
    std::uint32_t cut_size = 0;
};

// True when bytes begin as an IPS patch does.
bool is_ips_patch(const std::string& bytes);

// Reads a whole patch; false, with why, when it breaks the layout.
bool read_ips_patch(const std::string& bytes, ips_patch& patch, std::string& error);

// The largest offset a record can begin at, and the one it must not begin
// at: 0x454F46 spells "EOF", which a reader takes for the footer.
constexpr std::uint32_t IPS_LARGEST_OFFSET = 0xFFFFFF;
constexpr std::uint32_t IPS_FOOTER_OFFSET = 0x454F46;
constexpr std::size_t IPS_LARGEST_RECORD = 0xFFFF;

// A patch of these records, which the caller has split and placed so that
// none is longer than IPS_LARGEST_RECORD, none begins past
// IPS_LARGEST_OFFSET and none at IPS_FOOTER_OFFSET.
std::string write_ips_patch(const std::vector<ips_record>& records);
