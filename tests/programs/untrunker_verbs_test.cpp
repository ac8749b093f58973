// Whole-program tests of the verbs an archiver's users reach for: extract of
// named entries, cat, sums, diff, packages from a pipe, extract's --keep,
// --quiet and --verbose, JSON names, and script's plain lines.
#include "support/package_bytes.h"
#include "support/program_runner.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Runs untrunker inside dir, so that a test can name packages and output folders by relative paths
// such as p.trn and out. input goes on as a pointer, so the string must outlive the call; null
// means that the test supplies no standard input.
program_result untrunker(const scratch_dir& dir, const std::vector<std::string>& args, const std::string* input = nullptr)
{
    run_limits limits;
    limits.standard_input = input;
    limits.time_limit_seconds = 60;
    return run_companion(untrunker_program(), args, dir.path(), limits);
}

// Five slots for five entries, so none is left unused. readme.txt and Readme.TXT differ only in
// case, which lets one package serve for an exact match, an ambiguous match and a clash on a file
// system blind to case. The cat, extract and diff tests rely on these names, their order and their
// data, so a change here has to be carried into their tables.
const package_bytes_spec game = {5, "Game", "v1",
                                 {{"DATA\\LEVEL1.MAP", "map", "", "level one"},
                                  {"DATA\\LEVEL2.MAP", "map", "", "level two"},
                                  {"readme.txt", "", "", "read me"},
                                  {"Readme.TXT", "", "", "other case"},
                                  {"empty", "", "", ""}}};

struct verb_case {
    const char* title;
    std::vector<std::string> args;  // "p.trn" is the package above
    bool from_pipe;                 // the package comes on standard input, as "-"
    std::string output;
    std::string errors;
    int status;
};

// Gives each case a folder of its own, so no case sees another's files, and compares output,
// errors and status exactly. The package is written to p.trn even for a piped case, whose
// arguments then name "-" instead.
void run_cases(const std::vector<verb_case>& cases, const std::string& package)
{
    for (const verb_case& c : cases) {
        SCOPED_TRACE(c.title);
        scratch_dir dir;
        write_file(dir / "p.trn", package);
        std::vector<std::string> args = c.args;
        if (c.from_pipe)
            for (std::string& arg : args)
                if (arg == "p.trn")
                    arg = "-";
        program_result result = untrunker(dir, args, c.from_pipe ? &package : nullptr);
        EXPECT_EQ(result.output, c.output);
        std::string errors = result.errors;
        // Messages about a pipe name it "-" where those about a file name p.trn. Renaming the
        // source lets one expected text serve both ways. 13 is the length of "untrunker: -:", and
        // the replacement does not contain that text, so the search runs out and the loop ends.
        if (c.from_pipe) {
            for (std::size_t at; (at = errors.find("untrunker: -:")) != std::string::npos;)
                errors.replace(at, 13, "untrunker: p.trn:");
        }
        EXPECT_EQ(errors, c.errors);
        EXPECT_EQ(result.status, c.status);
    }
}

TEST(UntrunkerCat, EntriesAskedFor)
{
    const std::string no_entry = "untrunker: p.trn: NOPE: no entry or folder of this name\n";
    // README.TXT is the ambiguous name: it equals neither readme.txt nor Readme.TXT exactly, but
    // matches both once case is ignored. A file can be read in the order of the arguments, so
    // LEVEL2 asked for first comes out first; a pipe is read once from front to back, so there
    // LEVEL1 comes first whatever the order asked for. A name that fails does not stop the others,
    // yet the status is still 1.
    const std::vector<verb_case> cases = {
        {"one entry", {"cat", "p.trn", "readme.txt"}, false, "read me", "", 0},
        {"in the order given", {"cat", "p.trn", "empty", "DATA\\LEVEL2.MAP", "DATA\\LEVEL1.MAP"}, false,
         "level twolevel one", "", 0},
        {"as DOS would: case and / for \\", {"cat", "p.trn", "data/level1.map"}, false, "level one", "", 0},
        {"exact wins over DOS", {"cat", "p.trn", "Readme.TXT"}, false, "other case", "", 0},
        {"two DOS matches are no guess", {"cat", "p.trn", "README.TXT"}, false, "",
         "untrunker: p.trn: README.TXT: matches more than one entry as DOS would; give its exact name\n", 1},
        {"a name that matches nothing", {"cat", "p.trn", "NOPE", "readme.txt"}, false, "read me", no_entry, 1},
        {"from a pipe, in the package's order", {"cat", "p.trn", "DATA\\LEVEL2.MAP", "data\\level1.map"}, true,
         "level onelevel two", "", 0},
        {"from a pipe, a name that matches nothing", {"cat", "p.trn", "NOPE"}, true, "", no_entry, 1},
    };
    run_cases(cases, package_bytes(game));
}

