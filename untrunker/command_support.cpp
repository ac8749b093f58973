/*
 * Gives the commands their shared ways to open a package, report trouble and digest an entry.
 * Failures become one line on the context's error stream. The reporters return an exit status
 * instead of ending the run, so a caller can return it at once or keep it and go on to the next
 * entry.
 */
#include "untrunker_commands.h"

#include "verb_shell.h"
#include "open_failure.h"
#include "printable.h"

#include <cerrno>
#include <cstring>

bool open_package(const command_context& context, const std::string& path, package_source& source,
                  std::size_t read_ahead)
{
    // Cleared so that a failure which sets no errno is not explained by a stale one.
    errno = 0;
    if (open_package_source(path, source, read_ahead))
        return true;
    std::fprintf(context.err, "untrunker: %s: cannot be opened: %s\n", printable(path).c_str(),
                 open_failure_text(path, errno, "a package").c_str());
    return false;
}

bool open_package(const command_context& context, package_source& source, std::size_t read_ahead)
{
    return open_package(context, context.package_path, source, read_ahead);
}

int report_damage(const command_context& context, const std::string& path, const package_damage& damage)
{
    // A failed read is an I/O error with its own status; bad content gives the negative status
    // below.
    if (damage.read_failed) {
        std::fprintf(context.err, "untrunker: %s: cannot be read at byte %llu: %s\n", printable(path).c_str(),
                     static_cast<unsigned long long>(damage.offset), damage.what.c_str());
        return exit_io_failed;
    }
    std::fprintf(context.err, "untrunker: %s: %s%s\n", printable(path).c_str(), damage.not_a_package ? "" : "damaged at ",
                 describe_damage(damage).c_str());
    return exit_negative;
}

int report_damage(const command_context& context, const package_damage& damage)
{
    return report_damage(context, context.package_path, damage);
}

int report_entry(const command_context& context, const entry_head& entry, const std::string& what)
{
    std::fprintf(context.err, "untrunker: %s: entry %zu (%s) %s\n", printable(context.package_path).c_str(),
                 entry.index, printable(entry.name).c_str(), what.c_str());
    return exit_negative;
}

// Consumes the entry's blocks from the source; digest is assigned only on success, damage tells of
// a failure.
bool digest_entry(digest_kind kind, package_source& source, entry_head& entry, unsigned char* block,
                  std::string& digest, package_damage& damage)
{
    named_digest running;
    start_named_digest(running, kind);
    std::size_t length = 0;
    do {
        if (!read_entry_block(source, entry, block, length, damage)) {
            finish_named_digest(running);
            return false;
        }
        // The block of length 0 that ends the data also passes through here, adding nothing.
        add_to_named_digest(running, block, length);
    } while (length != 0);
    digest = finish_named_digest(running);
    return true;
}

