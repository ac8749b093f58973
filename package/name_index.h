// Finding a name as every reader of packages finds it: exactly first;
// else as DOS would match it, first as the same path ("\" and "/" alike,
// letter case kept), then in any ASCII case (entry_name.h). Where DOS would
// match two different paths, neither is guessed; names of one path are
// one file, found as its first name. The values are entries or tree
// nodes, whichever the names stand for.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

constexpr std::uint32_t NAME_NOT_FOUND = UINT32_MAX;
constexpr std::uint32_t NAME_AMBIGUOUS = UINT32_MAX - 1;

struct name_index {
    std::unordered_map<std::string, std::uint32_t> exact;   // the first value of each name
    std::unordered_map<std::string, std::uint32_t> paths;   // of each slashed name
    std::unordered_map<std::string, std::uint32_t> as_dos;  // of each folded name, or NAME_AMBIGUOUS
};

// Adds a name; one already there keeps its first value.
void add_indexed_name(name_index& index, std::string_view name, std::uint32_t value);

// The value of exactly this name; else, with as_dos, that of the one path
// DOS would match it to. NAME_NOT_FOUND, or NAME_AMBIGUOUS where DOS would
// match it to two different paths.
std::uint32_t find_indexed_name(const name_index& index, std::string_view name, bool as_dos);
