// The C API over the package library's reader. Nothing of C++ crosses it:
// every exception stops at these functions and becomes an error code.
#include "trn.h"

#include "extract_path.h"
#include "name_index.h"
#include "name_tree.h"
#include "open_failure.h"
#include "package_reader.h"
#include "package_walk.h"
#include "regular_file.h"
#include "trn_detail.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A package_io over a caller's trn_io.
bool read_through_caller(void* user, std::uint64_t offset, void* bytes, std::size_t count, std::size_t& got)
{
    // open_io points user at the caller_io inside the trn_package itself, so this pointer stays
    // good for as long as the package lives.
    const trn_io* io = static_cast<const trn_io*>(user);
    // Zeroed before the call, so a callback that returns without setting its count has given 0
    // bytes, not whatever the variable held.
    got = 0;
    // The two conventions are opposite: the C callback returns 0 for success, while package_io
    // wants true.
    return io->read_at(io->user, offset, bytes, count, &got) == 0;
}

// The order of the tests matters. A failed read wins over both other answers, so an input error is
// never reported as a fault in the package's bytes, even when not_a_package is set as well.
int error_of(const package_damage& damage)
{
    return damage.read_failed ? TRN_ERROR_READ : damage.not_a_package ? TRN_ERROR_NOT_PACKAGE : TRN_ERROR_DAMAGED;
}

} // namespace

// Lives on the heap at one address from open to trn_close, because reads.user may point at its own
// caller_io and callers hold pointers into its strings. After the open only names and tree change,
// each filled under its once_flag; that is why they are mutable in functions that take a const
// package.
struct trn_package {
    // Stays null for a package opened by trn_open_io, which is how trn_close knows that there is
    // no stream to close.
    std::FILE* file = nullptr;  // trn_open: the package, read at offsets
    trn_io caller_io{};         // trn_open_io: the caller's source
    package_io reads;           // how data is read, whichever it is
    package_start start;
    std::vector<entry_head> entries;
    // Made on first use, once, whichever thread asks first: a caller that
    // only lists or reads entries pays for neither.
    mutable std::once_flag names_made;
    mutable name_index names;   // entry names -> entries
    mutable std::once_flag tree_made;
    mutable name_tree tree;     // the folder view
};

