// test: reads the whole structure and checks every invariant of the layout;
// the first that is broken is the one line of the report.
#include "commands.h"

#include "exit_status.h"
#include "printable.h"

int test_package(const command_context& context)
{
    package_source source;
    if (!open_package(context, source, READ_AHEAD_SPARSE))
        return exit_io_failed;
    package_start start;
    package_damage damage;
    entry_head entry;
    std::uint64_t data_bytes = 0;
    bool sound = read_package_start(source, start, damage);
    for (std::size_t k = 0; sound && k < start.header.entry_count; ++k) {
        sound = read_entry_head(source, start, k, entry, damage) && skip_entry_blocks(source, entry, damage);
        data_bytes += entry.data_size;
    }
    sound = sound && check_package_end(source, damage);
    close_package_source(source);
    if (!sound)
        return report_damage(context, damage);
    std::fprintf(context.out, "%s: intact: %s in %s, %s of data\n", printable(context.package_path).c_str(),
                 counted(start.header.entry_count, "entry", "entries").c_str(),
                 counted(start.declared_count, "slot", "slots").c_str(),
                 counted(data_bytes, "byte", "bytes").c_str());
    return exit_success;
}
