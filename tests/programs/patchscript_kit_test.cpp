// Fix kits: a table of folder pairs round-trips (make --kit, apply gives the
// modified folder, reverse --kit's undo gives the original, both byte for
// byte with nothing left beside); every refusal leaves the folder as it
// was; every state a stopped run can leave is finished by apply and undone
// by the undo kit.
#include "support/package_bytes.h"
#include "support/program_runner.h"
#include "support/scratch_dir.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using tree = file_tree;

program_result patchscript(const fs::path& dir, const std::vector<std::string>& args, run_limits limits = {})
{
    return run_companion(patchscript_program(), args, dir, limits);
}

// What differs between two trees, for a message.
std::string tree_difference(const tree& a, const tree& b)
{
    std::string text;
    for (const auto& [path, bytes] : a)
        if (b.count(path) == 0)
            text += " only before: " + path;
        else if (b.at(path) != bytes)
            text += " differs: " + path;
    for (const auto& [path, bytes] : b)
        if (a.count(path) == 0)
            text += " only after: " + path;
    return text;
}

package_entry_bytes entry(const std::string& name, const std::string& data, const std::string& text2 = "",
                          const std::string& text3 = "")
{
    return {name, text2, text3, data};
}

std::string package(std::vector<package_entry_bytes> entries, std::uint32_t declared = 0, const std::string& text1 = "GAME",
                    const std::string& text2 = "data")
{
    package_bytes_spec spec;
    spec.entries = std::move(entries);
    spec.declared = declared != 0 ? declared : static_cast<std::uint32_t>(spec.entries.size());
    spec.text1 = text1;
    spec.text2 = text2;
    return package_bytes(spec);
}

std::string changed_at(std::string bytes, std::size_t at, char value)
{
    bytes[at] = value;
    return bytes;
}

struct kit_pair {
    const char* name;
    tree original;
    tree modified;
    tree applied_to = {};  // the folder the kit is applied to, where not the original
    tree result = {};      // what apply then gives, where not the modified folder
};

std::vector<kit_pair> kit_pairs()
{
    const std::string exe = pattern_bytes(100000, 1);
    const std::string a = pattern_bytes(20000, 2);
    const std::string b = pattern_bytes(8184, 3);
    const std::string c = pattern_bytes(8185, 4);
    const std::string d = pattern_bytes(30000, 5);
    const std::string base = package({entry("A.DAT", a, "x", "y"), entry("B.DAT", b), entry("C.DAT", c)});
    std::vector<kit_pair> pairs;
    pairs.push_back({"a byte changed", {{"GAME.EXE", exe}}, {{"GAME.EXE", changed_at(exe, 99999, 'x')}}});
    pairs.push_back({"grown", {{"GAME.EXE", exe}}, {{"GAME.EXE", changed_at(exe, 3, 'x') + d}}});
    pairs.push_back({"shortened", {{"GAME.EXE", exe}}, {{"GAME.EXE", exe.substr(0, 4096)}}});
    pairs.push_back({"emptied", {{"GAME.CFG", "sound=1\n"}}, {{"GAME.CFG", ""}}});
    pairs.push_back({"made, in a new folder", {{"GAME.EXE", exe}},
                     {{"GAME.EXE", exe}, {"SAVE/SLOT1.SAV", d}, {"SAVE/EMPTY.SAV", ""}}});
    pairs.push_back({"removed, and its folder with it", {{"GAME.EXE", exe}, {"DOCS/OLD/README.TXT", "read\n"}},
                     {{"GAME.EXE", exe}}});
    pairs.push_back({"removed, with its folder's other file kept", {{"GAME.EXE", exe}, {"DOCS/README.TXT", "read\n"}},
                     {{"GAME.EXE", exe}}});
    pairs.push_back({"an entry replaced at a block edge",
                     {{"DATA/GAME.TRN", base}},
                     {{"DATA/GAME.TRN", package({entry("A.DAT", a, "x", "y"), entry("B.DAT", c), entry("C.DAT", c)})}}});
    pairs.push_back({"an entry's texts changed, its data kept",
                     {{"DATA/GAME.TRN", base}},
                     {{"DATA/GAME.TRN", package({entry("A.DAT", a, "z", ""), entry("B.DAT", b), entry("C.DAT", c)})}}});
    pairs.push_back({"entries added at the end and in the middle",
                     {{"DATA/GAME.TRN", base}},
                     {{"DATA/GAME.TRN", package({entry("A.DAT", a, "x", "y"), entry("N1.DAT", d), entry("B.DAT", b),
                                                 entry("C.DAT", c), entry("N2.DAT", "")})}}});
    pairs.push_back({"the first and the last entry deleted",
                     {{"DATA/GAME.TRN", base}}, {{"DATA/GAME.TRN", package({entry("B.DAT", b)})}}});
    pairs.push_back({"header texts and reserved slots changed",
                     {{"DATA/GAME.TRN", base}},
                     {{"DATA/GAME.TRN", package({entry("A.DAT", a, "x", "y"), entry("B.DAT", b), entry("C.DAT", c)}, 9,
                                                "GAME 1.1", "")}}});
    pairs.push_back({"reserved slots alone changed, fewer",
                     {{"DATA/GAME.TRN", package({entry("A.DAT", a, "x", "y"), entry("B.DAT", b)}, 4)}},
                     {{"DATA/GAME.TRN", package({entry("A.DAT", a, "x", "y"), entry("B.DAT", b)}, 2)}}});
    pairs.push_back({"entries moved: carried as a file",
                     {{"DATA/GAME.TRN", base}},
                     {{"DATA/GAME.TRN", package({entry("C.DAT", c), entry("A.DAT", a, "x", "y"), entry("B.DAT", b)})}}});
    pairs.push_back({"a package that stops being one",
                     {{"DATA/GAME.TRN", base}}, {{"DATA/GAME.TRN", "not a package any more"}}});
    pairs.push_back({"everything at once",
                     {{"GAME.EXE", exe}, {"DATA/GAME.TRN", base}, {"OLD.TXT", "old\n"}, {"SHORT.TXT", "a long line\n"}},
                     {{"GAME.EXE", changed_at(exe, 0, 'M') + "tail"},
                      {"DATA/GAME.TRN", package({entry("B.DAT", d), entry("C.DAT", c), entry("D.DAT", a)})},
                      {"NEW.TXT", "new\n"},
                      {"SHORT.TXT", "short\n"}}});
#ifndef _WIN32
    // The kit names files as the folders it was made from do; a folder
    // whose files differ from those names only in letter case takes it as
    // DOS would, and keeps its own names.
    pairs.push_back({"names that differ in case from the folder's",
                     {{"GAME.EXE", exe}, {"DATA/GAME.TRN", base}},
                     {{"GAME.EXE", changed_at(exe, 7, 'q')}, {"DATA/GAME.TRN", package({entry("B.DAT", b)})}},
                     {{"game.exe", exe}, {"data/game.trn", base}},
                     {{"game.exe", changed_at(exe, 7, 'q')}, {"data/game.trn", package({entry("B.DAT", b)})}}});
#endif
    return pairs;
}

// The lines check or apply print, one per target: "PATH: what".
std::string lines_saying(const tree& modified, const tree& original, const std::string& what)
{
    std::map<std::string, bool> paths;
    for (const auto& [path, bytes] : original)
        if (modified.count(path) == 0 || modified.at(path) != bytes)
            paths[path] = true;
    for (const auto& [path, bytes] : modified)
        if (original.count(path) == 0)
            paths[path] = true;
    std::string text;
    for (const auto& [path, changed] : paths)
        text += path + ": " + what + "\n";
    return text;
}

