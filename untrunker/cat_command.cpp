// cat: the data of the entries asked for, to standard output, nothing else.
// From a file, in the order the names are given, each read where it lies;
// from a stream, in the order of the package, as it passes.
#include "commands.h"

#include "entry_name.h"
#include "exit_status.h"
#include "name_selection.h"
#include "printable.h"

#include <memory>

namespace {

struct cat_run {
    const command_context* context = nullptr;
    package_source source;
    package_start start;
    std::unique_ptr<unsigned char[]> block{new unsigned char[BLOCK_LIMIT]};
    int status = exit_success;
};

void report_name(cat_run& run, const asked_name& asked, const char* what)
{
    std::fprintf(run.context->err, "untrunker: %s: %s: %s\n", printable(run.context->package_path).c_str(),
                 printable(asked.name).c_str(), what);
    run.status = exit_damaged;
}

// Writes the entry's blocks out; false when the package or the output failed.
bool write_entry_data(cat_run& run, entry_head& entry)
{
    package_damage damage;
    std::size_t length = 0;
    do {
        if (!read_entry_block(run.source, entry, run.block.get(), length, damage)) {
            run.status = report_damage(*run.context, damage);
            return false;
        }
        if (length > 0 && std::fwrite(run.block.get(), 1, length, run.context->out) != length)
            return false;  // the caller reports the output
    } while (length != 0);
    return true;
}

void cat_from_file(cat_run& run, name_selection& selection)
{
    if (!learn_matches(*run.context, run.source, run.start, selection, run.status))
        return;
    for (asked_name& asked : selection.names) {
        bool ambiguous = false;
        long index = entry_for(asked, ambiguous);
        if (ambiguous) {
            report_name(run, asked, AMBIGUOUS_NAME);
            continue;
        }
        if (index == NO_ENTRY) {
            report_name(run, asked, "no entry of this name");
            continue;
        }
        package_damage damage;
        entry_head entry;
        run.source.position = run.start.slots[static_cast<std::size_t>(index)];
        if (!read_entry_head(run.source, run.start, static_cast<std::size_t>(index), entry, damage)) {
            run.status = report_damage(*run.context, damage);
            return;
        }
        if (!write_entry_data(run, entry))
            return;
    }
}

// One pass: each name takes the first entry that matches it.
void cat_from_stream(cat_run& run, name_selection& selection)
{
    package_walk walk = walk_entries(run.source, run.start);
    walk_step step;
    while ((step = next_entry(walk)) == walk_step::entry) {
        entry_head& entry = walk.entry;
        bool wanted = false;
        for (asked_name& asked : selection.names) {
            if (asked.selected == 0 && (entry.name == asked.name || names_match_as_dos(entry.name, asked.name))) {
                asked.selected = 1;
                wanted = true;
            }
        }
        if (wanted && !write_entry_data(run, entry))
            return;
    }
    if (step == walk_step::damaged) {
        run.status = report_damage(*run.context, walk.damage);
        return;
    }
    if (report_unselected(*run.context, selection) != exit_success)
        run.status = exit_damaged;
}

} // namespace

int cat_entries(const command_context& context)
{
    cat_run run;
    run.context = &context;
    if (!open_package(context, run.source, READ_AHEAD_TEXTS))
        return exit_io_failed;
    package_damage damage;
    if (read_package_start(run.source, run.start, damage)) {
        name_selection selection = select_names(context.names);
        if (run.source.stream)
            cat_from_stream(run, selection);
        else
            cat_from_file(run, selection);
    } else {
        run.status = report_damage(context, damage);
    }
    close_package_source(run.source);
    return run.status;
}
