#include "script_check.h"

#include "command_parser.h"
#include "open_failure.h"
#include "patch_script.h"
#include "section_header.h"
#include "sha256.h"
#include "ver_rule.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// The section being read: its target, its file and its writes so far.
struct open_section {
    script_target* target = nullptr;
    std::string path;
    target_reader reader;  // file null when it cannot be opened
    section_writes writes;
    std::string report;
};

// The state the target is in before this section: the file with every
// earlier section's writes over it.
void earlier_state(const open_section& section, std::uint64_t offset, std::size_t count, unsigned char* bytes)
{
    for (const section_writes& earlier : section.target->sections)
        overlay_apply(earlier.applied(), offset, count, bytes);
}

void fail_section(open_section& section, const std::string& report)
{
    section.writes.failed = true;
    section.writes.kept = section.writes.written;
    section.report = report;
}

void verify(open_section& section, std::uint64_t offset, const unsigned char* expected, std::size_t count)
{
    unsigned char found[PATCH_LINE_BUFFER_SIZE / 2];
    // VER lines in rising order (as make writes them) read through the
    // window, a megabyte at a time; one that goes back reads where it is.
    target_reader& reader = section.reader;
    std::size_t got = offset >= reader.window_start ? read_target_in_order(reader, offset, found, count)
                                                    : read_target_at(reader, offset, found, count);
    std::memset(found + got, 0, count - got);  // a hole that CHA lines past the end leave reads 0
    earlier_state(section, offset, count, found);
    overlay_apply(section.writes.written, offset, count, found);
    std::uint64_t end = std::max(section.target->state_end, overlay_end(section.writes.written));
    std::size_t held = end <= offset ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(count, end - offset));
    std::string verdict = ver_verdict(offset, expected, found, count, held);
    if (!verdict.empty())
        fail_section(section, verdict);
}

// The bytes a VER line gives where no CHA line of the script wrote before
// it: what the target held before the script, when the script applies.
void record_originals(script_target& target, std::uint64_t offset, const unsigned char* bytes, std::size_t count)
{
    std::uint64_t end = offset + count;
    for (std::uint64_t at = offset; at < end;) {
        // Past what a CHA line wrote before, or an earlier VER line gave.
        std::uint64_t passed = std::max(target.changed_so_far.covered_to(at), target.originals_held.covered_to(at));
        if (passed > at) {
            at = passed;
            continue;
        }
        std::uint64_t stop = std::min(target.changed_so_far.next_covered(at, end),
                                      target.originals_held.next_covered(at, end));
        overlay_write(target.originals, at, bytes + (at - offset), static_cast<std::size_t>(stop - at));
        target.originals_held.add(at, stop);
        at = stop;
    }
}

void carry_out(open_section& section, const patch_command& command, const walk_options& options)
{
    unsigned char bytes[PATCH_LINE_BUFFER_SIZE / 2];
    std::size_t count = decode_byte_string(command.bytes, bytes);
    if (command.offset < 0) {
        if (!section.writes.failed)
            fail_section(section, negative_offset_report(command));
        return;
    }
    auto offset = static_cast<std::uint64_t>(command.offset);
    // Every change counts for "already applied"; only those before a failure
    // are written by patch, and a failed section checks no more.
    if (command.change) {
        overlay_write(section.writes.written, offset, bytes, count);
        if (section.target->collects_originals)
            section.target->changed_so_far.add(offset, offset + count);
        return;
    }
    if (section.target->collects_originals)
        record_originals(*section.target, offset, bytes, count);
    if (!section.writes.failed && !options.script_only)
        verify(section, offset, bytes, count);
}

// True when the state before this section already holds every byte its
// CHA lines write.
bool every_change_present(open_section& section)
{
    if (section.writes.written.empty())
        return false;
    unsigned char found[4096];
    for (const auto& [offset, bytes] : section.writes.written) {
        for (std::size_t done = 0; done < bytes.size();) {
            std::size_t count = std::min(bytes.size() - done, sizeof found);
            std::uint64_t at = offset + done;
            if (at + count > section.target->state_end)
                return false;
            std::size_t got = read_target_in_order(section.reader, at, found, count);
            std::memset(found + got, 0, count - got);
            earlier_state(section, at, count, found);
            if (std::memcmp(found, bytes.data() + done, count) != 0)
                return false;
            done += count;
        }
    }
    return true;
}

script_target* target_for(walk_result& result, const open_section& section, bool script_only, bool& added)
{
    added = false;
    if (section.reader.file != nullptr || script_only) {
        for (auto& target : result.targets) {
            bool same = target->identity.known ? same_file(target->identity, section.reader.identity)
                                               : (target->opened || script_only) && target->path == section.path;
            if (same)
                return target.get();
        }
    }
    auto target = std::make_unique<script_target>();
    target->path = section.path;
    target->identity = section.reader.identity;
    target->opened = section.reader.file != nullptr;
    target->size = section.reader.size;
    target->state_end = section.reader.size;
    result.targets.push_back(std::move(target));
    added = true;
    return result.targets.back().get();
}

