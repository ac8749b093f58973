// make --kit: the fix kit that turns the folder ORIGDIR into MODDIR. Each
// file that differs becomes a target: a byte patch where it keeps or grows
// its length, whole contents (old and new) where it shrinks, new contents
// where it is made, old ones where it goes; a TRN package on both sides
// whose entries keep their order becomes the entries replaced, added and
// deleted and its header texts, so that an untouched entry is never carried.
#include "kit_operations.h"

#include "file_diff.h"
#include "folder_listing.h"
#include "kit_check.h"
#include "name_index.h"
#include "package_entry_input.h"
#include "package_walk.h"
#include "package_writer.h"
#include "patch_script_writer.h"
#include "printable.h"
#include "scratch_file.h"
#include "section_header.h"
#include "verb_shell.h"
#include "open_failure.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <system_error>
#include <thread>

namespace {

namespace fs = std::filesystem;

// A byte patch whose lines would pass this is carried whole instead: the
// script is read into memory when the kit is applied.
constexpr std::uint64_t LARGEST_KIT_SCRIPT = 64 * 1024 * 1024;

constexpr std::size_t COMPARE_CHUNK = 1024 * 1024;

struct kit_make_run {
    const operation_context* context = nullptr;
    fix_kit kit;
    std::string script;
    std::vector<kit_item> items;
    std::vector<std::string> refusals;
    bool io_failed = false;
    // The packages read for their entries, open until the kit is written.
    std::vector<std::unique_ptr<package_source>> sources;
    // Room for comparing entries, made once: a fresh megabyte for each of
    // a thousand entries costs a page fault a page.
    std::unique_ptr<unsigned char[]> left{new unsigned char[COMPARE_CHUNK]};
    std::unique_ptr<unsigned char[]> right{new unsigned char[COMPARE_CHUNK]};
};

void report_error(kit_make_run& run, const std::string& error)
{
    std::fprintf(run.context->err, "patchscript: %s\n", printable(error).c_str());
    run.io_failed = true;
}

bool read_text(std::FILE* file, std::string& text)
{
    text.clear();
    std::rewind(file);
    char chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        text.append(chunk, got);
    return !std::ferror(file);
}

kit_item file_item(const std::string& name, const std::string& path)
{
    kit_item item;
    item.name = name;
    item.path = path;
    return item;
}

struct read_package {
    package_source* source = nullptr;
    package_start start;
    std::vector<entry_head> heads;
};

// The package at path read whole (every block length checked); false when
// it is none.
bool read_whole_package(kit_make_run& run, const std::string& path, read_package& package)
{
    run.sources.push_back(std::make_unique<package_source>());
    package.source = run.sources.back().get();
    if (!open_package_source(path, *package.source, READ_AHEAD_SPARSE))
        return false;
    package_damage damage;
    if (!read_package_start(*package.source, package.start, damage))
        return false;
    // Block lengths are checked where the data is read: every entry's is,
    // compared or carried.
    package_walk walk = walk_entries(*package.source, package.start, data_passing::jumped);
    walk_step step;
    while ((step = next_entry(walk)) == walk_step::entry)
        package.heads.push_back(walk.entry);
    return step == walk_step::end;
}

// True when the two entries hold the same bytes, read side by side; a read
// that fails or meets damage counts as a difference.
bool same_data(kit_make_run& run, read_package& a, const entry_head& x, read_package& b, const entry_head& y)
{
    if (x.data_size != y.data_size)
        return false;
    constexpr std::size_t chunk = COMPARE_CHUNK;
    unsigned char* left = run.left.get();
    unsigned char* right = run.right.get();
    package_io from_a = stream_io(a.source->file);
    package_io from_b = stream_io(b.source->file);
    for (std::uint64_t at = 0; at < x.data_size; at += chunk) {
        auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, x.data_size - at));
        std::size_t got_a = 0;
        std::size_t got_b = 0;
        package_damage damage;
        if (read_entry_data_at(from_a, x, at, left, wanted, got_a, damage) != data_read::done ||
            read_entry_data_at(from_b, y, at, right, wanted, got_b, damage) != data_read::done ||
            got_a != wanted || got_b != wanted || std::memcmp(left, right, wanted) != 0)
            return false;
    }
    return true;
}

