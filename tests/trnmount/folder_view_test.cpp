// trnmount over a game folder: the view is, file for file and byte for
// byte, what patchscript apply leaves in a copy of the folder; members
// that change one place are refused naming both, or with --later-wins the
// later stands; saves go to their own folder and outlive a kill; and the
// game folder is never changed, not even in its times.
#include "support/package_bytes.h"
#include "support/package_mount.h"
#include "support/program_runner.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

package_entry_bytes entry(const std::string& name, const std::string& data)
{
    return {name, "", "", data};
}

std::string package(std::vector<package_entry_bytes> entries, const std::string& text1 = "GAME")
{
    package_bytes_spec spec;
    spec.entries = std::move(entries);
    spec.declared = static_cast<std::uint32_t>(spec.entries.size());
    spec.text1 = text1;
    spec.text2 = "data";
    return package_bytes(spec);
}

std::string changed_at(std::string bytes, std::size_t at, const std::string& with)
{
    bytes.replace(at, with.size(), with);
    return bytes;
}

// The paths where two trees differ, for a message that stays short.
std::string tree_difference(const file_tree& a, const file_tree& b)
{
    std::string text;
    for (const auto& [path, bytes] : a)
        if (b.count(path) == 0)
            text += " only in the view: " + path;
        else if (b.at(path) != bytes)
            text += " differs: " + path;
    for (const auto& [path, bytes] : b)
        if (a.count(path) == 0)
            text += " missing from the view: " + path;
    return text;
}

// Every file and folder below a folder with its bytes, mode and times
// (the access time too, of files): what must not change in a game folder
// that is mounted.
std::map<std::string, std::string> folder_state(const fs::path& folder)
{
    std::map<std::string, std::string> state;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        struct stat status;
        lstat(item.path().c_str(), &status);
        std::string facts = std::to_string(status.st_mode) + " " + std::to_string(status.st_atim.tv_sec) + " " +
                            std::to_string(status.st_mtim.tv_sec) + "." +
                            std::to_string(status.st_mtim.tv_nsec) + " " + std::to_string(status.st_ctim.tv_sec) +
                            "." + std::to_string(status.st_ctim.tv_nsec);
        if (S_ISREG(status.st_mode)) {
            // Read without a new access time (the tests' own files: the owner may say so).
            std::string bytes;
            int file = open(item.path().c_str(), O_RDONLY | O_NOATIME);
            char buffer[65536];
            for (ssize_t got; file >= 0 && (got = read(file, buffer, sizeof buffer)) > 0;)
                bytes.append(buffer, static_cast<std::size_t>(got));
            if (file >= 0)
                close(file);
            facts += " " + std::to_string(std::hash<std::string>()(bytes)) + " " + std::to_string(bytes.size());
        }
        state[fs::relative(item.path(), folder).string()] = facts;
    }
    return state;
}

