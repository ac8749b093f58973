// Checks a benchmark's package: every invariant of the layout holds (the
// tests' independent reader), and entry k holds the bytes of line k of the
// list of input files.
#include "support/package_reader.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

// Succeeds only when three checks agree: the bytes of each block, the number of entries, and each
// entry's name and size.
int main(int argc, char* argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: check_package PACKAGE LIST\n");
        return 2;
    }
    std::vector<std::string> inputs;
    std::ifstream list(argv[2]);
    for (std::string line; std::getline(list, line);)
        inputs.push_back(line);

    std::ifstream current;
    // The largest size_t matches no entry, so the first block opens its input.
    std::size_t current_entry = static_cast<std::size_t>(-1);
    // Compares a block with the next bytes of its input file. The stream stays open between calls,
    // so an entry's blocks must arrive in order and without another entry's between them. An input
    // that ends early fails the read and gives false.
    auto compare_block = [&](std::size_t entry, const std::string& block) {
        if (entry >= inputs.size())
            return false;
        if (entry != current_entry) {
            current.close();
            current.open(inputs[entry], std::ios::binary);
            current_entry = entry;
        }
        std::string expected(block.size(), '\0');
        current.read(&expected[0], static_cast<std::streamsize>(expected.size()));
        return static_cast<bool>(current) && expected == block;
    };
    read_package package;
    std::string error;
    if (!parse_package_file(argv[1], package, error, compare_block)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
        return 1;
    }
    if (package.entries.size() != inputs.size()) {
        std::fprintf(stderr, "%s: %zu entries for %zu inputs\n", argv[1], package.entries.size(), inputs.size());
        return 1;
    }
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        // Opened at its end, so that tellg() is the size. The block comparison reads no further
        // than the package's bytes, so only this check notices an input that is longer than its
        // entry.
        std::ifstream input(inputs[k], std::ios::binary | std::ios::ate);
        if (package.entries[k].name != inputs[k] ||
            package.entries[k].data_size != static_cast<std::uint64_t>(input.tellg())) {
            std::fprintf(stderr, "%s: entry %zu is not %s\n", argv[1], k, inputs[k].c_str());
            return 1;
        }
    }
    return 0;
}