bool data_identity(read_package& package, const entry_head& entry, recorded_file& identity)
{
    package_entry_input source;
    input_file input;
    open_entry_input(source, stream_io(package.source->file), entry, input);
    return identity_of_input(input, identity) && !source.failed;
}

// The package target, where both files are packages and the entries the
// modified one keeps stand in the same order: the changed package is then
// what writing the changes over the original gives, byte for byte.
bool plan_package(kit_make_run& run, const std::string& name, const std::string& original, const std::string& modified,
                  kit_target& target, std::vector<kit_item>& items)
{
    read_package a;
    read_package b;
    if (!read_whole_package(run, original, a) || !read_whole_package(run, modified, b) || !b.start.reserved_slots_zero)
        return false;
    std::map<std::string, std::size_t> old_names;
    for (std::size_t k = 0; k < a.heads.size(); ++k)
        if (!old_names.emplace(a.heads[k].name, k).second)
            return false;
    std::map<std::string, std::size_t> new_names;
    for (std::size_t k = 0; k < b.heads.size(); ++k)
        if (!new_names.emplace(b.heads[k].name, k).second)
            return false;
    target.action = kit_action::package;
    target.path = name;
    target.slots_before = a.start.declared_count;
    target.slots_after = b.start.declared_count;
    target.text1_before = a.start.text1;
    target.text1_after = b.start.text1;
    target.text2_before = a.start.text2;
    target.text2_after = b.start.text2;
    std::size_t number = run.kit.targets.size();
    auto carry = [&](read_package& from, const entry_head& entry, std::size_t change, const char* side) {
        kit_item item;
        item.name = payload_name(number, change, side);
        item.text2 = entry.text2;
        item.text3 = entry.text3;
        item.from_io = stream_io(from.source->file);
        item.from_entry = entry;
        items.push_back(item);
    };
    for (std::size_t k = 0; k < a.heads.size(); ++k)
        if (new_names.count(a.heads[k].name) == 0) {
            kit_entry_change change;
            change.kind = entry_change_kind::remove;
            change.index = static_cast<std::uint32_t>(k);
            change.name = a.heads[k].name;
            if (!data_identity(a, a.heads[k], change.before))
                return false;
            carry(a, a.heads[k], target.changes.size(), "old");
            target.changes.push_back(change);
        }
    long last_kept = -1;
    for (std::size_t k = 0; k < b.heads.size(); ++k) {
        const entry_head& entry = b.heads[k];
        auto old = old_names.find(entry.name);
        kit_entry_change change;
        change.index = static_cast<std::uint32_t>(k);
        change.name = entry.name;
        if (old == old_names.end()) {
            if (!data_identity(b, entry, change.after))
                return false;
            change.kind = entry_change_kind::add;
            carry(b, entry, target.changes.size(), "new");
            target.changes.push_back(change);
            continue;
        }
        if (static_cast<long>(old->second) < last_kept)
            return false;  // moved: not a change of entries in place
        last_kept = static_cast<long>(old->second);
        const entry_head& was = a.heads[old->second];
        // Compared byte for byte: only an entry that changed is digested.
        if (was.text2 == entry.text2 && was.text3 == entry.text3 && same_data(run, a, was, b, entry))
            continue;
        if (!data_identity(a, was, change.before) || !data_identity(b, entry, change.after))
            return false;
        change.kind = entry_change_kind::replace;
        change.index = static_cast<std::uint32_t>(old->second);
        carry(a, was, target.changes.size(), "old");
        carry(b, entry, target.changes.size(), "new");
        target.changes.push_back(change);
    }
    return true;
}

void add_whole(kit_make_run& run, kit_action action, const std::string& name, const std::string& original,
               const std::string& modified, const recorded_file& before, const recorded_file& after)
{
    kit_target target;
    target.action = action;
    target.path = name;
    target.before = before;
    target.after = after;
    std::size_t number = run.kit.targets.size();
    if (has_before(action))
        run.items.push_back(file_item(payload_name(number, "old"), original));
    if (has_after(action))
        run.items.push_back(file_item(payload_name(number, "new"), modified));
    run.kit.targets.push_back(target);
}