// The SHA-256 of the file's first length bytes, with the bytes of put_back
// over them where it is given; empty when the file does not hold them all.
std::string digest_of_file(target_reader& reader, std::uint64_t length, const byte_overlay* put_back = nullptr)
{
    sha256_digest digest;
    start_digest(digest);
    std::unique_ptr<unsigned char[]> chunk(new unsigned char[TARGET_READER_WINDOW]);
    for (std::uint64_t at = 0; at < length;) {
        std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(TARGET_READER_WINDOW, length - at));
        if (read_target_at(reader, at, chunk.get(), wanted) != wanted) {
            finish_digest(digest);
            return "";
        }
        if (put_back != nullptr)
            overlay_apply(*put_back, at, wanted, chunk.get());
        add_to_digest(digest, chunk.get(), wanted);
        at += wanted;
    }
    return finish_digest(digest);
}

void learn_identity(script_target& target, target_reader& reader)
{
    target.digest = digest_of_file(reader, reader.size);
    if (target.digest.empty())
        target.known_as = identity_match::neither;
    else if (reader.size == target.result.size && target.digest == target.result.digest)
        target.known_as = identity_match::result;
    else if (reader.size == target.original.size && target.digest == target.original.digest)
        target.known_as = identity_match::original;
    else
        target.known_as = identity_match::neither;
}

void start_section(walk_result& result, open_section& section, std::string_view path, const make_header& header,
                   const walk_options& options)
{
    section = open_section();
    section.path = std::string(path);
    if (!options.script_only)
        open_target_reader(section.path, file_access::read_write, section.reader);
    bool added = false;
    section.target = target_for(result, section, options.script_only, added);
    if (!added)
        return;
    script_target& target = *section.target;
    static_cast<make_header&>(target) = header;
    bool identity = options.check_identity && section.reader.file != nullptr && target.has_original &&
                    target.has_result && !target.original.digest.empty() && !target.result.digest.empty();
    if (identity)
        learn_identity(target, section.reader);
    // Only a file that is neither the original nor the result is looked at
    // for a run stopped part way, which needs the bytes the VER lines give.
    target.collects_originals =
        options.collect_originals || (identity && target.known_as == identity_match::neither);
}

// A target that is neither the original nor the result may be the original
// patched part way (a run stopped in the middle): every byte the script
// changes holds its old or its new value, and with the old ones put back
// the file is the original. Counts the bytes that are new.
bool is_partly_applied(open_section& section, const byte_overlay& final, std::size_t& new_bytes, std::size_t& changed)
{
    script_target& target = *section.target;
    target_reader& reader = section.reader;
    new_bytes = 0;
    changed = 0;
    unsigned char found[4096];
    unsigned char before[4096];
    for (const auto& [offset, bytes] : final) {
        for (std::size_t done = 0; done < bytes.size();) {
            std::size_t count = std::min(bytes.size() - done, sizeof found);
            std::uint64_t at = offset + done;
            std::size_t got = read_target_at(reader, at, found, count);
            std::size_t below_end = at >= target.original.size
                                        ? 0
                                        : static_cast<std::size_t>(std::min<std::uint64_t>(count, target.original.size - at));
            if (first_offset_not_held(target.originals, at, below_end) != at + below_end)
                return false;  // an old value no VER line gives
            std::memset(before, 0, count);
            overlay_apply(target.originals, at, count, before);
            for (std::size_t k = 0; k < count; ++k) {
                auto wanted = static_cast<unsigned char>(bytes[done + k]);
                bool is_new = k < got && found[k] == wanted;
                bool is_old = k < below_end ? k < got && found[k] == before[k] : k >= got;
                if (!is_new && !is_old)
                    return false;
                changed += wanted != before[k] || k >= below_end;
                new_bytes += is_new && (wanted != before[k] || k >= below_end);
            }
            done += count;
        }
    }
    // The file with the old values put back, to the original's length.
    return new_bytes > 0 && digest_of_file(reader, target.original.size, &target.originals) == target.original.digest;
}

// The outcome by identity, where the digests decided it; false where the
// lines decide as without them.
bool outcome_by_identity(open_section& section, section_result& result)
{
    script_target& target = *section.target;
    if (target.known_as == identity_match::result) {
        result.outcome = section_outcome::already_applied;
        return true;
    }
    if (target.known_as != identity_match::neither)
        return false;
    byte_overlay merged;
    for (const section_writes& earlier : target.sections)
        overlay_merge(merged, earlier.written);
    overlay_merge(merged, section.writes.written);
    std::size_t new_bytes = 0;
    std::size_t changed = 0;
    if (is_partly_applied(section, merged, new_bytes, changed)) {
        target.partly_applied = true;
        result.outcome = section_outcome::partly_applied;
        result.report = std::to_string(new_bytes) + " of its " + std::to_string(changed) + " changed bytes are new";
    } else {
        result.outcome = section_outcome::not_the_file;
        result.report = not_the_file_report(target);
    }
    return true;
}

