// apply: the safe way to patch. The whole script is checked first, as check
// checks it (each target's identity by make's header, then its VER lines);
// then every target that applies, or that a stopped run left partly
// applied, is written whole or put back as it was: the bytes a run replaces
// are read before they are written, and written back when a write fails.
// SIGINT, SIGTERM and SIGHUP wait until the target at hand is whole.
#include "operation_support.h"

#include "verb_shell.h"
#include "large_file.h"
#include "open_failure.h"
#include "printable.h"
#include "process_setup.h"
#include "script_check.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// What the check said of a target, over every section that names it: the
// first outcome that keeps it from being patched, else applies, partly
// applied or already applied.
struct target_verdict {
    section_outcome outcome = section_outcome::applies;
    std::string report;
    bool seen = false;
};

bool blocks_patching(section_outcome outcome)
{
    return outcome == section_outcome::does_not_apply || outcome == section_outcome::cannot_be_opened ||
           outcome == section_outcome::not_the_file;
}

void add_section(target_verdict& verdict, const section_result& section)
{
    if (!verdict.seen || (blocks_patching(section.outcome) && !blocks_patching(verdict.outcome)) ||
        (verdict.outcome == section_outcome::already_applied && section.outcome != section_outcome::already_applied)) {
        verdict.outcome = section.outcome;
        verdict.report = section.report;
    }
    verdict.seen = true;
}

// Bytes a run replaced, to be written back should a later write fail.
struct replaced_run {
    std::uint64_t offset = 0;
    std::string bytes;
};

// Writes back what the runs replaced, the last first, and cuts a file
// that grew back to its size; false when even that fails.
bool put_back(std::FILE* file, const std::vector<replaced_run>& replaced, std::uint64_t size, bool grew)
{
    bool whole = true;
    for (auto run = replaced.rbegin(); run != replaced.rend(); ++run)
        whole = write_at(file, run->offset, run->bytes.data(), run->bytes.size()) && whole;
    if (grew)
        whole = truncate_file(file, size) && whole;
    return whole;
}

enum class write_outcome { patched, put_back, damaged, changed_since };

// Runs at most this far apart share a write, of at most LARGEST_WRITE.
constexpr std::uint64_t LARGEST_WRITE_GAP = 4096;
constexpr std::size_t LARGEST_WRITE = 1024 * 1024;

// Writes the target's final bytes; error says why when it is not patched.
write_outcome write_target(script_target& target, std::string& error)
{
    regular_file opened = open_regular_file(target.path, file_access::read_write, path_lookup::dos);
    if (opened.stream == nullptr) {
        error = "cannot be opened: " + open_failure_text(target.path, opened.not_regular ? EINVAL : opened.error, "a file");
        return write_outcome::put_back;
    }
    std::setvbuf(opened.stream, nullptr, _IONBF, 0);  // every write is positioned
    // Held while it is written: a package renamed over it meanwhile makes
    // it no longer the file checked.
    bool held = lock_for_writing(fileno(opened.stream));
    if (!held || (target.identity.known && !same_file(opened.identity, target.identity)) ||
        opened.size != target.size || current_file_size(opened.stream) != static_cast<std::int64_t>(opened.size)) {
        std::fclose(opened.stream);  // nothing written
        error = "changed since it was checked; nothing was written";
        return write_outcome::changed_since;
    }
    // The bytes to put back are read through a window in rising order of
    // offset, as the runs come (disjoint, so no write has changed what the
    // window holds), and neighbouring runs cost one read.
    target_reader before_writes;
    before_writes.file = opened.stream;
    before_writes.size = opened.size;
    std::vector<replaced_run> replaced;
    bool grew = false;
    // A read or write that fails: what was replaced goes back.
    auto give_back = [&](const std::string& why) {
        error = why;
        bool whole = put_back(opened.stream, replaced, opened.size, grew);
        std::fclose(opened.stream);
        return whole ? write_outcome::put_back : write_outcome::damaged;
    };
    // Runs a few kilobytes apart go out in one write, the file's own bytes
    // between them read through the same window: a script of 200,000 runs
    // costs some hundred writes, not 200,000. What is put back stays the
    // runs' bytes alone, as the bytes between are written as they are.
    std::string batch;
    std::uint64_t batch_start = 0;
    auto write_batch = [&]() {
        bool written = batch.empty() || write_at(opened.stream, batch_start, batch.data(), batch.size());
        batch.clear();
        return written;
    };
    for (const auto& [offset, bytes] : final_bytes(target)) {
        std::uint64_t batch_end = batch_start + batch.size();
        bool joins = !batch.empty() && offset >= batch_end && offset <= opened.size &&
                     offset - batch_end <= LARGEST_WRITE_GAP &&
                     batch.size() + (offset - batch_end) + bytes.size() <= LARGEST_WRITE;
        if (joins && offset > batch_end) {
            std::size_t gap = static_cast<std::size_t>(offset - batch_end);
            std::size_t had = batch.size();
            batch.resize(had + gap);
            errno = 0;
            if (read_target_in_order(before_writes, batch_end, reinterpret_cast<unsigned char*>(&batch[had]), gap) !=
                gap)
                return give_back(std::string("cannot be read: ") + system_reason(errno));
        }
        if (!joins) {
            if (!write_batch())
                return give_back(std::string("cannot be written: ") + system_reason(errno));
            batch_start = offset;
        }
        replaced_run before;
        before.offset = offset;
        if (offset < opened.size) {
            before.bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), opened.size - offset)));
            errno = 0;
            if (read_target_in_order(before_writes, offset, reinterpret_cast<unsigned char*>(&before.bytes[0]),
                                     before.bytes.size()) != before.bytes.size())
                return give_back(std::string("cannot be read: ") + system_reason(errno));
        }
        // Kept before the write: a write that fails may have written part.
        replaced.push_back(std::move(before));
        grew = grew || offset + bytes.size() > opened.size;
        batch.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    if (!write_batch())
        return give_back(std::string("cannot be written: ") + system_reason(errno));
    if (std::fclose(opened.stream) != 0) {
        error = std::string("cannot be closed: ") + system_reason(errno);
        return write_outcome::damaged;
    }
    return write_outcome::patched;
}