bool looks_like_package(const std::string& path)
{
    package_start start;
    return read_start_of_package(path, start);
}

// The identity of a file, taken on a thread of its own where the build has
// threads (the web page's has none: there at once), while the caller
// compares the packages the files hold.
class identity_beside {
public:
    explicit identity_beside(const std::string& path) : path_(path)
    {
#ifdef __EMSCRIPTEN__
        take();
#else
        thread_ = std::thread([this] { take(); });
#endif
    }
    // False (errno set) when the file cannot be read whole.
    bool finish(recorded_file& identity)
    {
        if (thread_.joinable())
            thread_.join();
        identity = identity_;
        errno = error_;
        return whole_;
    }

private:
    void take()
    {
        errno = 0;
        whole_ = identity_of_file(path_, identity_);
        error_ = errno;
    }
    std::string path_;
    recorded_file identity_;
    bool whole_ = false;
    int error_ = 0;
    std::thread thread_;
};

void make_changed(kit_make_run& run, const std::string& name, const std::string& original, const std::string& modified)
{
    recorded_file before;
    recorded_file after;
    identity_beside original_identity(original);
    identity_beside modified_identity(modified);
    kit_target planned;
    std::vector<kit_item> planned_items;
    bool package = looks_like_package(original) && looks_like_package(modified) &&
                   plan_package(run, name, original, modified, planned, planned_items);
    bool original_whole = original_identity.finish(before);
    int original_error = errno;
    if (!original_whole || !modified_identity.finish(after)) {
        int error = !original_whole ? original_error : errno;
        report_error(run, (!original_whole ? original : modified) + ": cannot be read: " +
                              system_reason(error));
        return;
    }
    if (same_identity(before, after))
        return;
    if (package) {
        planned.before = before;
        planned.after = after;
        run.kit.targets.push_back(planned);
        for (kit_item& item : planned_items)
            run.items.push_back(item);
        return;
    }
    if (after.size < before.size) {
        add_whole(run, kit_action::whole, name, original, modified, before, after);
        return;
    }
    if (const char* problem = file_path_problem(name)) {
        run.refusals.push_back(name + ": the path " + problem + "; rename the file in both folders");
        return;
    }
    std::FILE* verify_lines = open_scratch_file();
    std::FILE* change_lines = open_scratch_file();
    file_pair_diff diff;
    std::string error;
    std::string verify_text;
    std::string change_text;
    if (verify_lines == nullptr || change_lines == nullptr)
        error = std::string("a temporary file cannot be made: ") + system_reason(errno);
    else if (diff_files(original, modified, verify_lines, change_lines, diff, error) &&
             (!read_text(verify_lines, verify_text) || !read_text(change_lines, change_text)))
        error = "a temporary file cannot be read";
    for (std::FILE* file : {verify_lines, change_lines})
        if (file != nullptr)
            std::fclose(file);
    if (!error.empty()) {
        report_error(run, error);
        return;
    }
    if (!diff.refusal.empty() || run.script.size() + verify_text.size() + change_text.size() > LARGEST_KIT_SCRIPT) {
        add_whole(run, kit_action::whole, name, original, modified, before, after);
        return;
    }
    run.script += section_header(before.size, before.digest, after.size, after.digest) + file_line(name);
    run.script += verify_text;
    run.script += change_text;
    kit_target target;
    target.action = kit_action::patch;
    target.path = name;
    target.before = before;
    target.after = after;
    run.kit.targets.push_back(target);
}

