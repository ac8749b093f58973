// The output folder through the standard library, for Windows: each folder on
// the way is checked for a link before it is used. (A link made between that
// check and the use is not caught here; the POSIX code opens each folder
// relative to the last and cannot be raced.)
#include "output_tree.h"

#include "output_staging.h"
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

constexpr int name_attempts = 1000;
// Runs on across files and trees for the whole run, so a new file starts its search past the names
// tried before: .partial-0, .partial-1 and so on.
int name_counter = 0;

namespace fs = std::filesystem;

// Extends folder by one component and makes that folder if nothing is there. Since folder is
// changed before any check, on a result other than done it names the component that stopped the
// walk.
output_result enter_folder(fs::path& folder, const std::string& name)
{
    folder /= name;
    std::error_code error;
    fs::file_status status = fs::symlink_status(folder, error);
    if (fs::is_symlink(status))
        return output_result::link_in_the_way;
    // The status is that of the name itself, not of a link's target, so anything here that is no
    // folder, such as a plain file, is reported like a link.
    if (fs::exists(status))
        return fs::is_directory(status) ? output_result::done : output_result::link_in_the_way;
    // create_directory also returns false, with no error, when the folder has appeared since the
    // check; that counts as done.
    if (!fs::create_directory(folder, error) && error) {
        errno = EACCES;
        return output_result::failed;
    }
    return output_result::done;
}

// Walks all components but the last, which is the file's own name: for a/b/c.txt it enters a, then
// a/b. A path of one component makes no round and leaves folder at the root. Missing folders are
// made on the way, for open_output_for_reading too.
output_result reach_file_folder(output_tree& tree, const extract_path& path, fs::path& folder)
{
    folder = fs::path(tree.root_path);
    for (std::size_t k = 0; k + 1 < path.components.size(); ++k) {
        output_result result = enter_folder(folder, path.components[k]);
        if (result != output_result::done)
            return result;
    }
    return output_result::done;
}

} // namespace

bool open_output_tree(const std::string& folder, output_tree& tree)
{
    if (!place_output_tree(folder, tree))
        return false;
    std::error_code error;
    fs::create_directories(tree.root_path, error);
    // This test alone decides, so a folder that was there already is as good as a new one, and an
    // error from create_directories shows here as a missing folder.
    return fs::is_directory(tree.root_path, error);
}

// Nothing to close: this code works by path and keeps no folder open between calls.
void close_output_tree(output_tree&) {}

bool publish_output_tree(output_tree& tree)
{
    if (!tree.staging)
        return true;
    // Never over what took the name meanwhile (a rename would replace an
    // empty folder on POSIX systems).
    std::error_code error;
    if (fs::exists(fs::symlink_status(tree.final_path, error))) {
        errno = EEXIST;
        return false;
    }
    fs::rename(tree.root_path, tree.final_path, error);
    if (error) {
        errno = error.value();
        return false;
    }
    // From here on discard_output_tree leaves the tree alone, and later lookups start from the
    // published name.
    tree.staging = false;
    tree.root_path = tree.final_path;
    return true;
}

void discard_output_tree(output_tree& tree)
{
    if (!tree.staging)
        return;
    std::error_code error;
    fs::remove_all(tree.root_path, error);
    tree.staging = false;
}

output_result begin_output_file(output_tree& tree, const extract_path& path, output_file& file)
{
    // A fresh state first: after an early failure the stream is null and the temporary name empty,
    // so abandon_output_file has nothing to do.
    file = output_file();
    file.final_name = path.components.back();
    fs::path folder;
    output_result result = reach_file_folder(tree, path, folder);
    if (result != output_result::done)
        return result;
    file.folder_path = folder.string();
    for (int attempt = 0; attempt < name_attempts; ++attempt) {
        file.temporary_name = ".partial-" + std::to_string(name_counter++);
        // Created exclusively: a name taken in the meantime (a link raced in)
        // is skipped, never opened.
        file.stream = create_new_file((folder / file.temporary_name).string());
        if (file.stream != nullptr)
            return output_result::done;
        // Only a taken name is worth another try; other errors would most likely meet the next
        // name too.
        if (errno != EEXIST)
            break;
    }
    // The last name tried is not ours; left in place, abandon_output_file would remove whatever
    // has it.
    file.temporary_name.clear();
    return output_result::failed;
}