struct apply_run {
    const operation_context* context = nullptr;
    int status = exit_success;
};

void worsen(apply_run& run, int status)
{
    if (run.status == exit_success || status == exit_io_failed)
        run.status = status;
}

void say(apply_run& run, const script_target& target, const std::string& what)
{
    std::fprintf(run.context->out, "%s: %s\n", printable(target.path).c_str(), what.c_str());
    std::fflush(run.context->out);
}

void apply_target(apply_run& run, script_target& target, const target_verdict& verdict)
{
    switch (verdict.outcome) {
    case section_outcome::cannot_be_opened:
        say(run, target, "cannot be opened");
        worsen(run, exit_io_failed);
        return;
    case section_outcome::does_not_apply:
        say(run, target, "does not apply: " + verdict.report);
        worsen(run, exit_negative);
        return;
    case section_outcome::not_the_file:
        say(run, target, verdict.report);
        worsen(run, exit_negative);
        return;
    case section_outcome::already_applied:
        say(run, target, "already applied");
        worsen(run, exit_negative);
        return;
    case section_outcome::applies:
    case section_outcome::partly_applied:
        break;
    }
    std::string error;
    hold_stop_signals();
    write_outcome written = write_target(target, error);
    switch (written) {
    case write_outcome::patched:
        say(run, target, verdict.outcome == section_outcome::partly_applied ? "patched (it was partly applied)"
                                                                              : "patched");
        break;
    case write_outcome::put_back:
        say(run, target, error + "; it is as it was");
        worsen(run, exit_io_failed);
        break;
    case write_outcome::changed_since:
        say(run, target, error);
        worsen(run, exit_negative);
        break;
    case write_outcome::damaged:
        say(run, target, error + "; it could not be put back: patchscript check tells what it holds");
        worsen(run, exit_io_failed);
        break;
    }
    release_stop_signals();
}

} // namespace

int apply_script(const operation_context& context)
{
    std::map<const script_target*, target_verdict> verdicts;
    walk_options options;
    // apply writes the script's bytes alone: the bytes before it are read
    // from the target as they are replaced. (An identity to check makes the
    // walk keep what the VER lines give, to tell a partly applied target.)
    options.check_identity = !context.skip_identity;
    options.on_section = [&](const section_result& section) { add_section(verdicts[section.target], section); };
    options.label = patch_label(context);  // as the command line named it, not as -C made it
    walk_result walked = walk_script(context.patch, options);
    apply_run run;
    run.context = &context;
    // A script that cannot be read to its end, or holds an unknown command,
    // changes nothing.
    if (walked.how == script_walk::read_to_end)
        for (const auto& target : walked.targets)
            apply_target(run, *target, verdicts[target.get()]);
    return report_walk(context, walked, run.status);
}