void make_pair(kit_make_run& run, const fs::path& original, const fs::path& modified, const listed_entry* a,
               const listed_entry* b)
{
    const std::string& name = a != nullptr ? a->path : b->path;
    std::string problem = kit_path_problem(name);
    if (!problem.empty()) {
        run.refusals.push_back(name + ": " + problem);
        return;
    }
    for (const listed_entry* entry : {a, b})
        if (entry != nullptr && entry->kind != entry_kind::file) {
            run.refusals.push_back(name + (entry->kind == entry_kind::link
                                               ? ": is a symbolic link, and a kit carries only regular files"
                                               : ": is not a regular file, and a kit carries only those"));
            return;
        }
    std::string from = (original / name).string();
    std::string to = (modified / name).string();
    if (a != nullptr && b != nullptr) {
        make_changed(run, name, from, to);
        return;
    }
    recorded_file identity;
    errno = 0;
    if (!identity_of_file(a != nullptr ? from : to, identity)) {
        report_error(run, (a != nullptr ? from : to) + ": cannot be read: " + system_reason(errno));
        return;
    }
    if (a == nullptr)
        add_whole(run, kit_action::make, name, "", to, {}, identity);
    else
        add_whole(run, kit_action::remove, name, from, "", identity, {});
}

// One build's targets and carried contents: the pair's folders compared.
// The status of make, with the refusals said.
int make_build(kit_make_run& run, const std::string& original, const std::string& modified)
{
    const operation_context& context = *run.context;
    std::error_code error;
    if (!fs::is_directory(original, error) || !fs::is_directory(modified, error)) {
        std::fputs("patchscript: make --kit takes two folders, the original and the modified one\n", context.err);
        return exit_usage;
    }
    std::vector<listed_entry> originals;
    std::vector<listed_entry> modifieds;
    std::string why;
    if (!list_folder(original, originals, why) || !list_folder(modified, modifieds, why)) {
        std::fprintf(context.err, "patchscript: %s\n", printable(why).c_str());
        return exit_io_failed;
    }
    std::size_t a = 0;
    std::size_t b = 0;
    while (a < originals.size() || b < modifieds.size()) {
        bool take_a = b == modifieds.size() || (a < originals.size() && originals[a].path < modifieds[b].path);
        bool take_b = a == originals.size() || (b < modifieds.size() && modifieds[b].path < originals[a].path);
        if (take_a)
            make_pair(run, original, modified, &originals[a++], nullptr);
        else if (take_b)
            make_pair(run, original, modified, nullptr, &modifieds[b++]);
        else
            make_pair(run, original, modified, &originals[a++], &modifieds[b++]);
    }
    for (const std::string& refusal : run.refusals)
        std::fprintf(context.err, "patchscript: cannot make a kit: %s\n", printable(refusal).c_str());
    return run.io_failed ? exit_io_failed : !run.refusals.empty() ? exit_negative : exit_success;
}

// The build's carried contents moved into the kit's shared entries, each
// content (its data and texts) carried once: the targets name where.
void share_contents(kit_make_run& run, std::vector<kit_item>& items, std::map<std::string, std::string>& carried)
{
    std::map<std::string, kit_item*> by_name;
    for (kit_item& item : run.items)
        by_name[item.name] = &item;
    auto share = [&](const std::string& payload, const recorded_file& identity, std::string& where) {
        auto found = by_name.find(payload);
        if (found == by_name.end())
            return;
        kit_item& item = *found->second;
        std::string key = item.text2 + '\0' + item.text3 + '\0' + identity_text(identity);
        auto held = carried.find(key);
        if (held != carried.end()) {
            where = held->second;
            return;
        }
        where = shared_entry_name(carried.size());
        carried.emplace(key, where);
        kit_item shared = item;
        shared.name = where;
        items.push_back(shared);
    };
    for (std::size_t k = 0; k < run.kit.targets.size(); ++k) {
        kit_target& target = run.kit.targets[k];
        if (target.action == kit_action::whole || target.action == kit_action::remove)
            share(payload_name(k, "old"), target.before, target.carried_old);
        if (target.action == kit_action::whole || target.action == kit_action::make)
            share(payload_name(k, "new"), target.after, target.carried_new);
        for (std::size_t j = 0; j < target.changes.size(); ++j) {
            kit_entry_change& change = target.changes[j];
            if (change.kind != entry_change_kind::add)
                share(payload_name(k, j, "old"), change.before, change.carried_old);
            if (change.kind != entry_change_kind::remove)
                share(payload_name(k, j, "new"), change.after, change.carried_new);
        }
    }
}

