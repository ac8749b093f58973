/*
 * Places each name in the plan's tree and turns the placement and the data size into a step.
 * Entries of one path share a node, and data_of_file is keyed by it, so the digest of a write must
 * be noted before a later entry of that path is compared; empty files are settled after the last
 * entry.
 */
#include "extract_plan.h"

#include "extract_path.h"

extract_decision plan_extract_entry(extract_plan& plan, std::uint32_t index, std::string_view name,
                                    std::uint64_t data_size)
{
    extract_decision decision;
    tree_placement placement = place_tree_entry(plan.files, index, {name, data_size}, native_path_rules, decision.node);
    extract_path path;
    // Run with the same rules as inside place_tree_entry, for the joined path and the exact
    // reason, which no_file_name alone does not give.
    const char* name_problem = check_extract_path(name, native_path_rules, path, leading_root::strip);
    decision.path = path.joined;
    const char* problem = placement_problem(placement);
    if (problem != nullptr)
        decision.problem = name_problem != nullptr ? name_problem : problem;
    if (data_size == 0) {
        decision.step = placement == tree_placement::new_file ? extract_step::empty_file : extract_step::left_out;
        return decision;
    }
    if (problem != nullptr) {
        decision.step = extract_step::left_out;
        decision.why = std::string("is left out: extract writes no file for it, as ") +
                       (name_problem != nullptr ? "the name " + decision.problem : decision.problem);
        return decision;
    }
    // replaces_empty becomes a write too; its digest, noted on the shared node, then makes
    // empty_file_stays false for the earlier empty entry.
    decision.step = placement == tree_placement::shares_file ? extract_step::compare : extract_step::write;
    return decision;
}

void note_file_data(extract_plan& plan, const extract_decision& decision, const std::string& digest)
{
    plan.data_of_file[decision.node] = digest;
}

bool same_as_kept_data(const extract_plan& plan, const extract_decision& decision, const std::string& digest)
{
    auto kept = plan.data_of_file.find(decision.node);
    return kept != plan.data_of_file.end() && kept->second == digest;
}

bool empty_file_stays(const extract_plan& plan, const extract_decision& decision)
{
    return plan.data_of_file.count(decision.node) == 0;
}

const char* const LEFT_OUT_FOR_DIFFERING_DATA =
    "is left out: extract keeps the earlier entry of its name, whose data differs";
