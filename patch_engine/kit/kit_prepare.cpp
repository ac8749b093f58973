#include "kit_prepare.h"
#include "kit_paths.h"

#include "input_file.h"
#include "large_file.h"
#include "open_failure.h"
#include "package_edit.h"
#include "package_entry_input.h"
#include "regular_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace {

// Why a new package could not be written, as a kit's run says it after
// "cannot be written beside: ".
std::string edit_failure_text(const edit_result& written)
{
    switch (written.failure) {
    case edit_failure::none: break;
    case edit_failure::too_many_entries: return "would hold more than 65,535 entries";
    case edit_failure::header_text: return std::string("a header text ") + written.problem;
    case edit_failure::entry_text: return std::string(written.name ? "an entry's name " : "an entry's text ") + written.problem;
    case edit_failure::over_limit: return "would pass the 4 GiB limit";
    case edit_failure::write_failed: return system_reason(written.error);
    case edit_failure::old_unreadable: return "cannot be read: " + system_reason(written.error);
    case edit_failure::input_unreadable: return "a new entry's data cannot be read whole";
    }
    return "";
}

// The new content of a byte-patched target: a copy of it with the script's
// bytes written over, cut where the result is shorter.
bool prepare_patch(const kit_target& target, const kit_verdict& verdict, const std::string& fresh, std::string& error)
{
    if (verdict.script == nullptr) {
        error = "the kit's script has no section for it";
        return false;
    }
    if (!copy_to_new_file(verdict.path, fresh, error) ||
        !write_bytes_over(fresh, final_bytes(*verdict.script), target.after.size, error)) {
        error = "cannot be written beside: " + error;
        return false;
    }
    return true;
}

bool prepare_whole(kit_check& check, std::size_t number, const kit_target& target, const std::string& fresh,
                   std::string& error)
{
    const entry_head* carried = kit_entry(check.kit, payload_name(number, "new"));
    std::FILE* file = create_new_file(fresh);
    if (file == nullptr) {
        error = "cannot be written beside: " + system_reason(errno);
        return false;
    }
    package_entry_input source;
    input_file input;
    open_entry_input(source, kit_io(check.kit), *carried, input);
    recorded_file written;
    bool ok = identity_of_input(input, written, file) && !source.failed && std::fflush(file) == 0;
    if (!ok)
        error = source.failed ? "the kit's entry cannot be read whole" : "cannot be written beside: " + system_reason(errno);
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        error = "cannot be written beside: " + system_reason(errno);
    }
    if (ok && !same_identity(written, target.after)) {
        error = "the kit's new content does not have the identity it records";
        return false;
    }
    return ok;
}

bool prepare_package(kit_check& check, std::size_t number, const kit_target& target, const kit_verdict& verdict,
                     const std::string& fresh, std::string& error)
{
    regular_file old = open_regular_file(verdict.path, file_access::read, path_lookup::as_written);
    if (old.stream == nullptr) {
        error = "cannot be opened: " + system_reason(old.error);
        return false;
    }
    std::setvbuf(old.stream, nullptr, _IONBF, 0);
    package_plan plan = plan_package_result(target, verdict);
    package_edit edit;
    edit.text1 = plan.text1;
    edit.text2 = plan.text2;
    edit.declared = plan.declared;
    std::vector<std::unique_ptr<package_entry_input>> sources;
    for (const planned_entry& planned : plan.entries) {
        edited_entry made;
        if (planned.kept >= 0) {
            made.old = &verdict.heads[static_cast<std::size_t>(planned.kept)];
            edit.entries.push_back(made);
            continue;
        }
        const entry_head* entry = kit_entry(check.kit, payload_name(number, planned.change, "new"));
        sources.push_back(std::make_unique<package_entry_input>());
        package_entry_input* source = sources.back().get();
        made.name = planned.name;
        made.text2 = entry->text2;
        made.text3 = entry->text3;
        made.open = [&check, source, entry](input_file& input) {
            open_entry_input(*source, kit_io(check.kit), *entry, input);
        };
        edit.entries.push_back(made);
    }
    package_stream out;
    bool ok = create_package_at(out, fresh);
    if (!ok)
        error = "cannot be written beside: " + system_reason(errno);
    edit_result written;
    if (ok)
        written = write_edited_package(out, old.stream, edit);
    if (written.failure != edit_failure::none) {
        ok = false;
        error = "cannot be written beside: " + edit_failure_text(written);
    }
    for (const auto& source : sources)
        if (ok && source->failed) {
            ok = false;
            error = "the kit's entry cannot be read whole";
        }
    std::fclose(old.stream);
    return ok;
}

} // namespace