void finish_section(open_section& section, const walk_options& options)
{
    section_result result;
    result.path = section.path;
    result.target = section.target;
    // Only a report says "already applied"; without one, what the target
    // holds is looked at where it is wanted (reverse does so itself).
    if (section.reader.file == nullptr)
        result.outcome = section_outcome::cannot_be_opened;
    else if (outcome_by_identity(section, result))
        ;  // the digests decided
    else if (options.on_section && every_change_present(section))
        result.outcome = section_outcome::already_applied;
    else
        result.outcome = section.writes.failed ? section_outcome::does_not_apply : section_outcome::applies;
    if (result.report.empty())
        result.report = section.report;
    if (options.on_section)
        options.on_section(result);

    script_target& target = *section.target;
    // What the lines found counts also where the digests gave the outcome:
    // a file that is not the one the script was made for is reversed as it
    // is only where the script's VER lines hold in it.
    if (section.writes.failed && target.failure.empty())
        target.failure = section.report;
    target.state_end = std::max(target.state_end, overlay_end(section.writes.applied()));
    target.sections.push_back(std::move(section.writes));
    close_target_reader(section.reader);
}

// The first token of a comment line, for the make header it may be.
const char* comment_text(const char* line)
{
    while (*line == ' ' || *line == '\t')
        ++line;
    return line;
}

} // namespace

const byte_overlay& final_bytes(script_target& target)
{
    if (target.sections.size() == 1)
        return target.sections.front().written;
    if (target.final.empty())
        for (const section_writes& section : target.sections)
            overlay_merge(target.final, section.written);
    return target.final;
}

namespace {

walk_result walk_open_script(dos_text& script, const std::string& script_path, const walk_options& options)
{
    walk_result result;
    char line[PATCH_LINE_BUFFER_SIZE];
    open_section section;
    bool in_section = false;
    make_header header;
    while (read_dos_line(script, line, sizeof line) > 0 && !script.read_failed) {
        patch_command command = parse_command_line(line);
        switch (command.kind) {
        case command_kind::unknown:
            result.how = script_walk::unknown_command;
            result.error = script_path + ": unknown command " + std::string(command.command);
            break;
        case command_kind::skipped: {
            recorded_file file;
            header_line kind = read_header_line(comment_text(line), file);
            if (kind == header_line::original) {
                header.has_original = true;
                header.original = file;
            } else if (kind == header_line::modified) {
                header.has_result = true;
                header.result = file;
            }
            break;
        }
        case command_kind::file:
            if (in_section)
                finish_section(section, options);
            start_section(result, section, command.path, header, options);
            header = make_header();
            in_section = true;
            break;
        case command_kind::verify:
        case command_kind::change:
            if (in_section && (section.reader.file != nullptr || options.script_only))
                carry_out(section, command, options);
            break;
        }
        if (result.how != script_walk::read_to_end)
            break;
    }
    if (result.how == script_walk::read_to_end && script.read_failed) {
        result.how = script_walk::cannot_be_read;
        result.error = script_path + ": the script cannot be read: " + dos_text_problem(script);
    }
    if (result.how == script_walk::read_to_end && in_section)
        finish_section(section, options);
    close_target_reader(section.reader);
    close_dos_text(script);
    return result;
}

} // namespace

walk_result walk_script(const std::string& script_path, const walk_options& options)
{
    dos_text script;
    errno = 0;
    const std::string& named = options.label.empty() ? script_path : options.label;
    if (!open_dos_text(script, script_path.c_str())) {
        int error = errno != 0 ? errno : ENOENT;
        walk_result result;
        result.how = script_walk::cannot_be_read;
        // Not there, it may as well have been a kit: named for neither.
        result.error = named + ": cannot be opened: " + open_failure_text(script_path, error, "a script");
        return result;
    }
    return walk_open_script(script, named, options);
}

walk_result walk_script_stream(std::FILE* file, const std::string& label, const walk_options& options)
{
    dos_text script;
    script.file = file;
    return walk_open_script(script, label, options);
}

std::string not_the_file_report(const script_target& target)
{
    return "not the file this script was made for: it is " + std::to_string(target.size) + " bytes, SHA-256 " +
           (target.digest.empty() ? std::string("unknown (it cannot be read whole)") : target.digest) +
           "; the script turns " + std::to_string(target.original.size) + " bytes, SHA-256 " + target.original.digest +
           " into " + std::to_string(target.result.size) + " bytes, SHA-256 " + target.result.digest;
}
