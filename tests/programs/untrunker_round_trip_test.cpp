// The round trip: extract P into D, write P's script S, run trunker S in D,
// and D holds a file identical to P; an edited file is built in.
#include "support/package_bytes.h"
#include "support/package_reader.h"
#include "support/program_runner.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs untrunker in dir, so package and folder names in args are relative to it. The scripts it
// prints can hold CR and bytes outside ASCII that must arrive unchanged.
program_result untrunker(const scratch_dir& dir, const std::vector<std::string>& args)
{
    run_limits binary;
    binary.binary_console = true;
    return run_program(untrunker_program(), args, dir.path(), binary);
}

// Extracts package into dir/out, writes its script to dir/script.txt, builds
// it in dir/out and returns the package rebuilt there.
std::string round_trip(const scratch_dir& dir, const std::string& package_name)
{
    // The order matters: extract makes dir/out, in which trunker is started below. This function
    // returns a string, so it has to use EXPECT, as ASSERT works only in functions that return
    // nothing.
    program_result extracted = untrunker(dir, {"extract", package_name, "out"});
    EXPECT_EQ(extracted.status, 0) << extracted.output;
    program_result script = run_companion(untrunker_program(), {"script", package_name}, dir.path());
    EXPECT_EQ(script.status, 0);
    // The script lies outside out, so it cannot clash with an extracted file. Trunker runs inside
    // out and so is given the script's path through dir.
    write_file(dir / "script.txt", script.output);
    program_result built = run_program(trunker_program(), {(dir / "script.txt").string()}, dir / "out");
    // A table with more slots than entries is rebuilt with trunker's
    // status 3, and untrunker says so beforehand; nothing else is said.
    bool slots_reserved = script.errors.find("and ends with status 3, and builds the package byte for byte") !=
                          std::string::npos;
    // A warning about reserved slots is the only text allowed here, and it has to agree with the
    // status: 3 with the warning, 0 without it.
    EXPECT_TRUE(script.errors.empty() || slots_reserved) << script.errors;
    EXPECT_EQ(built.status, slots_reserved ? 3 : 0) << built.output;
    // When no package was built this returns an empty string, which equals no real package, so the
    // caller's comparison fails instead of the read.
    return std::filesystem::exists(dir / "out" / package_name) ? read_file(dir / "out" / package_name) : "";
}

// A script for trunker and its input files. Each script names its package p.trn, as the test looks
// for that name.
struct trunker_case {
    const char* title;
    std::string script;
    std::vector<std::pair<std::string, std::string>> inputs;
};

// Each row aims at something a rebuilt script could lose: which entries need an asterisk, unused
// slots, both folder separators, odd bytes in the texts and repeated names.
std::vector<trunker_case> trunker_cases()
{
    // Nine declared and one entry leave eight zero slots, which come back only if the script
    // declares 9 again. In the row with *A and A, extract leaves a file A with data, so the empty
    // entry has to be starred in the script or it would take that data. 300000 bytes make 36 full
    // blocks and one of 5376.
    return {
        {"files, an empty file, a starred entry",
         "p.trn\n3\nHeader one\nHeader two\nA x y\nE\n*gone\n", {{"A", "alpha"}, {"E", ""}}},
        {"blocks at their boundaries",
         "p.trn\n4\nH1\nH2\nb1\nb2\nb3\nb4\n",
         {{"b1", pattern_bytes(8184, 1)}, {"b2", pattern_bytes(8185, 2)}, {"b3", pattern_bytes(2 * 8184 + 10, 3)},
          {"b4", pattern_bytes(300000, 4)}}},
        {"fewer entries than declared keeps the reserved slots", "p.trn\n9\nH1\nH2\nA\n", {{"A", "a"}}},
        {"folders, with both separators", "p.trn\n2\nH1\nH2\nsub/A\nsub\\deeper\\B\n",
         {{"sub/", ""}, {"sub/A", "a"}, {"sub/deeper/", ""}, {"sub/deeper/B", "b"}}},
        {"header texts with tabs, blanks and bytes outside ASCII",
         "p.trn\n1\nH\t1  with  blanks\n\xe9t\xe9 \x80\r\nA \xff \x01\n", {{"A", "a"}}},
        {"a header text that ends in CR", "p.trn\n0\nends in CR\r\r\nH2\n", {}},
        {"the same file twice", "p.trn\n2\nH1\nH2\nA one\nA two\n", {{"A", "same"}}},
        {"an empty entry whose name a data entry has", "p.trn\n2\nH1\nH2\n*A\nA\n", {{"A", "data"}}},
        {"an empty entry with an empty name and texts", "p.trn\n1\nH1\nH2\n* t2 t3\n", {}},
        {"names beginning with # and * on empty entries", "p.trn\n2\nH1\nH2\n*#hash\n**star\n", {}},
    };
}

