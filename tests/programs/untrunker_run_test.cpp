// Whole-program tests of untrunker's verbs: what each prints, its status,
// and the files extract writes or refuses to write.
#include "support/package_bytes.h"
#include "support/program_runner.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs untrunker in dir with errors expected, since most tests here compare result.errors and many
// want it filled. A test that needs a clean run checks that the errors are empty itself.
program_result untrunker(const scratch_dir& dir, const std::vector<std::string>& args)
{
    run_limits binary;
    binary.binary_console = true;
    return run_program(untrunker_program(), args, dir.path(), binary, true);
}

// Has data with both texts, data with one text, and no data at all, so list has to print lines of
// three lengths. The sizes add up to 7 bytes.
const package_bytes_spec demo = {3, "Demo package", "Built here",
                                 {{"readme.txt", "readme", "text", "hello"}, {"table.bin", "table", "", "\x01\x02"},
                                  {"placeholder.dat", "", "", ""}}};

// The offsets follow from the layout: 30 bytes of header, 12 of slots, 13 and 11 of header texts
// put entry 0 at 66. It takes 23 bytes of texts, 12 of size, block count and block length, and 5
// of data, so entry 1 is at 106.
TEST(UntrunkerList, PlainAndJson)
{
    scratch_dir dir;
    write_file(dir / "p.trn", package_bytes(demo));
    program_result plain = untrunker(dir, {"list", "p.trn"});
    // Texts that are empty at the end of a line are left off, together with the blanks before
    // them.
    EXPECT_EQ(plain.output,
              "declared count: 3\nentry count: 3\nheader text 1: Demo package\nheader text 2: Built here\n"
              "index  data size     offset  name  text2  text3\n"
              "    0          5         66  readme.txt  readme  text\n"
              "    1          2        106  table.bin  table\n"
              "    2          0        137  placeholder.dat\n");
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.errors, "");

    // One package with a byte of each kind that JSON cannot carry as it is: control characters, a
    // quote, a backslash and a byte that is not valid UTF-8. That byte, E9, comes out as the lone
    // surrogate DCE9, so its value can be got back.
    write_file(dir / "q.trn", package_bytes({1, "tab\there", "q\"\\", {{"\xe9\x01", "", "\x7f", ""}}}));
    program_result json = untrunker(dir, {"list", "--json", "q.trn"});
    EXPECT_EQ(json.output,
              "{\"declared_count\":1,\"entry_count\":1,\"text1\":\"tab\\u0009here\",\"text2\":\"q\\\"\\\\\"}\n"
              "{\"index\":0,\"data_size\":0,\"offset\":47,\"name\":\"\\udce9\\u0001\",\"text2\":\"\","
              "\"text3\":\"\\u007f\"}\n");
    EXPECT_EQ(json.status, 0);
}

