// patchscript conflicts: a table of members over one original folder, each
// made with make or make --kit from a modified copy, and the lines and
// status conflicts gives for them.
#include "support/package_bytes.h"
#include "support/program_runner.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Runs the program with dir as its working folder, which is why the tests can pass bare names such
// as a.txt or original/GAME.EXE.
program_result patchscript(const fs::path& dir, const std::vector<std::string>& args)
{
    return run_companion(patchscript_program(), args, dir);
}

// Overwrites in place: as many bytes are removed as are written, so the length stays the same
// while at + written.size() is within base. A write running over the end would lengthen the
// string, and an at past the end throws std::out_of_range.
std::string bytes_with(std::string base, std::size_t at, const std::string& written)
{
    base.replace(at, written.size(), written);
    return base;
}

// The declared count is taken from the list itself, so the header agrees with the entries that
// follow, which keep the order given.
std::string package_of(const std::vector<std::pair<std::string, std::string>>& entries)
{
    package_bytes_spec spec;
    for (const auto& [name, data] : entries)
        spec.entries.push_back({name, "", "", data});
    spec.declared = static_cast<std::uint32_t>(entries.size());
    return package_bytes(spec);
}

struct member_spec {
    std::string name;  // a .txt is a script of GAME.EXE, a .kit a kit of the whole folder
    file_tree modified;
};

struct conflicts_case {
    const char* title;
    std::vector<member_spec> members;
    std::string output;
    int status;
};