namespace {

// The index of names, made on first use (a bad_alloc leaves it to be made
// again by the next call).
const name_index& names_of(const trn_package& package)
{
    std::call_once(package.names_made, [&package] {
        // Filled as a local and moved in at the end: if memory runs out halfway, package.names is
        // still empty and the next call starts afresh instead of adding the same names twice.
        name_index names;
        for (std::uint32_t k = 0; k < package.entries.size(); ++k)
            add_indexed_name(names, package.entries[k].name, k);
        package.names = std::move(names);
    });
    return package.names;
}

// The folder view, made on first use.
const name_tree& tree_of(const trn_package& package)
{
    std::call_once(package.tree_made, [&package] {
        // placed[k] describes entry k, so positions in this list are entry indexes.
        std::vector<tree_entry> placed(package.entries.size());
        for (std::uint32_t k = 0; k < package.entries.size(); ++k)
            placed[k] = {package.entries[k].name, package.entries[k].data_size};
        package.tree = build_name_tree(placed, native_path_rules);
    });
    return package.tree;
}

// Reads every entry's head, checked against the layout; the data is passed
// over, its block lengths checked where it is read.
int read_heads(trn_package& package, package_source& source, trn_error_detail* detail)
{
    package_damage damage;
    if (!read_package_start(source, package.start, damage))
        return damage_detail(detail, error_of(damage), damage);
    package.entries.reserve(package.start.header.entry_count);
    package_walk walk = walk_entries(source, package.start, data_passing::jumped);
    walk_step step;
    // Any step but an entry ends the loop, and the last step then tells damage from the regular
    // end. Heads pushed before the damage are never seen by a caller, as finish_open drops the
    // whole package.
    while ((step = next_entry(walk)) == walk_step::entry)
        package.entries.push_back(walk.entry);
    if (step == walk_step::damaged)
        return damage_detail(detail, error_of(walk.damage), walk.damage);
    return TRN_OK;
}

// trn_package holds a bare FILE pointer and has no destructor for it, so a plain delete would
// leave the stream open; going through trn_close handles both.
struct package_closer {
    void operator()(trn_package* package) const { trn_close(package); }
};
// Owns a package while it is opened, so a failure or an exception at any
// point closes its file and frees it.
using owned_package = std::unique_ptr<trn_package, package_closer>;

// Takes the package over by value. On TRN_OK release() hands it to the caller through *out;
// otherwise it is closed on return and *out keeps the null that open_caught put there. The source
// is only borrowed: it ends with the opener's frame, and later reads go through package->reads.
int finish_open(owned_package package, package_source& source, trn_package** out, trn_error_detail* detail)
{
    int status = read_heads(*package, source, detail);
    if (status == TRN_OK)
        *out = package.release();
    return status;
}

int open_path(const char* path, trn_package** out, trn_error_detail* detail)
{
    regular_file opened = open_regular_file(path, file_access::read, path_lookup::as_written);
    if (opened.stream == nullptr) {
        // A path that opens but is no regular file is given EINVAL, so that open_failure_text has
        // an error number to work from in both cases.
        int error = opened.not_regular ? EINVAL : opened.error;
        return text_detail(detail, TRN_ERROR_OPEN, open_failure_text(path, error, "a package"));
    }
    // Must run before the first read of the stream, as setvbuf may not be called after other
    // operations on it.
    std::setvbuf(opened.stream, nullptr, _IONBF, 0);  // read at offsets only
    // The stream has no owner yet, so a thrown bad_alloc would leak it. With nothrow the failure
    // shows as null and the stream is closed by hand; once package->file is set, the owner closes
    // it.
    owned_package package(new (std::nothrow) trn_package);
    if (package == nullptr) {
        std::fclose(opened.stream);
        return text_detail(detail, TRN_ERROR_MEMORY, "");
    }
    package->file = opened.stream;
    package->reads = stream_io(opened.stream);
    // No mapping: a library must not take over the host's SIGBUS.
    package_source source;
    open_package_io(package->reads, opened.size, source, READ_AHEAD_TEXTS);
    return finish_open(std::move(package), source, out, detail);
}

int open_io(const trn_io* io, trn_package** out, trn_error_detail* detail)
{
    std::uint64_t size = 0;
    // Asked before anything is allocated, so a failure here has nothing to undo.
    if (io->size_of(io->user, &size) != 0)
        return text_detail(detail, TRN_ERROR_READ, "the size of the package cannot be known");
    // A plain new will do here, unlike in open_path: no stream is open yet, and open_caught turns
    // bad_alloc into TRN_ERROR_MEMORY. The caller's trn_io is then copied, so that structure may
    // go away after the call, but what its user points at must last until trn_close.
    owned_package package(new trn_package);
    package->caller_io = *io;
    package->reads.read_at = read_through_caller;
    package->reads.user = &package->caller_io;
    package_source source;
    open_package_io(package->reads, size, source, READ_AHEAD_TEXTS);
    return finish_open(std::move(package), source, out, detail);
}

// An open with every exception made a code; *out is NULL unless it opened.
template <typename Source>
int open_caught(int (*open)(Source, trn_package**, trn_error_detail*), Source source, trn_package** out,
                trn_error_detail* detail)
{
    *out = nullptr;
    try {
        // When this throws, the opener's owned_package is destroyed during unwinding, so the
        // half-opened package is already freed when a handler below runs.
        return open(source, out, detail);
    } catch (const std::bad_alloc&) {
        return text_detail(detail, TRN_ERROR_MEMORY, "");
    } catch (...) {
        return text_detail(detail, TRN_ERROR_READ, "");
    }
}

int read_data(const trn_package* package, uint32_t index, uint64_t offset, void* buffer, size_t size,
              size_t* done, trn_error_detail* detail)
{
    // Local to the call, so reads running on several threads do not share their failure details.
    package_damage damage;
    // Index is used unchecked here; trn_read_detailed has compared it with the entry count.
    switch (read_entry_data_at(package->reads, package->entries[index], offset, buffer, size, *done, damage)) {
    case data_read::done:
        return text_detail(detail, TRN_OK, "");
    case data_read::damaged:
        return damage_detail(detail, TRN_ERROR_DAMAGED, damage);
    case data_read::failed:
        return damage_detail(detail, TRN_ERROR_READ, damage);
    }
    // Reached only if the result is none of the three values above; it gives every path a return.
    return text_detail(detail, TRN_ERROR_READ, "");
}

// The id must be below nodes.size(): trn_node_at checks it, and trn_node_child takes it from the
// tree itself. The name is not copied but points into the package's tree, so it ends with
// trn_close.
int fill_node(const trn_package* package, std::size_t id, trn_node* out)
{
    const tree_node& node = tree_of(*package).nodes[id];
    trn_node filled{};
    // The assignment below overwrites the whole structure. Without this line struct_size would
    // come back as 0, and node_room would refuse the same structure on the next call.
    filled.struct_size = out->struct_size;
    filled.id = static_cast<uint32_t>(id);
    filled.is_folder = node.folder ? 1 : 0;
    filled.name = node.name.c_str();
    filled.name_size = node.name.size();
    // A folder holds no entry's data, and 0 would name a real entry, hence UINT32_MAX.
    filled.entry = node.folder ? UINT32_MAX : node.entry;
    filled.size = node.size;
    filled.child_count = static_cast<uint32_t>(node.children.size());
    *out = filled;  // node_room saw that the caller's structure holds this much
    return TRN_OK;
}

bool node_room(const trn_node* out)
{
    // A larger struct_size is accepted too; fill_node then writes only the first sizeof(trn_node)
    // bytes and leaves the rest alone.
    return out != nullptr && out->struct_size >= sizeof(trn_node);
}

// A path as the tree keys it: components joined by "/", none empty. As DOS
// reads paths, "\\" parts them too.
std::string tree_path(std::string_view path, bool as_dos)
{
    std::string joined;
    std::size_t start = 0;
    // With as_dos, "\DATA\\A.TXT" becomes "DATA/A.TXT". Without it the backslashes are ordinary
    // characters, and the same path stays one component.
    const char* separators = as_dos ? "/\\" : "/";
    // For "a/b" start goes 0, 2, 4 and the loop ends as 4 > 3. An empty path gets one pass that
    // adds nothing, which leaves "", the root.
    while (start <= path.size()) {
        std::size_t end = path.find_first_of(separators, start);
        if (end == std::string_view::npos)
            end = path.size();
        // end equals start at a leading, doubled or trailing separator; such empty pieces are
        // dropped.
        if (end > start)
            joined.append(joined.empty() ? "" : "/").append(path.substr(start, end - start));
        start = end + 1;
    }
    return joined;
}

} // namespace