// The second package has one of everything, which checks the singular words.
TEST(UntrunkerTest, SoundPackage)
{
    scratch_dir dir;
    write_file(dir / "p.trn", package_bytes(demo));
    program_result result = untrunker(dir, {"test", "p.trn"});
    EXPECT_EQ(result.output, "p.trn: intact: 3 entries in 3 slots, 7 bytes of data\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.errors, "");
    write_file(dir / "one.trn", package_bytes({1, "H1", "H2", {{"a", "", "", "x"}}}));
    EXPECT_EQ(untrunker(dir, {"test", "one.trn"}).output, "one.trn: intact: 1 entry in 1 slot, 1 byte of data\n");
}

// One broken invariant each; the message names the byte, the entry and what.
TEST(UntrunkerTest, DamagedPackages)
{
    // Two entries, of which the first takes two blocks (8184 and 816) and the second is empty. An
    // empty entry ends right after its data_size, with no block count, which is why entry 1 takes
    // only 8 bytes.
    const std::string sound = package_bytes({2, "H1", "H2", {{"a", "", "", std::string(9000, 'a')}, {"b", "", "", ""}}});
    // Entry 0 begins at 44; its data_size at 48, block_count at 52, first
    // block length at 56, second at 8244; entry 1 at 9064, the end at 9072.
    struct damage_case {
        const char* title;
        std::string bytes;
        std::string message;  // after "untrunker: p.trn: damaged at "
    };
    // Returns a copy of the sound package with one 32-bit little-endian field replaced. Work on a
    // copy keeps each case down to its own damage.
    auto with = [&](std::size_t at, std::uint32_t value) {
        std::string bytes = sound;
        put_le32_at(bytes, at, value);
        return bytes;
    };
    std::string bad_signature = sound;
    bad_signature[0] = 'X';
    std::string bad_tag = sound;
    bad_tag[12] = 'X';
    std::string many_entries = sound;
    // The count of entries is a little-endian field at byte 20, and its low byte is enough for
    // small numbers. The table still has two slots, so 3 is too many.
    many_entries[20] = 3;
    std::string no_entries = sound;
    // With no entries the package should end after the header texts, at 44, so the 9028 bytes up
    // to 9072 are left over.
    no_entries[20] = 0;
    // Here the last entry has data, so a cut near the end falls inside a block and not inside a
    // text or a size field.
    const std::string last_data =
        package_bytes({2, "H1", "H2", {{"a", "", "", std::string(9000, 'a')}, {"b", "", "", "xyz"}}});
    // The expected numbers come from the layout. An offset of 39 gives no whole number of slots,
    // 4000030 gives 1000000 slots, and 12030 gives 3000 but lies past byte 9072. A size of 20000
    // needs three blocks, not two. With the last length set to 500 the entry ends at 8748 and adds
    // up to 8684. The message names the first check that fails, so a change in the order of the
    // checks changes these texts.
    const std::vector<damage_case> cases = {
        // A file that is no package at all is said to be none, not damaged;
        // one that begins as a package and is cut short is damaged.
        {"empty file", "", "not a TRN package: it is empty"},
        {"two bytes", "ab", "not a TRN package: it does not begin with the signature DAVI_GPX"},
        {"a program", std::string("\x7f" "ELF\x02\x01\x01") + std::string(33, '\0'),
         "not a TRN package: it does not begin with the signature DAVI_GPX"},
        {"signature", bad_signature, "not a TRN package: it does not begin with the signature DAVI_GPX"},
        {"a signature cut short", "DAVI_G", "damaged at byte 0, header: the file is shorter than the 30-byte header"},
        {"a header cut short", sound.substr(0, 20), "damaged at byte 0, header: the file is shorter than the 30-byte header"},
        {"signature value", with(8, 2), "damaged at byte 0, header: signature value is not 1"},
        {"tag", bad_tag, "damaged at byte 0, header: tag is not JEDI"},
        {"tag value", with(16, 0), "damaged at byte 0, header: tag value is not 1"},
        {"text1_offset off the slots", with(22, 39), "damaged at byte 22, header: text1_offset 39 is not 30 + 4 x D"},
        {"text1_offset past the end", with(22, 4000030),
         "damaged at byte 22, header: text1_offset 4000030 leaves room for more than 65535 slots"},
        {"text1_offset at the end", with(22, 30 + 4 * 3000),
         "damaged at byte 22, header: text1_offset 12030 points past the end of the file"},
        {"entry_count above the slots", many_entries, "damaged at byte 20, header: entry_count 3 is more than the table's 2 slots"},
        {"text2_offset", with(26, 40), "damaged at byte 26, header: text2_offset 40 is not right after header text 1, at 41"},
        {"slot", with(30, 45), "damaged at byte 30, entry 0: slot holds 45, but the entry begins at 44"},
        {"block_count", with(52, 1), "damaged at byte 52, entry 0: block_count 1 does not fit data_size 9000"},
        {"data_size against block_count", with(48, 20000),
         "damaged at byte 52, entry 0: block_count 2 does not fit data_size 20000"},
        {"first block short", with(56, 100), "damaged at byte 56, entry 0: block 0 has length 100, not 8184, and is not the last"},
        {"last block zero", with(8244, 0), "damaged at byte 8244, entry 0: block 1 has length 0"},
        {"last block too long", with(8244, 8184), "damaged at byte 8244, entry 0: block 1 runs past the end of the file"},
        {"lengths add up wrong", with(8244, 500),
         "damaged at byte 8748, entry 0: block lengths add up to 8684, not data_size 9000"},
        {"truncated in a block", sound.substr(0, 5000), "damaged at byte 48, entry 0: data_size 9000 runs past the end of the file"},
        {"truncated in a text", sound.substr(0, 9065), "damaged at byte 9064, entry 1: the name runs into the end of the file"},
        {"trailing bytes", sound + "xyz", "damaged at byte 9072, header: 3 bytes follow the last entry"},
        {"a trailing byte", sound + "z", "damaged at byte 9072, header: 1 byte follows the last entry"},
        {"cut inside the last entry", sound.substr(0, 9068),
         "damaged at byte 9068, entry 1: data_size is cut off by the end of the file"},
        {"cut in the last entry's third text", sound.substr(0, 9067),
         "damaged at byte 9067, entry 1: the third text runs into the end of the file"},
        {"no entries over a package of data", no_entries, "damaged at byte 44, header: 9028 bytes follow the last entry"},
        {"cut inside the data of the last entry", last_data.substr(0, last_data.size() - 1),
         "damaged at byte 9068, entry 1: data_size 3 runs past the end of the file"},
        {"cut inside a block of the last entry", last_data.substr(0, 8300),
         "damaged at byte 48, entry 0: data_size 9000 runs past the end of the file"},
    };
    // A fresh folder for each case, since extract could leave files behind.
    for (const damage_case& c : cases) {
        SCOPED_TRACE(c.title);
        scratch_dir dir;
        write_file(dir / "p.trn", c.bytes);
        program_result result = untrunker(dir, {"test", "p.trn"});
        // The whole of standard error is compared, so a second message about the same damage would
        // fail too.
        EXPECT_EQ(result.errors, "untrunker: p.trn: " + c.message + "\n");
        EXPECT_EQ(result.output, "");
        EXPECT_EQ(result.status, 1);
        // Damage must not pass as success in the other verbs either. Only a status other than 0 is
        // asked for here.
        for (const char* verb : {"list", "extract", "script"}) {
            program_result other = untrunker(dir, {verb, "p.trn", "out"});
            EXPECT_NE(other.status, 0) << verb;
        }
        // From a pipe, the same bytes get the same verdict, in every verb.
        run_limits piped;
        piped.binary_console = true;
        // The field holds a pointer, not a copy; c.bytes belongs to the table and outlasts the
        // runs in this loop.
        piped.standard_input = &c.bytes;
        program_result pipe = run_program(untrunker_program(), {"test", "-"}, dir.path(), piped, true);
        EXPECT_EQ(pipe.errors, "untrunker: -: " + c.message + "\n");
        EXPECT_EQ(pipe.status, 1);
        // The first list spells out its type and the others take it from there. Here the status is
        // fixed at 1, the one for a damaged package.
        for (std::vector<std::string> args : {std::vector<std::string>{"list", "-"}, {"extract", "-", "piped"},
                                              {"cat", "-", "b"}, {"sums", "-"}}) {
            program_result other = run_program(untrunker_program(), args, dir.path(), piped, true);
            EXPECT_EQ(other.status, 1) << args[0] << " from a pipe: " << other.errors;
        }
    }
}

// Status 3 stands for trouble with files, as against 1 for a bad package and 2 for wrong usage.
TEST(UntrunkerTest, PackageThatCannotBeOpened)
{
    scratch_dir dir;
    std::filesystem::create_directories(dir / "folder");
    for (const char* path : {"missing.trn", "folder"}) {
        program_result result = untrunker(dir, {"test", path});
        EXPECT_EQ(result.status, 3) << path;
        // rfind with position 0 finds the text only at the very start, so this tests a prefix. The
        // rest of the message is the system's reason and is left open.
        EXPECT_EQ(result.errors.rfind(std::string("untrunker: ") + path + ": cannot be opened: ", 0), 0u)
            << result.errors;
    }
}

// A file whose size lies (sysfs gives 4096 and holds a few bytes) cannot be
// mapped, and ends early: damaged, not a read that failed.
TEST(UntrunkerTest, FileWhoseSizeLiesIsDamaged)
{
    const char* path = "/sys/devices/system/cpu/online";
    if (testing_windows_programs() || !std::filesystem::exists(path))
        GTEST_SKIP() << path << " is not on this system";
    scratch_dir dir;
    for (const char* verb : {"test", "list", "sums"}) {
        program_result result = untrunker(dir, {verb, path});
        // Status 1 and not 3: the bytes that were promised are missing, which is damage, while
        // nothing went wrong with opening or reading.
        EXPECT_EQ(result.status, 1) << verb << ": " << result.errors;
        // Only the prefix is fixed, since the byte named depends on what the system puts in the
        // file.
        EXPECT_EQ(result.errors.rfind(std::string("untrunker: ") + path + ": damaged at byte ", 0), 0u)
            << verb << ": " << result.errors;
    }
}

TEST(UntrunkerExtract, WritesEachEntryAndReportsIt)
{
    scratch_dir dir;
    // The first name has a backslash and has to become a folder and a file on each system, while
    // the report shows the name as stored. The second is long enough for many blocks, and the
    // third must leave an empty file.
    write_file(dir / "p.trn", package_bytes({3, "H1", "H2",
                                             {{"DATA\\LEVEL1.MAP", "", "", "map"},
                                              {"big", "", "", pattern_bytes(300000, 7)},
                                              {"empty", "", "", ""}}}));
    // Neither out nor out/new exists, so extract has to make both.
    program_result result = untrunker(dir, {"extract", "p.trn", "out/new"});
    EXPECT_EQ(result.output, "DATA\\LEVEL1.MAP: 3 bytes\nbig: 300000 bytes\nempty: 0 bytes\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(dir / "out" / "new" / "DATA" / "LEVEL1.MAP"), "map");
    EXPECT_EQ(read_file(dir / "out" / "new" / "big"), pattern_bytes(300000, 7));
    EXPECT_EQ(read_file(dir / "out" / "new" / "empty"), "");

    // The current folder by default.
    scratch_dir here;
    write_file(here / "p.trn", package_bytes({1, "H1", "H2", {{"x", "", "", "1"}}}));
    EXPECT_EQ(untrunker(here, {"extract", "p.trn"}).status, 0);
    EXPECT_EQ(read_file(here / "x"), "1");
}

TEST(UntrunkerExtract, NamesThatWouldLeaveTheFolderAreRefused)
{
    scratch_dir dir;
    // Three kinds of names: those that climb out with .. or name the folder itself are refused,
    // those that begin at a root lose that beginning, and an empty entry with a bad name only gets
    // a note, as no file is needed. The last entry shows that a refusal does not stop the run.
    write_file(dir / "p.trn", package_bytes({7, "H1", "H2",
                                             {{"../escape", "", "", "x"},
                                              {"/tmp/absolute", "", "", "x"},
                                              {"C:\\drive", "", "", "x"},
                                              {"a\\..\\..\\b", "", "", "x"},
                                              {".", "", "", "x"},
                                              {"../empty-needs-no-file", "", "", ""},
                                              {"fine", "", "", "ok"}}}));
    program_result result = untrunker(dir, {"extract", "p.trn", "out"});
    // One refused entry is enough for status 1, even though the others were written.
    EXPECT_EQ(result.status, 1);
    // A name that begins at a root goes below the folder, with one note of it.
    EXPECT_EQ(result.output, "/tmp/absolute: 1 byte\nC:\\drive: 1 byte\n"
                             "../empty-needs-no-file: no file: the name has a .. component\nfine: 2 bytes\n");
    EXPECT_EQ(result.errors,
              "untrunker: p.trn: entry 0 (../escape) is not written: the name has a .. component\n"
              "untrunker: p.trn: leading / removed from names\n"
              "untrunker: p.trn: leading drive letter removed from names\n"
              "untrunker: p.trn: entry 3 (a\\..\\..\\b) is not written: the name has a .. component\n"
              "untrunker: p.trn: entry 4 (.) is not written: the name names the folder itself\n");
    // The message alone is no proof, so the place that ../escape would have led to is looked at as
    // well.
    EXPECT_FALSE(std::filesystem::exists(dir / "escape"));
    EXPECT_EQ(read_file(dir / "out" / "tmp" / "absolute"), "x");
    EXPECT_EQ(read_file(dir / "out" / "drive"), "x");
    EXPECT_EQ(read_file(dir / "out" / "fine"), "ok");
}

TEST(UntrunkerExtract, NeverWritesThroughALink)
{
    if (testing_windows_programs())
        GTEST_SKIP() << "needs POSIX links";
    scratch_dir dir;
    // The folder out is made beforehand with the links in it, as a link can only be in the way in
    // a folder that is already there.
    std::filesystem::create_directories(dir / "out");
    std::filesystem::create_directories(dir / "elsewhere");
    // The targets are relative to the link's own folder, so ../elsewhere is dir/elsewhere. The
    // second link points to a file that does not exist; a plain open for writing would create it.
    std::filesystem::create_directory_symlink("../elsewhere", dir / "out" / "linked");
    std::filesystem::create_symlink("../elsewhere/target", dir / "out" / "file-link");
    write_file(dir / "p.trn", package_bytes({2, "H1", "H2",
                                             {{"linked/planted", "", "", "x"}, {"file-link", "", "", "y"}}}));
    // --force is given to show that it does not lift the rule about links to folders: entry 0 is
    // still refused, and so the status is 1.
    program_result result = untrunker(dir, {"extract", "--force", "p.trn", "out"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors,
              "untrunker: p.trn: entry 0 (linked/planted) is not written: a folder on its way is a symbolic link or "
              "a file\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir / "elsewhere"));
    // --force replaces the link itself, never the file it names.
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "out" / "file-link"));
    // The old link is gone and a plain file with the entry's data stands in its place.
    EXPECT_EQ(read_file(dir / "out" / "file-link"), "y");
}

// Without --force an existing file is an error and keeps its bytes; with it the same command
// replaces the file and ends with 0.
TEST(UntrunkerExtract, ExistingFilesAreKeptUnlessForced)
{
    scratch_dir dir;
    write_file(dir / "p.trn", package_bytes({1, "H1", "H2", {{"a", "", "", "new"}}}));
    std::filesystem::create_directories(dir / "out");
    write_file(dir / "out" / "a", "old");
    program_result kept = untrunker(dir, {"extract", "p.trn", "out"});
    EXPECT_EQ(kept.status, 1);
    EXPECT_EQ(kept.errors, "untrunker: p.trn: entry 0 (a) is not written: the file exists (--force replaces it)\n");
    EXPECT_EQ(read_file(dir / "out" / "a"), "old");
    // Only a is in the folder: the refused entry leaves no temporary file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "out"), {}), 1);
    program_result forced = untrunker(dir, {"extract", "--force", "p.trn", "out"});
    EXPECT_EQ(forced.status, 0);
    EXPECT_EQ(read_file(dir / "out" / "a"), "new");
}

TEST(UntrunkerExtract, EntriesThatShareAName)
{
    scratch_dir dir;
    // Three rules for entries of one name. Data takes the place of an empty file, so e ends up
    // filled. Equal data is written once and is no error. Different data is an error and the first
    // is kept, so abd does not replace abc.
    write_file(dir / "p.trn", package_bytes({5, "H1", "H2",
                                             {{"e", "", "", ""},
                                              {"e", "", "", "filled"},
                                              {"same", "", "", "abc"},
                                              {"same", "", "", "abc"},
                                              {"same", "", "", "abd"}}}));
    program_result result = untrunker(dir, {"extract", "p.trn", "out"});
    // The last entry alone causes this; equal entries and an empty one that is filled later would
    // leave the status at 0.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output,
              "e: 0 bytes\ne: 6 bytes\nsame: 3 bytes\nsame: same as an earlier entry of this name, written once\n");
    EXPECT_EQ(result.errors,
              "untrunker: p.trn: entry 4 (same) differs from an earlier entry of this name; the first is kept\n");
    EXPECT_EQ(read_file(dir / "out" / "e"), "filled");
    EXPECT_EQ(read_file(dir / "out" / "same"), "abc");
}

// Packages that no build script can rebuild: refused with the entry and the
// reason, and nothing on standard output.
TEST(UntrunkerScript, PackagesNoScriptCanRebuild)
{
    // A package that is sound but cannot be put into script lines, and the reason that untrunker
    // must give for it.
    struct refusal {
        const char* title;
        package_bytes_spec spec;
        std::string reason;
    };
    // Each reason mirrors a rule of trunker's script reader: blanks and tabs part the fields, #
    // begins a comment, empty lines are skipped, a piece of a line holds 511 bytes and 1A ends the
    // script. A name with # or * in front is refused only when the entry has data, because an
    // empty entry can be starred. In a message the byte 1A is written as the octal \032.
    const std::vector<refusal> cases = {
        {"a blank in a name", {1, "H1", "H2", {{"a b", "", "", "x"}}},
         "entry 0 (a b) holds a blank or a tab, which separate fields"},
        {"a tab in a text", {1, "H1", "H2", {{"a", "t\tu", "", "x"}}},
         "entry 0 (a) holds a blank or a tab, which separate fields"},
        {"data under a name beginning with #", {1, "H1", "H2", {{"#a", "", "", "x"}}},
         "entry 0 (#a) has data and a name that begins with # or *"},
        {"data under a name beginning with *", {1, "H1", "H2", {{"*a", "", "", "x"}}},
         "entry 0 (*a) has data and a name that begins with # or *"},
        {"a header text beginning with #", {0, "#H1", "H2", {}}, "header text 1 begins with #, which makes a comment"},
        {"an empty header text", {0, "H1", "", {}}, "header text 2 is empty, and an empty line is skipped"},
        {"an empty second text before a third", {1, "H1", "H2", {{"a", "", "t3", ""}}},
         "entry 0 (a) has an empty second text before a third"},
        {"a text longer than 511 bytes", {0, std::string(512, 'h'), "H2", {}}, "header text 1 is longer than 511 bytes"},
        {"a byte 1A", {1, "H1", "H2", {{"a\x1a", "", "", ""}}}, "entry 0 (a\\032) holds the byte 1A, which ends a script"},
        {"data under an absolute name", {1, "H1", "H2", {{"/usr/include/a.h", "", "", "x"}}},
         "entry 0 (/usr/include/a.h) has data, and the name is absolute: trunker would read its input there, not "
         "from the extracted file"},
        {"data under a name extract refuses", {1, "H1", "H2", {{"../x", "", "", "x"}}},
         "entry 0 (../x) has data, but extract writes no file: the name has a .. component"},
        {"one name, two contents", {2, "H1", "H2", {{"d", "", "", "1"}, {"d", "", "", "2"}}},
         "entry 1 (d) has other data than an earlier entry of its name"},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.title);
        scratch_dir dir;
        write_file(dir / "p.trn", package_bytes(c.spec));
        program_result result = untrunker(dir, {"script", "p.trn"});
        // Nothing may be printed before the refusal, or a caller who saves the output would hold
        // part of a script that looks whole.
        EXPECT_EQ(result.output, "");
        EXPECT_EQ(result.errors, "untrunker: p.trn: no build script can rebuild it: " + c.reason + "\n");
        EXPECT_EQ(result.status, 1);
    }

    scratch_dir dir;
    std::string blocks_not_cut = package_bytes({1, "H1", "H2", {{"a", "", "", std::string(9000, 'a')}}});
    // Two slots and one entry: the second slot, at byte 34, is reserved and normally zero. Trunker
    // writes zeros there, so a script could not bring back the 7.
    std::string reserved = package_bytes({2, "H1", "H2", {{"a", "", "", ""}}});
    put_le32_at(reserved, 34, 7);
    write_file(dir / "reserved.trn", reserved);
    program_result result = untrunker(dir, {"script", "reserved.trn"});
    EXPECT_EQ(result.errors, "untrunker: reserved.trn: no build script can rebuild it: the entry offset table has "
                             "reserved slots that are not zero\n");
    EXPECT_EQ(result.status, 1);
}

