// sums: a sha256sum line per file that extract writes of the entries (or of
// those the NAMEs select), named as extract names it, so that
// sha256sum -c run in the folder extract filled checks them; md5sum and
// sha1sum lines for --algorithm md5 and sha1, and the lines of an SFV file
// (NAME CRC, as rhash --crc32 prints them) for crc32. What extract leaves
// out is left out here too, by the same rules of the package's names, and
// reported. The empty files of empty entries are listed after the others,
// once no later entry's data can take their names (as extract's does); an
// empty entry that makes no file is passed over, as extract passes over it.
#include "untrunker_commands.h"

#include "ascii_case.h"
#include "verb_shell.h"
#include "extract_plan.h"
#include "name_selection.h"
#include "named_digest.h"
#include "printable.h"

#include <memory>
#include <vector>

namespace {

// The name as sha256sum writes it: a line that begins with a backslash
// escapes the backslashes, line feeds and carriage returns in it.
std::string sum_line(digest_kind kind, const std::string& digest, const std::string& name)
{
    if (kind == digest_kind::crc32) {
        std::string upper = digest;
        for (char& c : upper)
            c = ascii_upper(c);
        return name + " " + upper + "\n";
    }
    std::string escaped;
    bool escapes = false;
    for (char c : name) {
        if (c == '\\' || c == '\n' || c == '\r') {
            escaped += c == '\\' ? "\\\\" : c == '\n' ? "\\n" : "\\r";
            escapes = true;
        } else {
            escaped += c;
        }
    }
    // A name of "-" alone would have sha256sum -c read standard input.
    if (escaped == "-")
        escaped = "./-";
    return (escapes ? "\\" : "") + digest + "  " + escaped + "\n";
}

std::string empty_digest(digest_kind kind)
{
    named_digest running;
    start_named_digest(running, kind);
    return finish_named_digest(running);
}

} // namespace

int print_sums(const command_context& context)
{
    package_source source;
    if (!open_package(context, source, READ_AHEAD_WHOLE))
        return exit_io_failed;
    std::unique_ptr<unsigned char[]> block(new unsigned char[BLOCK_LIMIT]);
    package_start start;
    package_damage damage;
    extract_plan plan;
    std::vector<extract_decision> empty_files;
    int status = exit_success;
    if (!read_package_start(source, start, damage)) {
        close_package_source(source);
        return report_damage(context, damage);
    }
    digest_kind kind = digest_kind::sha256;
    digest_kind_of(context.algorithm, kind);  // checked on the command line
    name_selection selection = select_names(context.names);
    if (!learn_matches(context, source, start, selection, status)) {
        close_package_source(source);
        return status;
    }
    package_walk walk = walk_entries(source, start);
    walk_step step = walk_step::end;
    bool sound = true;
    while (sound && !std::ferror(context.out) && (step = next_entry(walk)) == walk_step::entry) {
        entry_head& entry = walk.entry;
        extract_decision decision =
            plan_extract_entry(plan, static_cast<std::uint32_t>(entry.index), entry.name, entry.data_size);
        if (!selected(selection, entry))
            continue;
        if (decision.step == extract_step::empty_file)
            empty_files.push_back(decision);
        if (decision.step == extract_step::empty_file || entry.data_size == 0)
            continue;
        if (decision.step == extract_step::left_out) {
            status = report_entry(context, entry, decision.why);
            continue;
        }
        std::string digest;
        sound = digest_entry(kind, source, entry, block.get(), digest, damage);
        if (!sound)
            continue;
        if (decision.step == extract_step::compare) {
            // extract keeps the first data of a name; the same data again
            // is written once, and listed once.
            if (!same_as_kept_data(plan, decision, digest))
                status = report_entry(context, entry, LEFT_OUT_FOR_DIFFERING_DATA);
            continue;
        }
        note_file_data(plan, decision, digest);
        std::fputs(sum_line(kind, digest, decision.path).c_str(), context.out);
    }
    if (sound && step == walk_step::damaged) {
        sound = false;
        damage = walk.damage;
    }
    if (sound && step == walk_step::end) {
        const std::string empty = empty_digest(kind);
        for (const extract_decision& file : empty_files)
            if (empty_file_stays(plan, file))
                std::fputs(sum_line(kind, empty, file.path).c_str(), context.out);
    }
    if (sound && step == walk_step::end && report_unselected(context, selection) != exit_success)
        status = exit_negative;
    close_package_source(source);
    return sound ? status : report_damage(context, damage);
}