// Gives every file below folder an access time long past, so that a read
// (which the file system notes where the access time is not after the
// modification) shows in folder_state.
void age_access_times(const fs::path& folder)
{
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        timespec times[2] = {{1577836800, 0}, {0, UTIME_OMIT}};
        utimensat(AT_FDCWD, item.path().c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
}

struct game {
    scratch_dir dir;
    std::string exe = pattern_bytes(100000, 1);
    std::string a = pattern_bytes(20000, 2);
    std::string b = pattern_bytes(8184, 3);   // one whole block
    std::string c = pattern_bytes(8185, 4);   // one byte over it
    std::string d = pattern_bytes(16369, 5);  // two blocks and one byte
    file_tree original;

    game()
    {
        original = {{"GAME.EXE", exe},
                    {"DATA/GAME.TRN", package({entry("A.DAT", a), entry("B.DAT", b), entry("C.DAT", c)})},
                    {"README.TXT", "read me\n"},
                    {"OLD.TXT", "old\n"},
                    {"SHORT.TXT", "a long line\n"}};
        write_tree(dir / "game", original);
        fs::create_directories(dir / "game" / "SAVE");  // an empty folder
        original["SAVE/"] = "";
    }

    // A kit from the game to modified.
    void make_kit(const std::string& name, const file_tree& modified)
    {
        fs::remove_all(dir / "mod");
        file_tree files = modified;
        files.erase("SAVE/");
        write_tree(dir / "mod", files);
        fs::create_directories(dir / "mod" / "SAVE");
        program_result made = run_companion(patchscript_program(), {"make", "--kit", name, "game", "mod"}, dir.path());
        ASSERT_EQ(made.status, 0) << made.errors;
    }

    // What apply leaves in a copy of the game with the members.
    file_tree applied(const std::vector<std::string>& members)
    {
        fs::remove_all(dir / "copy");
        fs::copy(dir / "game", dir / "copy", fs::copy_options::recursive);
        std::vector<std::string> args = {"apply", "-C", "copy"};
        args.insert(args.end(), members.begin(), members.end());
        program_result run = run_companion(patchscript_program(), args, dir.path());
        EXPECT_EQ(run.status, 0) << run.output << run.errors;
        return read_tree(dir / "copy");
    }
};

std::vector<std::string> mount_options(const std::vector<std::string>& members, std::vector<std::string> more = {})
{
    std::vector<std::string> options;
    for (const std::string& member : members) {
        options.push_back("--kit");
        options.push_back(member);
    }
    options.insert(options.end(), more.begin(), more.end());
    return options;
}

// Two kits and a script: bytes patched by two members made for the same
// original, an entry replaced across a block edge, one added and one
// deleted, a file made in a new folder, one shortened and one removed.
void make_two_kits_and_a_script(game& g)
{
    file_tree first = g.original;
    first["GAME.EXE"] = changed_at(g.exe, 10, "xy");
    first["DATA/GAME.TRN"] = package({entry("A.DAT", g.a), entry("B.DAT", g.d), entry("C.DAT", g.c)});
    first["NEW/DIR/MADE.TXT"] = "made\n";
    first["SHORT.TXT"] = "short\n";
    first.erase("OLD.TXT");
    g.make_kit("first.kit", first);
    file_tree second = g.original;
    second["GAME.EXE"] = changed_at(g.exe, 50000, "zz");
    second["DATA/GAME.TRN"] = package({entry("B.DAT", g.b), entry("C.DAT", g.c), entry("D.DAT", g.d)});
    g.make_kit("second.kit", second);
    write_file(g.dir / "readme.txt", "FILE README.TXT\nVER 0 72656164\nCHA 0 52454144\n");
}

TEST(FolderView, TwoKitsAndAScriptShowWhatApplyLeaves)
{
    game g;
    make_two_kits_and_a_script(g);
    std::vector<std::string> members = {"first.kit", "second.kit", "readme.txt"};
    file_tree expected = g.applied(members);
    ASSERT_EQ(expected["README.TXT"], "READ me\n");
    age_access_times(g.dir / "game");
    auto before = folder_state(g.dir / "game");
    for (const char* threads : {"", "-s"}) {
        SCOPED_TRACE(threads);
        std::vector<std::string> more;
        if (*threads != '\0')
            more.push_back(threads);
        package_mount mount(g.dir.path(), "game", g.dir / "mnt", mount_options(members, more));
        if (!mount.skip_reason.empty())
            GTEST_SKIP() << mount.skip_reason;
        ASSERT_EQ(mount.failure, "");
        EXPECT_EQ(tree_difference(read_tree(g.dir / "mnt"), expected), "");
        // Read-only without saves: nothing can be written.
        int file = open((g.dir / "mnt" / "GAME.EXE").c_str(), O_WRONLY);
        EXPECT_EQ(file, -1);
        EXPECT_EQ(errno, EROFS);
        EXPECT_EQ(mount.errors(), "");
        EXPECT_EQ(mount.unmount(), 0);
    }
    EXPECT_EQ(folder_state(g.dir / "game"), before);
}

TEST(FolderView, MembersThatChangeOnePlaceAreRefusedOrTheLaterWins)
{
    game g;
    file_tree first = g.original;
    first["GAME.EXE"] = changed_at(g.exe, 10, "xy");
    first["DATA/GAME.TRN"] = package({entry("A.DAT", g.a), entry("B.DAT", g.d), entry("C.DAT", g.c)});
    first["NEW.TXT"] = "first\n";
    g.make_kit("first.kit", first);
    file_tree later = g.original;
    later["GAME.EXE"] = changed_at(g.exe, 11, "Q");
    later["DATA/GAME.TRN"] = package({entry("A.DAT", g.a), entry("B.DAT", "later"), entry("C.DAT", g.c)});
    later["NEW.TXT"] = "later\n";
    g.make_kit("later.kit", later);
    age_access_times(g.dir / "game");
    auto before = folder_state(g.dir / "game");
    fs::create_directories(g.dir / "mnt");

    run_limits limits;
    limits.time_limit_seconds = 30;  // a mount that should not be made would never end
    program_result refused = run_program(trnmount_program(), {"-f", "--kit", "first.kit", "--kit", "later.kit", "game", "mnt"},
                                         g.dir.path(), limits, true);
    EXPECT_EQ(refused.status, 1);
    for (const char* place : {"later.kit: DATA/GAME.TRN: its entry B.DAT is changed by first.kit too",
                              "later.kit: GAME.EXE: the byte at offset 0000000b is changed by first.kit too",
                              "later.kit: NEW.TXT: the file is changed by first.kit too"})
        EXPECT_NE(refused.output.find(place), std::string::npos) << refused.output;
    EXPECT_EQ(refused.errors, "trnmount: nothing was mounted: every script and kit must apply where the ones before "
                              "it leave the files\n");
    EXPECT_FALSE(mounted_at(g.dir / "mnt"));

    package_mount mount(g.dir.path(), "game", g.dir / "mnt", mount_options({"first.kit", "later.kit"}, {"--later-wins"}));
    if (!mount.skip_reason.empty())
        GTEST_SKIP() << mount.skip_reason;
    ASSERT_EQ(mount.failure, "");
    EXPECT_EQ(read_file(g.dir / "mnt" / "GAME.EXE"), changed_at(g.exe, 10, "xQ"));
    EXPECT_EQ(read_file(g.dir / "mnt" / "DATA" / "GAME.TRN"), later["DATA/GAME.TRN"]);
    EXPECT_EQ(read_file(g.dir / "mnt" / "NEW.TXT"), "later\n");
    EXPECT_EQ(mount.errors(), "trnmount: DATA/GAME.TRN: its entry B.DAT: later.kit wins over first.kit\n"
                              "trnmount: GAME.EXE: the byte at offset 0000000b: later.kit wins over first.kit\n"
                              "trnmount: NEW.TXT: the file: later.kit wins over first.kit\n");
    EXPECT_EQ(mount.unmount(), 0);
    EXPECT_EQ(folder_state(g.dir / "game"), before);
}

TEST(FolderView, MembersThatDoNotFitMountNothing)
{
    game g;
    make_two_kits_and_a_script(g);
    file_tree a_changed = g.original;
    a_changed["DATA/GAME.TRN"] = package({entry("A.DAT", "new A"), entry("B.DAT", g.b), entry("C.DAT", g.c)});
    g.make_kit("a.kit", a_changed);
    write_tree(g.dir / "other", {{"GAME.EXE", "another build"}, {"DATA/GAME.TRN", package({entry("A.DAT", g.a)})}});
    write_file(g.dir / "escape.kit",
               package({entry("KIT", "TRN fix kit 1\nmake ../ESCAPE.TXT\n after 4 "
                                     "81b637d8fcd2c6da6359e6963113a1170de795e4b725b84d1e0b4cfd9ec58ce9\n"),
                        entry("1/new", "bbbb")},
                       "TRN fix kit"));
    struct refusal {
        const char* name;
        std::string folder;
        std::vector<std::string> members;
        int status;
        std::string says;
    };
    std::vector<refusal> cases = {
        {"another build", "other", {"first.kit"}, 1,
         "first.kit: GAME.EXE: not the file this kit was made for: it is 13 bytes"},
        {"an entry another member deleted", "game", {"second.kit", "a.kit"}, 1,
         "a.kit: DATA/GAME.TRN: its entry A.DAT is deleted by second.kit: the two cannot both be applied"},
        {"a kit that climbs out", "game", {"escape.kit"}, 3, "escape.kit: "},
        {"a member that is not there", "game", {"first.kit", "missing.kit"}, 3, "missing.kit"},
    };
    fs::create_directories(g.dir / "mnt");
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = mount_options(c.members, {"-f", c.folder, "mnt"});
        run_limits limits;
        limits.time_limit_seconds = 30;  // a mount that should not be made would never end
        program_result run = run_program(trnmount_program(), args, g.dir.path(), limits, true);
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
        EXPECT_NE(run.errors.find("nothing was mounted"), std::string::npos) << run.errors;
        EXPECT_FALSE(mounted_at(g.dir / "mnt"));
    }
    EXPECT_FALSE(fs::exists(g.dir / "ESCAPE.TXT"));
    // Saves that would land in the game folder, or a mount point in it, are
    // refused before anything is made there.
    auto before = folder_state(g.dir / "game");
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--saves", "game/SAVE/NEW", "game", "mnt"},
             {"--saves", "game/SAVE", "game", "mnt"},
             {"--saves", ".", "game", "mnt"},
             {"game", "game/SAVE"}}) {
        run_limits limits;
        limits.time_limit_seconds = 30;
        std::vector<std::string> line = {"-f"};
        line.insert(line.end(), args.begin(), args.end());
        program_result run = run_program(trnmount_program(), line, g.dir.path(), limits, true);
        EXPECT_EQ(run.status, 2) << args[1];
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    }
    EXPECT_EQ(folder_state(g.dir / "game"), before);
}