TEST(UntrunkerScript, WritesTheLinesOfThePackage)
{
    scratch_dir dir;
    std::filesystem::create_directories(dir / "sub");
    // The third entry is empty but shares its name with one that has data, so it is starred to
    // keep it from reading that file. b is empty too, but extract makes an empty file for it, so a
    // plain line will do. The nameless entry has to be a lone asterisk.
    write_file(dir / "sub" / "p.trn", package_bytes({4, "Demo", "ends in CR\r",
                                                     {{"a", "x", "y", "1"}, {"", "", "", ""},
                                                      {"a", "", "", ""}, {"b", "t2", "", ""}}}));
    program_result result = untrunker(dir, {"script", "sub/p.trn"});
    // The first line is the package's own name without the folder sub, as the script is meant to
    // be run in the extracted folder. Header text 2 ends in CR, so its line ends in CR LF: with LF
    // alone the CR would be taken for part of the line end and lost.
    EXPECT_EQ(result.output, "p.trn\n4\nDemo\nends in CR\r\r\na x y\n*\n*a\nb t2\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.errors, "");
}

TEST(UntrunkerCommandLine, UsageHelpAndVersion)
{
    scratch_dir dir;
    write_file(dir / "p.trn", package_bytes(demo));
    // Arguments that are wrong and the first line of the message they get.
    struct usage_case {
        std::vector<std::string> args;
        std::string error;
    };
    // The package p.trn exists and is sound, so each refusal is about the arguments. Some rows
    // name files that do not exist, such as q.trn, and must still end with status 2: the arguments
    // are judged before a package is opened.
    const std::vector<usage_case> cases = {
        {{}, "no verb given"},
        {{"unpack", "p.trn"}, "unknown verb unpack"},
        {{"list"}, "no package given"},
        {{"test", "p.trn", "more"}, "too many operands"},
        {{"diff", "p.trn", "q.trn", "r.trn"}, "too many operands"},
        {{"cat", "p.trn"}, "cat takes the names of the entries to print"},
        {{"diff", "p.trn"}, "diff takes two packages"},
        {{"test", "--json", "p.trn"}, "--json and --names are for list"},
        {{"list", "--json", "--names", "p.trn"}, "--json and --names: give one"},
        {{"list", "-C", "out", "p.trn"}, "-C is for extract"},
        {{"extract", "p.trn", "-C"}, "-C needs a folder"},
        {{"list", "--algorithm", "md5", "p.trn"}, "--algorithm is for sums"},
        {{"sums", "--algorithm=sha512", "p.trn"}, "unknown algorithm sha512: give crc32, md5, sha1 or sha256"},
        {{"list", "--force", "p.trn"}, "--force, --keep, --quiet and --verbose are for extract"},
        {{"extract", "--force", "--keep", "p.trn"}, "--force replaces existing files and --keep skips them: give one"},
        {{"extract", "-q", "-v", "p.trn"}, "--quiet and --verbose: give one"},
        {{"script", "-"}, "script reads its package more than once, so not from standard input: give a file"},
        {{"diff", "p.trn", "-"}, "diff reads its packages more than once, so not from standard input: give a file"},
        {{"list", "--fast", "p.trn"}, "unknown option --fast"},
    };
    for (const usage_case& c : cases) {
        SCOPED_TRACE(c.error);
        program_result result = untrunker(dir, c.args);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.output, "");
        // Only the first line is compared, without its newline, so more text may follow it.
        EXPECT_EQ(result.errors.substr(0, result.errors.find('\n')), "untrunker: " + c.error);
    }
    program_result help = untrunker(dir, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.output.rfind("Usage: untrunker list [--json | --names] PACKAGE [NAME...]\n", 0), 0u);
    // A verb's --help is its own: its usage and description, no other verb's.
    const std::vector<std::pair<std::string, std::string>> verbs = {
        {"list", "list [--json | --names] PACKAGE [NAME...]"}, {"test", "test PACKAGE"}, {"cat", "cat PACKAGE NAME..."},
        {"sums", "sums [--algorithm crc32|md5|sha1|sha256] PACKAGE [NAME...]"}, {"diff", "diff PACKAGE_A PACKAGE_B"},
        {"script", "script PACKAGE"}, {"convert", "convert [--format zip|tar|tar.gz|tar.xz|7z] PACKAGE OUTPUT"}};
    for (const auto& [verb, usage] : verbs) {
        program_result own = untrunker(dir, {verb, "--help"});
        EXPECT_EQ(own.status, 0) << verb;
        EXPECT_EQ(own.output.rfind("Usage: untrunker " + usage + "\n\n", 0), 0u) << own.output;
        EXPECT_EQ(own.output.find("\n\n\n"), std::string::npos) << "a doubled blank line: " << own.output;
        EXPECT_NE(own.output.find("\n  " + verb + " "), std::string::npos) << own.output;
        for (const auto& [other, ignored] : verbs) {
            if (other != verb) {
                // The blank after the name keeps a longer word that begins with the same letters
                // from counting.
                EXPECT_EQ(own.output.find("untrunker " + other + " "), std::string::npos) << verb << " names " << other;
            }
        }
    }
}

} // namespace