TEST(UntrunkerExtract, NamedEntries)
{
    struct named_case {
        const char* title;
        std::vector<std::string> names;
        bool from_pipe;
        std::vector<std::string> files;  // what extract writes below out/
        int status;
    };
    // An empty list of names asks for the whole package. The wrong name stands first in its case,
    // so the test shows that extract goes on to write "empty" and still ends with status 1.
    const std::vector<named_case> cases = {
        {"every entry", {}, false, {"DATA/LEVEL1.MAP", "DATA/LEVEL2.MAP", "readme.txt", "Readme.TXT", "empty"}, 0},
        {"one of them, as DOS would", {"data/level2.map"}, false, {"DATA/LEVEL2.MAP"}, 0},
        {"exact wins over DOS", {"readme.txt"}, false, {"readme.txt"}, 0},
        {"a name that matches nothing, after the rest", {"nope", "empty"}, false, {"empty"}, 1},
        {"from a pipe", {"DATA\\LEVEL1.MAP"}, true, {"DATA/LEVEL1.MAP"}, 0},
    };
    for (const named_case& c : cases) {
        SCOPED_TRACE(c.title);
        scratch_dir dir;
        const std::string package = package_bytes(game);
        write_file(dir / "p.trn", package);
        std::vector<std::string> args = {"extract", c.from_pipe ? "-" : "p.trn", "out"};
        args.insert(args.end(), c.names.begin(), c.names.end());
        program_result result = untrunker(dir, args, c.from_pipe ? &package : nullptr);
        std::size_t files = 0;
        // Only regular files count, so the folder DATA adds nothing. Together with the check of
        // each name below, the count also catches a file that was written but not asked for. The
        // iterator throws where out does not exist, so a case in this table has to write at least
        // one file.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / "out"))
            files += entry.is_regular_file();
        // Windows takes readme.txt and Readme.TXT for one file: the second
        // is refused there.
        bool case_blind = testing_windows_programs() && c.names.empty();
        // case_blind counts as 1 when true: of the five entries, four files are then expected, and
        // the refused one turns the status from 0 into 1.
        EXPECT_EQ(files, c.files.size() - case_blind) << result.output << result.errors;
        for (const std::string& file : c.files)
            EXPECT_TRUE(case_blind || std::filesystem::exists(dir / "out" / file)) << file;
        EXPECT_EQ(result.status, case_blind ? 1 : c.status) << result.errors;
    }
}