TEST(FolderView, LinksThatLeadOutAreNotServed)
{
    game g;
    write_file(g.dir / "secret.txt", "outside\n");
    fs::create_symlink("../secret.txt", g.dir / "game" / "OUT.TXT");
    fs::create_symlink(g.dir / "game" / "README.TXT", g.dir / "game" / "ABSOLUTE.TXT");
    fs::create_symlink("README.TXT", g.dir / "game" / "INSIDE.TXT");
    fs::create_symlink("..", g.dir / "game" / "UP");
    // A script whose file lies through a link that leads out is refused:
    // the view would serve, and change, a file outside the game folder.
    write_file(g.dir / "out.pat", "FILE UP/secret.txt\nVER 0 6F\nCHA 0 4F\n");
    fs::create_directories(g.dir / "mnt");
    run_limits limits;
    limits.time_limit_seconds = 30;
    program_result refused = run_program(trnmount_program(), {"-f", "--kit", "out.pat", "game", "mnt"}, g.dir.path(),
                                         limits, true);
    EXPECT_EQ(refused.status, 3) << refused.output << refused.errors;
    EXPECT_NE(refused.output.find("out.pat: UP/secret.txt: cannot be opened"), std::string::npos) << refused.output;
    EXPECT_FALSE(mounted_at(g.dir / "mnt"));
    package_mount mount(g.dir.path(), "game", g.dir / "mnt");
    if (!mount.skip_reason.empty())
        GTEST_SKIP() << mount.skip_reason;
    ASSERT_EQ(mount.failure, "");
    EXPECT_FALSE(fs::exists(fs::symlink_status(g.dir / "mnt" / "OUT.TXT")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(g.dir / "mnt" / "ABSOLUTE.TXT")));
    EXPECT_EQ(fs::read_symlink(g.dir / "mnt" / "INSIDE.TXT"), "README.TXT");
    EXPECT_EQ(read_file(g.dir / "mnt" / "INSIDE.TXT"), "read me\n");
    EXPECT_FALSE(fs::exists(fs::symlink_status(g.dir / "mnt" / "UP")));
    EXPECT_NE(mount.errors().find("3 left out"), std::string::npos) << mount.errors();
    EXPECT_EQ(mount.unmount(), 0);
}