TEST(PatchscriptConflicts, PlacesTwoMembersChange)
{
    // One repeated lowercase letter, so each uppercase byte the cases write is a real change from
    // the original.
    const std::string game(20000, 'g');
    const std::string level(9000, 'l');  // across the 8184-byte block edge
    const file_tree original = {{"GAME.EXE", game}, {"DATA.TRN", package_of({{"L1.MAP", level}, {"L2.MAP", "two"}})}};
    // Starts from a copy of the original tree, so a path already there is replaced and a new one,
    // such as NEW.TXT, is added. It cannot remove a file.
    auto with = [&](const file_tree& changes) {
        file_tree files = original;
        for (const auto& [path, bytes] : changes)
            files[path] = bytes;
        return files;
    };
    // Ranges are in hexadecimal and include both ends. Offset 8183 is 1ff7: AAAA and AABB agree at
    // 1ff7-1ff8 and differ at 1ff9-1ffa, giving two lines. XY at 10 covers 10 and 11, so Z at 11
    // meets only the Y, at 0b. A place changed alike still gives status 1; a member that shares no
    // place, like c.kit with its L2.MAP, appears in no line.
    const std::vector<conflicts_case> cases = {
        {"no place in common",
         {{"a.txt", with({{"GAME.EXE", bytes_with(game, 100, "AAAA")}})},
          {"b.txt", with({{"GAME.EXE", bytes_with(game, 200, "BBBB")}})}},
         "", 0},
        {"the same bytes, then other bytes",
         {{"a.txt", with({{"GAME.EXE", bytes_with(game, 8183, "AAAA")}})},
          {"b.txt", with({{"GAME.EXE", bytes_with(game, 8183, "AABB")}})}},
         "GAME.EXE: bytes 00001ff7-00001ff8: a.txt, b.txt: the same\n"
         "GAME.EXE: bytes 00001ff9-00001ffa: a.txt, b.txt: they differ\n",
         1},
        {"a script and a kit's byte patch",
         {{"a.txt", with({{"GAME.EXE", bytes_with(game, 10, "XY")}})},
          {"b.kit", with({{"GAME.EXE", bytes_with(game, 11, "Z")}})}},
         "GAME.EXE: byte 0000000b: a.txt, b.kit: they differ\n", 1},
        {"one entry of a package",
         {{"a.kit", with({{"DATA.TRN", package_of({{"L1.MAP", level + "a"}, {"L2.MAP", "two"}})}})},
          {"b.kit", with({{"DATA.TRN", package_of({{"L1.MAP", level + "b"}, {"L2.MAP", "two"}})}})},
          {"c.kit", with({{"DATA.TRN", package_of({{"L1.MAP", level}, {"L2.MAP", "2"}})}})}},
         "DATA.TRN: entry L1.MAP: a.kit, b.kit: they differ\n", 1},
        {"one file made by both, alike",
         {{"a.kit", with({{"NEW.TXT", "new"}})}, {"b.kit", with({{"NEW.TXT", "new"}})}},
         "NEW.TXT: the file: a.kit, b.kit: the same\n", 1},
        {"one file made by both, not alike, and three members",
         {{"a.kit", with({{"NEW.TXT", "new"}})},
          {"b.txt", with({{"GAME.EXE", bytes_with(game, 5, "B")}})},
          {"c.kit", with({{"NEW.TXT", "other"}})}},
         "NEW.TXT: the file: a.kit, c.kit: they differ\n", 1},
    };
    for (const conflicts_case& c : cases) {
        SCOPED_TRACE(c.title);
        scratch_dir dir;
        write_tree(dir / "original", original);
        std::vector<std::string> members;
        for (const member_spec& member : c.members) {
            // The m- prefix keeps the modified folder apart from the script or kit, which make
            // writes under the member's own name.
            write_tree(dir / ("m-" + member.name), member.modified);
            // The size test comes first because size() - 4 is unsigned and would wrap on a shorter
            // name, making compare throw.
            bool kit = member.name.size() > 4 && member.name.compare(member.name.size() - 4, 4, ".kit") == 0;
            // A kit is made from the two whole folders, a script from the two GAME.EXE files
            // alone, so a .txt member must carry its change in GAME.EXE to have any effect.
            program_result made =
                kit ? patchscript(dir.path(), {"make", "--kit", member.name, "original", "m-" + member.name})
                    : patchscript(dir.path(), {"make", "--name", "GAME.EXE", "-o", member.name, "original/GAME.EXE",
                                               "m-" + member.name + "/GAME.EXE"});
            // A failed make ends the whole test, not just this case, since conflicts would have no
            // member to read.
            ASSERT_EQ(made.status, 0) << made.errors;
            members.push_back(member.name);
        }
        std::vector<std::string> args = {"conflicts"};
        args.insert(args.end(), members.begin(), members.end());
        program_result result = patchscript(dir.path(), args);
        EXPECT_EQ(result.output, c.output);
        EXPECT_EQ(result.errors, "");
        EXPECT_EQ(result.status, c.status);
        // -C changes nothing of the answer, and nothing is changed in the folder.
        args.insert(args.begin() + 1, {"-C", "original"});
        EXPECT_EQ(patchscript(dir.path(), args).output, c.output);
        // Compares the whole tree, so an added or missing file fails here as well as altered
        // bytes.
        EXPECT_EQ(read_tree(dir / "original"), original);
    }
}

TEST(PatchscriptConflicts, AMemberThatCannotBeReadAndSlips)
{
    scratch_dir dir;
    write_file(dir / "a.txt", "FILE GAME.EXE\nCHA 00000001 41\n");
    program_result missing = patchscript(dir.path(), {"conflicts", "a.txt", "nope.txt"});
    // Though a.txt is readable, nothing is printed for it: one unreadable member stops the answer,
    // with status 3 rather than the 1 that means a shared place.
    EXPECT_EQ(missing.output, "");
    EXPECT_EQ(missing.errors, "patchscript: nope.txt: cannot be opened: No such file or directory\n");
    EXPECT_EQ(missing.status, 3);
    program_result one = patchscript(dir.path(), {"conflicts", "a.txt"});
    // A wrong number of members is a usage error with its own status, 2, even though the one given
    // is valid.
    EXPECT_EQ(one.status, 2);
    EXPECT_NE(one.errors.find("conflicts takes two scripts or kits or more"), std::string::npos) << one.errors;
    write_file(dir / "bad.txt", "FILE GAME.EXE\nBOGUS\n");
    program_result unknown = patchscript(dir.path(), {"conflicts", "a.txt", "bad.txt"});
    EXPECT_EQ(unknown.errors, "patchscript: bad.txt: unknown command BOGUS\n");
    EXPECT_EQ(unknown.status, 3);
}

} // namespace