TEST(FixKit, FolderPairsRoundTripByteForByte)
{
    for (const kit_pair& pair : kit_pairs()) {
        SCOPED_TRACE(pair.name);
        scratch_dir dir;
        write_tree(dir / "orig", pair.original);
        write_tree(dir / "mod", pair.modified);
        const tree& start = pair.applied_to.empty() ? pair.original : pair.applied_to;
        const tree& result = pair.result.empty() ? pair.modified : pair.result;
        write_tree(dir / "game", start);

        program_result made = patchscript(dir.path(), {"make", "--kit", "fix.kit", "orig", "mod"});
        ASSERT_EQ(made.status, 0) << made.errors;
        EXPECT_EQ(made.errors, "");
        EXPECT_EQ(run_companion(untrunker_program(), {"test", "fix.kit"}, dir.path()).status, 0)
            << "a kit is a package every reader takes";

        program_result checked = patchscript(dir.path(), {"check", "-C", "game", "fix.kit"});
        EXPECT_EQ(checked.status, 0) << checked.output << checked.errors;
        EXPECT_EQ(read_tree(dir / "game"), start) << "check changes nothing";

        program_result applied = patchscript(dir / "game", {"apply", "../fix.kit"});
        EXPECT_EQ(applied.status, 0) << applied.output << applied.errors;
        EXPECT_EQ(applied.errors, "");
        tree after = read_tree(dir / "game");
        EXPECT_TRUE(after == result) << tree_difference(after, result);

        program_result again = patchscript(dir.path(), {"apply", "-C", "game", "fix.kit"});
        EXPECT_EQ(again.status, 0) << "a folder at the result is where apply leaves it";
        EXPECT_EQ(again.output, lines_saying(pair.modified, pair.original, "already applied"));
        EXPECT_EQ(patchscript(dir.path(), {"check", "-C", "game", "fix.kit"}).status, 1)
            << "check: nothing to apply";

        program_result reversed = patchscript(dir.path(), {"reverse", "--kit", "undo.kit", "fix.kit"});
        ASSERT_EQ(reversed.status, 0) << reversed.errors;
        program_result undone = patchscript(dir.path(), {"apply", "-C", "game", "undo.kit"});
        EXPECT_EQ(undone.status, 0) << undone.output << undone.errors;
        after = read_tree(dir / "game");
        EXPECT_TRUE(after == start) << tree_difference(after, start);
    }
}

// A kit carries what changed, not what stayed: one entry of a package of
// 64 entries of 64 KiB changed makes a kit of about that entry, old and new.
TEST(FixKit, CarriesNoUntouchedEntry)
{
    std::vector<package_entry_bytes> entries;
    for (int k = 0; k < 64; ++k)
        entries.push_back(entry("E" + std::to_string(k) + ".DAT", pattern_bytes(65536, 10 + k)));
    scratch_dir dir;
    write_tree(dir / "orig", {{"GAME.TRN", package(entries)}});
    entries[63].data = pattern_bytes(65536, 99);
    write_tree(dir / "mod", {{"GAME.TRN", package(entries)}});
    ASSERT_EQ(patchscript(dir.path(), {"make", "--kit", "fix.kit", "orig", "mod"}).status, 0);
    auto size = fs::file_size(dir / "fix.kit");
    EXPECT_GT(size, 2u * 65536);
    EXPECT_LT(size, 2u * 65536 + 8192) << "the kit carries entries that did not change";
}

// Another mod changed the package elsewhere: the kit checks what it
// changes alone, and keeps that mod's entries as they are.
TEST(FixKit, PackageChangedElsewhereStillTakesTheKit)
{
    const std::string a = pattern_bytes(20000, 2);
    const std::string b = pattern_bytes(9000, 3);
    const std::string other = pattern_bytes(5000, 8);
    scratch_dir dir;
    write_tree(dir / "orig", {{"GAME.TRN", package({entry("A.DAT", a), entry("B.DAT", b), entry("C.DAT", "c")})}});
    write_tree(dir / "mod", {{"GAME.TRN", package({entry("A.DAT", a), entry("B.DAT", other), entry("C.DAT", "c")})}});
    write_tree(dir / "game", {{"GAME.TRN", package({entry("A.DAT", "another mod's"), entry("B.DAT", b), entry("C.DAT", "c"),
                                                 entry("MOD.DAT", "added by it")},
                                                0, "GAME, modded")}});
    ASSERT_EQ(patchscript(dir.path(), {"make", "--kit", "fix.kit", "orig", "mod"}).status, 0);
    EXPECT_EQ(patchscript(dir.path(), {"check", "-C", "game", "fix.kit"}).output, "GAME.TRN: applies\n");
    EXPECT_EQ(patchscript(dir.path(), {"apply", "-C", "game", "fix.kit"}).output, "GAME.TRN: patched\n");
    EXPECT_EQ(read_file(dir / "game/GAME.TRN"),
              package({entry("A.DAT", "another mod's"), entry("B.DAT", other), entry("C.DAT", "c"),
                       entry("MOD.DAT", "added by it")},
                      0, "GAME, modded"));
}

struct refusal_case {
    const char* name;
    tree folder;            // the folder the kit (made from the pair below) meets
    std::string says;       // what check says of it, whole
    int status;             // of check and of apply
};

