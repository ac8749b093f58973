// script: the build script that makes trunker, run in the folder that
// extract filled, write this package again byte for byte. A package that no
// script can rebuild is refused with the entry and the reason, and nothing
// is printed. Two passes: the first checks the package and learns which
// names hold data, the second writes the lines.
#include "untrunker_commands.h"

#include "build_script_writer.h"
#include "verb_shell.h"
#include "extract_path.h"
#include "fnv1a.h"
#include "name_tree.h"
#include "printable.h"

#include <filesystem>
#include <memory>
#include <unordered_map>

namespace {

struct data_name {
    std::uint32_t size = 0;
    std::uint64_t digest = 0;  // FNV-1a of the data: tells entries of one name apart without their bytes
};

struct script_run {
    const command_context* context = nullptr;
    package_source source;
    package_start start;
    std::unordered_map<std::string, data_name> data_names;  // joined path -> its data
    name_tree files = empty_name_tree();  // what extract makes of the names so far
    std::unique_ptr<unsigned char[]> block{new unsigned char[BLOCK_LIMIT]};
};

int refuse(script_run& run, const std::string& where, const std::string& why)
{
    std::fprintf(run.context->err, "untrunker: %s: no build script can rebuild it: %s %s\n",
                 printable(run.context->package_path).c_str(), printable(where).c_str(), why.c_str());
    return exit_negative;
}

std::string entry_label(const entry_head& entry)
{
    return "entry " + std::to_string(entry.index) + " (" + entry.name + ")";
}

int check_start(script_run& run, const std::string& package_name)
{
    if (const char* problem = whole_line_problem(package_name, true))
        return refuse(run, "the package's file name", problem);
    if (const char* problem = whole_line_problem(run.start.text1, false))
        return refuse(run, "header text 1", problem);
    if (const char* problem = whole_line_problem(run.start.text2, false))
        return refuse(run, "header text 2", problem);
    if (!run.start.reserved_slots_zero)
        return refuse(run, "the entry offset table", "has reserved slots that are not zero");
    return exit_success;
}

// Pass one over an entry with data: its name must be a file extract
// writes, and one name must always hold the same data.
int learn_data_entry(script_run& run, entry_head& entry, tree_placement placement, package_damage& damage, bool& read)
{
    data_name seen;
    seen.size = entry.data_size;
    seen.digest = FNV1A_START;
    std::size_t length = 0;
    do {
        if (!(read = read_entry_block(run.source, entry, run.block.get(), length, damage)))
            return exit_negative;
        seen.digest = fnv1a(run.block.get(), length, seen.digest);
    } while (length != 0);
    if (const char* problem = entry_line_problem(entry.name, entry.text2, entry.text3, false))
        return refuse(run, entry_label(entry), problem);
    extract_path path;
    if (const char* problem = check_extract_path(entry.name, native_path_rules, path)) {
        // extract places such a name below its folder, but trunker would
        // read the entry's input from the root it names.
        if (check_extract_path(entry.name, native_path_rules, path, leading_root::strip) == nullptr)
            return refuse(run, entry_label(entry), std::string("has data, and the name ") + problem +
                                                       ": trunker would read its input there, not from the "
                                                       "extracted file");
        return refuse(run, entry_label(entry), std::string("has data, but extract writes no file: the name ") + problem);
    }
    if (const char* problem = placement_problem(placement))
        return refuse(run, entry_label(entry), std::string("has data, but extract writes no file: ") + problem);
    auto earlier = run.data_names.emplace(path.joined, seen);
    if (!earlier.second && (earlier.first->second.size != seen.size || earlier.first->second.digest != seen.digest))
        return refuse(run, entry_label(entry), "has other data than an earlier entry of its name");
    return exit_success;
}

int first_pass(script_run& run, const std::string& package_name)
{
    package_damage damage;
    if (!read_package_start(run.source, run.start, damage))
        return report_damage(*run.context, damage);
    if (int status = check_start(run, package_name))
        return status;
    package_walk walk = walk_entries(run.source, run.start);
    walk_step step;
    while ((step = next_entry(walk)) == walk_step::entry) {
        entry_head& entry = walk.entry;
        bool read = true;
        // Every entry is placed: an empty entry's file can stand in the way
        // of a later one.
        std::size_t node = SIZE_MAX;
        tree_placement placement = place_tree_entry(run.files, static_cast<std::uint32_t>(entry.index),
                                                    {entry.name, entry.data_size}, native_path_rules, node);
        int status = entry.data_size == 0 ? exit_success : learn_data_entry(run, entry, placement, walk.damage, read);
        if (!read)
            return report_damage(*run.context, walk.damage);
        if (status != exit_success)
            return status;
    }
    return step == walk_step::end ? exit_success : report_damage(*run.context, walk.damage);
}

// An empty entry is named plainly, so that an edit of its extracted file is
// built in, unless extract writes no file of its own for it.
bool needs_star(const script_run& run, const entry_head& entry)
{
    if (entry.data_size != 0)
        return false;
    extract_path path;
    if (check_extract_path(entry.name, native_path_rules, path) != nullptr)
        return true;
    return run.data_names.count(path.joined) != 0 || entry.name.front() == '#' || entry.name.front() == '*';
}

// An empty entry whose "*" line would pass 511 bytes may be named plainly
// when trunker can open no file of that name anyway (a component longer
// than any file system takes): the plain line then gives the same empty
// entry, and the package can be rebuilt.
bool plain_line_gives_the_same_entry(const entry_head& entry)
{
    if (entry.data_size != 0 || entry_line_problem(entry.name, entry.text2, entry.text3, true) == nullptr ||
        entry_line_problem(entry.name, entry.text2, entry.text3, false) != nullptr)
        return false;
    std::size_t component = 0;
    for (char c : entry.name) {
        component = c == '/' || c == '\\' ? 0 : component + 1;
        if (component > NAME_COMPONENT_LIMIT)
            return true;
    }
    return false;
}

int second_pass(script_run& run, const std::string& package_name, std::string& script)
{
    package_damage damage;
    rewind_package_source(run.source);
    run.source.read_ahead = READ_AHEAD_TEXTS;  // the data was read in the first pass
    if (!read_package_start(run.source, run.start, damage))
        return report_damage(*run.context, damage);
    script = script_line(package_name) + script_line(std::to_string(run.start.declared_count)) +
             script_line(run.start.text1) + script_line(run.start.text2);
    package_walk walk = walk_entries(run.source, run.start);
    walk_step step;
    while ((step = next_entry(walk)) == walk_step::entry) {
        const entry_head& entry = walk.entry;
        bool starred = needs_star(run, entry);
        if (starred && plain_line_gives_the_same_entry(entry))
            starred = false;
        if (const char* problem = entry_line_problem(entry.name, entry.text2, entry.text3, starred))
            return refuse(run, entry_label(entry), problem);
        script += script_line(entry_line(entry.name, entry.text2, entry.text3, starred));
    }
    return step == walk_step::end ? exit_success : report_damage(*run.context, walk.damage);
}

} // namespace

int write_rebuild_script(const command_context& context)
{
    script_run run;
    run.context = &context;
    if (!open_package(context, run.source, READ_AHEAD_TEXTS))
        return exit_io_failed;
    std::string package_name = std::filesystem::path(context.package_path).filename().string();
    std::string script;
    int status = first_pass(run, package_name);
    if (status == exit_success)
        status = second_pass(run, package_name, script);
    close_package_source(run.source);
    if (status == exit_success)
        std::fwrite(script.data(), 1, script.size(), context.out);
    std::size_t entries = run.start.header.entry_count;
    if (status == exit_success && run.start.declared_count != entries)
        std::fprintf(context.err,
                     "untrunker: %s: its table has %s for %s, and so has the script's count line: trunker run on "
                     "it says \"Number of files specified in script is not correct.\" and ends with status 3, "
                     "and builds the package byte for byte all the same\n",
                     printable(context.package_path).c_str(),
                     counted(run.start.declared_count, "slot", "slots").c_str(),
                     counted(entries, "entry", "entries").c_str());
    return status;
}