TEST(UntrunkerSums, CheckedBySha256sum)
{
    // The Windows test comes first, so that the shell command, which needs /dev/null, is not run
    // there.
    if (testing_windows_programs() || std::system("sha256sum --version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs sha256sum";
    scratch_dir dir;
    // Names that cannot be listed as they stand: a backslash becomes a folder separator, a leading
    // slash is dropped, and a line break inside a name has to be written so that sha256sum -c
    // still reads one line for one file.
    write_file(dir / "p.trn", package_bytes({4, "H1", "H2",
                                             {{"DATA\\LEVEL1.MAP", "", "", "level one"},
                                              {"/abs/file", "", "", "absolute"},
                                              {"with\\back\nline", "", "", "odd name"},
                                              {"empty", "", "", ""}}}));
    program_result sums = untrunker(dir, {"sums", "p.trn"});
    EXPECT_EQ(sums.status, 0) << sums.errors;
    EXPECT_NE(sums.output.find("  DATA/LEVEL1.MAP\n"), std::string::npos);
    EXPECT_NE(sums.output.find("  abs/file\n"), std::string::npos);
    // The empty file extract writes is listed too, after the files of data,
    // with the empty data's digest in every algorithm.
    const std::string empty_sha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855  empty\n";
    // Compares the very end of the output, so the line of the empty file must be the last one. An
    // output shorter than that line makes the subtraction wrap, and substr then throws, which also
    // fails the test.
    EXPECT_EQ(sums.output.substr(sums.output.size() - empty_sha256.size()), empty_sha256);
    // The crc32 line puts the name before the digest, while md5 and sha1 put the digest first.
    const std::pair<const char*, const char*> empty_lines[] = {
        {"md5", "d41d8cd98f00b204e9800998ecf8427e  empty\n"},
        {"sha1", "da39a3ee5e6b4b0d3255bfef95601890afd80709  empty\n"},
        {"crc32", "empty 00000000\n"},
    };
    for (const auto& [algorithm, line] : empty_lines) {
        std::string listed = untrunker(dir, {"sums", "--algorithm", algorithm, "p.trn"}).output;
        EXPECT_NE(listed.find(line), std::string::npos) << algorithm << ":\n" << listed;
    }
    EXPECT_EQ(untrunker(dir, {"extract", "p.trn", "out"}).status, 0);
    write_file(dir / "sums.txt", sums.output);
    // The list holds paths relative to the folder extract filled, so sha256sum has to run inside
    // out, with the list itself kept outside it.
    const std::string check = "cd '" + (dir / "out").string() + "' && sha256sum -c --status ../sums.txt";
    EXPECT_EQ(std::system(check.c_str()), 0);
    // Shows that the check can fail at all. The right data is put back before "empty" is removed,
    // so that the second failure can come only from the missing file.
    write_file(dir / "out" / "DATA" / "LEVEL1.MAP", "changed");
    EXPECT_NE(std::system(check.c_str()), 0);
    write_file(dir / "out" / "DATA" / "LEVEL1.MAP", "level one");
    std::filesystem::remove(dir / "out" / "empty");
    EXPECT_NE(std::system(check.c_str()), 0) << "a folder that lost its empty file checks clean";

    const std::string package = read_file(dir / "p.trn");
    EXPECT_EQ(untrunker(dir, {"sums", "-"}, &package).output, sums.output);
}

// Entries that share a path: sums lists what extract writes and nothing
// else, with extract's status, so that sha256sum -c passes in the folder
// extract filled; script refuses whatever extract leaves out, and what it
// writes rebuilds the package there byte for byte.
TEST(UntrunkerSums, ListExactlyWhatExtractWrites)
{
    if (testing_windows_programs() || std::system("sha256sum --version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs sha256sum";
    struct shared_case {
        const char* title;
        std::vector<package_entry_bytes> entries;
        int status;  // of extract, sums and script alike
        std::size_t lines;
    };
    // Status 1 goes with an entry whose data extract cannot place: other data already has the
    // name, or a file stands where a folder is needed, or the reverse. An empty entry that gets no
    // file of its own is no failure: "../up" yields no line and status 0. The lines count files,
    // not entries, so the same data twice under "a" gives one line.
    const std::vector<shared_case> cases = {
        {"a name of -", {{"-", "", "", "dash"}, {"b", "", "", "b"}}, 0, 2},
        {"a second entry of a name with other data", {{"a", "", "", "one"}, {"a", "", "", "two"}}, 1, 1},
        {"the same data twice", {{"a", "", "", "one"}, {"a", "", "", "one"}}, 0, 1},
        {"a file, then a file below it", {{"a", "", "", "file"}, {"a/b", "", "", "below"}}, 1, 1},
        {"data under q/A and under q/A/B", {{"q/A", "", "", "a"}, {"q\\A\\B", "", "", "b"}}, 1, 1},
        {"a folder, then a file of its name", {{"c/x", "", "", "x"}, {"c", "", "", "file"}}, 1, 1},
        {"an empty file, then a file below it", {{"e", "", "", ""}, {"e/f", "", "", "f"}}, 1, 1},
        {"data replaces an empty entry's file", {{"r", "", "", ""}, {"r", "", "", "data"}}, 0, 1},
        {"an empty entry after data of its name", {{"r", "", "", "data"}, {"r", "", "", ""}}, 0, 1},
        {"two empty entries of a name", {{"e", "", "", ""}, {"E/../e", "", "", ""}, {"e", "", "", ""}}, 0, 1},
        {"an empty entry whose name makes no file", {{"../up", "", "", ""}, {"d", "", "", "d"}}, 0, 1},
    };
    for (const shared_case& c : cases) {
        SCOPED_TRACE(c.title);
        scratch_dir dir;
        // The cast is needed because braces do not allow the narrowing from size_t to the 32-bit
        // slot count.
        const std::string package = package_bytes({static_cast<std::uint32_t>(c.entries.size()), "H1", "H2", c.entries});
        write_file(dir / "p.trn", package);
        program_result extract = untrunker(dir, {"extract", "p.trn", "out"});
        EXPECT_EQ(extract.status, c.status) << extract.errors;
        for (const char* source : {"p.trn", "-"}) {
            program_result sums = untrunker(dir, {"sums", source}, source[0] == '-' ? &package : nullptr);
            EXPECT_EQ(sums.status, c.status) << source << ": " << sums.errors;
            EXPECT_EQ(static_cast<std::size_t>(std::count(sums.output.begin(), sums.output.end(), '\n')), c.lines)
                << source << ":\n" << sums.output;
            if (c.lines == 0)
                continue;  // sha256sum -c calls an empty list a failure
            write_file(dir / "sums.txt", sums.output);
            // sha256sum takes a bare "-" for standard input. With /dev/null there, a line that
            // named the first case's file so would be checked against no data and fail, rather
            // than wait for input.
            std::string check = "cd '" + (dir / "out").string() + "' && sha256sum -c --quiet ../sums.txt < /dev/null";
            EXPECT_EQ(std::system(check.c_str()), 0) << sums.output;
        }
        program_result script = untrunker(dir, {"script", "p.trn"});
        EXPECT_EQ(script.status, c.status) << script.errors;
        if (script.status == 0) {
            // trunker runs in out because the script names the extracted files relative to that
            // folder. The rebuilt p.trn lands there too, apart from the original in dir, so the
            // two can be compared.
            write_file(dir / "rebuild.txt", script.output);
            EXPECT_EQ(run_program(trunker_program(), {"../rebuild.txt"}, dir / "out").status, 0);
            EXPECT_EQ(read_file(dir / "out" / "p.trn"), package);
        } else {
            // A refused package must give no output at all, so that nobody builds from half a
            // script.
            EXPECT_EQ(script.output, "");
        }
    }
}

TEST(UntrunkerDiff, EntriesAndHeaders)
{
    scratch_dir dir;
    write_file(dir / "a.trn", package_bytes(game));
    // The edits touch each kind of difference once. One entry is removed and one added, so there
    // are still five entries, now in six slots. LEVEL1.MAP and "empty" stay as they were and must
    // not be listed. Readme.TXT counts as removed although readme.txt remains, so diff pairs
    // entries by exact name.
    package_bytes_spec changed = game;
    changed.text1 = "Game 2";
    changed.declared = 6;
    changed.entries[1].data = "level 2, new";
    changed.entries[2].text3 = "note";
    changed.entries.erase(changed.entries.begin() + 3);
    changed.entries.push_back({"NEW.DAT", "", "", "new"});
    write_file(dir / "b.trn", package_bytes(changed));
    program_result result = untrunker(dir, {"diff", "a.trn", "b.trn"});
    EXPECT_EQ(result.output, "changed: DATA\\LEVEL2.MAP (data)\n"
                             "changed: readme.txt (third text)\n"
                             "removed: Readme.TXT\n"
                             "added: NEW.DAT\n"
                             "changed: header text 1 (Game -> Game 2)\n"
                             "changed: declared count (5 -> 6)\n");
    EXPECT_EQ(result.status, 1);
    program_result same = untrunker(dir, {"diff", "a.trn", "a.trn"});
    EXPECT_EQ(same.output, "");
    EXPECT_EQ(same.status, 0);
    // A damaged package shares status 1 with a plain difference; a file that is not there gives 3.
    write_file(dir / "damaged.trn", "DAVI_GPX");
    EXPECT_EQ(untrunker(dir, {"diff", "a.trn", "damaged.trn"}).status, 1);
    EXPECT_EQ(untrunker(dir, {"diff", "a.trn", "missing.trn"}).status, 3);
}

// Every verb that reads a pipe says what it says of the file, and the
// same of a damaged or empty package.
TEST(UntrunkerPipe, SameAnswersAsFromAFile)
{
    const std::string sound = package_bytes(game);
    const std::string empty = package_bytes({0, "H1", "H2", {}});
    // In order: a sound package, one without slots, one short of its last three bytes, one with
    // two bytes too many, one cut after 40 bytes, and no bytes at all.
    const std::vector<std::string> packages = {sound, empty, sound.substr(0, sound.size() - 3), sound + "xy",
                                               sound.substr(0, 40), ""};
    for (std::size_t k = 0; k < packages.size(); ++k) {
        SCOPED_TRACE("package " + std::to_string(k));
        for (const char* verb : {"test", "list", "sums"}) {
            scratch_dir dir;
            write_file(dir / "p.trn", packages[k]);
            program_result file = untrunker(dir, {verb, "p.trn"});
            program_result pipe = untrunker(dir, {verb, "-"}, &packages[k]);
            EXPECT_EQ(pipe.status, file.status) << verb << ": " << pipe.errors;
            // The texts name their source, p.trn or "-", so only whether there is a message is
            // compared.
            EXPECT_EQ(pipe.errors.empty(), file.errors.empty()) << verb;
            if (std::string(verb) != "test") {
                EXPECT_EQ(pipe.output, file.output) << verb;
            }
        }
    }
}

TEST(UntrunkerExtract, KeepQuietAndVerbose)
{
    scratch_dir dir;
    package_bytes_spec spec{10, "H1", "H2", {}};
    for (int k = 0; k < 10; ++k)
        spec.entries.push_back({"f" + std::to_string(k), "", "", "data " + std::to_string(k)});
    write_file(dir / "p.trn", package_bytes(spec));
    EXPECT_EQ(untrunker(dir, {"extract", "p.trn", "out"}).status, 0);
    // Data unlike the entry's own, so that a later run that overwrites f3 is noticed.
    write_file(dir / "out" / "f3", "mine");

    program_result again = untrunker(dir, {"extract", "p.trn", "out"});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.output, "");
    const std::string exists = ") is not written: the file exists (--force replaces it)\n";
    // All ten files exist. The first three get a line each and the other 10 - 3 = 7 share one;
    // --verbose gives ten lines instead.
    EXPECT_EQ(again.errors, "untrunker: p.trn: entry 0 (f0" + exists + "untrunker: p.trn: entry 1 (f1" + exists +
                                "untrunker: p.trn: entry 2 (f2" + exists +
                                "untrunker: p.trn: the same for 7 more entries: is not written: the file exists "
                                "(--force replaces it) (--verbose lists them)\n");
    program_result verbose = untrunker(dir, {"extract", "--verbose", "p.trn", "out"});
    EXPECT_EQ(std::count(verbose.errors.begin(), verbose.errors.end(), '\n'), 10);

    program_result kept = untrunker(dir, {"extract", "--keep", "p.trn", "out"});
    EXPECT_EQ(kept.status, 0);
    EXPECT_EQ(kept.output, "");
    EXPECT_EQ(kept.errors, "");
    EXPECT_EQ(read_file(dir / "out" / "f3"), "mine");

    // With f5 gone, --keep has one file to write and nine to leave alone.
    std::filesystem::remove(dir / "out" / "f5");
    program_result quiet = untrunker(dir, {"extract", "--quiet", "--keep", "p.trn", "out"});
    EXPECT_EQ(quiet.output, "");
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(read_file(dir / "out" / "f5"), "data 5");
}

TEST(UntrunkerList, JsonKeepsUtf8AsText)
{
    scratch_dir dir;
    write_file(dir / "p.trn", package_bytes({1, "caf\xc3\xa9", "\xe2\x82\xac \xf0\x9f\x8e\xae",
                                             {{"bad\xff\xc3", "\xed\xa0\x80", "ok", ""}}}));
    program_result json = untrunker(dir, {"list", "--json", "p.trn"});
    EXPECT_EQ(json.output, "{\"declared_count\":1,\"entry_count\":1,\"text1\":\"caf\xc3\xa9\",\"text2\":\"\xe2\x82\xac "
                           "\xf0\x9f\x8e\xae\"}\n"
                           "{\"index\":0,\"data_size\":0,\"offset\":49,\"name\":\"bad\\udcff\\udcc3\","
                           "\"text2\":\"\\udced\\udca0\\udc80\",\"text3\":\"ok\"}\n");
}

// An empty entry whose "*" line would pass 511 bytes, under a name no file
// system can open: the plain line gives the same entry, so the package is
// rebuilt, not refused.
TEST(UntrunkerScript, LongNameOfAnEmptyEntry)
{
    scratch_dir dir;
    // With "*" before it the name makes a line of 512 bytes, one too many; alone it fits exactly.
    const std::string name(511, 'n');
    write_file(dir / "p.trn", package_bytes({1, "H1", "H2", {{name, "", "", ""}}}));
    program_result script = untrunker(dir, {"script", "p.trn"});
    EXPECT_EQ(script.status, 0) << script.errors;
    EXPECT_EQ(script.output, "p.trn\n1\nH1\nH2\n" + name + "\n");
    write_file(dir / "s.txt", script.output);
    // Moves the original away, so that the p.trn read below can only be the one trunker built.
    std::filesystem::rename(dir / "p.trn", dir / "original.trn");
    EXPECT_EQ(run_program(trunker_program(), {"s.txt"}, dir.path()).status, 0);
    EXPECT_TRUE(read_file(dir / "p.trn") == read_file(dir / "original.trn"));
}

} // namespace