extern "C" {

const char* trn_version(void)
{
    // Written apart from TRN_VERSION_MAJOR and TRN_VERSION_MINOR in trn.h, so all three have to be
    // changed together.
    return "1.3";
}

int trn_is_package(const void* bytes, size_t size)
{
    return bytes != nullptr && begins_with_signature(static_cast<const unsigned char*>(bytes), size) ? 1 : 0;
}

int trn_open_detailed(const char* path, trn_package** out, trn_error_detail* detail)
{
    if (path == nullptr || out == nullptr || !detail_room(detail))
        return TRN_ERROR_ARGUMENT;  // *out is left as it was
    return open_caught(open_path, path, out, detail);
}

int trn_open(const char* path, trn_package** out)
{
    return trn_open_detailed(path, out, nullptr);
}

int trn_open_io_detailed(const trn_io* io, trn_package** out, trn_error_detail* detail)
{
    // Both callbacks are required, but user may be null: it is only handed back to them.
    if (io == nullptr || io->read_at == nullptr || io->size_of == nullptr || out == nullptr || !detail_room(detail))
        return TRN_ERROR_ARGUMENT;  // *out is left as it was
    return open_caught(open_io, io, out, detail);
}

int trn_open_io(const trn_io* io, trn_package** out)
{
    return trn_open_io_detailed(io, out, nullptr);
}

void trn_close(trn_package* package)
{
    // Null is accepted, so callers can close whatever an open left in *out, even after a failure.
    if (package == nullptr)
        return;
    if (package->file != nullptr)
        std::fclose(package->file);  // read only: nothing is lost when this fails
    delete package;
}

uint32_t trn_entry_count(const trn_package* package)
{
    return package == nullptr ? 0 : static_cast<uint32_t>(package->entries.size());
}

int trn_header_of(const trn_package* package, trn_header* out)
{
    if (package == nullptr || out == nullptr)
        return TRN_ERROR_ARGUMENT;
    // This is the count the package's start gives, not the number of entries walked;
    // trn_entry_count gives that one.
    out->declared_count = package->start.declared_count;
    out->text1 = package->start.text1.c_str();
    out->text1_size = package->start.text1.size();
    out->text2 = package->start.text2.c_str();
    out->text2_size = package->start.text2.size();
    return TRN_OK;
}

int trn_entry_at(const trn_package* package, uint32_t index, trn_entry* out)
{
    if (package == nullptr || out == nullptr)
        return TRN_ERROR_ARGUMENT;
    if (index >= package->entries.size())
        return TRN_ERROR_RANGE;
    // The pointers handed out lead into the package's own strings, so the caller frees nothing and
    // must not use them after trn_close.
    const entry_head& entry = package->entries[index];
    out->name = entry.name.c_str();
    out->name_size = entry.name.size();
    out->text2 = entry.text2.c_str();
    out->text2_size = entry.text2.size();
    out->text3 = entry.text3.c_str();
    out->text3_size = entry.text3.size();
    out->data_size = entry.data_size;
    return TRN_OK;
}

int trn_find(const trn_package* package, const char* name, uint32_t* index)
{
    if (package == nullptr || name == nullptr || index == nullptr)
        return TRN_ERROR_ARGUMENT;
    try {
        std::uint32_t found = find_indexed_name(names_of(*package), name, true);
        // Both special results are sorted out before *index is written, so it changes only on
        // success.
        if (found == NAME_NOT_FOUND)
            return TRN_ERROR_NOT_FOUND;
        if (found == NAME_AMBIGUOUS)
            return TRN_ERROR_AMBIGUOUS;
        *index = found;
        return TRN_OK;
    } catch (const std::bad_alloc&) {
        return TRN_ERROR_MEMORY;
    }
}

int trn_read_detailed(const trn_package* package, uint32_t index, uint64_t offset, void* buffer, size_t size,
                      size_t* done, trn_error_detail* detail)
{
    // A null buffer is allowed when size is 0, since nothing is to be stored.
    if (package == nullptr || done == nullptr || (buffer == nullptr && size > 0) || !detail_room(detail))
        return TRN_ERROR_ARGUMENT;
    *done = 0;
    if (index >= package->entries.size())
        return text_detail(detail, TRN_ERROR_RANGE, "");
    try {
        return read_data(package, index, offset, buffer, size, done, detail);
    } catch (const std::bad_alloc&) {
        return text_detail(detail, TRN_ERROR_MEMORY, "");
    }
}

int trn_read(const trn_package* package, uint32_t index, uint64_t offset, void* buffer, size_t size, size_t* done)
{
    return trn_read_detailed(package, index, offset, buffer, size, done, nullptr);
}

int trn_node_at(const trn_package* package, uint32_t id, trn_node* out)
{
    if (package == nullptr || !node_room(out))
        return TRN_ERROR_ARGUMENT;
    try {
        // Ids count nodes, folders included, so they are not entry indexes. The first call builds
        // the tree here, which is why even this check stands inside the try.
        if (id >= tree_of(*package).nodes.size())
            return TRN_ERROR_RANGE;
        return fill_node(package, id, out);
    } catch (const std::bad_alloc&) {
        return TRN_ERROR_MEMORY;  // the view could not be made
    }
}

int trn_node_child(const trn_package* package, uint32_t folder, uint32_t k, trn_node* out)
{
    if (package == nullptr || !node_room(out))
        return TRN_ERROR_ARGUMENT;
    try {
        const name_tree& tree = tree_of(*package);
        // The folder test has to come first: it keeps nodes[folder] in range for the second one. A
        // node without children gives TRN_ERROR_RANGE for every k.
        if (folder >= tree.nodes.size() || k >= tree.nodes[folder].children.size())
            return TRN_ERROR_RANGE;
        return fill_node(package, tree.nodes[folder].children[k], out);
    } catch (const std::bad_alloc&) {
        return TRN_ERROR_MEMORY;
    }
}

int trn_node_find(const trn_package* package, const char* path, int as_dos, uint32_t* id)
{
    if (package == nullptr || path == nullptr || id == nullptr)
        return TRN_ERROR_ARGUMENT;
    try {
        std::string asked = tree_path(path, as_dos != 0);
        bool ambiguous = false;
        std::size_t found = find_tree_node(tree_of(*package), asked, as_dos != 0, &ambiguous);
        // SIZE_MAX stands for both kinds of miss, and the flag tells them apart; *id is left alone
        // in either case.
        if (found == SIZE_MAX)
            return ambiguous ? TRN_ERROR_AMBIGUOUS : TRN_ERROR_NOT_FOUND;
        *id = static_cast<std::uint32_t>(found);
        return TRN_OK;
    } catch (const std::bad_alloc&) {
        return TRN_ERROR_MEMORY;
    }
}

int trn_left_out_at(const trn_package* package, uint32_t k, uint32_t* entry)
{
    if (package == nullptr || entry == nullptr)
        return TRN_ERROR_ARGUMENT;
    try {
        const name_tree& tree = tree_of(*package);
        if (k >= tree.left_out.size())
            return TRN_ERROR_RANGE;
        *entry = tree.left_out[k];
        return TRN_OK;
    } catch (const std::bad_alloc&) {
        return TRN_ERROR_MEMORY;
    }
}

const char* trn_error_text(int code)
{
    switch (code) {
    case TRN_OK:
        return "success";
    case TRN_ERROR_ARGUMENT:
        return "a null pointer or an impossible size was given";
    case TRN_ERROR_OPEN:
        return "the package cannot be opened, or is no regular file";
    case TRN_ERROR_READ:
        return "reading the package failed";
    case TRN_ERROR_DAMAGED:
        return "the package is damaged: its bytes break the layout";
    case TRN_ERROR_RANGE:
        // The node functions and trn_left_out_at return this code as well, for a node id, child
        // position or list position past the end.
        return "there is no entry of that index";
    case TRN_ERROR_NOT_FOUND:
        return "there is no entry of that name";
    case TRN_ERROR_AMBIGUOUS:
        return "two different names match that name as DOS would";
    case TRN_ERROR_MEMORY:
        return "memory ran out";
    case TRN_ERROR_WRITE:
        return "writing the package failed";
    case TRN_ERROR_LIMIT:
        return "a package cannot hold that name, text, size or count";
    case TRN_ERROR_CHANGED:
        return "the file changed meanwhile, and was not replaced";
    case TRN_ERROR_NOT_PACKAGE:
        return "not a TRN package";
    }
    // Any number outside the enum lands here, negative ones included, so the result is never null.
    // All the texts are literals: they need no freeing and outlast any package.
    return "unknown error code";
}

} // extern "C"