TEST(FolderView, SavesGoToTheirFolderAndOutliveAKill)
{
    game g;
    make_two_kits_and_a_script(g);
    std::vector<std::string> members = {"first.kit", "second.kit"};
    file_tree view = g.applied(members);
    age_access_times(g.dir / "game");
    auto before = folder_state(g.dir / "game");
    std::vector<std::string> options = mount_options(members, {"--saves", "saves"});
    {
        package_mount mount(g.dir.path(), "game", g.dir / "mnt", options);
        if (!mount.skip_reason.empty())
            GTEST_SKIP() << mount.skip_reason;
        ASSERT_EQ(mount.failure, "");
        fs::path mnt = g.dir / "mnt";
        write_file(mnt / "SAVE" / "SLOT1.SAV", pattern_bytes(70000, 9));  // a new file in a folder of the game
        fs::create_directories(mnt / "SAVE" / "NEW");
        write_file(mnt / "SAVE" / "NEW" / "SLOT2.SAV", "two");
        {
            int file = open((mnt / "README.TXT").c_str(), O_WRONLY | O_APPEND);
            ASSERT_GE(file, 0);
            ASSERT_EQ(write(file, "more\n", 5), 5);
            ASSERT_EQ(close(file), 0);
        }
        {
            // A byte written in the middle of the composed package: copied up whole first.
            int file = open((mnt / "DATA" / "GAME.TRN").c_str(), O_RDWR);
            ASSERT_GE(file, 0);
            ASSERT_EQ(pwrite(file, "!", 1, 40000), 1);
            ASSERT_EQ(close(file), 0);
        }
        fs::remove(mnt / "NEW" / "DIR" / "MADE.TXT");
        fs::rename(mnt / "SHORT.TXT", mnt / "SAVE" / "SHORT.BAK");
        // A second mount never writes the same saves at once.
        fs::create_directories(g.dir / "mnt2");
        run_limits limits;
        limits.time_limit_seconds = 30;
        program_result second = run_program(trnmount_program(), mount_options(members, {"--saves", "saves", "-f", "game",
                                                                                "mnt2"}), g.dir.path(), limits, true);
        EXPECT_EQ(second.status, 2);
        EXPECT_NE(second.errors.find("is the save folder of another mount, which still goes on"), std::string::npos)
            << second.errors;
        EXPECT_FALSE(mounted_at(g.dir / "mnt2"));
        // A folder of the game is not moved whole: a program copies it instead.
        EXPECT_EQ(::rename((mnt / "DATA").c_str(), (mnt / "DATA2").c_str()), -1);
        EXPECT_EQ(errno, EXDEV);
        EXPECT_TRUE(mount.kill_and_unmount());
    }
    view["README.TXT"] += "more\n";
    view["DATA/GAME.TRN"][40000] = '!';
    view["SAVE/SLOT1.SAV"] = pattern_bytes(70000, 9);
    view["SAVE/NEW/SLOT2.SAV"] = "two";
    view["SAVE/SHORT.BAK"] = view["SHORT.TXT"];
    view.erase("SHORT.TXT");
    view.erase("NEW/DIR/MADE.TXT");
    view["NEW/DIR/"] = "";
    view.erase("SAVE/");  // no longer empty
    // The saves are plain files at their paths, whole.
    file_tree saved = read_tree(g.dir / "saves");
    EXPECT_EQ(saved["README.TXT"], view["README.TXT"]);
    EXPECT_EQ(saved["SAVE/SLOT1.SAV"], view["SAVE/SLOT1.SAV"]);
    EXPECT_EQ(saved["DATA/GAME.TRN"], view["DATA/GAME.TRN"]);
    EXPECT_EQ(saved[".trnmount-removed"], "TRN mount removed 1\nNEW/DIR/MADE.TXT\nSHORT.TXT\n");
    for (const auto& [path, bytes] : saved)
        EXPECT_EQ(path.find(".trnmount-up"), std::string::npos) << path;
    package_mount again(g.dir.path(), "game", g.dir / "mnt", options);
    ASSERT_EQ(again.failure, "");
    EXPECT_EQ(tree_difference(read_tree(g.dir / "mnt"), view), "");
    EXPECT_EQ(again.unmount(), 0);
    EXPECT_EQ(folder_state(g.dir / "game"), before);
}