TEST(FixKit, RefusalsLeaveTheFolderAsItWas)
{
    const std::string exe = pattern_bytes(50000, 1);
    const std::string patched = changed_at(exe, 10, 'x');
    const std::string a = pattern_bytes(9000, 2);
    const std::string base = package({entry("A.DAT", a), entry("B.DAT", "b")});
    const tree original = {{"GAME.EXE", exe}, {"GAME.TRN", base}, {"OLD.TXT", "old"}};
    const tree modified = {{"GAME.EXE", patched},
                           {"GAME.TRN", package({entry("A.DAT", "new a"), entry("C.DAT", "c")})},
                           {"NEW.TXT", "new"}};
    const std::string digest_of_other =
        "not the file this kit was made for: it is 50000 bytes, SHA-256 ";
    std::vector<refusal_case> cases = {
        {"an executable of another version",
         {{"GAME.EXE", pattern_bytes(50000, 7)}, {"GAME.TRN", base}, {"OLD.TXT", "old"}},
         "GAME.EXE: " + digest_of_other, 1},
        {"a missing target",
         {{"GAME.TRN", base}, {"OLD.TXT", "old"}}, "GAME.EXE: cannot be opened: is not there\n", 3},
        {"an entry the kit replaces changed by another mod",
         {{"GAME.EXE", exe}, {"GAME.TRN", package({entry("A.DAT", "mine"), entry("B.DAT", "b")})}, {"OLD.TXT", "old"}},
         "GAME.TRN: not the package this kit was made for: its entry A.DAT is neither the one the kit replaces nor its "
         "replacement\n", 1},
        {"the name of an entry the kit adds taken",
         {{"GAME.EXE", exe}, {"GAME.TRN", package({entry("A.DAT", a), entry("B.DAT", "b"), entry("C.DAT", "theirs")})},
          {"OLD.TXT", "old"}},
         "GAME.TRN: not the package this kit was made for: the name of the entry it adds, C.DAT, is taken by another "
         "entry\n", 1},
        {"an entry the kit deletes, in another spelling",
         {{"GAME.EXE", exe}, {"GAME.TRN", package({entry("A.DAT", a), entry("b.dat", "b")})}, {"OLD.TXT", "old"}},
         "GAME.TRN: not the package this kit was made for: its entry b.dat is the B.DAT the kit deletes in another "
         "spelling\n", 1},
        {"a file where the kit makes one",
         {{"GAME.EXE", exe}, {"GAME.TRN", base}, {"OLD.TXT", "old"}, {"NEW.TXT", "someone's"}},
         "NEW.TXT: not the file this kit was made for: it is 9 bytes", 1},
        {"a file the kit removes, in another spelling",
         {{"GAME.EXE", exe}, {"GAME.TRN", base}, {"old.txt", "old"}},
         "OLD.TXT: not the file this kit was made for: it is old.txt, the OLD.TXT the kit removes in another "
         "spelling, which its undo would not give back\n", 1},
        {"a file the kit removes, changed",
         {{"GAME.EXE", exe}, {"GAME.TRN", base}, {"OLD.TXT", "edited"}},
         "OLD.TXT: not the file this kit was made for: it is 6 bytes", 1},
        {"a package damaged",
         {{"GAME.EXE", exe}, {"GAME.TRN", base.substr(0, base.size() - 1)}, {"OLD.TXT", "old"}},
         "GAME.TRN: not the package this kit was made for: it is no TRN package whole", 1},
    };
    scratch_dir dir;
    write_tree(dir / "orig", original);
    write_tree(dir / "mod", modified);
    ASSERT_EQ(patchscript(dir.path(), {"make", "--kit", "fix.kit", "orig", "mod"}).status, 0);
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "game");
        write_tree(dir / "game", c.folder);
        program_result checked = patchscript(dir.path(), {"check", "-C", "game", "fix.kit"});
        // check's answer for a target that cannot be opened is 1, as for a
        // script; apply, which would write it, fails with 3.
        EXPECT_EQ(checked.status, c.status == 3 ? 1 : c.status);
        EXPECT_NE(checked.output.find(c.says), std::string::npos) << checked.output;
        program_result applied = patchscript(dir.path(), {"apply", "-C", "game", "fix.kit"});
        EXPECT_EQ(applied.status, c.status);
        EXPECT_NE(applied.output.find(c.says), std::string::npos) << applied.output;
        EXPECT_NE(applied.output.find("nothing was changed"), std::string::npos) << applied.output;
        EXPECT_EQ(read_tree(dir / "game"), c.folder);
    }
}

// Kits that are not what they claim: refused whole before any target is
// looked at, in one line, the folder untouched.
TEST(FixKit, DamagedOrHostileKitsAreRefused)
{
    scratch_dir dir;
    write_tree(dir / "orig", {{"A.TXT", "aaaa"}});
    write_tree(dir / "mod", {{"A.TXT", "aaab"}, {"B.TXT", "bbbb"}});
    write_tree(dir / "game", {{"A.TXT", "aaaa"}});
    ASSERT_EQ(patchscript(dir.path(), {"make", "--kit", "fix.kit", "orig", "mod"}).status, 0);
    const std::string kit = read_file(dir / "fix.kit");
    std::string flipped = kit;
    flipped[flipped.rfind("bbbb")] = 'X';  // the carried new file
    const std::string list = "TRN fix kit 1\nmake ../ESCAPE.TXT\n after 4 "
                             "81b637d8fcd2c6da6359e6963113a1170de795e4b725b84d1e0b4cfd9ec58ce9\n";
    struct hostile {
        const char* name;
        std::string bytes;
        std::string says;
    };
    std::vector<hostile> cases = {
        {"carried bytes changed", flipped, "is damaged: entry 2/new does not hold the data its list records"},
        {"cut short", kit.substr(0, kit.size() - 3), "is damaged"},
        {"a path out of the folder",
         package({entry("KIT", list), entry("1/new", "bbbb")}, 0, "TRN fix kit", ""),
         "names ../ESCAPE.TXT, which names a file outside the folder the kit is applied in"},
        {"one file named twice",
         package({entry("KIT", "TRN fix kit 1\nremove A.TXT\n before 4 " + std::string(64, 'a') + "\nremove a.txt\n before 4 " +
                               std::string(64, 'a') + "\n")}, 0, "TRN fix kit", ""),
         "names A.TXT and a.txt, one file where letter case is not told apart"},
        {"a script that names a file its list does not",
         package({entry("KIT", "TRN fix kit 1\npatch A.TXT\n before 4 " + std::string(64, 'a') + "\n after 4 " +
                               std::string(64, 'b') + "\n"),
                  entry("script", "FILE A.TXT\nVER 0 61\nCHA 0 62\nFILE ../ESCAPE.TXT\nCHA 0 41\n")},
                 0, "TRN fix kit", ""),
         "is damaged: its script names ../ESCAPE.TXT, which its list does not patch"},
        {"a list of another version",
         package({entry("KIT", "TRN fix kit 3\n")}, 0, "TRN fix kit", ""),
         "is not a fix kit this version reads: its list does not begin \"TRN fix kit 1\" or \"TRN fix kit 2\"\n"},
        {"a list of several builds with none",
         package({entry("KIT", "TRN fix kit 2\n")}, 0, "TRN fix kit", ""), "has no build"},
        // A zero byte would cut the path short: the kit would change A.TXT.
        {"a path with a zero byte",
         package({entry("KIT", "TRN fix kit 1\nwhole A.TXT%00B\n before 4 " + std::string(64, 'a') + "\n after 1 " +
                               std::string(64, 'b') + "\n"),
                  entry("1/new", "b"), entry("1/old", "aaaa")},
                 0, "TRN fix kit", ""),
         "names A.TXT\\000B, which holds a zero byte, which no path can"},
        {"an entry name with a zero byte",
         package({entry("KIT", "TRN fix kit 1\npackage G.TRN\n before 4 " + std::string(64, 'a') + "\n after 4 " +
                               std::string(64, 'b') + "\n slots 1 2\n text1 % %\n text2 % %\n add 1 A%00B\n  after 1 " +
                               std::string(64, 'c') + "\n"),
                  entry("1/1/new", "c")},
                 0, "TRN fix kit", ""),
         "names an entry A\\000B of G.TRN, which holds a zero byte, which ends a text"},
    };
    // The names a run gives its own work files, in any letter case, and
    // the file it holds the folder by: a kit that named them would have
    // its targets taken for a stopped run's leftovers.
    for (const char* path : {"A.TXT.trnkit-new", "DATA/B.trnkit-OLD", "C.trnkit-next", ".trnkit-run"}) {
        std::string work = "TRN fix kit 1\nmake " + std::string(path) + "\n after 4 " +
                           "81b637d8fcd2c6da6359e6963113a1170de795e4b725b84d1e0b4cfd9ec58ce9\n";
        cases.push_back({path, package({entry("KIT", work), entry("1/new", "bbbb")}, 0, "TRN fix kit", ""),
                         std::string("names ") + path + ", which "});
    }
    if (testing_windows_programs()) {
        // Names Windows gives to devices and streams, which a kit never writes to there.
        for (const char* path : {"COM1", "DATA/NUL.TXT", "GAME.EXE:hidden"}) {
            std::string device = "TRN fix kit 1\nmake " + std::string(path) + "\n after 4 " +
                                 "81b637d8fcd2c6da6359e6963113a1170de795e4b725b84d1e0b4cfd9ec58ce9\n";
            cases.push_back({path, package({entry("KIT", device), entry("1/new", "bbbb")}, 0, "TRN fix kit", ""),
                             std::string("names ") + path + ", which "});
        }
    }
    for (const hostile& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir / "bad.kit", c.bytes);
        for (const char* verb : {"check", "apply"}) {
            program_result run = patchscript(dir.path(), {verb, "-C", "game", "bad.kit"});
            EXPECT_EQ(run.status, 3);
            EXPECT_EQ(run.output, "");
            EXPECT_NE(run.errors.find(c.says), std::string::npos) << run.errors;
            EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
        }
        EXPECT_EQ(read_tree(dir / "game"), (tree{{"A.TXT", "aaaa"}}));
        EXPECT_FALSE(fs::exists(dir / "ESCAPE.TXT"));
    }
}

} // namespace

