#include "kit_file.h"

#include "input_file.h"
#include "package_entry_input.h"
#include "package_walk.h"
#include "package_writer.h"
#include "page_buffer.h"
#include "regular_file.h"
#include "scratch_file.h"
#include "kit_paths.h"
#include "sha256.h"
#include "open_failure.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <map>
#include <set>
#include <tuple>

namespace {

bool fail(std::string& error, const std::string& why)
{
    error = why;
    return false;
}

bool read_entry_text(open_kit& kit, const entry_head& entry, std::string& text)
{
    if (entry.data_size > 64 * 1024 * 1024)
        return false;
    text.resize(entry.data_size);
    std::size_t done = 0;
    package_damage damage;
    return entry.data_size == 0 ||
           (read_entry_data_at(kit_io(kit), entry, 0, &text[0], text.size(), done, damage) == data_read::done &&
            done == text.size());
}

// Every carried entry that the list names has the data it records.
bool check_carried(open_kit& kit, std::string& error)
{
    auto check = [&](const std::string& name, const recorded_file& identity) {
        const entry_head* entry = kit_entry(kit, name);
        if (entry == nullptr)
            return fail(error, "is not a fix kit: it lacks its entry " + name);
        package_entry_input source;
        input_file input;
        open_entry_input(source, kit_io(kit), *entry, input);
        recorded_file found;
        if (!identity_of_input(input, found))
            return fail(error, "is damaged: entry " + name + " cannot be read whole");
        if (found.size != identity.size || found.digest != identity.digest)
            return fail(error, "is damaged: entry " + name + " does not hold the data its list records");
        return true;
    };
    for (std::size_t k = 0; k < kit.kit.targets.size(); ++k) {
        const kit_target& target = kit.kit.targets[k];
        if (target.action == kit_action::whole || target.action == kit_action::remove)
            if (!check(payload_name(k, "old"), target.before))
                return false;
        if (target.action == kit_action::whole || target.action == kit_action::make)
            if (!check(payload_name(k, "new"), target.after))
                return false;
        for (std::size_t j = 0; j < target.changes.size(); ++j) {
            const kit_entry_change& change = target.changes[j];
            if (change.kind != entry_change_kind::add && !check(payload_name(k, j, "old"), change.before))
                return false;
            if (change.kind != entry_change_kind::remove && !check(payload_name(k, j, "new"), change.after))
                return false;
        }
    }
    return true;
}

// The script's sections are the patch targets', one each, and no other.
bool check_sections(const open_kit& kit, std::string& error)
{
    std::map<std::string, std::uint64_t> patched;  // and the size each ends at
    for (const kit_target& target : kit.kit.targets)
        if (target.action == kit_action::patch)
            patched[target.path] = target.after.size;
    std::set<std::string> sections;
    if (!kit.script.empty()) {
        walk_options options;
        options.script_only = true;
        walk_result walked = walk_kit_script(kit, "its script", options);
        if (walked.how != script_walk::read_to_end)
            return fail(error, "is damaged: " + walked.error);
        for (const auto& target : walked.targets) {
            auto listed = patched.find(target->path);
            if (listed == patched.end())
                return fail(error, "is damaged: its script names " + target->path + ", which its list does not patch");
            // The result is cut to its size only where it shrinks (an undo):
            // a byte written past it would be lost, and the undo with it.
            if (overlay_end(final_bytes(*target)) > listed->second)
                return fail(error, "is damaged: its script writes past the " + std::to_string(listed->second) +
                                       " bytes its list gives " + target->path);
            sections.insert(target->path);
        }
    }
    for (const auto& [path, size] : patched)
        if (sections.count(path) == 0)
            return fail(error, "is damaged: its script has no section for " + path);
    return true;
}

} // namespace

bool identity_of_input(input_file& input, recorded_file& identity, std::FILE* copy_to)
{
    sha256_digest digest;
    start_digest(digest);
    std::unique_ptr<unsigned char[]> chunk(new unsigned char[1024 * 1024]);
    std::uint64_t done = 0;
    bool written = true;
    while (written && done < input.length) {
        std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(1024 * 1024, input.length - done));
        std::size_t got = read_input(input, chunk.get(), wanted);
        if (got == 0)
            break;
        add_to_digest(digest, chunk.get(), got);
        written = copy_to == nullptr || std::fwrite(chunk.get(), 1, got, copy_to) == got;
        done += got;
    }
    identity.size = done;
    identity.digest = finish_digest(digest);
    return written && done == input.length;
}

bool read_start_of_package(const std::string& path, package_start& start)
{
    package_source source;
    if (!open_package_source(path, source, READ_AHEAD_TEXTS))
        return false;
    package_damage damage;
    bool package = read_package_start(source, start, damage);
    close_package_source(source);
    return package;
}

