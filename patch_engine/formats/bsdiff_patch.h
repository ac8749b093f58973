// BSDIFF40 patches: a header with the new file's size, then three bzip2
// streams: control triples (add x bytes of the diff block to the original
// at the old position, copy y bytes of the extra block, move the old
// position by z), the diff block and the extra block. The format carries
// no checksum of either file.
#pragma once

#include "delta_io.h"

#include <cstdint>
#include <string>

bool is_bsdiff_patch(const std::string& head);

// The new file's size the header declares; false, with why, where the
// header is damaged or cut short (failed_io: the patch cannot be read).
bool read_bsdiff_size(const delta_io& io, std::uint64_t& size, bool& failed_io, std::string& why);

// The result of io's original by io's patch, appended a piece at a time in
// bounded memory; why says what was refused.
delta_outcome read_bsdiff_patch(const delta_io& io, std::string& why);
