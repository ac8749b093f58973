// The table of binary patch formats: each format's name, how its first
// bytes tell it, whether its reader streams (through delta_io, in pieces)
// or reads the patch whole, and whether export writes it. import, export,
// patchscript's words and the web page all go by this table.
#pragma once

#include <cstddef>
#include <string>

// The values are the web page's numbers of the formats: 0 for none.
enum class patch_format { none = 0, ips = 1, bps = 2, vcdiff = 3, bsdiff = 4 };

struct patch_format_entry {
    patch_format format;
    const char* name;       // "IPS"
    const char* described;  // "an IPS patch"
    const char* signature;  // its first bytes, as a user reads them ("PATCH", "D6 C3 C4")
    bool (*begins)(const std::string& head);
    bool streamed;  // read through delta_io in pieces, not whole
    bool written;   // export writes it
};

extern const patch_format_entry PATCH_FORMATS[];
extern const std::size_t PATCH_FORMAT_COUNT;

// Bytes enough to tell every format.
constexpr std::size_t PATCH_HEAD_SIZE = 8;

// The format the first bytes of a patch begin as, or null.
const patch_format_entry* patch_format_of(const std::string& head);

// The entry of format (not none).
const patch_format_entry& patch_format_entry_of(patch_format format);

// "IPS (PATCH), BPS (BPS1), VCDIFF (D6 C3 C4) or BSDIFF40": every format read,
// with its first bytes where they are not its name.
std::string patch_formats_read();