// Sixteen readers at random offsets of the composed package, reads that
// cross its entries' block edges and its end, against apply's package.
TEST(FolderView, ConcurrentReadersGetTheAppliedBytes)
{
    game g;
    make_two_kits_and_a_script(g);
    file_tree expected = g.applied({"first.kit", "second.kit"});
    const std::string& applied = expected["DATA/GAME.TRN"];
    package_mount mount(g.dir.path(), "game", g.dir / "mnt", mount_options({"first.kit", "second.kit"}));
    if (!mount.skip_reason.empty())
        GTEST_SKIP() << mount.skip_reason;
    ASSERT_EQ(mount.failure, "");
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (unsigned reader = 0; reader < 16; ++reader)
        readers.emplace_back([&, reader]() {
            int file = open((g.dir / "mnt" / "DATA" / "GAME.TRN").c_str(), O_RDONLY);
            std::mt19937 random(reader);
            std::string buffer(70000, '\0');
            for (int k = 0; k < 300 && file >= 0; ++k) {
                std::size_t offset = random() % (applied.size() + 100);
                std::size_t length = 1 + random() % (k % 3 == 0 ? 16 : buffer.size());
                ssize_t got = pread(file, &buffer[0], length, static_cast<off_t>(offset));
                std::string want = offset < applied.size() ? applied.substr(offset, length) : "";
                if (got != static_cast<ssize_t>(want.size()) || buffer.compare(0, want.size(), want) != 0)
                    ++wrong;
            }
            if (file < 0 || close(file) != 0)
                ++wrong;
        });
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(mount.unmount(), 0);
}

