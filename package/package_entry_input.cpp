/*
 * Turns reads at an offset into a plain sequential input; after a failure, further reads give 0
 * bytes and leave damage as it was set.
 */
#include "package_entry_input.h"

std::size_t package_entry_input::read(unsigned char* bytes, std::size_t count)
{
    if (failed)
        return 0;
    std::size_t done = 0;
    if (read_entry_data_at(io, entry, offset, bytes, count, done, damage) != data_read::done) {
        failed = true;
        return 0;
    }
    offset += done;
    return done;
}

void open_entry_input(package_entry_input& source, const package_io& io, const entry_head& entry, input_file& input)
{
    source.io = io;
    source.entry = entry;
    source.offset = 0;
    source.failed = false;
    input = input_file();
    // input only points to source, which must outlive it.
    input.source = &source;
    input.length = entry.data_size;
    input.state = input_state::opened;
}
