#include "file_diff.h"

#include "chunk_reader.h"
#include "large_file.h"
#include "open_failure.h"
#include "patch_script_writer.h"
#include "regular_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// A line costs its command, offset and line end, about 14 characters; an
// equal byte kept inside a run costs 2 in the VER and 2 in the CHA line. So
// runs apart by fewer than 7 equal bytes are cheaper as one.
constexpr std::size_t merge_gap = 7;
// The original's last bytes are verified when the modified file is longer.
constexpr std::size_t end_check_size = 16;

struct open_file {
    std::FILE* file = nullptr;
    std::uint64_t size = 0;
};

bool open_measured(const std::string& path, open_file& opened, std::string& error)
{
    regular_file file = open_regular_file(path, file_access::read, path_lookup::as_written);
    if (file.stream == nullptr) {
        error = path + ": cannot be read: " + open_failure_text(path, file.not_regular ? EINVAL : file.error, "a file");
        return false;
    }
    opened.file = file.stream;
    opened.size = file.size;
    return true;
}

// A changed run as it is found: its bytes wait here until a line is full
// or the run ends.
struct run_lines {
    std::FILE* verify_lines = nullptr;
    std::FILE* change_lines = nullptr;
    bool open = false;
    std::uint64_t start = 0;      // offset of the first waiting byte
    std::string original;         // waiting bytes of the original
    std::string modified;         // and of the modified file
    std::size_t equal_after = 0;  // equal bytes since the last difference
    std::string gap;              // those bytes
    std::string refusal;
    bool emitted = false;  // a line was written
    bool write_failed = false;
};

void put_line(run_lines& run, std::FILE* to, const std::string& line)
{
    if (std::fputs(line.c_str(), to) == EOF)
        run.write_failed = true;
}

void emit(run_lines& run, std::size_t count)
{
    if (run.start > LARGEST_LINE_OFFSET) {
        if (run.refusal.empty()) {
            char text[120];
            std::snprintf(text, sizeof text, "a change at offset %llx is above 7FFFFFFF, the largest a line can name",
                          static_cast<unsigned long long>(run.start));
            run.refusal = text;
        }
        return;
    }
    auto original = reinterpret_cast<const unsigned char*>(run.original.data());
    auto modified = reinterpret_cast<const unsigned char*>(run.modified.data());
    std::size_t verified = std::min(count, run.original.size());
    if (verified > 0)
        put_line(run, run.verify_lines, verify_line(run.start, original, verified));
    put_line(run, run.change_lines, change_line(run.start, modified, count));
    run.emitted = true;
    run.original.erase(0, verified);
    run.modified.erase(0, count);
    run.start += count;
}

// A merged gap can take a run past a line at once, so every full line
// waiting is written, not only the one just filled.
void emit_full_lines(run_lines& run)
{
    while (run.modified.size() >= BYTES_PER_LINE && run.refusal.empty())
        emit(run, BYTES_PER_LINE);
}

void close_run(run_lines& run)
{
    if (!run.modified.empty())
        emit(run, run.modified.size());
    run.open = false;
    run.gap.clear();
}

void add_difference(run_lines& run, std::uint64_t offset, unsigned char original, unsigned char modified)
{
    if (!run.open) {
        run.open = true;
        run.start = offset;
    }
    run.original += run.gap;
    run.modified += run.gap;
    run.gap.clear();
    run.original += static_cast<char>(original);
    run.modified += static_cast<char>(modified);
    emit_full_lines(run);
}

void add_equal(run_lines& run, unsigned char byte)
{
    run.gap += static_cast<char>(byte);
    if (run.gap.size() == merge_gap)
        close_run(run);
}

// Skips equal bytes fast, then handles the rest of the chunk byte by byte
// while a run is open.
void compare_chunk(run_lines& run, std::uint64_t base, const unsigned char* a, const unsigned char* b, std::size_t n)
{
    std::size_t i = 0;
    while (i < n && run.refusal.empty()) {
        if (!run.open) {
            while (i + 64 <= n && std::memcmp(a + i, b + i, 64) == 0)
                i += 64;
            while (i < n && a[i] == b[i])
                ++i;
            if (i == n)
                break;
        }
        if (a[i] != b[i])
            add_difference(run, base + i, a[i], b[i]);
        else
            add_equal(run, a[i]);
        ++i;
    }
}

