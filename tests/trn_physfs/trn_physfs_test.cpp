// The PhysicsFS archiver: a package mounted through PhysicsFS reads as a
// folder tree, every entry's data whole and at any position, names found in
// any case and with either separator.
#include "support/package_bytes.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <physfs.h>
#include <trn_physfs.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The tests use entries by index, so the order matters. The two patterned entries have different
// seeds, so that data from the wrong entry is noticed. The second README.TXT repeats a path and
// "../outside" points above the root; neither may show up in the mounted tree.
const package_bytes_spec game = {6, "Game", "v1",
                                 {{"DATA\\LEVEL1.MAP", "", "", pattern_bytes(20000, 1)},
                                  {"DATA\\SUB\\DEEP.BIN", "", "", pattern_bytes(8184, 2)},
                                  {"README.TXT", "", "", "read me"},
                                  {"../outside", "", "", "left out"},
                                  {"EMPTY", "", "", ""},
                                  {"README.TXT", "", "", "second, not kept"}}};

// PhysicsFS keeps global state, so each test starts and ends the library itself. TearDown runs
// before the member dir is destroyed, which means the package is unmounted before its file is
// deleted.
class PhysfsArchiver : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(PHYSFS_init(nullptr), 0);
        // Registering needs an initialised library, and mounting needs the archiver registered, so
        // these steps keep this order. A failed ASSERT here also keeps the test body from running.
        ASSERT_NE(trn_physfs_register(), 0);
        write_file(dir / "GAME.TRN", package_bytes(game));
        ASSERT_NE(PHYSFS_mount((dir / "GAME.TRN").string().c_str(), "/", 1), 0)
            << PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode());
    }
    void TearDown() override { PHYSFS_deinit(); }

    // Failures come back as text in parentheses, so a comparison with the expected data fails and
    // prints the reason. For an empty file the length is 0, a read of 0 bytes counts as complete
    // and the result is "".
    std::string read_whole(const char* name)
    {
        PHYSFS_File* file = PHYSFS_openRead(name);
        if (file == nullptr)
            return "(cannot be opened)";
        std::string data(static_cast<std::size_t>(PHYSFS_fileLength(file)), '\0');
        PHYSFS_sint64 got = PHYSFS_readBytes(file, &data[0], data.size());
        PHYSFS_close(file);
        return got == static_cast<PHYSFS_sint64>(data.size()) ? data : "(short read)";
    }

    scratch_dir dir;
};

TEST_F(PhysfsArchiver, ReadsEveryEntryInAnyCase)
{
    EXPECT_EQ(read_whole("DATA/LEVEL1.MAP"), game.entries[0].data);
    EXPECT_EQ(read_whole("data/level1.map"), game.entries[0].data);
    EXPECT_EQ(read_whole("Data/Sub/Deep.bin"), game.entries[1].data);
    // Two entries have this path, and the first one's data must win.
    EXPECT_EQ(read_whole("readme.txt"), "read me");
    EXPECT_EQ(read_whole("EMPTY"), "");
    // The entry "../outside" must not turn up under the root with its leading dots removed.
    EXPECT_EQ(PHYSFS_openRead("outside"), nullptr);
    EXPECT_EQ(PHYSFS_openRead("DATA/NOPE"), nullptr);
}