package_plan plan_package_result(const kit_target& target, const kit_verdict& verdict)
{
    package_plan plan;
    // A text the kit keeps stays as the package has it.
    plan.text1 = target.text1_before != target.text1_after ? target.text1_after : verdict.text1_now;
    plan.text2 = target.text2_before != target.text2_after ? target.text2_after : verdict.text2_now;
    // The slots become the kit's where the package has those it expects; a
    // package another mod gave another count keeps its own. Either way a
    // kit and its undo give the package back the count it had.
    plan.declared = verdict.slots_now == target.slots_before ? target.slots_after : verdict.slots_now;
    std::vector<int> fate(verdict.heads.size(), -1);  // the change that concerns each entry
    for (std::size_t j = 0; j < target.changes.size(); ++j)
        if (verdict.changes[j].pending && verdict.changes[j].found >= 0)
            fate[static_cast<std::size_t>(verdict.changes[j].found)] = static_cast<int>(j);
    for (std::size_t k = 0; k < verdict.heads.size(); ++k) {
        planned_entry planned;
        if (fate[k] < 0) {
            planned.kept = static_cast<long>(k);
            plan.entries.push_back(planned);
        } else if (target.changes[static_cast<std::size_t>(fate[k])].kind == entry_change_kind::replace) {
            planned.change = static_cast<std::size_t>(fate[k]);
            planned.name = verdict.heads[k].name;
            plan.entries.push_back(planned);
        }
    }
    for (std::size_t j = 0; j < target.changes.size(); ++j)
        if (target.changes[j].kind == entry_change_kind::add && verdict.changes[j].pending) {
            planned_entry planned;
            planned.change = j;
            planned.name = target.changes[j].name;
            std::size_t at = std::min<std::size_t>(target.changes[j].index, plan.entries.size());
            plan.entries.insert(plan.entries.begin() + static_cast<long>(at), planned);
        }
    return plan;
}

bool copy_to_new_file(const std::string& from, const std::string& to, std::string& error)
{
    std::FILE* out = create_new_file(to);
    if (out == nullptr) {
        error = system_reason(errno);
        return false;
    }
    input_file input;
    open_input_file(from, input);
    recorded_file ignored;
    bool ok = input.state == input_state::opened && identity_of_input(input, ignored, out) && std::fflush(out) == 0;
    if (!ok)
        error = system_reason(errno);
    close_input_file(input);
    if (std::fclose(out) != 0 && ok) {
        ok = false;
        error = system_reason(errno);
    }
    return ok;
}

bool write_bytes_over(const std::string& path, const byte_overlay& bytes, std::uint64_t cut_to, std::string& error)
{
    std::FILE* file = std::fopen(path.c_str(), "r+b");
    if (file == nullptr) {
        error = system_reason(errno);
        return false;
    }
    std::int64_t size = current_file_size(file);
    bool ok = size >= 0;
    std::uint64_t end = ok ? static_cast<std::uint64_t>(size) : 0;
    for (const auto& [offset, run] : bytes) {
        if (!ok)
            break;
        ok = write_at(file, offset, run.data(), run.size());
        end = std::max<std::uint64_t>(end, offset + run.size());
    }
    // Flushed first: bytes still buffered would grow the file again.
    ok = ok && std::fflush(file) == 0;
    if (ok && cut_to < end)
        ok = truncate_file(file, cut_to);
    if (!ok)
        error = system_reason(errno);
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        error = system_reason(errno);
    }
    return ok;
}

bool prepare_kit_target(kit_check& check, std::size_t number, const kit_verdict& verdict, const std::string& fresh,
                        std::string& error)
{
    const kit_target& target = check.kit.kit.targets[number];
    switch (target.action) {
    case kit_action::patch: return prepare_patch(target, verdict, fresh, error);
    case kit_action::whole:
    case kit_action::make: return prepare_whole(check, number, target, fresh, error);
    case kit_action::package: return prepare_package(check, number, target, verdict, fresh, error);
    case kit_action::remove: break;
    }
    return true;
}