// The modified file's bytes past the original's end: CHA lines only.
void add_tail(run_lines& run, std::uint64_t base, const unsigned char* b, std::size_t n)
{
    for (std::size_t i = 0; i < n && run.refusal.empty(); ++i) {
        if (!run.open) {
            run.open = true;
            run.start = base + i;
        }
        run.modified += static_cast<char>(b[i]);
        emit_full_lines(run);
    }
}

// PATCHSCRIPT_ONE_THREAD=1 takes the digests on the main thread: for
// measuring what the threads gain.
bool one_thread_asked()
{
    const char* asked = std::getenv("PATCHSCRIPT_ONE_THREAD");
    return asked != nullptr && std::string(asked) == "1";
}

} // namespace

bool diff_files(const std::string& original, const std::string& modified, std::FILE* verify_lines,
                std::FILE* change_lines, file_pair_diff& diff, std::string& error)
{
    open_file b;
    if (!open_measured(modified, b, error))
        return false;
    bool ok = diff_file_with_stream(original, b.file, b.size, modified, verify_lines, change_lines, diff, error);
    std::fclose(b.file);
    return ok;
}

bool diff_file_with_stream(const std::string& original, std::FILE* modified_file, std::uint64_t modified_size,
                           const std::string& modified, std::FILE* verify_lines, std::FILE* change_lines,
                           file_pair_diff& diff, std::string& error)
{
    open_file a, b;
    if (!open_measured(original, a, error))
        return false;
    b.file = modified_file;
    b.size = modified_size;
    if (!seek_absolute(b.file, 0)) {
        std::fclose(a.file);
        error = modified + ": cannot be read from its start";
        return false;
    }
    diff.original_size = a.size;
    diff.modified_size = b.size;
    bool ok = true;
    if (b.size < a.size) {
        diff.refusal = "the modified file is shorter, and patch cannot shorten a file; a fix kit carries it (make --kit "
                       "KIT ORIGDIR MODDIR), or were the two given the other way round? (make ORIGINAL MODIFIED)";
    } else {
        // Each file is read and digested on a thread of its own while the
        // chunks are compared here.
        bool one_thread = one_thread_asked();
        chunk_reader read_a(a.file, a.size, original, one_thread);
        chunk_reader read_b(b.file, b.size, modified, one_thread);
        run_lines run;
        run.verify_lines = verify_lines;
        run.change_lines = change_lines;
        for (std::uint64_t at = 0; ok && at < b.size; at += chunk_reader::chunk_size) {
            const unsigned char* chunk_a = nullptr;
            const unsigned char* chunk_b = nullptr;
            std::size_t common = 0;
            std::size_t count = 0;
            ok = (at >= a.size || read_a.next(chunk_a, common, error)) && read_b.next(chunk_b, count, error);
            if (!ok)
                break;
            compare_chunk(run, at, chunk_a, chunk_b, common);
            if (common < count) {
                if (at + common == a.size)
                    close_run(run);
                add_tail(run, at + common, chunk_b + common, count - common);
            }
        }
        close_run(run);
        diff.original_digest = read_a.finish();
        diff.modified_digest = read_b.finish();
        diff.changed = run.emitted;
        if (ok && b.size > a.size && a.size > 0 && run.refusal.empty()) {
            std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(end_check_size, a.size));
            unsigned char last[end_check_size];
            ok = seek_absolute(a.file, a.size - count) && read_whole(a.file, last, count, original, error);
            if (ok)
                put_line(run, verify_lines, verify_line(a.size - count, last, count));
        }
        diff.refusal = run.refusal;
        if (run.write_failed) {
            error = "a temporary file cannot be written";
            ok = false;
        }
    }
    std::fclose(a.file);
    return ok;
}