TEST_F(PhysfsArchiver, EnumerateStatAndSeek)
{
    char** names = PHYSFS_enumerateFiles("/");
    std::vector<std::string> root;
    // The list ends with a null pointer and belongs to the caller until PHYSFS_freeList, so the
    // names are copied into strings first. They are sorted because the test does not depend on the
    // order of enumeration.
    for (char** name = names; *name != nullptr; ++name)
        root.push_back(*name);
    PHYSFS_freeList(names);
    std::sort(root.begin(), root.end());
    // Six entries give three names: both DATA entries lie in one folder, README.TXT is listed once
    // and "../outside" is left out.
    EXPECT_EQ(root, (std::vector<std::string>{"DATA", "EMPTY", "README.TXT"}));

    PHYSFS_Stat status;
    ASSERT_NE(PHYSFS_stat("data", &status), 0);
    EXPECT_EQ(status.filetype, PHYSFS_FILETYPE_DIRECTORY);
    ASSERT_NE(PHYSFS_stat("DATA/LEVEL1.MAP", &status), 0);
    EXPECT_EQ(status.filetype, PHYSFS_FILETYPE_REGULAR);
    EXPECT_EQ(status.filesize, 20000);
    EXPECT_NE(status.readonly, 0);

    PHYSFS_File* file = PHYSFS_openRead("DATA/LEVEL1.MAP");
    ASSERT_NE(file, nullptr);
    // The positions go forwards, back to the start, to the last byte and back to the middle, so a
    // reader that can only move ahead would fail.
    for (PHYSFS_uint64 at : {8183u, 8184u, 0u, 19999u, 12345u}) {
        ASSERT_NE(PHYSFS_seek(file, at), 0);
        char bytes[3] = {};
        PHYSFS_sint64 got = PHYSFS_readBytes(file, bytes, sizeof bytes);
        // At 19999 a single byte is left, so asking for 3 must give 1 and not an error; at 8183
        // all 3 are there.
        std::size_t expected = std::min<std::size_t>(3, 20000 - at);
        ASSERT_EQ(got, static_cast<PHYSFS_sint64>(expected)) << at;
        EXPECT_EQ(std::string(bytes, expected), game.entries[0].data.substr(at, expected)) << at;
    }
    // The last round started at 12345 and read 3 bytes. Changing the list of positions changes
    // this number.
    EXPECT_EQ(PHYSFS_tell(file), 12348);
    PHYSFS_close(file);
    // The package is read-only and no write directory is set, so opening for writing must fail.
    EXPECT_EQ(PHYSFS_openWrite("DATA/NEW"), nullptr);
}

TEST(PhysfsArchiverDamaged, IsRefusedOnMount)
{
    ASSERT_NE(PHYSFS_init(nullptr), 0);
    ASSERT_NE(trn_physfs_register(), 0);
    scratch_dir dir;
    std::string bytes = package_bytes(game);
    // Five bytes missing at the end have to be noticed by the mount itself, not by a later read of
    // an entry.
    write_file(dir / "CUT.TRN", bytes.substr(0, bytes.size() - 5));
    EXPECT_EQ(PHYSFS_mount((dir / "CUT.TRN").string().c_str(), "/", 1), 0);
    EXPECT_EQ(PHYSFS_getLastErrorCode(), PHYSFS_ERR_CORRUPT);
    PHYSFS_deinit();
}

// Names that differ only in case or separator: the exact name is read;
// where DOS would match two, nothing is guessed (as trn_find says).
TEST(PhysfsArchiverNames, NeverGuessesBetweenTwoNames)
{
    ASSERT_NE(PHYSFS_init(nullptr), 0);
    ASSERT_NE(trn_physfs_register(), 0);
    scratch_dir dir;
    // The first two names differ only in case, while the third has no rival, so its case and
    // separator may vary freely.
    write_file(dir / "CASE.TRN", package_bytes({4, "", "",
                                                {{"A.TXT", "", "", "upper"},
                                                 {"a.txt", "", "", "lower"},
                                                 {"ONLY\\ONE.TXT", "", "", "one"}}}));
    ASSERT_NE(PHYSFS_mount((dir / "CASE.TRN").string().c_str(), "/", 1), 0);
    struct name_case {
        const char* name;
        const char* data;  // null: cannot be opened
    };
    // "a.TXT" equals neither name exactly and matches both when case is ignored, so it must not
    // open. "only/one.txt" is not exact either, but matches a single entry.
    const std::vector<name_case> cases = {
        {"A.TXT", "upper"}, {"a.txt", "lower"}, {"a.TXT", nullptr}, {"A.txt", nullptr},
        {"only/one.txt", "one"}, {"ONLY/ONE.TXT", "one"},
    };
    for (const name_case& c : cases) {
        SCOPED_TRACE(c.name);
        PHYSFS_File* file = PHYSFS_openRead(c.name);
        if (c.data == nullptr) {
            EXPECT_EQ(file, nullptr);
            continue;
        }
        ASSERT_NE(file, nullptr);
        std::string data(static_cast<std::size_t>(PHYSFS_fileLength(file)), '\0');
        EXPECT_EQ(PHYSFS_readBytes(file, &data[0], data.size()), static_cast<PHYSFS_sint64>(data.size()));
        EXPECT_EQ(data, c.data);
        PHYSFS_close(file);
    }
    PHYSFS_deinit();
}