TEST(UntrunkerRoundTrip, PackagesTrunkerMakesAreRebuiltByteForByte)
{
    for (const trunker_case& c : trunker_cases()) {
        SCOPED_TRACE(c.title);
        scratch_dir dir;
        std::filesystem::create_directories(dir / "in");
        for (const auto& [name, content] : c.inputs) {
            // back() needs a name that is not empty, which holds for each input in the table.
            // Folders are listed ahead of their files.
            if (name.back() == '/')
                std::filesystem::create_directories(dir / "in" / name);
            else
                write_file(dir / "in" / name, content);
        }
        write_file(dir / "in" / "build.txt", c.script);
        program_result built = run_program(trunker_program(), {"build.txt"}, dir / "in");
        // Status 3 is expected for the row that declares more entries than it lists; its package
        // is complete and worth the round trip.
        ASSERT_TRUE(built.status == 0 || built.status == 3) << built.output;
        // The package alone is copied out of in, so the round trip depends on what extract writes
        // and not on the first inputs.
        std::filesystem::copy_file(dir / "in" / "p.trn", dir / "p.trn");
        EXPECT_EQ(round_trip(dir, "p.trn"), read_file(dir / "p.trn"));
    }
}

// Packages trunker never made, that a script can still rebuild.
TEST(UntrunkerRoundTrip, ForeignPackagesAreRebuiltByteForByte)
{
    // The entries with no data and a name that cannot be a file (a .. component, a lone dot, an
    // empty name, 300 letters) are what matters here: extract writes nothing for them, and the
    // script has to star them. The two entries called d hold the same bytes, so one extracted file
    // serves both.
    std::vector<package_bytes_spec> specs;
    specs.push_back({0, "only", "headers", {}});
    // Three slots for two entries, so this one is rebuilt with status 3.
    specs.push_back({3, "H1", "H2", {{"x", "", "", "1"}, {"y", "t", "", ""}}});
    specs.push_back({1, "H1", "H2", {{"../outside", "", "", ""}}});      // no file, starred
    specs.push_back({2, "H1", "H2", {{".", "", "", ""}, {"", "", "", ""}}});
    specs.push_back({1, "H1", "H2", {{std::string(300, 'n'), "", "", ""}}});  // too long to be a file
    specs.push_back({2, "H1", "H2", {{"d", "", "", "abc"}, {"d", "", "", "abc"}}});
    for (const package_bytes_spec& spec : specs) {
        SCOPED_TRACE(spec.text1 + " / " + std::to_string(spec.entries.size()) + " entries");
        scratch_dir dir;
        std::string package = package_bytes(spec);
        write_file(dir / "p.trn", package);
        EXPECT_EQ(round_trip(dir, "p.trn"), package);
    }
}

TEST(UntrunkerRoundTrip, AnEditedFileIsBuiltIn)
{
    scratch_dir dir;
    // The second entry is empty in the package. It must be listed as a plain file name and not
    // starred, or what is written to the file later would be left out.
    write_file(dir / "p.trn", package_bytes({2, "H1", "H2", {{"a.txt", "", "", "old"}, {"empty", "", "", ""}}}));
    ASSERT_EQ(untrunker(dir, {"extract", "p.trn", "out"}).status, 0);
    // Both edits are made before the script is asked for. The script comes from the unedited
    // package and carries names, not contents, so trunker picks up the new bytes from out.
    write_file(dir / "out" / "a.txt", "new and longer");
    write_file(dir / "out" / "empty", "now filled");
    program_result script = untrunker(dir, {"script", "p.trn"});
    write_file(dir / "script.txt", script.output);
    ASSERT_EQ(run_program(trunker_program(), {(dir / "script.txt").string()}, dir / "out").status, 0);
    read_package package;
    std::string error;
    ASSERT_TRUE(parse_package(read_file(dir / "out" / "p.trn"), package, error)) << error;
    ASSERT_EQ(package.entries.size(), 2u);
    EXPECT_EQ(package.entries[0].data, "new and longer");
    // Shows that the line for the empty entry had no asterisk: a starred one would have stayed
    // empty whatever the file holds.
    EXPECT_EQ(package.entries[1].data, "now filled");
}

} // namespace