bool looks_like_fix_kit(const std::string& path)
{
    package_start start;
    return read_start_of_package(path, start) && start.text1 == KIT_TEXT1;
}

namespace {

bool open_and_read_kit(const std::string& path, open_kit& kit, std::string& error);

} // namespace

bool open_fix_kit(const std::string& path, open_kit& kit, std::string& error)
{
    bool opened = open_and_read_kit(path, kit, error);
    if (!opened)
        close_fix_kit(kit);  // a kit refused holds no file open
    return opened;
}

namespace {

bool open_and_read_kit(const std::string& path, open_kit& kit, std::string& error)
{
    errno = 0;
    if (!open_package_source(path, kit.source, READ_AHEAD_WHOLE))
        return fail(error, std::string("cannot be read: ") + system_reason(errno));
    package_damage damage;
    if (!read_package_start(kit.source, kit.start, damage))
        return fail(error, damage.read_failed ? "cannot be read: " + describe_damage(damage)
                                              : "is not a fix kit: " + describe_damage(damage));
    if (kit.start.text1 != KIT_TEXT1)
        return fail(error, "is not a fix kit: its header text 1 is not \"" + std::string(KIT_TEXT1) + "\"");
    package_walk walk = walk_entries(kit.source, kit.start);
    walk_step step;
    while ((step = next_entry(walk)) == walk_step::entry)
        if (!kit.entries.emplace(walk.entry.name, walk.entry).second)
            return fail(error, "is damaged: it holds two entries named " + walk.entry.name);
    if (step == walk_step::damaged)
        return fail(error, (walk.damage.read_failed ? "cannot be read: " : "is damaged: ") + describe_damage(walk.damage));
    const entry_head* list = kit_entry(kit, KIT_MANIFEST_ENTRY);
    std::string text;
    if (list == nullptr)
        return fail(error, std::string("is not a fix kit: it has no entry ") + KIT_MANIFEST_ENTRY);
    if (!read_entry_text(kit, *list, text))
        return fail(error, std::string("is damaged: its entry ") + KIT_MANIFEST_ENTRY + " cannot be read");
    std::string why;
    if (!read_kit_list(text, kit.builds, kit.several_builds, why))
        return fail(error, "is not a fix kit this version reads: " + why);
    kit.scripts.assign(kit.builds.size(), "");
    for (std::size_t b = 0; b < kit.builds.size(); ++b) {
        std::string name = kit.several_builds ? build_script_name(b) : KIT_SCRIPT_ENTRY;
        auto script = kit.entries.find(name);
        if (script != kit.entries.end())
            if (!read_entry_text(kit, script->second, kit.scripts[b]))
                return fail(error, "is damaged: its entry " + name + " cannot be read");
    }
    for (std::size_t b = 0; b < kit.builds.size(); ++b) {
        use_kit_build(kit, b);
        if (!check_sections(kit, error) || !check_carried(kit, error)) {
            if (kit.several_builds)
                error += " (build " + std::to_string(b + 1) + ", " + kit.builds[b].label + ")";
            return false;
        }
    }
    use_kit_build(kit, 0);
    return true;
}

} // namespace

walk_result walk_kit_script(const open_kit& kit, const std::string& label, const walk_options& options)
{
    walk_result walked;
    std::FILE* script = open_scratch_file();
    if (script == nullptr || std::fwrite(kit.script.data(), 1, kit.script.size(), script) != kit.script.size() ||
        std::fflush(script) != 0) {
        if (script != nullptr)
            std::fclose(script);
        walked.how = script_walk::cannot_be_read;
        walked.error = std::string("a temporary file cannot be made: ") + system_reason(errno);
        return walked;
    }
    std::rewind(script);
    return walk_script_stream(script, label, options);
}

void close_fix_kit(open_kit& kit)
{
    close_package_source(kit.source);
}

void use_kit_build(open_kit& kit, std::size_t build)
{
    kit.build = build;
    kit.kit = kit.builds[build];
    kit.script = kit.scripts[build];
    kit.aliases.clear();
    if (!kit.several_builds)
        return;
    for (std::size_t k = 0; k < kit.kit.targets.size(); ++k) {
        const kit_target& target = kit.kit.targets[k];
        if (!target.carried_old.empty())
            kit.aliases[payload_name(k, "old")] = target.carried_old;
        if (!target.carried_new.empty())
            kit.aliases[payload_name(k, "new")] = target.carried_new;
        for (std::size_t j = 0; j < target.changes.size(); ++j) {
            if (!target.changes[j].carried_old.empty())
                kit.aliases[payload_name(k, j, "old")] = target.changes[j].carried_old;
            if (!target.changes[j].carried_new.empty())
                kit.aliases[payload_name(k, j, "new")] = target.changes[j].carried_new;
        }
    }
}