namespace {

// The list a stopped run leaves at the top of the folder: every work file
// of the tree, which a run lists before it makes it.
tree with_run_list(tree folder, const std::string& cut_line = "")
{
    std::string list = "TRN kit run 1\n";
    for (const auto& [path, bytes] : folder)
        if (path.find(".trnkit-") != std::string::npos)
            list += path + "\n";
    folder[".trnkit-run"] = list + cut_line;
    return folder;
}

struct stopped_state {
    const char* name;
    std::function<void(tree&)> leave;  // from the original folder: what the stopped run left
    std::string says;                  // check, whole
    std::string cut_line = "";         // a last line of the list that a power loss cut short
};

// Every state a run stopped by a kill or a power loss can leave (new
// contents written beside; a target renamed aside; some targets renamed
// in; old files not yet removed): check tells it, apply finishes it, the
// undo kit takes it back, and neither leaves anything beside.
TEST(FixKit, StoppedRunsAreFinishedOrUndone)
{
    const std::string exe = pattern_bytes(40000, 1);
    const std::string a = pattern_bytes(9000, 2);
    const tree original = {{"GAME.EXE", exe}, {"GAME.TRN", package({entry("A.DAT", a), entry("B.DAT", "b")})},
                           {"OLD.TXT", "old"}};
    const tree modified = {{"GAME.EXE", changed_at(exe, 5, 'z') + "more"},
                           {"GAME.TRN", package({entry("A.DAT", a), entry("C.DAT", "c")})},
                           {"NEW.TXT", "new"}};
    auto beside = [](tree& folder, const std::string& path, const char* suffix, const std::string& bytes) {
        folder[path + suffix] = bytes;
    };
    auto aside = [](tree& folder, const std::string& path) {
        folder[path + ".trnkit-old"] = folder[path];
        folder.erase(path);
    };
    auto into = [&](tree& folder, const std::string& path) {
        if (folder.count(path) > 0)
            aside(folder, path);
        folder[path] = modified.at(path);
    };
    std::vector<stopped_state> states = {
        {"while writing beside",
         [&](tree& f) {
             beside(f, "GAME.EXE", ".trnkit-new", modified.at("GAME.EXE"));
             beside(f, "GAME.TRN", ".trnkit-new", "cut sh");
         },
         "GAME.EXE: applies (a stopped run left GAME.EXE.trnkit-new beside it, which apply removes)\n"
         "GAME.TRN: applies (a stopped run left GAME.TRN.trnkit-new beside it, which apply removes)\n"
         "NEW.TXT: applies (it is made)\nOLD.TXT: applies (it is removed)\n"},
        {"while listing a work file, the list's last line cut",
         [&](tree& f) { beside(f, "GAME.EXE", ".trnkit-new", modified.at("GAME.EXE")); },
         "GAME.EXE: applies (a stopped run left GAME.EXE.trnkit-new beside it, which apply removes)\n"
         "GAME.TRN: applies\nNEW.TXT: applies (it is made)\nOLD.TXT: applies (it is removed)\n",
         "GAME.TRN.trnkit-n"},
        {"between the two renames of a target",
         [&](tree& f) {
             for (const char* path : {"GAME.EXE", "GAME.TRN", "NEW.TXT"})
                 beside(f, path, ".trnkit-new", modified.at(path));
             aside(f, "GAME.EXE");
         },
         "GAME.EXE: applies (a stopped run left it as GAME.EXE.trnkit-old, which apply renames back and "
         "GAME.EXE.trnkit-new beside it, which apply removes)\n"
         "GAME.TRN: applies (a stopped run left GAME.TRN.trnkit-new beside it, which apply removes)\n"
         "NEW.TXT: applies (it is made) (a stopped run left NEW.TXT.trnkit-new beside it, which apply removes)\n"
         "OLD.TXT: applies (it is removed)\n"},
        {"after some targets were renamed in",
         [&](tree& f) {
             into(f, "GAME.EXE");
             into(f, "GAME.TRN");
             beside(f, "NEW.TXT", ".trnkit-new", modified.at("NEW.TXT"));
         },
         "GAME.EXE: already applied (a stopped run left GAME.EXE.trnkit-old beside it, which apply removes)\n"
         "GAME.TRN: already applied (a stopped run left GAME.TRN.trnkit-old beside it, which apply removes)\n"
         "NEW.TXT: applies (it is made) (a stopped run left NEW.TXT.trnkit-new beside it, which apply removes)\n"
         "OLD.TXT: applies (it is removed)\n"},
        {"while removing the old files",
         [&](tree& f) {
             into(f, "GAME.EXE");
             into(f, "GAME.TRN");
             into(f, "NEW.TXT");
             aside(f, "OLD.TXT");
             f.erase("GAME.EXE.trnkit-old");
         },
         "GAME.EXE: already applied\n"
         "GAME.TRN: already applied (a stopped run left GAME.TRN.trnkit-old beside it, which apply removes)\n"
         "NEW.TXT: already applied\n"
         "OLD.TXT: applies (it is removed) (a stopped run left it as OLD.TXT.trnkit-old, which apply renames back)\n"},
    };
    scratch_dir dir;
    write_tree(dir / "orig", original);
    write_tree(dir / "mod", modified);
    ASSERT_EQ(patchscript(dir.path(), {"make", "--kit", "fix.kit", "orig", "mod"}).status, 0);
    ASSERT_EQ(patchscript(dir.path(), {"reverse", "--kit", "undo.kit", "fix.kit"}).status, 0);
    for (const stopped_state& state : states) {
        SCOPED_TRACE(state.name);
        tree left = original;
        state.leave(left);
        left = with_run_list(left, state.cut_line);
        for (const char* kit : {"fix.kit", "undo.kit"}) {
            fs::remove_all(dir / "game");
            write_tree(dir / "game", left);
            if (std::string(kit) == "fix.kit") {
                program_result checked = patchscript(dir.path(), {"check", "-C", "game", kit});
                EXPECT_EQ(checked.output, state.says);
                EXPECT_EQ(read_tree(dir / "game"), left) << "check changes nothing";
            }
            program_result applied = patchscript(dir.path(), {"apply", "-C", "game", kit});
            EXPECT_EQ(applied.status, 0) << kit << ": " << applied.output << applied.errors;
            const tree& wanted = std::string(kit) == "fix.kit" ? modified : original;
            tree after = read_tree(dir / "game");
            EXPECT_TRUE(after == wanted) << kit << ":" << tree_difference(after, wanted);
        }
    }
}

} // namespace