TEST(FolderView, AFileOfTheGameChangedWhileMountedIsNotServedMixed)
{
    game g;
    make_two_kits_and_a_script(g);
    package_mount mount(g.dir.path(), "game", g.dir / "mnt", mount_options({"first.kit"}));
    if (!mount.skip_reason.empty())
        GTEST_SKIP() << mount.skip_reason;
    ASSERT_EQ(mount.failure, "");
    {
        // The player's own change of the install, not the mount's.
        int file = open((g.dir / "game" / "DATA" / "GAME.TRN").c_str(), O_WRONLY);
        ASSERT_GE(file, 0);
        ASSERT_EQ(pwrite(file, "?", 1, 100), 1);
        close(file);
    }
    int file = open((g.dir / "mnt" / "DATA" / "GAME.TRN").c_str(), O_RDONLY);
    ASSERT_GE(file, 0);
    char buffer[4096];
    EXPECT_EQ(pread(file, buffer, sizeof buffer, 0), -1);
    EXPECT_EQ(errno, EIO);
    close(file);
    EXPECT_EQ(mount.errors(), "trnmount: DATA/GAME.TRN changed while mounted: what the view makes of it is not served\n");
    EXPECT_EQ(mount.unmount(), 0);
}

// A kit of several builds shows each game folder as its own build's fix.
TEST(FolderView, AKitOfSeveralBuildsShowsTheFolderSBuild)
{
    game g;
    file_tree cd = g.original;
    cd["GAME.EXE"] = pattern_bytes(100001, 7);
    cd.erase("SAVE/");
    cd.erase("OLD.TXT");  // which the floppy build's fix removes
    write_tree(g.dir / "cd", cd);
    file_tree cd_fixed = cd;
    cd_fixed["GAME.EXE"] = changed_at(cd["GAME.EXE"], 20, "cd");
    cd_fixed["NEW.TXT"] = "new\n";
    cd_fixed["DATA/GAME.TRN"] = package({entry("A.DAT", g.a), entry("B.DAT", g.d), entry("C.DAT", g.c)});
    write_tree(g.dir / "cd.mod", cd_fixed);
    file_tree fixed = g.original;
    fixed.erase("SAVE/");
    fixed["GAME.EXE"] = changed_at(g.exe, 20, "fl");
    fixed["NEW.TXT"] = "new\n";
    fixed.erase("OLD.TXT");
    write_tree(g.dir / "game.mod", fixed);
    fs::create_directories(g.dir / "game.mod" / "SAVE");
    program_result made = run_companion(patchscript_program(), {"make", "--kit", "fix.kit", "game", "game.mod", "cd",
                                                                "cd.mod"}, g.dir.path());
    ASSERT_EQ(made.status, 0) << made.errors;
    // The CD build with an entry the kit leaves alone changed: its package
    // may be the CD build's, judged by the entry the kit replaces, and its
    // executable is the CD build's alone, so the view is the CD build's,
    // as apply takes it, though the floppy build's executable may have
    // been patched too (by no member before: there is none).
    file_tree cd_other = cd;
    cd_other["DATA/GAME.TRN"] = package({entry("A.DAT", pattern_bytes(20000, 9)), entry("B.DAT", g.b), entry("C.DAT", g.c)});
    write_tree(g.dir / "cd.other", cd_other);
    write_tree(g.dir / "cd.applied", cd_other);
    program_result applied = run_companion(patchscript_program(), {"apply", "-C", "cd.applied", "fix.kit"}, g.dir.path());
    ASSERT_EQ(applied.status, 0) << applied.output << applied.errors;
    file_tree cd_other_fixed = read_tree(g.dir / "cd.applied");
    for (const auto& [folder, expected] : std::vector<std::pair<std::string, file_tree>>{
             {"game", fixed}, {"cd", cd_fixed}, {"cd.other", cd_other_fixed}}) {
        SCOPED_TRACE(folder);
        package_mount mount(g.dir.path(), folder, g.dir / "mnt", mount_options({"fix.kit"}));
        if (!mount.skip_reason.empty())
            GTEST_SKIP() << mount.skip_reason;
        ASSERT_EQ(mount.failure, "");
        file_tree shown = read_tree(g.dir / "mnt");
        shown.erase("SAVE/");
        EXPECT_EQ(tree_difference(shown, expected), "");
        EXPECT_EQ(mount.unmount(), 0);
    }
}

} // namespace
