// reverse --kit UNDO KIT: the kit that undoes KIT, made from KIT alone.
// Whole contents and package entries swap sides; a made file is removed
// and a removed one made; an entry added is deleted and one deleted added
// back at its place; a byte patch is undone from its own VER lines, and
// cuts the file back to its old length where it grew.
#include "kit_operations.h"
#include "script_undo.h"

#include "kit_file.h"
#include "patch_script_writer.h"
#include "printable.h"
#include "regular_file.h"
#include "script_check.h"
#include "section_header.h"
#include "verb_shell.h"

#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

namespace {

kit_item carried_item(open_kit& kit, const entry_head* entry, const std::string& to)
{
    kit_item item;
    item.name = to;
    item.text2 = entry->text2;
    item.text3 = entry->text3;
    item.from_io = kit_io(kit);
    item.from_entry = *entry;
    return item;
}

const char* other_side(const char* side)
{
    return std::strcmp(side, "old") == 0 ? "new" : "old";
}

// The undo of the kit's build in use: its targets into undo, its script's
// sections into script, and (one build) its carried contents into items.
int reverse_build(const operation_context& context, open_kit& kit, fix_kit& undo, std::string& script,
                  std::vector<kit_item>& items)
{
    walk_result walked;
    if (!kit.script.empty()) {
        walk_options options;
        options.script_only = true;
        options.collect_originals = true;
        walked = walk_kit_script(kit, context.patch + " (its script)", options);
    }
    int status = exit_success;
    for (std::size_t k = 0; k < kit.kit.targets.size() && status == exit_success; ++k) {
        kit_target target = kit.kit.targets[k];
        std::swap(target.before, target.after);
        auto refuse = [&](const std::string& why) {
            std::fprintf(context.err, "patchscript: %s: %s\n", printable(target.path).c_str(), why.c_str());
            status = exit_negative;
        };
        std::swap(target.carried_old, target.carried_new);
        for (const char* side : {"old", "new"})
            if (!kit.several_builds && kit_entry(kit, payload_name(k, side)) != nullptr)
                items.push_back(carried_item(kit, kit_entry(kit, payload_name(k, side)), payload_name(k, other_side(side))));
        switch (target.action) {
        case kit_action::make: target.action = kit_action::remove; break;
        case kit_action::remove: target.action = kit_action::make; break;
        case kit_action::whole: break;
        case kit_action::package:
            std::swap(target.slots_before, target.slots_after);
            std::swap(target.text1_before, target.text1_after);
            std::swap(target.text2_before, target.text2_after);
            for (std::size_t j = 0; j < target.changes.size(); ++j) {
                kit_entry_change& change = target.changes[j];
                std::swap(change.before, change.after);
                if (change.kind == entry_change_kind::add)
                    change.kind = entry_change_kind::remove;
                else if (change.kind == entry_change_kind::remove)
                    change.kind = entry_change_kind::add;
                std::swap(change.carried_old, change.carried_new);
                for (const char* side : {"old", "new"})
                    if (!kit.several_builds && kit_entry(kit, payload_name(k, j, side)) != nullptr)
                        items.push_back(carried_item(kit, kit_entry(kit, payload_name(k, j, side)),
                                                     payload_name(k, j, other_side(side))));
            }
            break;
        case kit_action::patch: {
            // target.before is now the kit's result, target.after its original.
            script_target* section = nullptr;
            for (const auto& walked_target : walked.targets)
                if (walked_target->path == target.path)
                    section = walked_target.get();
            if (walked.how != script_walk::read_to_end || section == nullptr) {
                refuse("the kit's script has no section for it");
                break;
            }
            if (target.before.size < target.after.size) {
                refuse("the kit cuts it short, and does not carry the bytes it cuts: the kit itself undoes its undo");
                break;
            }
            std::string verify_lines;
            std::string change_lines;
            std::string why;
            if (!undo_lines_from_script(*section, target.after.size, verify_lines, change_lines, why)) {
                refuse(why);
                break;
            }
            script += section_header(target.before.size, target.before.digest, target.after.size, target.after.digest) +
                      file_line(target.path) + verify_lines + change_lines;
            break;
        }
        }
        undo.targets.push_back(target);
    }
    return status;
}

} // namespace

int reverse_kit(const operation_context& context)
{
    file_identity undo_identity = identity_of_target(context.written_kit);
    if (same_file(undo_identity, identity_of_target(context.patch))) {
        std::fprintf(context.err, "patchscript: %s: is the kit it would undo, and is not replaced\n",
                     printable(context.written_kit).c_str());
        return exit_negative;
    }
    open_kit kit;
    std::string error;
    if (!open_fix_kit(context.patch, kit, error)) {
        std::fprintf(context.err, "patchscript: %s: %s\n", printable(context.patch).c_str(), printable(error).c_str());
        return exit_io_failed;
    }
    fix_kit undo;
    std::string script;
    std::vector<kit_item> items;
    int status = exit_success;
    std::vector<fix_kit> undos;
    std::vector<kit_item> scripts;
    for (std::size_t b = 0; b < kit.builds.size() && status == exit_success; ++b) {
        use_kit_build(kit, b);
        undo = fix_kit();
        undo.label = kit.kit.label;
        script.clear();
        status = reverse_build(context, kit, undo, script, items);
        undos.push_back(undo);
        if (!script.empty()) {
            kit_item section;
            section.name = build_script_name(b);
            section.bytes = script;
            scripts.push_back(section);
        }
    }
    if (kit.several_builds) {
        // The shared contents serve the undo as they are, each build's facts
        // swapped sides: every entry a build's list names.
        std::set<std::string> carried;
        for (const fix_kit& build : kit.builds)
            for (const kit_target& target : build.targets) {
                carried.insert({target.carried_old, target.carried_new});
                for (const kit_entry_change& change : target.changes)
                    carried.insert({change.carried_old, change.carried_new});
            }
        carried.erase("");
        for (const std::string& name : carried)
            items.push_back(carried_item(kit, &kit.entries.at(name), name));
    }
    if (status == exit_success) {
        kit_item list;
        list.name = KIT_MANIFEST_ENTRY;
        list.bytes = kit.several_builds ? write_kit_builds(undos) : write_kit_manifest(undo);
        if (kit.several_builds) {
            items.insert(items.begin(), scripts.begin(), scripts.end());
            script.clear();
        }
        items.insert(items.begin(), list);
        if (!script.empty()) {
            kit_item section;
            section.name = KIT_SCRIPT_ENTRY;
            section.bytes = script;
            items.insert(items.begin() + 1, section);
        }
        std::string name = printable(context.patch);
        std::string failure;
        if (!write_fix_kit(context.written_kit, name.size() <= 200 ? "undoes " + name + ": made by patchscript reverse --kit"
                                                           : "made by patchscript reverse --kit",
                           items, failure)) {
            std::fprintf(context.err, "patchscript: %s: %s\n", printable(context.written_kit).c_str(), printable(failure).c_str());
            status = exit_io_failed;
        } else if (kit.several_builds) {
            std::size_t targets = 0;
            for (const fix_kit& build : undos)
                targets += build.targets.size();
            std::fprintf(context.out, "%s: %zu builds, %zu targets\n", printable(context.written_kit).c_str(),
                         undos.size(), targets);
        } else {
            std::fprintf(context.out, "%s: %zu %s\n", printable(context.written_kit).c_str(), undo.targets.size(),
                         undo.targets.size() == 1 ? "target" : "targets");
        }
    }
    close_fix_kit(kit);
    return status;
}
