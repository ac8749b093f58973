// Fix kits of several builds: one kit from a pair of folders per build
// applies to each build's folder as that build's own kit would (the folder
// becomes its MODDIR), names the build it found, refuses a folder of no
// build whole and changes nothing there, and its one undo kit gives every
// build back. Contents the builds share are carried once; builds that
// contradict each other are refused.
#include "support/package_bytes.h"
#include "support/program_runner.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

program_result patchscript(const fs::path& dir, const std::vector<std::string>& args)
{
    return run_companion(patchscript_program(), args, dir);
}

std::string package(std::vector<package_entry_bytes> entries)
{
    package_bytes_spec spec;
    spec.entries = std::move(entries);
    spec.declared = static_cast<std::uint32_t>(spec.entries.size());
    spec.text1 = "GAME";
    spec.text2 = "data";
    return package_bytes(spec);
}

std::string changed_at(std::string bytes, std::size_t at, char value)
{
    bytes[at] = value;
    return bytes;
}

struct build {
    std::string name;
    file_tree original;
    file_tree modified;
    std::string label;  // "" for the default
};

// Three builds of one game: a floppy and a CD release of 1.0 and a 1.1.
// Every build gets the same new file; the byte patch differs in each; a
// package entry is replaced in the CD build alone.
std::vector<build> game_builds()
{
    const std::string readme = "the fix\n";
    const std::string data = package({{"A.DAT", "", "", pattern_bytes(20000, 1)}, {"B.DAT", "", "", pattern_bytes(8185, 2)}});
    const std::string fixed = package({{"A.DAT", "", "", pattern_bytes(20000, 1)}, {"B.DAT", "", "", pattern_bytes(9000, 3)}});
    std::vector<build> builds;
    for (unsigned k = 0; k < 3; ++k) {
        std::string exe = pattern_bytes(50000 + k, 10 + k);
        build b;
        b.name = "build" + std::to_string(k + 1);
        b.original = {{"GAME.EXE", exe}, {"DATA/GAME.TRN", data}};
        b.modified = {{"GAME.EXE", changed_at(exe, 1000 + k, 'x')}, {"DATA/GAME.TRN", k == 1 ? fixed : data},
                      {"FIX/README.TXT", readme}};
        builds.push_back(b);
    }
    builds[0].label = "floppy 1.0";
    builds[2].label = "1.1";
    return builds;
}

void write_builds(const fs::path& dir, const std::vector<build>& builds)
{
    for (const build& b : builds) {
        write_tree(dir / (b.name + ".orig"), b.original);
        write_tree(dir / (b.name + ".mod"), b.modified);
    }
}

std::vector<std::string> make_args(const std::string& kit, const std::vector<build>& builds)
{
    std::vector<std::string> args = {"make", "--kit", kit};
    for (const build& b : builds) {
        args.push_back(b.name + ".orig");
        args.push_back(b.name + ".mod");
        if (!b.label.empty()) {
            args.push_back("--label");
            args.push_back(b.label);
        }
    }
    return args;
}

std::string build_label(const build& b, std::size_t k)
{
    return b.label.empty() ? "from " + b.name + ".orig (pair " + std::to_string(k + 1) + ")" : b.label;
}