std::string build_line(const open_kit& kit)
{
    return "build " + std::to_string(kit.build + 1) + " of " + std::to_string(kit.builds.size()) + ": " +
           kit.kit.label;
}

std::size_t choose_kit_build(const open_kit& kit, const target_fit& fit, bool& whole)
{
    // Whole first; then the fewest targets known only to be possible; then
    // the most known by their identities.
    std::size_t chosen = 0;
    std::tuple<int, long, std::size_t> best{-1, 0, 0};
    for (std::size_t b = 0; b < kit.builds.size(); ++b) {
        int all = 1;
        long maybe = 0;
        std::size_t known = 0;
        for (const kit_target& target : kit.builds[b].targets) {
            int fits = fit(target);
            all = all && fits > 0;
            maybe -= fits == 1;
            known += fits == 2;
        }
        std::tuple<int, long, std::size_t> score{all, maybe, known};
        if (score > best) {
            best = score;
            chosen = b;
        }
    }
    whole = std::get<0>(best) == 1;
    return chosen;
}

std::string chosen_build_line(const open_kit& kit, bool whole)
{
    return build_line(kit) + (whole ? "" : " (the nearest: the folder is none of the kit's builds whole)");
}

const entry_head* kit_entry(const open_kit& kit, const std::string& name)
{
    // A kit of several builds names its carried contents in its list; a
    // single build's names reach them only through those.
    if (kit.several_builds && name != KIT_MANIFEST_ENTRY) {
        auto alias = kit.aliases.find(name);
        if (alias == kit.aliases.end())
            return nullptr;
        auto found = kit.entries.find(alias->second);
        return found == kit.entries.end() ? nullptr : &found->second;
    }
    auto found = kit.entries.find(name);
    return found == kit.entries.end() ? nullptr : &found->second;
}

package_io kit_io(open_kit& kit)
{
    return stream_io(kit.source.file);
}

bool write_fix_kit(const std::string& path, const std::string& text2, std::vector<kit_item>& items, std::string& error)
{
    if (items.size() > DECLARED_COUNT_LIMIT)
        return fail(error, "a kit holds at most 65,535 entries");
    // A slip of the operands (make --kit GAME.EXE ...) must not cost a file:
    // only a package, an empty file or nothing is replaced.
    regular_file existing = open_regular_file(path, file_access::read, path_lookup::as_written);
    if (existing.stream != nullptr) {
        unsigned char head[PACKAGE_SIGNATURE_SIZE] = {};
        std::size_t got = std::fread(head, 1, sizeof head, existing.stream);
        std::fclose(existing.stream);
        if (existing.size > 0 && !begins_with_signature(head, got))
            return fail(error, "is a file that is not a package, and is not replaced: a kit replaces only a kit, a "
                               "package or an empty file");
    }
    package_stream out;
    errno = 0;
    replacement_start started = create_package(out, path);
    if (started == replacement_start::not_regular)
        return fail(error, "is not a regular file, and is not replaced");
    if (started != replacement_start::started)
        return fail(error, std::string("cannot be written: ") + system_reason(errno));
    package_header header;
    start_data_area(out, static_cast<std::uint16_t>(items.size()), header);
    header.entry_count = static_cast<std::uint16_t>(items.size());
    header.text1_offset = write_text(out, KIT_TEXT1);
    header.text2_offset = write_text(out, text2);
    std::vector<std::uint32_t> table;
    page_buffer buffer = make_page_buffer(COPY_BUFFER_SIZE);
    bool inputs_whole = true;
    for (kit_item& item : items) {
        if (!package_ok(out) || !inputs_whole)
            break;
        table.push_back(write_entry_texts(out, item.name, item.text2, item.text3));
        if (item.path.empty() && item.from_io.read_at == nullptr) {
            write_entry_bytes(out, reinterpret_cast<const unsigned char*>(item.bytes.data()), item.bytes.size());
            continue;
        }
        input_file input;
        package_entry_input source;
        if (!item.path.empty())
            open_input_file(item.path, input);
        else
            open_entry_input(source, item.from_io, item.from_entry, input);
        inputs_whole = input.state == input_state::opened &&
                       write_entry_data(out, input, input.length, buffer.get()) && !source.failed;
        close_input_file(input);
        if (!inputs_whole)
            error = "cannot be written: " + (item.path.empty() ? "an entry" : item.path) + " cannot be read whole";
    }
    write_header_and_table(out, header, table);
    if (!inputs_whole) {
        discard_package(out);
        return false;
    }
    if (out.over_limit) {
        discard_package(out);
        return fail(error, "would pass the 4 GiB limit of a package");
    }
    if (!keep_package(out))
        return fail(error, std::string("cannot be written: ") + system_reason(out.error));
    return true;
}
