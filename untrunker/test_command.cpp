// test: reads the whole structure and checks every invariant of the layout;
// the first that is broken is the one line of the report.
#include "untrunker_commands.h"

#include "verb_shell.h"
#include "printable.h"

int test_package(const command_context& context)
{
    package_source source;
    if (!open_package(context, source, READ_AHEAD_SPARSE))
        return exit_io_failed;
    package_start start;
    package_damage damage;
    std::uint64_t data_bytes = 0;
    bool sound = read_package_start(source, start, damage);
    if (sound) {
        package_walk walk = walk_entries(source, start);
        walk_step step;
        while ((step = next_entry(walk)) == walk_step::entry)
            data_bytes += walk.entry.data_size;
        sound = step == walk_step::end;
        damage = walk.damage;
    }
    close_package_source(source);
    if (!sound)
        return report_damage(context, damage);
    std::fprintf(context.out, "%s: intact: %s in %s, %s of data\n", printable(context.package_path).c_str(),
                 counted(start.header.entry_count, "entry", "entries").c_str(),
                 counted(start.declared_count, "slot", "slots").c_str(),
                 counted(data_bytes, "byte", "bytes").c_str());
    return exit_success;
}
