// Package files laid out byte by byte for the tests, independent of
// trunker, so that a test can make packages trunker would never write:
// damaged ones, and sound ones with texts no build script can carry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct package_entry_bytes {
    std::string name;
    std::string text2;
    std::string text3;
    std::string data;
};

struct package_bytes_spec {
    std::uint32_t declared = 0;  // slots; at least the number of entries
    std::string text1 = "H1";
    std::string text2 = "H2";
    std::vector<package_entry_bytes> entries;
};

// A sound package: data cut into blocks of 8184, reserved slots zero.
std::string package_bytes(const package_bytes_spec& spec);

void put_le32_at(std::string& bytes, std::size_t at, std::uint32_t value);