TEST(FixKitBuilds, EachBuildGetsItsOwnFixAndItsUndo)
{
    // One labelled build is a kit of builds too, so that its build is named.
    for (std::size_t count : {1u, 2u, 3u}) {
        SCOPED_TRACE(std::to_string(count) + " builds");
        scratch_dir dir;
        std::vector<build> builds = game_builds();
        builds.resize(count);
        write_builds(dir.path(), builds);
        program_result made = patchscript(dir.path(), make_args("fix.kit", builds));
        ASSERT_EQ(made.status, 0) << made.errors;
        EXPECT_EQ(made.output, "fix.kit: " + std::to_string(count) + (count == 1 ? " build, " : " builds, ") +
                                   std::to_string(count * 2 + (count > 1 ? 1 : 0)) + " targets\n");
        // The new file every build makes alike is carried once, the new
        // entry of one build once.
        std::string kit = read_file(dir / "fix.kit");
        EXPECT_EQ(kit.find("the fix\n"), kit.rfind("the fix\n"));
        const std::string entry = pattern_bytes(9000, 3);
        EXPECT_EQ(kit.find(entry.substr(0, 64)), kit.rfind(entry.substr(0, 64)));
        ASSERT_EQ(patchscript(dir.path(), {"reverse", "--kit", "undo.kit", "fix.kit"}).status, 0);
        for (std::size_t k = 0; k < count; ++k) {
            SCOPED_TRACE(builds[k].name);
            fs::remove_all(dir / "game");
            write_tree(dir / "game", builds[k].original);
            std::string named = "build " + std::to_string(k + 1) + " of " + std::to_string(count) + ": " +
                                build_label(builds[k], k) + "\n";
            program_result checked = patchscript(dir.path(), {"check", "-C", "game", "fix.kit"});
            EXPECT_EQ(checked.status, 0) << checked.output << checked.errors;
            EXPECT_EQ(checked.output.substr(0, named.size()), named);
            program_result applied = patchscript(dir.path(), {"apply", "-C", "game", "fix.kit"});
            EXPECT_EQ(applied.status, 0) << applied.output << applied.errors;
            EXPECT_EQ(read_tree(dir / "game"), builds[k].modified);
            // Fixed already: said so, of the same build.
            program_result again = patchscript(dir.path(), {"check", "-C", "game", "fix.kit"});
            EXPECT_EQ(again.status, 1);
            EXPECT_EQ(again.output.substr(0, named.size()), named);
            EXPECT_NE(again.output.find("GAME.EXE: already applied"), std::string::npos) << again.output;
            program_result undone = patchscript(dir.path(), {"apply", "-C", "game", "undo.kit"});
            EXPECT_EQ(undone.status, 0) << undone.output << undone.errors;
            EXPECT_EQ(read_tree(dir / "game"), builds[k].original);
        }
        // A folder of no build: the nearest is named, the files that differ
        // are said, and nothing changes.
        file_tree other = builds[0].original;
        other["GAME.EXE"] = "another release";
        fs::remove_all(dir / "game");
        write_tree(dir / "game", other);
        program_result refused = patchscript(dir.path(), {"apply", "-C", "game", "fix.kit"});
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.output.find("(the nearest: the folder is none of the kit's builds whole)"), std::string::npos)
            << refused.output;
        EXPECT_NE(refused.output.find("GAME.EXE: not the file this kit was made for"), std::string::npos);
        EXPECT_EQ(read_tree(dir / "game"), other);
    }
}

TEST(FixKitBuilds, StacksAndViewsTakeTheFolderSBuild)
{
    scratch_dir dir;
    std::vector<build> builds = game_builds();
    write_builds(dir.path(), builds);
    ASSERT_EQ(patchscript(dir.path(), make_args("fix.kit", builds)).status, 0);
    write_file(dir / "readme.pat", "FILE FIX/README.TXT\nVER 0 74\nCHA 0 54\n");
    write_tree(dir / "game", builds[1].original);
    program_result applied = patchscript(dir.path(), {"apply", "-C", "game", "fix.kit", "readme.pat"});
    EXPECT_EQ(applied.status, 0) << applied.output << applied.errors;
    EXPECT_NE(applied.output.find("fix.kit: build 2 of 3: from build2.orig (pair 2)\n"), std::string::npos)
        << applied.output;
    file_tree expected = builds[1].modified;
    expected["FIX/README.TXT"] = "The fix\n";
    EXPECT_EQ(read_tree(dir / "game"), expected);
    // The one undo kit of every build takes the stack's result back, as a
    // member of a stack too.
    write_file(dir / "undo.pat", "FILE FIX/README.TXT\nVER 0 54\nCHA 0 74\n");
    ASSERT_EQ(patchscript(dir.path(), {"reverse", "--kit", "undo.kit", "fix.kit"}).status, 0);
    program_result undone = patchscript(dir.path(), {"apply", "-C", "game", "undo.pat", "undo.kit"});
    EXPECT_EQ(undone.status, 0) << undone.output << undone.errors;
    EXPECT_EQ(read_tree(dir / "game"), builds[1].original);
}