namespace {

// A file that merely carries a work name (the user's own, or one an older
// version left with no list) is the folder's, never taken for a leftover:
// check says nothing of it, apply keeps it byte for byte, and where it is in
// the way of a work file this run would make, apply refuses in one line and
// changes nothing, a kit or a stack alike.
TEST(FixKit, FilesThatOnlyCarryAWorkNameAreLeftAlone)
{
    scratch_dir dir;
    write_tree(dir / "orig", {{"A.TXT", "aaaa"}});
    write_tree(dir / "mod", {{"A.TXT", "aaab"}, {"B.TXT", "bbbb"}});
    ASSERT_EQ(patchscript(dir.path(), {"make", "--kit", "fix.kit", "orig", "mod"}).status, 0);
    write_file(dir / "c.pat", "FILE C.TXT\nVER 0 63\nCHA 0 64\n");
    struct row {
        const char* name;
        tree theirs;                       // beside the targets
        std::vector<std::string> members;
        std::string refusal;               // apply's line, or "" where it applies
    };
    const std::vector<row> rows = {
        {"beside files the kit does not change", {{"C.TXT.trnkit-old", "my notes"}, {"D.trnkit-new", "x"}},
         {"fix.kit"}, ""},
        {"in the way of a target's old name", {{"A.TXT.trnkit-old", "my notes"}}, {"fix.kit"},
         "A.TXT.trnkit-old: a file of the folder has the name this run would write its work under; move it away "
         "and run again; nothing was changed\n"},
        {"in the way of a new content", {{"B.TXT.trnkit-new", "my draft"}}, {"fix.kit"},
         "B.TXT.trnkit-new: a file of the folder has the name this run would write its work under; move it away "
         "and run again; nothing was changed\n"},
        {"in the way of a stack's copy", {{"C.TXT.trnkit-new", "my draft"}}, {"fix.kit", "c.pat"}, "C.TXT.trnkit-new"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        tree folder = r.theirs;
        folder["A.TXT"] = "aaaa";
        folder["C.TXT"] = "cccc";
        fs::remove_all(dir / "game");
        write_tree(dir / "game", folder);
        std::vector<std::string> check = {"check", "-C", "game"};
        check.insert(check.end(), r.members.begin(), r.members.end());
        program_result checked = patchscript(dir.path(), check);
        EXPECT_EQ(checked.output.find("stopped run"), std::string::npos) << checked.output;
        std::vector<std::string> apply = {"apply", "-C", "game"};
        apply.insert(apply.end(), r.members.begin(), r.members.end());
        program_result applied = patchscript(dir.path(), apply);
        if (!r.refusal.empty()) {
            EXPECT_EQ(applied.status, 3);
            if (r.members.size() == 1)
                EXPECT_EQ(applied.output, r.refusal);
            else
                EXPECT_NE(applied.output.find(r.refusal), std::string::npos) << applied.output;
            EXPECT_EQ(read_tree(dir / "game"), folder);
            continue;
        }
        EXPECT_EQ(applied.status, 0) << applied.output << applied.errors;
        tree wanted = folder;
        wanted["A.TXT"] = "aaab";
        wanted["B.TXT"] = "bbbb";
        EXPECT_EQ(read_tree(dir / "game"), wanted);
    }
}

// A folder of the game that is a symbolic link leads out of it: a kit's
// targets through it are refused, alone or in a stack, and nothing outside
// is patched, made or removed.
TEST(FixKit, PathsThroughALinkedFolderAreRefused)
{
    if (testing_windows_programs())
        GTEST_SKIP() << "symbolic links";
    scratch_dir dir;
    const tree data = {{"A.TXT", "aaaa"}, {"OLD.TXT", "old"}};
    write_tree(dir / "orig", {{"DATA/A.TXT", "aaaa"}, {"DATA/OLD.TXT", "old"}, {"B.TXT", "bbbb"}});
    write_tree(dir / "mod", {{"DATA/A.TXT", "aaab"}, {"DATA/NEW.TXT", "new"}, {"B.TXT", "bbbc"}});
    ASSERT_EQ(patchscript(dir.path(), {"make", "--kit", "fix.kit", "orig", "mod"}).status, 0);
    write_file(dir / "b.pat", "FILE B.TXT\nVER 0 62\nCHA 0 63\n");
    write_tree(dir / "outside", data);
    write_tree(dir / "game", {{"B.TXT", "bbbb"}});
    fs::create_directory_symlink("../outside", dir / "game/DATA");
    for (const std::vector<std::string>& members :
         {std::vector<std::string>{"fix.kit"}, std::vector<std::string>{"b.pat", "fix.kit"}}) {
        SCOPED_TRACE(members.back() + " of " + std::to_string(members.size()));
        for (const char* verb : {"check", "apply"}) {
            std::vector<std::string> args = {verb, "-C", "game"};
            args.insert(args.end(), members.begin(), members.end());
            program_result run = patchscript(dir.path(), args);
            EXPECT_EQ(run.status, std::string(verb) == "check" ? 1 : 3);
            EXPECT_NE(run.output.find("DATA/A.TXT: cannot be opened: is not changed: a folder on its way is a symbolic link"),
                      std::string::npos)
                << run.output;
        }
        EXPECT_EQ(read_tree(dir / "outside"), data);
        EXPECT_EQ(read_file(dir / "game/B.TXT"), "bbbb");
    }
}

// While one run holds a folder, another that would change it is refused
// (status 2) and changes nothing, however it is asked: a kit or a stack.
TEST(FixKit, ASecondRunWhileOneHoldsTheFolderIsRefused)
{
    if (testing_windows_programs())
        GTEST_SKIP() << "the lock is taken here with flock";
    scratch_dir dir;
    write_tree(dir / "orig", {{"A.TXT", "aaaa"}});
    write_tree(dir / "mod", {{"A.TXT", "aaab"}});
    ASSERT_EQ(patchscript(dir.path(), {"make", "--kit", "fix.kit", "orig", "mod"}).status, 0);
    write_tree(dir / "game", {{"A.TXT", "aaaa"}});
    int held = ::open((dir / "game/.trnkit-run").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    for (const std::vector<std::string>& apply :
         {std::vector<std::string>{"apply", "-C", "game", "fix.kit"},
          std::vector<std::string>{"apply", "-C", "game", "fix.kit", "fix.kit"}}) {
        SCOPED_TRACE(apply.size());
        program_result refused = patchscript(dir.path(), apply);
        EXPECT_EQ(refused.status, 2);
        EXPECT_EQ(refused.errors,
                  "patchscript: another run is changing this folder (it holds .trnkit-run); try again once it has ended\n");
        EXPECT_EQ(read_tree(dir / "game"), (tree{{"A.TXT", "aaaa"}, {".trnkit-run", ""}}));
    }
    close(held);
    EXPECT_EQ(patchscript(dir.path(), {"apply", "-C", "game", "fix.kit"}).status, 0);
    EXPECT_EQ(read_tree(dir / "game"), (tree{{"A.TXT", "aaab"}})) << "the run's lock file goes with it";
}

// Something other than a file where the lock file goes (a FIFO, which is
// never waited on, a folder, a link, which is never followed) refuses the
// run in one line and changes nothing; check, which takes no lock, answers.
TEST(FixKit, ALockFileThatIsNoFileRefusesTheRun)
{
    if (testing_windows_programs())
        GTEST_SKIP() << "FIFOs and links";
    scratch_dir dir;
    write_tree(dir / "orig", {{"A.TXT", "aaaa"}});
    write_tree(dir / "mod", {{"A.TXT", "aaab"}});
    ASSERT_EQ(patchscript(dir.path(), {"make", "--kit", "fix.kit", "orig", "mod"}).status, 0);
    write_file(dir / "elsewhere", "keep");
    struct row {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::string why;
    };
    const std::vector<row> rows = {
        {"a FIFO", [](const fs::path& at) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); }, "not a regular file"},
        {"a folder", [](const fs::path& at) { fs::create_directory(at); }, "it is a folder, not a lock file"},
        {"a link", [&](const fs::path& at) { fs::create_symlink(dir / "elsewhere", at); },
         "it is a symbolic link, and no lock is taken through one"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        fs::remove_all(dir / "game");
        write_tree(dir / "game", {{"A.TXT", "aaaa"}});
        r.make(dir / "game/.trnkit-run");
        run_limits bounded;
        bounded.time_limit_seconds = 30;  // a FIFO waited on would never end
        program_result checked = patchscript(dir.path(), {"check", "-C", "game", "fix.kit"}, bounded);
        EXPECT_EQ(checked.output, "A.TXT: applies\n");
        program_result applied = patchscript(dir.path(), {"apply", "-C", "game", "fix.kit"}, bounded);
        EXPECT_EQ(applied.status, 3);
        EXPECT_EQ(applied.errors, "patchscript: .trnkit-run: the folder cannot be taken for this run: " + r.why + "\n");
        EXPECT_EQ(read_file(dir / "game/A.TXT"), "aaaa");
        EXPECT_EQ(read_file(dir / "elsewhere"), "keep");
    }
}

// One member of a stack: a script (make of the pair, FILE named as path)
// or a kit (make --kit of two folders).
struct stack_member {
    std::string name;
    bool kit = false;
    std::string path;  // a script: its FILE
    std::string from;  // a script: the two files' bytes
    std::string to;
    tree from_folder;  // a kit: the two folders
    tree to_folder;
    std::string written;  // a script written by hand, where not empty
};

stack_member script_member(const std::string& name, const std::string& path, const std::string& from,
                           const std::string& to)
{
    stack_member member;
    member.name = name;
    member.path = path;
    member.from = from;
    member.to = to;
    return member;
}

stack_member kit_member(const std::string& name, const tree& from, const tree& to)
{
    stack_member member;
    member.name = name;
    member.kit = true;
    member.from_folder = from;
    member.to_folder = to;
    return member;
}

void make_member(const scratch_dir& dir, const stack_member& member)
{
    if (!member.written.empty()) {
        write_file(dir / member.name, member.written);
        return;
    }
    fs::remove_all(dir / "pair");
    if (member.kit) {
        write_tree(dir / "pair/a", member.from_folder);
        write_tree(dir / "pair/b", member.to_folder);
        ASSERT_EQ(patchscript(dir.path(), {"make", "--kit", member.name, "pair/a", "pair/b"}).status, 0);
        return;
    }
    write_tree(dir / "pair", {{"a", member.from}, {"b", member.to}});
    program_result made = patchscript(dir.path(), {"make", "--name", member.path, "pair/a", "pair/b"});
    ASSERT_EQ(made.status, 0) << made.errors;
    write_file(dir / member.name, made.output);
}

struct stack_case {
    const char* name;
    tree folder;
    std::vector<stack_member> members;
    std::string says;  // check, whole
    int status;        // check's and apply's
    tree result;       // apply's, where it succeeds
};

// Several scripts and kits checked and applied as one, each where the
// ones before it leave the files.
// The SHA-256 of bytes, in hex, as coreutils' sha256sum gives it.
std::string sha256_of(const std::string& bytes)
{
    scratch_dir dir;
    write_file(dir / "bytes", bytes);
    std::string command = "sha256sum '" + (dir / "bytes").string() + "'";
    std::FILE* pipe = popen(command.c_str(), "r");
    char digest[65] = {};
    bool read = pipe != nullptr && std::fread(digest, 1, 64, pipe) == 64;
    if (pipe != nullptr)
        pclose(pipe);
    return read ? std::string(digest, 64) : std::string("sha256sum failed");
}

TEST(FixKitStack, MembersApplyInOrderOrNotAtAll)
{
    const std::string exe = pattern_bytes(5000, 1);
    const std::string one = changed_at(exe, 10, 'a');
    const std::string two = changed_at(exe, 4000, 'b');
    const std::string both = changed_at(one, 4000, 'b');
    const std::string other = changed_at(exe, 10, 'z');
    const std::string a = pattern_bytes(9000, 2);
    const std::string base = package({entry("A.DAT", a), entry("B.DAT", "b"), entry("C.DAT", "c")});
    const std::string with_b2 = package({entry("A.DAT", a), entry("B.DAT", "b2"), entry("C.DAT", "c")});
    const std::string with_c2 = package({entry("A.DAT", a), entry("B.DAT", "b"), entry("C.DAT", "c2")});
    const std::string with_both = package({entry("A.DAT", a), entry("B.DAT", "b2"), entry("C.DAT", "c2")});
    std::vector<stack_case> cases = {
        {"two fixes made independently for one build",
         {{"GAME.EXE", exe}},
         {script_member("one.pat", "GAME.EXE", exe, one), script_member("two.pat", "GAME.EXE", exe, two)},
         "one.pat: GAME.EXE: applies\ntwo.pat: GAME.EXE: applies (made for the same original as the ones before)\n",
         0, {{"GAME.EXE", both}}},
        {"a fix made over another's result",
         {{"GAME.EXE", exe}},
         {script_member("one.pat", "GAME.EXE", exe, one), script_member("then.pat", "GAME.EXE", one, both)},
         "one.pat: GAME.EXE: applies\nthen.pat: GAME.EXE: applies\n", 0, {{"GAME.EXE", both}}},
        {"two fixes that change one byte differently",
         {{"GAME.EXE", exe}},
         {script_member("one.pat", "GAME.EXE", exe, one), script_member("other.pat", "GAME.EXE", exe, other)},
         "one.pat: GAME.EXE: applies\nother.pat: GAME.EXE: changes the byte at offset 0000000a otherwise than "
         "one.pat does: the two cannot both be applied\n",
         1, {}},
        {"two fixes that change one byte alike",
         {{"GAME.EXE", exe}},
         {script_member("one.pat", "GAME.EXE", exe, one), script_member("same.pat", "GAME.EXE", exe, both)},
         "one.pat: GAME.EXE: applies\nsame.pat: GAME.EXE: applies (made for the same original as the ones before)\n",
         0, {{"GAME.EXE", both}}},
        {"a kit, then a script made over its result",
         {{"GAME.EXE", exe}, {"GAME.TRN", base}},
         {kit_member("fix.kit", {{"GAME.EXE", exe}, {"GAME.TRN", base}}, {{"GAME.EXE", one}, {"GAME.TRN", with_b2}}),
          script_member("then.pat", "GAME.EXE", one, both)},
         "fix.kit: GAME.EXE: applies\nfix.kit: GAME.TRN: applies\nthen.pat: GAME.EXE: applies\n", 0,
         {{"GAME.EXE", both}, {"GAME.TRN", with_b2}}},
        // Applied again, the kit's bytes are no longer there: the stack is
        // told at its result by the identities each member records.
        {"a kit, then a script that changes a byte the kit wrote",
         {{"GAME.EXE", exe}, {"NEW.TXT", "n"}},
         {kit_member("fix.kit", {{"GAME.EXE", exe}, {"NEW.TXT", "n"}}, {{"GAME.EXE", one}}),
          script_member("over.pat", "GAME.EXE", one, changed_at(one, 10, 'q'))},
         "fix.kit: GAME.EXE: applies\nfix.kit: NEW.TXT: applies (it is removed)\nover.pat: GAME.EXE: applies\n", 0,
         {{"GAME.EXE", changed_at(one, 10, 'q')}}},
        {"a kit made for another build, after a script",
         {{"GAME.EXE", other}, {"README.TXT", "read"}},
         {script_member("read.pat", "README.TXT", "read", "reed"),
          kit_member("fix.kit", {{"GAME.EXE", exe}}, {{"GAME.EXE", one}})},
         "read.pat: README.TXT: applies\nfix.kit: GAME.EXE: not the file this kit was made for: it is 5000 bytes, "
         "SHA-256 " + sha256_of(other) + " as the ones before leave it; the kit turns 5000 bytes, SHA-256 " +
             sha256_of(exe) + " into 5000 bytes, SHA-256 " + sha256_of(one) + "\n",
         1, {}},
        {"two kits that change other entries of one package",
         {{"GAME.TRN", base}},
         {kit_member("b.kit", {{"GAME.TRN", base}}, {{"GAME.TRN", with_b2}}),
          kit_member("c.kit", {{"GAME.TRN", base}}, {{"GAME.TRN", with_c2}})},
         "b.kit: GAME.TRN: applies\nc.kit: GAME.TRN: applies\n", 0, {{"GAME.TRN", with_both}}},
        {"two kits that replace one entry",
         {{"GAME.TRN", base}},
         {kit_member("b.kit", {{"GAME.TRN", base}}, {{"GAME.TRN", with_b2}}),
          kit_member("b3.kit", {{"GAME.TRN", base}},
                     {{"GAME.TRN", package({entry("A.DAT", a), entry("B.DAT", "b3"), entry("C.DAT", "c")})}})},
         "b.kit: GAME.TRN: applies\nb3.kit: GAME.TRN: not the package this kit was made for: its entry B.DAT is "
         "neither the one the kit replaces nor its replacement\n",
         1, {}},
        {"a kit that removes a file a later script patches",
         {{"GAME.EXE", exe}, {"OLD.DAT", "old"}},
         {kit_member("rm.kit", {{"OLD.DAT", "old"}}, {}), script_member("old.pat", "OLD.DAT", "old", "new")},
         "rm.kit: OLD.DAT: applies (it is removed)\nold.pat: OLD.DAT: cannot be opened: is not there\n", 3, {}},
        {"a kit that removes a file the folder spells otherwise",
         {{"GAME.EXE", exe}, {"old.dat", "old"}},
         {script_member("one.pat", "GAME.EXE", exe, one), kit_member("rm.kit", {{"OLD.DAT", "old"}}, {})},
         "one.pat: GAME.EXE: applies\nrm.kit: OLD.DAT: not the file this kit was made for: it is old.dat, the "
         "OLD.DAT the kit removes in another spelling, which its undo would not give back\n",
         1, {}},
        {"a script without make's header whose VER line the file does not hold",
         {{"GAME.EXE", exe}},
         {script_member("one.pat", "GAME.EXE", exe, one), {"past.pat", false, "", "", "", {}, {}, "FILE GAME.EXE\nVER 1388 41\nCHA 1388 42\n"}},
         "one.pat: GAME.EXE: applies\npast.pat: GAME.EXE: does not apply: File too short.\n", 1, {}},
        {"a kit, then one that takes it back",
         {{"GAME.EXE", exe}},
         {kit_member("fix.kit", {{"GAME.EXE", exe}}, {{"GAME.EXE", one}}),
          kit_member("back.kit", {{"GAME.EXE", one}}, {{"GAME.EXE", exe}})},
         "fix.kit: GAME.EXE: applies\nback.kit: GAME.EXE: applies\n", 0, {{"GAME.EXE", exe}}},
        {"a kit that makes a file a later kit removes",
         {{"GAME.EXE", exe}},
         {kit_member("mk.kit", {}, {{"NEW.DAT", "new"}}), kit_member("rm.kit", {{"NEW.DAT", "new"}}, {})},
         "mk.kit: NEW.DAT: applies (it is made)\nrm.kit: NEW.DAT: applies (it is removed)\n", 0, {{"GAME.EXE", exe}}},
    };
    for (const stack_case& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_dir dir;
        std::vector<std::string> names;
        for (const stack_member& member : c.members) {
            make_member(dir, member);
            names.push_back(member.name);
        }
        write_tree(dir / "game", c.folder);
        std::vector<std::string> check = {"check", "-C", "game"};
        check.insert(check.end(), names.begin(), names.end());
        program_result checked = patchscript(dir.path(), check);
        EXPECT_EQ(checked.output, c.says);
        EXPECT_EQ(checked.status, c.status == 3 ? 1 : c.status) << "check's answer for a target not there is 1";
        tree untouched = read_tree(dir / "game");
        EXPECT_TRUE(untouched == c.folder) << "check changes nothing:" << tree_difference(untouched, c.folder);
        std::vector<std::string> apply = check;
        apply[0] = "apply";
        program_result applied = patchscript(dir.path(), apply);
        EXPECT_EQ(applied.status, c.status) << applied.output << applied.errors;
        EXPECT_EQ(applied.output.substr(0, c.says.size()), c.says);
        tree after = read_tree(dir / "game");
        const tree& wanted = c.status == 0 ? c.result : c.folder;
        EXPECT_TRUE(after == wanted) << tree_difference(after, wanted);
        if (c.status == 0) {
            program_result again = patchscript(dir.path(), apply);
            EXPECT_EQ(again.status, 0) << "a folder at the stack's result is where apply leaves it: " << again.output;
            EXPECT_EQ(again.output.find("not the"), std::string::npos) << again.output;
            after = read_tree(dir / "game");
            EXPECT_TRUE(after == wanted) << tree_difference(after, wanted);
            if (c.result != c.folder) {  // a file made and removed again is made and removed each time
                EXPECT_EQ(patchscript(dir.path(), check).status, 1) << "check: nothing to apply";
            }
        }
    }
}

} // namespace

namespace {

// A kit given where a script goes is told by its bytes, with the command
// that takes it; a kit that is not there is named as given, with why.
TEST(FixKit, AKitWhereAScriptGoesIsToldByItsBytes)
{
    scratch_dir dir;
    write_tree(dir / "orig", {{"A.TXT", "aaaa"}});
    write_tree(dir / "mod", {{"A.TXT", "aaab"}});
    write_tree(dir / "game", {{"A.TXT", "aaaa"}});
    ASSERT_EQ(patchscript(dir.path(), {"make", "--kit", "fix.kit", "orig", "mod"}).status, 0);
    struct slip {
        std::vector<std::string> args;
        std::string errors;
        int status;
    };
    const std::vector<slip> cases = {
        {{"reverse", "fix.kit"},
         "patchscript: fix.kit: is a fix kit, not a patch script; patchscript reverse --kit UNDO KIT writes its undo\n",
         2},
        {{"export", "fix.kit", "--ips"},
         "patchscript: fix.kit: is a fix kit, not a patch script; a kit is applied as it is (patchscript apply KIT)\n",
         2},
        {{"apply", "-C", "game", "nosuch.kit"},
         "patchscript: nosuch.kit: cannot be opened: No such file or directory\n", 3},
    };
    for (const slip& c : cases) {
        SCOPED_TRACE(c.args[0]);
        program_result run = patchscript(dir.path(), c.args);
        EXPECT_EQ(run.errors, c.errors);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.status, c.status);
    }
    program_result patched = run_program(patch_program(), {"fix.kit"}, dir.path(), {}, true);
    EXPECT_EQ(patched.status, 2);
    EXPECT_EQ(patched.output, "Unknown command: DAVI_GPX\\001\n");
    EXPECT_EQ(patched.errors, "dospatch: fix.kit: is a TRN package (a fix kit?), not a patch script; patchscript "
                              "apply fix.kit applies a fix kit\n");
    EXPECT_EQ(read_tree(dir / "game"), (tree{{"A.TXT", "aaaa"}}));
}

// The slips of a first kit: the operands in the wrong order or the kit's
// name given to another file cost no file, and say what went wrong.
TEST(FixKit, SlipsOfTheCommandLineCostNoFile)
{
    scratch_dir dir;
    write_tree(dir / "orig", {{"GAME.EXE", "original"}});
    write_tree(dir / "mod", {{"GAME.EXE", "modified"}});
    ASSERT_EQ(patchscript(dir.path(), {"make", "--kit", "fix.kit", "orig", "mod"}).status, 0);
    const std::string kit = read_file(dir / "fix.kit");
    struct slip {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string says;
    };
    std::vector<slip> slips = {
        {"the kit named last", {"make", "--kit", "orig", "mod", "new.kit"}, 2, "make --kit takes two folders"},
        {"the kit named as a file of the game", {"make", "--kit", "orig/GAME.EXE", "orig", "mod"}, 3,
         "orig/GAME.EXE: is a file that is not a package, and is not replaced"},
        {"the kit named as a folder", {"make", "--kit", "orig", "orig", "mod"}, 3, "orig: is not a regular file"},
        {"the undo written over its kit", {"reverse", "--kit", "fix.kit", "fix.kit"}, 1,
         "fix.kit: is the kit it would undo, and is not replaced"},
        {"-C of a folder that is not there", {"apply", "-C", "game", "fix.kit"}, 3, "game: cannot be entered"},
        {"--kit given to apply", {"apply", "--kit", "fix.kit"}, 2, "--kit is for make and reverse"},
        {"--skip-identity given with a kit", {"apply", "--skip-identity", "fix.kit"}, 2,
         "--skip-identity is for scripts"},
    };
    for (const slip& s : slips) {
        SCOPED_TRACE(s.name);
        program_result run = patchscript(dir.path(), s.args);
        EXPECT_EQ(run.status, s.status) << run.errors;
        EXPECT_NE(run.errors.find(s.says), std::string::npos) << run.errors;
        EXPECT_EQ(read_file(dir / "fix.kit"), kit);
        EXPECT_EQ(read_tree(dir / "orig"), (tree{{"GAME.EXE", "original"}}));
        EXPECT_EQ(read_tree(dir / "mod"), (tree{{"GAME.EXE", "modified"}}));
        EXPECT_FALSE(fs::exists(dir / "new.kit"));
    }
}

} // namespace

