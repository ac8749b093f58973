// libtrn when its source lets it down: reads that fail or come up short at
// every point of an open, sizes that lie, counts that would wrap, and memory
// that runs out at every allocation. Each must end in an error code with
// nothing left behind, never a crash or a hang.
#include "support/package_bytes.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <trn.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

// The replacements below pair malloc with free themselves.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

// Allocations count down to a failure while armed, and what is still held
// is counted, so a leak on the way out of a failed open shows.
namespace {
std::atomic<long> allocations_until_failure{-1};  // -1: never fail
std::atomic<long> blocks_held{0};
} // namespace

void* operator new(std::size_t size)
{
    if (allocations_until_failure.load() == 0)
        throw std::bad_alloc();
    if (allocations_until_failure.load() > 0)
        --allocations_until_failure;
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr)
        throw std::bad_alloc();
    ++blocks_held;
    return block;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* block) noexcept
{
    if (block != nullptr) {
        --blocks_held;
        std::free(block);
    }
}
void operator delete[](void* block) noexcept { operator delete(block); }
void operator delete(void* block, std::size_t) noexcept { operator delete(block); }
void operator delete[](void* block, std::size_t) noexcept { operator delete(block); }

namespace {

const package_bytes_spec sample = {5, "H1", "H2",
                                   {{"DATA\\ONE", "t2", "t3", std::string(8185, 'a')},
                                    {"two", "", "", pattern_bytes(20000, 3)},
                                    {"empty", "", "", ""}}};

// A package in memory that the test's reads serve, failing or cut short as
// each case says.
struct faulty_source {
    std::string bytes;
    long calls_until_failure = -1;  // the read that fails, -1 for none
    std::uint64_t claimed_size = 0;
    std::size_t short_by = 0;       // every read delivers this many bytes less
};

int read_faulty(void* user, uint64_t offset, void* buffer, size_t size, size_t* done)
{
    auto source = static_cast<faulty_source*>(user);
    if (source->calls_until_failure == 0)
        return 1;
    if (source->calls_until_failure > 0)
        --source->calls_until_failure;
    std::size_t available = offset >= source->bytes.size() ? 0 : source->bytes.size() - offset;
    std::size_t given = std::min(size, available);
    given -= std::min(given, source->short_by);
    std::memcpy(buffer, source->bytes.data() + (offset >= source->bytes.size() ? 0 : offset), given);
    *done = given;
    return 0;
}

int size_of_faulty(void* user, uint64_t* size)
{
    *size = static_cast<faulty_source*>(user)->claimed_size;
    return 0;
}

int open_faulty(faulty_source& source, trn_package** package)
{
    trn_io io{read_faulty, size_of_faulty, &source};
    return trn_open_io(&io, package);
}

TEST(TrnApiFaults, ReadsThatFailOrComeUpShortWhileOpening)
{
    const std::string bytes = package_bytes(sample);
    struct open_case {
        const char* title;
        long fail_at;
        std::uint64_t claimed_size;
        std::size_t short_by;
        int expected;
    };
    const std::vector<open_case> cases = {
        {"the first read fails", 0, bytes.size(), 0, TRN_ERROR_READ},
        {"the second read fails", 1, bytes.size(), 0, TRN_ERROR_READ},
        {"the size says 100 bytes more than the reads give", -1, bytes.size() + 100, 0, TRN_ERROR_DAMAGED},
        {"the size says 4096, the source holds less", -1, 4096, 0, TRN_ERROR_DAMAGED},
        {"the size says 1 byte less", -1, bytes.size() - 1, 0, TRN_ERROR_DAMAGED},
        {"every read comes up one byte short", -1, bytes.size(), 1, TRN_ERROR_DAMAGED},
        {"every read comes up 30 bytes short", -1, bytes.size(), 30, TRN_ERROR_DAMAGED},
    };
    for (const open_case& c : cases) {
        SCOPED_TRACE(c.title);
        faulty_source source{bytes, c.fail_at, c.claimed_size, c.short_by};
        trn_package* package = reinterpret_cast<trn_package*>(&source);  // must be cleared
        EXPECT_EQ(open_faulty(source, &package), c.expected);
        EXPECT_EQ(package, nullptr);
    }
}

// A wrong argument leaves *out as it was (a caller's open package stays
// its own); every other failure leaves NULL.
TEST(TrnApiFaults, AFailedOpenLeavesNoPackage)
{
    int stand_in = 0;
    trn_package* const held = reinterpret_cast<trn_package*>(&stand_in);
    trn_package* package = held;
    EXPECT_EQ(trn_open(nullptr, &package), TRN_ERROR_ARGUMENT);
    EXPECT_EQ(package, held);
    EXPECT_EQ(trn_open_io(nullptr, &package), TRN_ERROR_ARGUMENT);
    EXPECT_EQ(package, held);
    EXPECT_EQ(trn_open("/nonexistent/p.trn", &package), TRN_ERROR_OPEN);
    EXPECT_EQ(package, nullptr);
}

// Every read of the open fails in turn; each ends in TRN_ERROR_READ, and
// once the reads are past the open's last one, the package opens.
TEST(TrnApiFaults, EachReadOfTheOpenFailsInTurn)
{
    const std::string bytes = package_bytes(sample);
    bool opened = false;
    for (long k = 0; k < 1000 && !opened; ++k) {
        SCOPED_TRACE("read " + std::to_string(k) + " fails");
        faulty_source source{bytes, k, bytes.size(), 0};
        trn_package* package = nullptr;
        int code = open_faulty(source, &package);
        opened = code == TRN_OK;
        if (!opened) {
            EXPECT_EQ(code, TRN_ERROR_READ);
        }
        trn_close(package);
    }
    EXPECT_TRUE(opened);
}

TEST(TrnApiFaults, ReadsOfDataThatFailAreReadErrors)
{
    const std::string bytes = package_bytes(sample);
    faulty_source source{bytes, -1, bytes.size(), 0};
    trn_package* package = nullptr;
    ASSERT_EQ(open_faulty(source, &package), TRN_OK);
    std::string data(30000, '\0');
    std::size_t done = 99;
    source.calls_until_failure = 0;
    EXPECT_EQ(trn_read(package, 1, 0, &data[0], 100, &done), TRN_ERROR_READ);
    EXPECT_EQ(done, 0u);
    source.calls_until_failure = -1;
    source.short_by = 1;
    EXPECT_EQ(trn_read(package, 1, 0, &data[0], 100, &done), TRN_ERROR_DAMAGED);
    trn_close(package);
}

// A size near SIZE_MAX reads to the end of the entry and no further.
TEST(TrnApiFaults, ReadSizesThatWouldWrap)
{
    const std::string bytes = package_bytes(sample);
    faulty_source source{bytes, -1, bytes.size(), 0};
    trn_package* package = nullptr;
    ASSERT_EQ(open_faulty(source, &package), TRN_OK);
    struct read_case {
        std::uint32_t index;
        std::uint64_t offset;
        std::size_t size;
        std::size_t done;
    };
    const std::vector<read_case> cases = {
        {1, 0, SIZE_MAX, 20000},
        {1, 1, SIZE_MAX, 19999},
        {1, 19999, SIZE_MAX - 1, 1},
        {1, 8184, SIZE_MAX - 8183, 20000 - 8184},
        {0, 8184, SIZE_MAX, 1},
        {1, 20000, SIZE_MAX, 0},
        {1, UINT64_MAX, SIZE_MAX, 0},
        {2, 0, SIZE_MAX, 0},
    };
    for (const read_case& c : cases) {
        SCOPED_TRACE("entry " + std::to_string(c.index) + " from " + std::to_string(c.offset));
        // Room for the whole entry and a guard after it, which must stay.
        std::string buffer(20000 + 64, '\x5A');
        std::size_t done = 99;
        EXPECT_EQ(trn_read(package, c.index, c.offset, &buffer[0], c.size, &done), TRN_OK);
        EXPECT_EQ(done, c.done);
        EXPECT_EQ(buffer.substr(20000), std::string(64, '\x5A'));
        if (c.index == 1 && c.done > 0) {
            EXPECT_EQ(buffer.substr(0, c.done), sample.entries[1].data.substr(c.offset, c.done));
        }
    }
    trn_close(package);
}

std::size_t open_descriptors()
{
    std::error_code error;
    std::size_t count = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++count;
    return count;
}

// Memory runs out at each allocation of an open in turn: each ends in
// TRN_ERROR_MEMORY, and neither memory nor the file is left behind.
TEST(TrnApiFaults, MemoryRunsOutAtEachAllocationOfAnOpen)
{
    if (!std::filesystem::exists("/proc/self/fd"))
        GTEST_SKIP() << "no /proc/self/fd to count descriptors by";
    scratch_dir dir;
    const std::string bytes = package_bytes(sample);
    write_file(dir / "p.trn", bytes);
    const std::string path = (dir / "p.trn").string();
    bool opened = false;
    for (long k = 0; k < 2000 && !opened; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " fails");
        for (bool through_io : {false, true}) {
            faulty_source source{bytes, -1, bytes.size(), 0};
            trn_io io{read_faulty, size_of_faulty, &source};
            std::size_t descriptors = open_descriptors();
            long held = blocks_held.load();
            trn_package* package = nullptr;
            allocations_until_failure = k;
            int code = through_io ? trn_open_io(&io, &package) : trn_open(path.c_str(), &package);
            allocations_until_failure = -1;
            opened = code == TRN_OK;
            trn_close(package);
            if (!opened) {
                EXPECT_EQ(code, TRN_ERROR_MEMORY) << (through_io ? "trn_open_io" : "trn_open");
            }
            EXPECT_EQ(blocks_held.load(), held) << (through_io ? "trn_open_io" : "trn_open") << " leaked memory";
            EXPECT_EQ(open_descriptors(), descriptors) << "trn_open left its file open";
        }
    }
    EXPECT_TRUE(opened);
}

// A file whose size lies (sysfs gives 4096 and holds less) cannot be
// mapped either: it is damaged, not a read that failed.
TEST(TrnApiFaults, FileWhoseSizeLies)
{
    const char* path = "/sys/devices/system/cpu/online";
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << path << " is not on this system";
    trn_package* package = nullptr;
    EXPECT_EQ(trn_open(path, &package), TRN_ERROR_DAMAGED);
    EXPECT_EQ(package, nullptr);
}

} // namespace
