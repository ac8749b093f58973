// diff: what changed from package A to package B, by entry name: one line
// per entry added, removed or changed (data or texts), then the header
// texts and the declared count where they differ. Entries are compared by
// SHA-256 of their data and texts, and matched by a digest of their names,
// so memory holds a few dozen bytes an entry, never data or names. Where a
// name stands more than once, its first entry in A pairs with its first in
// B, and so on.
#include "untrunker_commands.h"

#include "verb_shell.h"
#include "printable.h"
#include "sha256.h"

#include <map>
#include <memory>
#include <vector>

namespace {

struct entry_digests {
    sha256_value name;
    sha256_value data;
    sha256_value text2;
    sha256_value text3;
    std::uint32_t offset = 0;  // where the entry begins, to read its name again
    long partner = -1;         // the entry of the other package it pairs with
};

struct package_digests {
    std::string path;
    package_source source;
    package_start start;
    std::vector<entry_digests> entries;
};

sha256_value digest_of(const std::string& text)
{
    sha256_digest digest;
    start_digest(digest);
    add_to_digest(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    return finish_digest_value(digest);
}

// Reads the whole package once and digests each entry.
bool digest_package(const command_context& context, package_digests& package, int& status)
{
    if (!open_package(context, package.path, package.source, READ_AHEAD_WHOLE)) {
        status = exit_io_failed;
        return false;
    }
    std::unique_ptr<unsigned char[]> block(new unsigned char[BLOCK_LIMIT]);
    package_damage damage;
    if (!read_package_start(package.source, package.start, damage)) {
        status = report_damage(context, package.path, damage);
        return false;
    }
    package_walk walk = walk_entries(package.source, package.start);
    walk_step step = walk_step::end;
    bool sound = true;
    while (sound && (step = next_entry(walk)) == walk_step::entry) {
        entry_head& entry = walk.entry;
        entry_digests digests;
        digests.name = digest_of(entry.name);
        digests.text2 = digest_of(entry.text2);
        digests.text3 = digest_of(entry.text3);
        digests.offset = entry.offset;
        sha256_digest data;
        start_digest(data);
        std::size_t length = 0;
        do {
            sound = read_entry_block(package.source, entry, block.get(), length, damage);
            add_to_digest(data, block.get(), sound ? length : 0);
        } while (sound && length != 0);
        digests.data = finish_digest_value(data);
        package.entries.push_back(digests);
    }
    if (sound && step == walk_step::end)
        return true;
    if (sound)
        damage = walk.damage;
    status = report_damage(context, package.path, damage);
    return false;
}

// Pairs the k-th entry of a name in A with the k-th of that name in B.
void pair_entries(package_digests& a, package_digests& b)
{
    std::map<sha256_value, std::vector<std::size_t>> in_b;
    for (std::size_t k = b.entries.size(); k-- > 0;)
        in_b[b.entries[k].name].push_back(k);
    for (std::size_t k = 0; k < a.entries.size(); ++k) {
        auto found = in_b.find(a.entries[k].name);
        if (found == in_b.end() || found->second.empty())
            continue;
        std::size_t partner = found->second.back();
        found->second.pop_back();
        a.entries[k].partner = static_cast<long>(partner);
        b.entries[partner].partner = static_cast<long>(k);
    }
}

// The entry's name, read again where the entry begins.
std::string name_at(package_digests& package, std::size_t index)
{
    package_damage damage;
    entry_head entry;
    package.source.position = package.entries[index].offset;
    if (!read_entry_head(package.source, package.start, index, entry, damage))
        return "(entry " + std::to_string(index) + ")";
    return entry.name;
}

std::string what_changed(const entry_digests& a, const entry_digests& b)
{
    std::string what;
    auto add = [&](bool differs, const char* part) {
        if (differs)
            what += (what.empty() ? "" : ", ") + std::string(part);
    };
    add(a.data != b.data, "data");
    add(a.text2 != b.text2, "second text");
    add(a.text3 != b.text3, "third text");
    return what;
}

void print_change(const command_context& context, const char* what, const std::string& name, const std::string& detail)
{
    std::fprintf(context.out, "%s: %s%s\n", what, printable(name).c_str(), detail.c_str());
}

// Prints every difference; true when there is none.
bool print_differences(const command_context& context, package_digests& a, package_digests& b)
{
    bool same = true;
    for (std::size_t k = 0; k < a.entries.size(); ++k) {
        const entry_digests& entry = a.entries[k];
        if (entry.partner < 0) {
            print_change(context, "removed", name_at(a, k), "");
            same = false;
            continue;
        }
        std::string what = what_changed(entry, b.entries[static_cast<std::size_t>(entry.partner)]);
        if (!what.empty()) {
            print_change(context, "changed", name_at(a, k), " (" + what + ")");
            same = false;
        }
    }
    for (std::size_t k = 0; k < b.entries.size(); ++k) {
        if (b.entries[k].partner < 0) {
            print_change(context, "added", name_at(b, k), "");
            same = false;
        }
    }
    auto header = [&](const char* field, const std::string& from, const std::string& to) {
        if (from == to)
            return;
        std::fprintf(context.out, "changed: %s (%s -> %s)\n", field, printable(from).c_str(), printable(to).c_str());
        same = false;
    };
    header("header text 1", a.start.text1, b.start.text1);
    header("header text 2", a.start.text2, b.start.text2);
    header("declared count", std::to_string(a.start.declared_count), std::to_string(b.start.declared_count));
    return same;
}

} // namespace

int diff_packages(const command_context& context)
{
    package_digests a;
    package_digests b;
    a.path = context.package_path;
    b.path = context.second_package_path;
    int status = exit_success;
    if (digest_package(context, a, status) && digest_package(context, b, status)) {
        pair_entries(a, b);
        status = print_differences(context, a, b) ? exit_success : exit_negative;
    }
    close_package_source(a.source);
    close_package_source(b.source);
    return status;
}