std::string default_build_label(const std::string& original, std::size_t pair)
{
    return "from " + original + " (pair " + std::to_string(pair + 1) + ")";
}

} // namespace

int make_kit(const operation_context& context)
{
    std::vector<std::string> pairs = context.folder_pairs;
    if (pairs.empty())
        pairs = {context.original, context.modified};
    std::vector<std::unique_ptr<kit_make_run>> runs;
    int status = exit_success;
    for (std::size_t pair = 0; pair * 2 + 1 < pairs.size(); ++pair) {
        runs.push_back(std::make_unique<kit_make_run>());
        runs.back()->context = &context;
        int made = make_build(*runs.back(), pairs[pair * 2], pairs[pair * 2 + 1]);
        if (made != exit_success && (status == exit_success || made == exit_io_failed || made == exit_usage))
            status = made;
    }
    std::vector<kit_item> items;
    std::size_t targets = 0;
    // One pair without a label is a kit of version 1, as every reader of
    // kits reads; a labelled one, or several, a kit of builds.
    bool several = !context.folder_pairs.empty();
    if (status == exit_success && !several) {
        kit_make_run& run = *runs.front();
        items = run.items;
        kit_item list;
        list.name = KIT_MANIFEST_ENTRY;
        list.bytes = write_kit_manifest(run.kit);
        items.insert(items.begin(), list);
        if (!run.script.empty()) {
            kit_item script;
            script.name = KIT_SCRIPT_ENTRY;
            script.bytes = run.script;
            items.insert(items.begin() + 1, script);
        }
        targets = run.kit.targets.size();
    } else if (status == exit_success) {
        std::vector<fix_kit> builds;
        std::vector<kit_item> scripts;
        std::map<std::string, std::string> carried;
        for (std::size_t b = 0; b < runs.size(); ++b) {
            kit_make_run& run = *runs[b];
            if (run.kit.targets.empty()) {
                std::fprintf(context.err, "patchscript: cannot make a kit: the folders of pair %zu are the same: a build "
                                          "with nothing to fix is no build of the kit\n", b + 1);
                status = exit_negative;
                continue;
            }
            share_contents(run, items, carried);
            run.kit.label = b < context.build_labels.size() && !context.build_labels[b].empty()
                                ? context.build_labels[b]
                                : default_build_label(pairs[b * 2], b);
            builds.push_back(run.kit);
            targets += run.kit.targets.size();
            if (!run.script.empty()) {
                kit_item script;
                script.name = build_script_name(b);
                script.bytes = run.script;
                scripts.push_back(script);
            }
        }
        kit_item list;
        list.name = KIT_MANIFEST_ENTRY;
        list.bytes = write_kit_builds(builds);
        items.insert(items.begin(), scripts.begin(), scripts.end());
        items.insert(items.begin(), list);
        // A list whose builds contradict each other is refused here, as a reader would.
        std::vector<fix_kit> read_back;
        bool of_builds = false;
        std::string why;
        if (status == exit_success && !read_kit_list(list.bytes, read_back, of_builds, why)) {
            std::fprintf(context.err, "patchscript: cannot make a kit: it %s\n", printable(why).c_str());
            status = exit_negative;
        }
    }
    if (status == exit_success) {
        std::string failure;
        if (!write_fix_kit(context.written_kit, "made by patchscript make --kit", items, failure)) {
            std::fprintf(context.err, "patchscript: %s: %s\n", printable(context.written_kit).c_str(), printable(failure).c_str());
            status = exit_io_failed;
        } else if (!several) {
            std::fprintf(context.out, "%s: %zu %s\n", printable(context.written_kit).c_str(), targets,
                         targets == 1 ? "target" : "targets");
        } else {
            std::fprintf(context.out, "%s: %zu %s, %zu %s\n", printable(context.written_kit).c_str(), runs.size(),
                         runs.size() == 1 ? "build" : "builds", targets, targets == 1 ? "target" : "targets");
        }
    }
    for (auto& run : runs)
        for (auto& source : run->sources)
            close_package_source(*source);
    return status;
}
