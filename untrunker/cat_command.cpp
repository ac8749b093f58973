// cat: the data of the entries asked for, to standard output, nothing else.
// From a file, in the order the names are given, each read where it lies;
// from a stream, in the order of the package, as it passes.
#include "untrunker_commands.h"

#include "entry_name.h"
#include "verb_shell.h"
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
    run.status = exit_negative;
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

// The data of entry index, read where its slot says it lies; false when
// the package or the output failed.
bool cat_entry_at(cat_run& run, std::uint32_t index)
{
    package_damage damage;
    entry_head entry;
    run.source.position = run.start.slots[index];
    if (!read_entry_head(run.source, run.start, index, entry, damage)) {
        run.status = report_damage(*run.context, damage);
        return false;
    }
    return write_entry_data(run, entry);
}

void cat_from_file(cat_run& run, name_selection& selection)
{
    if (!learn_matches(*run.context, run.source, run.start, selection, run.status))
        return;
    for (asked_name& asked : selection.names) {
        const name_choice& choice = asked.choice;
        if (choice.ambiguous) {
            report_name(run, asked, AMBIGUOUS_NAME);
            continue;
        }
        if (choice.entries.empty()) {
            report_name(run, asked, is_name_pattern(asked.name) ? "no entry matches this pattern"
                                                                : "no entry or folder of this name");
            continue;
        }
        // A name gives its one entry; a folder or a pattern each it selects.
        if (choice.single != NO_ENTRY) {
            if (!cat_entry_at(run, static_cast<std::uint32_t>(choice.single)))
                return;
            continue;
        }
        for (std::uint32_t index : choice.entries)
            if (!cat_entry_at(run, index))
                return;
    }
}

// One pass: each name takes the first entry that matches it, each folder
// or pattern every entry it selects.
void cat_from_stream(cat_run& run, name_selection& selection)
{
    package_walk walk = walk_entries(run.source, run.start);
    walk_step step;
    while ((step = next_entry(walk)) == walk_step::entry) {
        entry_head& entry = walk.entry;
        bool wanted = false;
        // A name takes its first match; a folder or a pattern every entry.
        for (asked_name& asked : selection.names) {
            bool names_it = !is_name_pattern(asked.name) &&
                            (entry.name == asked.name || names_match_as_dos(entry.name, asked.name));
            if (names_it ? asked.selected == 0 : may_select(asked.name, entry.name)) {
                ++asked.selected;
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
        run.status = exit_negative;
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