namespace {

// untrunker held mid-run by its own output: standard output is a FIFO
// that is not read until it is full, so untrunker waits in a write with
// entries still to come. Then meanwhile runs, the rest is read, and the
// exit status and the output are returned.
struct held_run {
    // Keeps this value when the FIFO could not be made and nothing was started, which is none of
    // the values that the tests here wait for.
    int status = -3;
    std::string output;
};

// meanwhile is given the process id; errors go to dir/errors.txt.
held_run run_held_by_output(const scratch_dir& dir, const std::vector<std::string>& args,
                            const std::function<void(int process)>& meanwhile)
{
    // Steps in order: make the FIFO, open it for reading, start untrunker, wait until it is stuck,
    // run meanwhile, read the rest, then collect the status. An early return leaves status at -3.
    held_run result;
    if (mkfifo((dir / "out.fifo").c_str(), 0600) != 0)
        return result;
    // Without O_NONBLOCK this open would wait for a writer, and the writer is started only on the
    // next line. With the reader in place first, the program's side can be opened at once.
    int reader = open((dir / "out.fifo").c_str(), O_RDONLY | O_NONBLOCK);
    int process = start_program(untrunker_program(), args, dir.path(), dir / "out.fifo", dir / "errors.txt");
    int waiting = 0;
    // FIONREAD tells how many bytes wait in the FIFO. At 65536, the usual capacity of a pipe on
    // Linux, the next write has to wait. The loop gives up after 1000 rounds of 5 ms, about 5
    // seconds.
    for (int wait = 0; wait < 1000 && waiting < 65536; ++wait) {
        ioctl(reader, FIONREAD, &waiting);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // EXPECT and not ASSERT: the function returns a value, and the process that was started must
    // still be drained and waited for.
    EXPECT_GE(waiting, 65536) << "untrunker never filled its output";
    meanwhile(process);
    // Clears O_NONBLOCK. From here on a read has to wait for untrunker's next output; otherwise an
    // empty FIFO would look like an error and end the loop too soon.
    fcntl(reader, F_SETFL, 0);
    char chunk[65536];
    // Runs until read gives 0, which happens once every writer has closed the FIFO, also when
    // untrunker was killed. The exit status is asked for only after this, as untrunker could not
    // end while its output was stuck.
    for (ssize_t got; (got = read(reader, chunk, sizeof chunk)) > 0;)
        result.output.append(chunk, static_cast<std::size_t>(got));
    close(reader);
    result.status = wait_for_exit_status(process, 20);
    return result;
}

// For tests that do not need the process id; it passes on a function that drops it.
held_run run_held_by_output(const scratch_dir& dir, const std::vector<std::string>& args,
                            const std::function<void()>& meanwhile)
{
    return run_held_by_output(dir, args, [&](int) { meanwhile(); });
}

// Enough entries with long names that extract's lines fill the FIFO; the
// entries after them are read once the test has done its part.
package_bytes_spec filler_package()
{
    // The declared count is left at 0. A caller adds its own entries and then sets the count to
    // the final number, since the table needs a slot for each entry.
    package_bytes_spec spec{0, "H1", "H2", {}};
    // Extract prints a line of 217 to 219 bytes for each, such as the name and ": 0 bytes", so 700
    // lines come to about 150000 bytes, more than twice what the FIFO holds. A name stays at 209
    // bytes or fewer, below the usual limit of 255 for one file name.
    for (int k = 0; k < 700; ++k)
        spec.entries.push_back({"entry-" + std::to_string(k) + std::string(200, 'n'), "", "", ""});
    return spec;
}

// A package shortened by another program while untrunker reads it, inside
// the page that holds the package's last bytes: reads from the mapping give
// zeros there, with no fault.
TEST(UntrunkerRead, PackageShortenedInsideItsLastPage)
{
    if (testing_windows_programs() || std::getenv("TEST_PROGRAM_LAUNCHER") != nullptr)
        GTEST_SKIP() << "needs a POSIX FIFO";
    package_bytes_spec spec = filler_package();
    // Comes last, so it is still to be handled when the output is stuck. It takes 919 bytes: 7 for
    // the name and the empty texts, 12 for the size, block count and block length, and 900 of
    // data.
    spec.entries.push_back({"last", "", "", pattern_bytes(900, 3)});
    spec.declared = static_cast<std::uint32_t>(spec.entries.size());
    const std::string bytes = package_bytes(spec);
    // Checks that the whole entry lies in the page of the last byte. If it did not, a cut could
    // take a full page away, and a read there would raise a signal instead of giving zeros. A
    // change to the filler can shift the package so that this no longer holds.
    ASSERT_EQ((bytes.size() - 920) / 4096, (bytes.size() - 1) / 4096) << "the last entry must lie in the last page";
    for (const char* verb : {"extract", "list"}) {
        SCOPED_TRACE(verb);
        scratch_dir dir;
        write_file(dir / "p.trn", bytes);
        std::vector<std::string> args = {verb, "p.trn"};
        if (std::string(verb) == "extract")
            args.push_back("out");
        // Takes off 300 bytes, all of them data of the last entry, whose first 600 data bytes
        // remain. The size field is still whole and promises 900.
        held_run run = run_held_by_output(dir, args, [&] { std::filesystem::resize_file(dir / "p.trn", bytes.size() - 300); });
        // Holds for both verbs, so list has to notice the change of size even though it does not
        // print any data.
        EXPECT_EQ(run.status, 1) << "a package that changed size is no sound package";
        // list shows the last entry's name and size, bytes read before the
        // cut; extract must not write its data, which lay past it.
        if (std::string(verb) == "extract") {
            EXPECT_EQ(run.output.find("last"), std::string::npos) << "the last entry was reported";
            EXPECT_FALSE(std::filesystem::exists(dir / "out" / "last")) << "bytes that were never there were written";
        }
    }
}

// A file extract made is reopened to compare a later entry of its name; a
// FIFO put in its place meanwhile must not hold the run, and a hard link
// that makes a second name the same file (as a case-insensitive file system
// does with A.TXT and a.txt) falls under the rule for one name.
TEST(UntrunkerExtract, FilesChangedUnderTheRun)
{
    if (testing_windows_programs() || std::getenv("TEST_PROGRAM_LAUNCHER") != nullptr)
        GTEST_SKIP() << "needs a POSIX FIFO";
    // What is done to the folder while extract is stuck among the filler entries, with the options
    // of the run. An empty error means that the run must succeed.
    struct change_case {
        const char* title;
        std::vector<std::string> options;
        std::function<void(const scratch_dir&)> change;
        std::string error;  // the line about the entry after the filler
    };
    // Entry 0 is same, entries 1 to 700 are the filler, so the entry under test is number 701.
    // --force decides the FIFO cases: it may replace what this run did not make. It does not
    // decide the hard link cases, as the file there is the run's own first entry.
    const std::vector<change_case> cases = {
        {"a FIFO in place of the first file", {},
         [](const scratch_dir& dir) {
             std::filesystem::remove(dir / "out" / "same");
             mkfifo((dir / "out" / "same").c_str(), 0600);
         },
         "entry 701 (same) is not written: the file exists (--force replaces it)"},
        {"a FIFO, with --force", {"--force"},
         [](const scratch_dir& dir) {
             std::filesystem::remove(dir / "out" / "same");
             mkfifo((dir / "out" / "same").c_str(), 0600);
         },
         ""},
        {"the second name is the first file", {},
         [](const scratch_dir& dir) { std::filesystem::create_hard_link(dir / "out" / "same", dir / "out" / "SAME"); },
         "entry 701 (SAME) differs from an earlier entry of this name; the first is kept"},
        {"the second name is the first file, with --force", {"--force"},
         [](const scratch_dir& dir) { std::filesystem::create_hard_link(dir / "out" / "same", dir / "out" / "SAME"); },
         "entry 701 (SAME) differs from an earlier entry of this name; the first is kept"},
    };
    for (const change_case& c : cases) {
        SCOPED_TRACE(c.title);
        scratch_dir dir;
        package_bytes_spec spec = filler_package();
        // First in the package, so its file is already written when the output gets stuck and
        // change can work on it.
        spec.entries.insert(spec.entries.begin(), {"same", "", "", "first"});
        // The kind of case is read from its title: with "second name" in it the last entry is
        // called SAME, otherwise same. A new title has to keep to this, or the case tests
        // something else.
        bool alias = std::string(c.title).find("second name") != std::string::npos;
        spec.entries.push_back({alias ? "SAME" : "same", "", "", "later"});
        spec.declared = static_cast<std::uint32_t>(spec.entries.size());
        write_file(dir / "p.trn", package_bytes(spec));
        // A folder that is there already: a new one is built hidden, out of
        // the way of such changes, and named once whole.
        std::filesystem::create_directory(dir / "out");
        std::vector<std::string> args = {"extract"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"p.trn", "out"});
        held_run run = run_held_by_output(dir, args, [&] { c.change(dir); });
        // -2 is the status when the process did not end in the time allowed, as when opening a
        // FIFO for reading waits for a writer that never comes.
        ASSERT_NE(run.status, -2) << "extract was held by the file in its way";
        EXPECT_EQ(run.status, c.error.empty() ? 0 : 1);
        if (alias) {
            // With both names on one file, writing the later entry would destroy the first one's
            // data, so it has to stay even with --force.
            EXPECT_EQ(read_file(dir / "out" / "same"), "first") << "the first entry's data was replaced";
        } else if (c.error.empty()) {
            // The type is checked before the read, as reading a FIFO would hang the test itself.
            ASSERT_TRUE(std::filesystem::is_regular_file(dir / "out" / "same"));
            EXPECT_EQ(read_file(dir / "out" / "same"), "later") << "--force replaces what is not a file it made";
        }
        if (!c.error.empty()) {
            EXPECT_EQ(run.output.find(c.error), std::string::npos) << "errors go to standard error";
        }
    }
}

// The hidden folders beside out that extract builds new folders in.
std::vector<std::string> stagings(const scratch_dir& dir)
{
    std::vector<std::string> found;
    for (const auto& item : std::filesystem::directory_iterator(dir.path()))
        if (item.path().filename().string().rfind(".out.untrunker-", 0) == 0)
            found.push_back(item.path().filename().string());
    return found;
}

// A folder that does not exist is built under a hidden name beside it and
// gets its name once whole: nothing stands under the name before then. A
// stop (SIGINT) removes what was built; a run killed outright leaves the
// hidden folder alone, which the next run names; a name taken meanwhile is
// never replaced.
TEST(UntrunkerExtract, ANewFolderIsBuiltHiddenAndNamedWhole)
{
    if (testing_windows_programs() || std::getenv("TEST_PROGRAM_LAUNCHER") != nullptr)
        GTEST_SKIP() << "POSIX staging, signals and FIFOs";
    // What happens while extract is stuck, and the state expected after it: the status, whether
    // out holds the extracted tree, and how many hidden folders are left.
    struct staging_case {
        const char* title;
        std::function<void(const scratch_dir&, int process)> meanwhile;
        int status;           // -1: ended by a signal
        bool folder_made;     // out holds the tree afterwards
        std::size_t left;     // hidden folders left
        const char* error;    // on standard error, or ""
    };
    // Stands outside the table because the lambda in it writes here by reference and the loop
    // below reads it. It is empty until the second case has run.
    std::string second_errors;  // of an extract to out while the first runs
    // In the second case the later extract finishes first and gets the name, so out is whole
    // although the first run ends with 3 and leaves its hidden folder. In the last case out is
    // only an empty folder that someone made: it is not replaced, and folder_made is false because
    // the tree is not in it. In both the message says where the extracted files are.
    const std::vector<staging_case> cases = {
        {"a whole run", [](const scratch_dir&, int) {}, 0, true, 0, ""},
        {"a second extract to the folder meanwhile",
         [&](const scratch_dir& dir, int) {
             program_result second = run_companion(untrunker_program(), {"extract", "p.trn", "out"}, dir.path());
             EXPECT_EQ(second.status, 0);
             second_errors = second.errors;
         },
         3, true, 1, "out: cannot be given its name: something took the name meanwhile; what was extracted is in "},
        {"stopped with Ctrl-C", [](const scratch_dir&, int process) { kill(process, SIGINT); }, -1, false, 0, ""},
        {"killed outright", [](const scratch_dir&, int process) { kill(process, SIGKILL); }, -1, false, 1, ""},
        {"the name taken meanwhile",
         [](const scratch_dir& dir, int) { std::filesystem::create_directory(dir / "out"); }, 3, false, 1,
         "out: cannot be given its name: something took the name meanwhile; what was extracted is in "},
    };
    for (const staging_case& c : cases) {
        SCOPED_TRACE(c.title);
        scratch_dir dir;
        package_bytes_spec spec = filler_package();
        // The first and the last entry enclose the filler: FIRST.BIN is written before the output
        // gets stuck, LAST.BIN only after it. Finding LAST.BIN in out therefore shows that the
        // tree is whole.
        spec.entries.insert(spec.entries.begin(), {"DATA\\FIRST.BIN", "", "", pattern_bytes(8185, 1)});
        spec.entries.push_back({"DATA\\LAST.BIN", "", "", pattern_bytes(100, 2)});
        spec.declared = static_cast<std::uint32_t>(spec.entries.size());
        write_file(dir / "p.trn", package_bytes(spec));
        bool hidden_while_running = false;
        held_run run = run_held_by_output(dir, {"extract", "p.trn", "out"}, [&](int process) {
            // Looked at before the case's own action, which may create out or end the process. The
            // count of hidden folders is tested ahead of the index, so [0] is not reached when
            // there are none.
            hidden_while_running = !std::filesystem::exists(dir / "out") && stagings(dir).size() == 1 &&
                                   std::filesystem::exists(dir / stagings(dir)[0] / "DATA" / "FIRST.BIN");
            c.meanwhile(dir, process);
        });
        EXPECT_TRUE(hidden_while_running) << "the tree stood under its name before it was whole";
        EXPECT_EQ(run.status, c.status);
        // Asks for the last file and not just for out, which exists without it in the case where
        // the name was taken.
        EXPECT_EQ(std::filesystem::exists(dir / "out" / "DATA" / "LAST.BIN"), c.folder_made);
        if (c.folder_made) {
            EXPECT_EQ(read_file(dir / "out" / "DATA" / "FIRST.BIN"), pattern_bytes(8185, 1));
        }
        EXPECT_EQ(stagings(dir).size(), c.left);
        std::string errors = read_file(dir / "errors.txt");
        // Finding an empty string always succeeds, so a case without an expected message passes
        // here whatever was printed.
        EXPECT_NE(errors.find(c.error), std::string::npos) << errors;
        // The hidden folder of a run still going on must be told from one whose run was killed.
        // The second extract sees the first one's folder while that run is stuck.
        EXPECT_EQ(second_errors.find("left by an extract that was killed"), std::string::npos)
            << "the folder of a running extract was called left over: " << second_errors;
        // Only the case killed outright gets here: the one stopped by SIGINT leaves no folder, and
        // the others end with status 3 or 0.
        if (c.left == 1 && c.status == -1) {
            program_result next = run_companion(untrunker_program(), {"extract", "p.trn", "out"}, dir.path());
            EXPECT_EQ(next.status, 0);
            // The hidden folder is looked up again after the next run, so that run has to name it
            // and leave it in place. Its own hidden folder is out by now, which leaves just the
            // old one to find.
            EXPECT_NE(next.errors.find(stagings(dir)[0] + ": left by an extract that was killed before it finished"),
                      std::string::npos)
                << next.errors;
            EXPECT_TRUE(std::filesystem::exists(dir / "out" / "DATA" / "LAST.BIN"));
        }
    }
}

// A write that fails leaves no new folder: what was built is removed. A
// damaged package keeps the whole files before the damage, as a folder
// that was there does.
TEST(UntrunkerExtract, ANewFolderAfterAFailedWriteOrDamage)
{
    if (testing_windows_programs() || std::getenv("TEST_PROGRAM_LAUNCHER") != nullptr)
        GTEST_SKIP() << "POSIX staging and file size limits";
    // The same two entries serve both halves: small comes first and gets written, then big fails,
    // once for want of room and once because the package is cut short.
    package_bytes_spec spec{2, "H1", "H2", {{"small", "", "", "fits"}, {"big", "", "", pattern_bytes(9000, 3)}}};
    {
        scratch_dir dir;
        write_file(dir / "p.trn", package_bytes(spec));
        run_limits limits;
        // Leaves room for small, 4 bytes, but not for the 9000 bytes of big. The package is
        // written by the test itself, which the limit does not touch.
        limits.file_size_limit = 4096;
        program_result result = run_companion(untrunker_program(), {"extract", "p.trn", "out"}, dir.path(), limits);
        EXPECT_EQ(result.status, 3);
        EXPECT_NE(result.errors.find("out: not made, as a file could not be written"), std::string::npos)
            << result.errors;
        // Not even small is kept, as a folder with files missing through a failed write must not
        // look like a finished one.
        EXPECT_FALSE(std::filesystem::exists(dir / "out"));
        EXPECT_TRUE(stagings(dir).empty());
    }
    {
        scratch_dir dir;
        std::string bytes = package_bytes(spec);
        // Takes off the last 100 bytes, which belong to the data of big. The entry before it is
        // untouched.
        write_file(dir / "p.trn", bytes.substr(0, bytes.size() - 100));
        program_result result = run_companion(untrunker_program(), {"extract", "p.trn", "out"}, dir.path());
        EXPECT_EQ(result.status, 1);
        // Here the folder does get its name: the files ahead of the damage are all that can be had
        // from the package. big is not written in part.
        EXPECT_EQ(read_file(dir / "out" / "small"), "fits");
        EXPECT_FALSE(std::filesystem::exists(dir / "out" / "big"));
        EXPECT_TRUE(stagings(dir).empty());
    }
}

// The portable path makes its temporary files under names one can guess
// (.partial-N). Links raced in under such names, between any check and the
// open, must never lead a write outside the folder.
TEST(UntrunkerExtract, LinksRacedInAtTemporaryNames)
{
    if (testing_windows_programs())
        GTEST_SKIP() << "needs POSIX links";
    scratch_dir dir;
    // As many slots as entries, so all offsets are used. The entries are small, which makes
    // extract create files quickly, one after another, and gives the links many chances to come in
    // between.
    package_bytes_spec spec{3000, "H1", "H2", {}};
    for (int k = 0; k < 3000; ++k)
        spec.entries.push_back({"entry-" + std::to_string(k), "", "", pattern_bytes(100, static_cast<unsigned>(k))});
    write_file(dir / "p.trn", package_bytes(spec));
    // The target of all the links. Its text is compared at the end, so a single write through a
    // link would show.
    write_file(dir / "victim", "untouched");
    // The folder has to exist already, as a new one would be built under a hidden name where these
    // links are not placed.
    std::filesystem::create_directories(dir / "out");
    // Atomic, as it is set in this thread and read in the other one.
    std::atomic<bool> stop{false};
    // Lays out all the links and takes them away again, over and over, so each name is now free
    // and now taken. The 3100 names go a little beyond the 3000 entries. Results are ignored: a
    // call that fails because the name is taken or gone is part of the race. Nothing may return
    // from the test before join(), as destroying a running thread ends the program.
    std::thread racer([&] {
        while (!stop) {
            for (int k = 0; k < 3100; ++k)
                symlink("../victim", (dir / "out" / (".partial-" + std::to_string(k))).c_str());
            for (int k = 0; k < 3100; ++k)
                unlink((dir / "out" / (".partial-" + std::to_string(k))).c_str());
        }
    });
    run_limits limits;
    // Set explicitly for this run, as 3000 files are written while the other thread keeps changing
    // the same folder.
    limits.time_limit_seconds = 60;
    program_result result = run_companion(untrunker_program(), {"extract", "p.trn", "out"}, dir.path(), limits);
    stop = true;
    // The thread must be gone before the files are looked at and before dir is removed at the end
    // of the test.
    racer.join();
    EXPECT_EQ(read_file(dir / "victim"), "untouched") << "an entry was written through a link";
    for (int k = 0; k < 3000; ++k) {
        std::filesystem::path file = dir / "out" / ("entry-" + std::to_string(k));
        // An entry may be missing, since a link in the way can make its write fail. One that is
        // there has to hold exactly its own data.
        if (std::filesystem::is_regular_file(file)) {
            EXPECT_EQ(read_file(file), spec.entries[static_cast<std::size_t>(k)].data) << file;
        }
    }
    // Failing with a message is allowed, so the status is not fixed; ending by a signal is not.
    EXPECT_NE(result.status, -1);
}

} // namespace
