// Copying to and from a file mapped into memory without dying of it. A
// fault in the mapping (SIGBUS: the file was shortened from outside, or a
// hole cannot be filled because the disk is full) ends the copy instead of
// the process, and the caller can do the same work through read and write
// calls, which report such failures as errors. On Windows, where nothing is
// mapped, a plain copy.
#pragma once

#include <cstddef>

// memcpy, or false when the mapping faulted part way (some bytes may have
// been copied).
bool copy_guarded(void* to, const void* from, std::size_t count);