bool write_output_file(output_file& file, const unsigned char* bytes, std::size_t count)
{
    // Success may only mean that the bytes reached the stream's buffer; a late write error shows
    // when finish_output_file closes the stream.
    return std::fwrite(bytes, 1, count, file.stream) == count;
}

bool write_output_spans(output_file& file, const byte_span* spans, std::size_t count)
{
    for (std::size_t k = 0; k < count; ++k)
        if (!write_output_file(file, spans[k].bytes, spans[k].length))
            return false;
    return true;
}

output_result finish_output_file(output_file& file, bool replace)
{
    fs::path folder(file.folder_path);
    std::error_code error;
    // The stream is null already when an earlier call returned exists; a second call with replace
    // then goes straight to the rename.
    if (file.stream != nullptr) {
        bool closed = std::fclose(file.stream) == 0;
        file.stream = nullptr;
        if (!closed) {
            abandon_output_file(file);
            // Set after the abandon, whose own file calls may change errno.
            errno = EIO;
            return output_result::failed;
        }
    }
    fs::file_status target = fs::symlink_status(folder / file.final_name, error);
    if (fs::exists(target) && !replace) {
        errno = EEXIST;
        return output_result::exists;  // the temporary file stays
    }
    fs::rename(folder / file.temporary_name, folder / file.final_name, error);
    if (error) {
        abandon_output_file(file);
        errno = EACCES;
        return output_result::failed;
    }
    // The temporary name is gone now; cleared, it makes a later abandon_output_file harmless to
    // the finished file.
    file.temporary_name.clear();
    file.identity = identity_of_path((folder / file.final_name).string());
    return output_result::done;
}

bool final_name_taken(const output_file& file)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(fs::path(file.folder_path) / file.final_name, error));
}

file_identity identity_at_final_name(const output_file& file)
{
    fs::path name = fs::path(file.folder_path) / file.final_name;
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(name, error)))
        return file_identity();
    return identity_of_path(name.string());
}

bool output_file_equals(output_file& file, std::FILE* other)
{
    // Still open, its last bytes may wait in the stream's buffer.
    if (file.stream != nullptr && std::fflush(file.stream) != 0)
        return false;
    regular_file mine = open_regular_file((fs::path(file.folder_path) / file.temporary_name).string(),
                                          file_access::read, path_lookup::as_written);
    if (mine.stream == nullptr)
        return false;
    unsigned char ours[65536];
    unsigned char theirs[sizeof ours];
    bool same = true;
    while (same) {
        // A short read marks the end of our file. With 70000 bytes the rounds read 65536 and 4464,
        // and the second also checks that other has ended. With exactly 65536, a further round
        // reads 0 bytes and makes that check.
        std::size_t got = std::fread(ours, 1, sizeof ours, mine.stream);
        same = !std::ferror(mine.stream) && std::fread(theirs, 1, got, other) == got &&
               std::memcmp(ours, theirs, got) == 0;
        if (same && got < sizeof ours) {
            same = std::fgetc(other) == EOF && !std::ferror(other);
            break;
        }
    }
    std::fclose(mine.stream);
    return same;
}

// Can be called again, or after a finish: each step is skipped once its stream or name is cleared.
// The close comes before the removal because Windows usually refuses to remove an open file.
void abandon_output_file(output_file& file)
{
    if (file.stream != nullptr)
        std::fclose(file.stream);
    file.stream = nullptr;
    if (!file.temporary_name.empty()) {
        std::error_code error;
        fs::remove(fs::path(file.folder_path) / file.temporary_name, error);
    }
    file.temporary_name.clear();
}

std::FILE* open_output_for_reading(output_tree& tree, const extract_path& path, const file_identity& expected)
{
    fs::path folder;
    if (reach_file_folder(tree, path, folder) != output_result::done)
        return nullptr;
    fs::path name = folder / path.components.back();
    std::error_code error;
    if (fs::is_symlink(fs::symlink_status(name, error)))
        return nullptr;
    regular_file opened = open_regular_file(name.string(), file_access::read, path_lookup::as_written);
    // The identity compared is the one that came with the opened stream, so another file put under
    // this name is refused. Without a known expected identity this check is passed over.
    if (opened.stream != nullptr && expected.known && !same_file(opened.identity, expected)) {
        std::fclose(opened.stream);
        return nullptr;
    }
    return opened.stream;
}
