// list: the declared count and header texts, then a line per entry (or per
// entry the NAMEs select); with --json, JSON Lines that lose no byte; with
// --names, the names alone, one a line.
#include "untrunker_commands.h"

#include "verb_shell.h"
#include "json_text.h"
#include "name_selection.h"
#include "printable.h"

namespace {

void print_start(const command_context& context, const package_start& start)
{
    std::FILE* out = context.out;
    if (context.json) {
        std::fprintf(out, "{\"declared_count\":%u,\"entry_count\":%u,\"text1\":", start.declared_count,
                     start.header.entry_count);
        std::fputs(json_string(start.text1).c_str(), out);
        std::fputs(",\"text2\":", out);
        std::fputs(json_string(start.text2).c_str(), out);
        std::fputs("}\n", out);
        return;
    }
    std::fprintf(out, "declared count: %u\nentry count: %u\nheader text 1: %s\nheader text 2: %s\n",
                 start.declared_count, start.header.entry_count, printable(start.text1).c_str(),
                 printable(start.text2).c_str());
    std::fputs("index  data size     offset  name  text2  text3\n", out);
}

void print_entry(const command_context& context, const entry_head& entry)
{
    std::FILE* out = context.out;
    if (context.json) {
        std::fprintf(out, "{\"index\":%zu,\"data_size\":%u,\"offset\":%u,\"name\":", entry.index, entry.data_size,
                     entry.offset);
        std::fputs(json_string(entry.name).c_str(), out);
        std::fputs(",\"text2\":", out);
        std::fputs(json_string(entry.text2).c_str(), out);
        std::fputs(",\"text3\":", out);
        std::fputs(json_string(entry.text3).c_str(), out);
        std::fputs("}\n", out);
        return;
    }
    // Columns of empty texts at the end of a line are left out, not blank.
    std::fprintf(out, "%5zu %10u %10u  %s", entry.index, entry.data_size, entry.offset, printable(entry.name).c_str());
    if (!entry.text2.empty() || !entry.text3.empty())
        std::fprintf(out, "  %s", printable(entry.text2).c_str());
    if (!entry.text3.empty())
        std::fprintf(out, "  %s", printable(entry.text3).c_str());
    std::fputc('\n', out);
}

} // namespace

int list_package(const command_context& context)
{
    package_source source;
    if (!open_package(context, source, READ_AHEAD_TEXTS))
        return exit_io_failed;
    package_start start;
    package_damage damage;
    if (!read_package_start(source, start, damage)) {
        close_package_source(source);
        return report_damage(context, damage);
    }
    int status = exit_success;
    name_selection selection = select_names(context.names);
    if (!learn_matches(context, source, start, selection, status)) {
        close_package_source(source);
        return status;
    }
    if (!context.names_only)
        print_start(context, start);
    // Output that cannot be written (list | head) ends the listing; the
    // caller reports it. An entry is listed once its data was passed over,
    // so a listed entry is whole.
    package_walk walk = walk_entries(source, start);
    walk_step step = walk_step::end;
    while (std::ferror(context.out) == 0 && (step = next_entry(walk)) == walk_step::entry) {
        if (!finish_entry(walk)) {
            step = walk_step::damaged;
            break;
        }
        if (!selected(selection, walk.entry))
            continue;
        if (context.names_only)
            std::fprintf(context.out, "%s\n", printable(walk.entry.name).c_str());
        else
            print_entry(context, walk.entry);
    }
    if (std::ferror(context.out) == 0 && step == walk_step::damaged)
        status = report_damage(context, walk.damage);
    else if (std::ferror(context.out) == 0 && step == walk_step::end)
        status = report_unselected(context, selection);
    close_package_source(source);
    return status;
}
