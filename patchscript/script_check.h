// A dry run of a patch script against the files it names: the script read
// with patch's own reader and parser, every target opened for reading only.
// For each FILE section it works out what patch would report, and the bytes
// its CHA lines would leave, in script order.
#pragma once

#include "byte_overlay.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

enum class section_outcome {
    applies,
    already_applied,   // every byte the CHA lines write is there already
    does_not_apply,    // report says what patch would report
    cannot_be_opened,
};

struct target_section {
    std::string path;          // as the FILE line writes it
    std::FILE* file = nullptr; // the target, open for reading; null if it cannot be
    std::uint64_t size = 0;
    section_outcome outcome = section_outcome::applies;
    std::string report;        // does_not_apply: "File too short." or the mismatch
    bool failed = false;       // patch would stop at a line of this section
    byte_overlay written;      // the bytes the CHA lines leave
};

enum class script_walk { read_to_end, cannot_be_read, unknown_command };

struct walk_result {
    script_walk how = script_walk::read_to_end;
    std::string error;  // cannot_be_read, unknown_command: one line saying why
};

// Reads up to count bytes of the target at offset; returns how many it got.
std::size_t read_target_at(target_section& section, std::uint64_t offset, unsigned char* bytes, std::size_t count);

// The same for reads in rising order of offset, as over the runs of an
// overlay: through a window of the file, so that neighbouring runs cost one
// read between them.
struct target_window {
    std::unique_ptr<unsigned char[]> bytes;
    std::uint64_t start = 0;
    std::size_t length = 0;
};
std::size_t read_target_in_order(target_section& section, target_window& window, std::uint64_t offset,
                                 unsigned char* bytes, std::size_t count);

// Walks the script; calls finish for each section once its last line is read
// (and its outcome known), with the target still open.
walk_result walk_script(const std::string& script_path, const std::function<void(target_section&)>& finish);