namespace {

// A target that cannot be written (read-only to the user, in a folder the
// user cannot write, past a file size limit) leaves every target as it
// was, the ones written before it put back, and nothing beside.
TEST(FixKit, ATargetThatCannotBeWrittenChangesNone)
{
    if (testing_windows_programs())
        GTEST_SKIP() << "permission bits, another user and a file size limit, which wine does not take";
    // The package's new entry is carried, not patched: the limit meets the
    // package written beside, not a temporary file of the kit's script.
    const std::string big = package({entry("A.DAT", pattern_bytes(40000, 3))});
    const tree original = {{"A/FIRST.DAT", "first"}, {"B/GAME.TRN", big}};
    const tree modified = {{"A/FIRST.DAT", "first, fixed"}, {"B/GAME.TRN", package({entry("A.DAT", pattern_bytes(80000, 4))})}};
    struct unwritable {
        const char* name;
        std::function<void(const fs::path&)> lock;
        std::string says;
        bool as_ordinary_user;
        std::uint64_t file_size_limit;
    };
    const auto read_only = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                           fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
    std::vector<unwritable> cases = {
        {"a target read-only to the user",
         [&](const fs::path& game) {
             fs::permissions(game / "B/GAME.TRN", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         },
         "B/GAME.TRN: cannot be opened: cannot be written: Permission denied\n", true, 0},
        {"a folder the user cannot write", [&](const fs::path& game) { fs::permissions(game / "B", read_only); },
         "B/GAME.TRN: cannot be written beside: Permission denied; nothing was changed\n", true, 0},
        {"a file size limit", [](const fs::path&) {}, "B/GAME.TRN: cannot be written beside: File too large; nothing was changed\n",
         false, 60000},
    };
    for (const unwritable& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_dir dir;
        write_tree(dir / "orig", original);
        write_tree(dir / "mod", modified);
        write_tree(dir / "game", original);
        ASSERT_EQ(patchscript(dir.path(), {"make", "--kit", "fix.kit", "orig", "mod"}).status, 0);
        run_limits limits;
        limits.file_size_limit = c.file_size_limit;
        if (c.as_ordinary_user) {
            for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
                fs::permissions(entry.path(), fs::perms::all);
            fs::permissions(dir.path(), fs::perms::all);
            if (std::string why = ordinary_user_cannot_enter(dir.path()); !why.empty()) {
                std::cout << "[ SKIPPED  ] " << c.name << ": " << why << "\n";
                continue;
            }
            limits.as_ordinary_user = true;
        }
        c.lock(dir / "game");
        program_result applied = patchscript(dir.path(), {"apply", "-C", "game", "fix.kit"}, limits);
        EXPECT_EQ(applied.status, 3) << applied.output << applied.errors;
        EXPECT_NE(applied.output.find(c.says), std::string::npos) << applied.output;
        for (const auto& entry : fs::recursive_directory_iterator(dir / "game"))
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
        tree after = read_tree(dir / "game");
        EXPECT_TRUE(after == original) << tree_difference(after, original);
    }
}

} // namespace

namespace {

// The undo of a kit is made of its script's VER lines, so they must hold
// where the file is the original: a kit whose VER lines were changed is
// refused there, though the file's digest is the one its list records.
TEST(FixKit, AScriptThatDoesNotHoldInTheOriginalIsRefused)
{
    scratch_dir dir;
    write_tree(dir / "orig", {{"A.TXT", "aaaa"}});
    write_tree(dir / "mod", {{"A.TXT", "aaba"}});
    write_tree(dir / "game", {{"A.TXT", "aaaa"}});
    ASSERT_EQ(patchscript(dir.path(), {"make", "--kit", "fix.kit", "orig", "mod"}).status, 0);
    std::string kit = read_file(dir / "fix.kit");
    std::size_t line = kit.find("VER 00000002 61");
    ASSERT_NE(line, std::string::npos);
    kit.replace(line, 15, "VER 00000002 7A");
    write_file(dir / "fix.kit", kit);
    program_result checked = patchscript(dir.path(), {"check", "-C", "game", "fix.kit"});
    EXPECT_EQ(checked.output, "A.TXT: is the original the kit records, and its script does not apply to it (the kit "
                              "is damaged): Mismatch at offset 00000002: expected 7a, was 61.\n");
    EXPECT_EQ(checked.status, 1);
    EXPECT_EQ(patchscript(dir.path(), {"apply", "-C", "game", "fix.kit"}).status, 1);
    EXPECT_EQ(read_tree(dir / "game"), (tree{{"A.TXT", "aaaa"}}));
}

} // namespace