TEST(FixKitBuilds, BuildsThatContradictEachOtherAreRefused)
{
    scratch_dir dir;
    std::vector<build> builds = game_builds();
    write_builds(dir.path(), builds);
    // Two pairs of one build, and a pair with nothing to fix.
    program_result twice = patchscript(dir.path(), {"make", "--kit", "twice.kit", "build1.orig", "build1.mod",
                                                    "build1.orig", "build1.mod"});
    EXPECT_EQ(twice.status, 1);
    EXPECT_NE(twice.errors.find("has two builds that are one"), std::string::npos) << twice.errors;
    program_result empty = patchscript(dir.path(), {"make", "--kit", "empty.kit", "build1.orig", "build1.mod",
                                                    "build2.orig", "build2.orig"});
    EXPECT_EQ(empty.status, 1);
    EXPECT_NE(empty.errors.find("the folders of pair 2 are the same"), std::string::npos) << empty.errors;
    EXPECT_FALSE(fs::exists(dir / "twice.kit"));
    EXPECT_FALSE(fs::exists(dir / "empty.kit"));
    // Slips of the command line.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"make", "--kit", "k.kit", "build1.orig", "build1.mod", "build2.orig"},
             {"make", "--kit", "k.kit", "--label", "x", "build1.orig", "build1.mod"},
             {"make", "--kit", "k.kit", "build1.orig", "build1.mod", "--label", "a", "--label", "b"},
             {"check", "--label", "x", "fix.kit"}}) {
        program_result slip = patchscript(dir.path(), args);
        EXPECT_EQ(slip.status, 2) << args[3];
        EXPECT_FALSE(fs::exists(dir / "k.kit"));
    }
    // A kit whose shared content does not hold what its list records, and
    // lists of builds that cannot be.
    ASSERT_EQ(patchscript(dir.path(), make_args("fix.kit", builds)).status, 0);
    std::string kit = read_file(dir / "fix.kit");
    std::size_t readme = kit.rfind("the fix\n");
    ASSERT_NE(readme, std::string::npos);
    kit[readme] = 'T';
    write_file(dir / "damaged.kit", kit);
    const std::string digest(64, 'a');
    struct hostile {
        const char* name;
        std::string list;
        std::string says;
    };
    std::vector<hostile> cases = {
        {"a build with no target", "TRN fix kit 2\nbuild A\nmake X.TXT\n after 1 " + digest + "\n carried new data/1\nbuild B\n",
         "has a build with no target: B"},
        {"two builds that are one",
         "TRN fix kit 2\nbuild A\nremove X.TXT\n before 1 " + digest + "\n carried old data/1\nbuild B\nremove X.TXT\n before 1 " +
             digest + "\n carried old data/1\n",
         "has two builds that are one: A and B"},
        {"a target before any build", "TRN fix kit 2\nremove X.TXT\n before 1 " + digest + "\n", "comes before any build"},
    };
    for (const hostile& c : cases) {
        SCOPED_TRACE(c.name);
        package_bytes_spec spec;
        spec.entries = {{"KIT", "", "", c.list}, {"data/1", "", "", "x"}};
        spec.declared = 2;
        spec.text1 = "TRN fix kit";
        write_file(dir / "bad.kit", package_bytes(spec));
        program_result run = patchscript(dir.path(), {"check", "bad.kit"});
        EXPECT_EQ(run.status, 3);
        EXPECT_NE(run.errors.find(c.says), std::string::npos) << run.errors;
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    }
    program_result damaged = patchscript(dir.path(), {"check", "damaged.kit"});
    EXPECT_EQ(damaged.status, 3);
    EXPECT_NE(damaged.errors.find("does not hold the data its list records"), std::string::npos) << damaged.errors;
}

} // namespace