// A stream whose reads fail after its first bytes: the mount is refused
// with an I/O error, and nothing crashes.
struct failing_stream {
    std::string bytes;
    // Shared by the callbacks below: a seek sets it, a successful read moves it on, and a failed
    // read leaves it where it was.
    PHYSFS_uint64 position = 0;
    PHYSFS_uint64 readable = 0;  // reads beyond this many bytes fail
};

PHYSFS_sint64 failing_read(PHYSFS_Io* io, void* buffer, PHYSFS_uint64 size)
{
    auto stream = static_cast<failing_stream*>(io->opaque);
    // A request that crosses the limit fails whole, with no partial data. With readable at 30, 8
    // bytes at position 0 succeed, then 24 at position 8 would end at 32 and give -1.
    if (stream->position + size > stream->readable)
        return -1;
    // After the check above, position is at most readable, so the subtraction cannot wrap as long
    // as readable does not exceed the size of bytes.
    std::size_t given = static_cast<std::size_t>(std::min<PHYSFS_uint64>(size, stream->bytes.size() - stream->position));
    std::memcpy(buffer, stream->bytes.data() + stream->position, given);
    stream->position += given;
    return static_cast<PHYSFS_sint64>(given);
}
// Accepts every offset and reports success with 1, so that a failure can come only from a read.
int failing_seek(PHYSFS_Io* io, PHYSFS_uint64 offset)
{
    static_cast<failing_stream*>(io->opaque)->position = offset;
    return 1;
}
PHYSFS_sint64 failing_tell(PHYSFS_Io* io) { return static_cast<PHYSFS_sint64>(static_cast<failing_stream*>(io->opaque)->position); }
PHYSFS_sint64 failing_length(PHYSFS_Io* io) { return static_cast<PHYSFS_sint64>(static_cast<failing_stream*>(io->opaque)->bytes.size()); }
// The stream and the PHYSFS_Io are locals of the test, so there is nothing to free.
void failing_destroy(PHYSFS_Io*) {}

TEST(PhysfsArchiverDamaged, AStreamWhoseReadsFailIsRefused)
{
    ASSERT_NE(PHYSFS_init(nullptr), 0);
    ASSERT_NE(trn_physfs_register(), 0);
    // The limits make reading break off at different depths of the package. Each round builds a
    // new stream, so the position starts at 0 again.
    for (PHYSFS_uint64 readable : {8u, 30u, 40u, 100u}) {
        SCOPED_TRACE("reads fail after byte " + std::to_string(readable));
        failing_stream stream{package_bytes(game), 0, readable};
        // Zeroing leaves the callbacks not set below, such as write and duplicate, as null
        // pointers.
        PHYSFS_Io io{};
        io.version = 0;
        io.opaque = &stream;
        io.read = failing_read;
        io.seek = failing_seek;
        io.tell = failing_tell;
        io.length = failing_length;
        io.destroy = failing_destroy;
        EXPECT_EQ(PHYSFS_mountIo(&io, "GAME.TRN", "/", 1), 0);
        // Unlike the cut package, which counts as corrupt, a failing read has to be reported as an
        // I/O error: the data was never seen, so nothing can be said about it.
        EXPECT_EQ(PHYSFS_getLastErrorCode(), PHYSFS_ERR_IO);
    }
    PHYSFS_deinit();
}

} // namespace
