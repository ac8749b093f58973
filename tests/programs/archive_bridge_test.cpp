// Archives in and out: trunker --create --from and --update --from take
// the archives zip, tar, tar -z and 7z make of a tree, and untrunker
// extract then writes the tree those tools' own extraction writes; untrunker
// convert writes archives whose extraction by unzip, tar and 7z is the tree
// untrunker extract writes. The trees hold empty files, files at the block
// edges, folders, and, for the refusals, names that climb out, absolute
// names, a drive letter, a link and a name given twice. Builds without
// libarchive refuse both by name.
#include "support/package_bytes.h"
#include "support/program_runner.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool peer_installed(const std::string& name)
{
    return std::system(("command -v " + name + " > /dev/null 2>&1").c_str()) == 0;
}

bool run_peer(const fs::path& dir, const std::string& command)
{
    return std::system(("cd '" + dir.string() + "' && " + command + " > /dev/null 2>&1").c_str()) == 0;
}

bool archives_expected()
{
#ifdef TRN_ARCHIVES_EXPECTED
    return !testing_windows_programs();
#else
    return false;
#endif
}

// Every file below root, by its path from root, with its bytes.
std::map<std::string, std::string> tree_of(const fs::path& root)
{
    std::map<std::string, std::string> files;
    if (!fs::exists(root))
        return files;
    for (const auto& item : fs::recursive_directory_iterator(root))
        if (item.is_regular_file())
            files[fs::relative(item.path(), root).generic_string()] = read_file(item.path());
    return files;
}

// Both programs say on standard error what they leave out.
program_result trunker(const fs::path& dir, const std::vector<std::string>& args)
{
    return run_program(trunker_program(), args, dir, run_limits{}, true);
}

program_result untrunker(const fs::path& dir, const std::vector<std::string>& args)
{
    return run_companion(untrunker_program(), args, dir);
}

// The tree the archives are made of.
void make_tree(const fs::path& root)
{
    fs::create_directories(root / "game/DATA/DEEP");
    fs::create_directories(root / "game/EMPTYDIR");
    write_file(root / "game/README.TXT", "Hello\r\n");
    write_file(root / "game/EMPTY.TXT", "");
    write_file(root / "game/DATA/EDGE1.BIN", pattern_bytes(8183, 1));
    write_file(root / "game/DATA/EDGE2.BIN", pattern_bytes(8184, 2));
    write_file(root / "game/DATA/EDGE3.BIN", pattern_bytes(8185, 3));
    write_file(root / "game/DATA/DEEP/TWO.BIN", pattern_bytes(2 * 8184 + 1, 4));
}

struct archiver {
    const char* name;
    const char* peer;     // the program that must be installed
    const char* make;     // from tree/ into the archive, run in the scratch folder
    const char* unpack;   // the archive into the folder peer/, run in the scratch folder
    const char* archive;  // its file name
};

const std::vector<archiver>& archivers()
{
    static const std::vector<archiver> table = {
        {"zip", "zip", "cd tree && zip -qr ../a.zip game", "unzip -q a.zip -d peer", "a.zip"},
        {"tar", "tar", "tar -cf a.tar -C tree game", "tar -xf a.tar -C peer", "a.tar"},
        {"tar.gz", "tar", "tar -czf a.tar.gz -C tree game", "tar -xzf a.tar.gz -C peer", "a.tar.gz"},
        {"7z", "7zz", "cd tree && 7zz a -bd ../a.7z game", "cd peer && 7zz x -bd ../a.7z", "a.7z"},
    };
    return table;
}

TEST(ArchiveBridge, ArchivesGoInAsTheirToolsUnpackThem)
{
    for (const archiver& format : archivers())
        if (!peer_installed(format.peer))
            GTEST_SKIP() << format.peer << " is not installed (apt-get install zip unzip 7zip)";
    for (const archiver& format : archivers()) {
        SCOPED_TRACE(format.name);
        scratch_dir dir;
        make_tree(dir / "tree");
        ASSERT_TRUE(run_peer(dir.path(), format.make));
        fs::create_directories(dir / "peer");
        ASSERT_TRUE(run_peer(dir.path(), format.unpack));
        program_result created = trunker(dir.path(), {"--create", "p.trn", "--from", format.archive});
        if (!archives_expected()) {
            EXPECT_EQ(created.status, 2);
            EXPECT_NE(created.output.find("--from reads them through libarchive, which this build lacks"),
                      std::string::npos)
                << created.output;
            EXPECT_FALSE(fs::exists(dir / "p.trn"));
            continue;
        }
        ASSERT_EQ(created.status, 0) << created.output;
        program_result tested = untrunker(dir.path(), {"test", "p.trn"});
        EXPECT_EQ(tested.status, 0) << tested.output;
        program_result extracted = untrunker(dir.path(), {"extract", "p.trn", "ours"});
        ASSERT_EQ(extracted.status, 0) << extracted.errors;
        EXPECT_EQ(tree_of(dir / "ours"), tree_of(dir / "peer"));

        // --update from an archive of a changed tree: replaced, added, and
        // every other entry byte for byte.
        fs::create_directories(dir / "change/game/DATA");
        write_file(dir / "change/game/DATA/EDGE2.BIN", pattern_bytes(8184, 9));
        write_file(dir / "change/game/NEW.TXT", "new");
        ASSERT_TRUE(run_peer(dir.path(), "tar -cf b.tar -C change game"));
        program_result updated = trunker(dir.path(), {"--update", "p.trn", "--from", "b.tar"});
        ASSERT_EQ(updated.status, 0) << updated.output;
        EXPECT_NE(updated.output.find("Replacing game/DATA/EDGE2.BIN from b.tar."), std::string::npos)
            << updated.output;
        ASSERT_TRUE(run_peer(dir.path(), "tar -xf b.tar -C peer"));
        ASSERT_EQ(untrunker(dir.path(), {"extract", "p.trn", "updated"}).status, 0);
        EXPECT_EQ(tree_of(dir / "updated"), tree_of(dir / "peer"));
    }
}

// A tar laid out by python3's tarfile, which writes any member name.
bool hostile_tar(const fs::path& dir)
{
    const std::string script =
        "import io, tarfile\n"
        "t = tarfile.open('h.tar', 'w', format=tarfile.GNU_FORMAT)\n"
        "def add(name, data=b''):\n"
        "    info = tarfile.TarInfo(name); info.size = len(data); t.addfile(info, io.BytesIO(data))\n"
        "add('ok/A.TXT', b'first')\n"
        "add('../evil.bat', b'x')\n"
        "add('ok/../../up.txt', b'x')\n"
        "add('/abs.txt', b'x')\n"
        "add('C:evil.txt', b'x')\n"
        "link = tarfile.TarInfo('ok/link'); link.type = tarfile.SYMTYPE; link.linkname = '/etc/passwd'; t.addfile(link)\n"
        "add('ok/A.TXT', b'second')\n"
        "add('ok/B.TXT', b'b')\n"
        "add('WIN\\\\DATA\\\\C.TXT', b'c')\n"
        "add('ok/x\\x1b]0;owned\\x07.txt', b'e')\n"
        "t.close()\n";
    write_file(dir / "make.py", script);
    return run_peer(dir, "python3 make.py");
}

TEST(ArchiveBridge, WhatAPackageCannotHoldIsRefusedByName)
{
    if (!archives_expected())
        GTEST_SKIP() << "this build reads no archive";
    if (!peer_installed("python3"))
        GTEST_SKIP() << "python3 lays out the hostile archive";
    scratch_dir dir;
    ASSERT_TRUE(hostile_tar(dir.path()));
    program_result refused = trunker(dir.path(), {"--create", "p.trn", "--from", "h.tar"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_FALSE(fs::exists(dir / "p.trn"));
    for (const char* line : {"Cannot store ../evil.bat: has a .. component, which would climb out.",
                             "Cannot store ok/../../up.txt: has a .. component, which would climb out.",
                             "Cannot store /abs.txt: is an absolute name.",
                             "Cannot store C:evil.txt: begins with a drive letter.",
                             "Cannot store ok/link: is a link, and no entry can hold it.",
                             "No package was written: --skip-unstorable leaves out what a package cannot hold."})
        EXPECT_NE(refused.output.find(line), std::string::npos) << line << "\n" << refused.output;

    program_result skipped = trunker(dir.path(), {"--create", "p.trn", "--from", "h.tar", "--skip-unstorable"});
    EXPECT_EQ(skipped.status, 8) << skipped.output;
    EXPECT_NE(skipped.output.find("ok/A.TXT comes more than once in the archive: the last is stored"),
              std::string::npos)
        << skipped.output;
    EXPECT_NE(skipped.output.find("Left out 4 files and 1 link that a package cannot hold"), std::string::npos)
        << skipped.output;
    // A name's control bytes reach the terminal escaped, never raw.
    EXPECT_NE(skipped.output.find("Adding ok/x\\033]0;owned\\007.txt...\n"), std::string::npos) << skipped.output;
    EXPECT_EQ(skipped.output.find('\x1b'), std::string::npos) << skipped.output;
    ASSERT_EQ(untrunker(dir.path(), {"extract", "p.trn", "ours"}).status, 0);
    std::map<std::string, std::string> expected = {
        {"ok/A.TXT", "second"}, {"ok/B.TXT", "b"}, {"WIN/DATA/C.TXT", "c"}, {"ok/x\x1b]0;owned\x07.txt", "e"}};
    EXPECT_EQ(tree_of(dir / "ours"), expected);
    EXPECT_FALSE(fs::exists(dir / "evil.bat"));

    // A member of a few compressed bytes that declares 16 GiB (a sparse
    // file, as GNU tar stores one) is refused by the size it declares.
    ASSERT_TRUE(run_peer(dir.path(), "truncate -s 16G big.bin && tar -cSf big.tar big.bin && rm big.bin && "
                                     "python3 -c \"import bz2; open('big.tar.bz2', 'wb').write(bz2.compress("
                                     "open('big.tar', 'rb').read()))\""));
    program_result bomb = trunker(dir.path(), {"--create", "b.trn", "--from", "big.tar.bz2"});
    EXPECT_EQ(bomb.status, 2);
    EXPECT_NE(bomb.output.find("Cannot store big.bin: is 4 GiB or more, and no entry can hold it."), std::string::npos)
        << bomb.output;
    EXPECT_FALSE(fs::exists(dir / "b.trn"));
    // A sparse member that is all holes is its size of zeros, not empty.
    ASSERT_TRUE(run_peer(dir.path(), "truncate -s 3M hole.bin && tar -cSf hole.tar hole.bin"));
    program_result holes = trunker(dir.path(), {"--create", "h.trn", "--from", "hole.tar"});
    EXPECT_EQ(holes.status, 0) << holes.output;
    ASSERT_EQ(untrunker(dir.path(), {"extract", "h.trn", "holes"}).status, 0);
    EXPECT_TRUE(read_file(dir / "holes/hole.bin") == std::string(3 << 20, '\0'));

    // Damaged and cut short: refused with libarchive's reason, no package.
    std::string whole = read_file(dir / "h.tar");
    write_file(dir / "cut.tar", whole.substr(0, 1000));
    write_file(dir / "junk.zip", "PK\x03\x04 this is no zip");
    fs::create_directories(dir / "adir");
    fs::create_directories(dir / "plain");
    write_file(dir / "plain/A.TXT", "secret");
    ASSERT_TRUE(run_peer(dir.path(), "cd plain && zip -q -P password ../enc.zip A.TXT"));
    for (const char* archive : {"cut.tar", "junk.zip", "absent.zip", "adir", "enc.zip"}) {
        SCOPED_TRACE(archive);
        program_result damaged = trunker(dir.path(), {"--create", "q.trn", "--from", archive});
        EXPECT_EQ(damaged.status, 2) << damaged.output;
        EXPECT_NE(damaged.output.find(std::string("Cannot store ") + archive + ": "), std::string::npos)
            << damaged.output;
        EXPECT_FALSE(fs::exists(dir / "q.trn"));
    }
}

TEST(ArchiveBridge, ConvertWritesExtractsTreeForEachTool)
{
    // A stranger's package: names that climb out, a root, a drive letter,
    // "\" folders, two entries of one path, an empty entry whose path data
    // takes later, files at the block edges.
    package_bytes_spec spec;
    spec.declared = 12;
    spec.entries = {
        {"GAME\\README.TXT", "v1", "note", "Hello\r\n"},
        {"GAME\\DATA\\EDGE.BIN", "", "", pattern_bytes(8184, 5)},
        {"GAME\\DATA\\PAST.BIN", "", "", pattern_bytes(8185, 6)},
        {"../../evil.bat", "", "", "x"},
        {"/abs.txt", "", "", "rooted"},
        {"C:drive.txt", "", "", "drive"},
        {"GAME/README.TXT", "", "", "other data"},
        {"GAME\\LATER.TXT", "", "", ""},
        {"GAME\\LATER.TXT", "", "", "later data"},
        {"GAME\\EMPTY.TXT", "", "", ""},
    };
    struct unpacker {
        const char* format;
        const char* peer;
        const char* unpack;  // out.FORMAT into peer/
    };
    const std::vector<unpacker> unpackers = {
        {"zip", "unzip", "unzip -q out.zip -d peer"},
        {"tar", "tar", "tar -xf out.tar -C peer"},
        {"tar.gz", "tar", "tar -xzf out.tar.gz -C peer"},
        {"tar.xz", "tar", "tar -xJf out.tar.xz -C peer"},
        {"7z", "7zz", "cd peer && 7zz x -bd ../out.7z"},
    };
    for (const unpacker& format : unpackers) {
        SCOPED_TRACE(format.format);
        scratch_dir dir;
        write_file(dir / "p.trn", package_bytes(spec));
        std::string output = std::string("out.") + format.format;
        program_result converted = untrunker(dir.path(), {"convert", "p.trn", output});
        if (!archives_expected()) {
            EXPECT_EQ(converted.status, 2) << "as trunker --from in the same build";
            EXPECT_NE(converted.errors.find("convert writes archives through libarchive, which this build lacks"),
                      std::string::npos)
                << converted.errors;
            EXPECT_FALSE(fs::exists(dir / output));
            continue;
        }
        EXPECT_EQ(converted.status, 1) << "names left out make status 1: " << converted.errors;
        EXPECT_EQ(converted.output, "");
        for (const char* left_out : {"../../evil.bat", "GAME/README.TXT"})
            EXPECT_NE(converted.errors.find(left_out), std::string::npos) << left_out << "\n" << converted.errors;
        program_result extracted = untrunker(dir.path(), {"extract", "p.trn", "ours"});
        EXPECT_EQ(extracted.status, 1) << extracted.errors;
        if (!peer_installed(format.peer)) {
            ADD_FAILURE() << format.peer << " is not installed";
            continue;
        }
        fs::create_directories(dir / "peer");
        ASSERT_TRUE(run_peer(dir.path(), format.unpack));
        EXPECT_EQ(tree_of(dir / "peer"), tree_of(dir / "ours"));
        // Nothing beside it, and nothing outside the archive's root.
        EXPECT_FALSE(fs::exists(dir / "evil.bat"));
        std::vector<std::string> left;
        for (const auto& item : fs::directory_iterator(dir.path()))
            left.push_back(item.path().filename().string());
        std::vector<std::string> expected = {output, "ours", "p.trn", "peer"};
        std::sort(left.begin(), left.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(left, expected);
    }
}

// Names in code page 437, as DOS programs wrote them: zip and tar keep
// their bytes, so tar -x writes the files extract writes; 7z, which holds
// names in Unicode, leaves them out with a line rather than change them.
TEST(ArchiveBridge, ConvertKeepsCodePage437NamesOrLeavesThemOut)
{
    if (!archives_expected())
        GTEST_SKIP() << "this build writes no archive";
    package_bytes_spec spec;
    spec.declared = 3;
    spec.entries = {{"GAME\\\x82T\xe9.TXT", "", "", "cp437"}, {"GAME\\\x83.TXT", "", "", ""}, {"GAME\\OK.TXT", "", "", "ok"}};
    struct row {
        const char* format;
        const char* unpack;
        int status;
        bool keeps;  // the two CP437 names
    };
    const std::vector<row> rows = {
        {"zip", "unzip -q out.zip -d peer", 0, true},
        {"tar", "tar -xf out.tar -C peer", 0, true},
        {"7z", "cd peer && 7zz x -bd ../out.7z", 1, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.format);
        scratch_dir dir;
        write_file(dir / "p.trn", package_bytes(spec));
        std::string output = std::string("out.") + r.format;
        program_result converted = untrunker(dir.path(), {"convert", "p.trn", output});
        EXPECT_EQ(converted.status, r.status) << converted.errors;
        if (!r.keeps) {
            EXPECT_NE(converted.errors.find("entry 0 (GAME\\\x82T\xe9.TXT) is left out: its name is not UTF-8, and 7z"),
                      std::string::npos)
                << converted.errors;
            EXPECT_NE(converted.errors.find("entry 1 (GAME\\\x83.TXT) is left out: its name is not UTF-8"),
                      std::string::npos)
                << converted.errors;
        }
        fs::create_directories(dir / "peer");
        ASSERT_TRUE(run_peer(dir.path(), r.unpack));
        std::map<std::string, std::string> expected = {{"GAME/OK.TXT", "ok"}};
        if (r.keeps) {
            expected["GAME/\x82T\xe9.TXT"] = "cp437";
            expected["GAME/\x83.TXT"] = "";
        }
        EXPECT_EQ(tree_of(dir / "peer"), expected);
    }
}

TEST(ArchiveBridge, ConvertIsWholeOrNotAtAll)
{
    if (!archives_expected())
        GTEST_SKIP() << "this build writes no archive";
    scratch_dir dir;
    package_bytes_spec spec;
    spec.declared = 2;
    spec.entries = {{"A.TXT", "", "", "alpha"}, {"B.BIN", "", "", pattern_bytes(20000, 7)}};
    std::string package = package_bytes(spec);
    // Cut inside B's blocks: the damage is found after A was written.
    write_file(dir / "cut.trn", package.substr(0, package.size() - 100));
    write_file(dir / "out.zip", "what was there");
    program_result damaged = untrunker(dir.path(), {"convert", "cut.trn", "out.zip"});
    EXPECT_EQ(damaged.status, 1) << damaged.errors;
    EXPECT_NE(damaged.errors.find("damaged"), std::string::npos) << damaged.errors;
    EXPECT_EQ(read_file(dir / "out.zip"), "what was there");
    std::size_t files = 0;
    for (const auto& item : fs::directory_iterator(dir.path()))
        files += item.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 2u) << "nothing is left beside the output";

    struct slip {
        std::vector<std::string> args;
        int status;
        const char* says;
    };
    write_file(dir / "p.trn", package);
    const std::vector<slip> slips = {
        {{"convert", "p.trn", "out.rar"}, 2, "out.rar: its ending names no archive"},
        {{"convert", "p.trn", "-"}, 2, "convert to standard output needs --format"},
        {{"convert", "--format", "cpio", "p.trn", "x"}, 2, "unknown format cpio"},
        {{"list", "--format", "zip", "p.trn"}, 2, "--format is for convert"},
        {{"convert", "p.trn"}, 2, "convert takes the package and the archive to write"},
        {{"convert", "--format", "zip", "p.trn", "p.trn"}, 2, "p.trn: is the package itself"},
    };
    for (const slip& s : slips) {
        program_result result = untrunker(dir.path(), s.args);
        EXPECT_EQ(result.status, s.status) << s.says;
        EXPECT_NE(result.errors.find(s.says), std::string::npos) << result.errors;
    }
    program_result piped = untrunker(dir.path(), {"convert", "--format", "tar", "p.trn", "-"});
    EXPECT_EQ(piped.status, 0) << piped.errors;
    write_file(dir / "piped.tar", piped.output);
    fs::create_directories(dir / "unpacked");
    ASSERT_TRUE(run_peer(dir.path(), "tar -xf piped.tar -C unpacked"));
    EXPECT_EQ(read_file(dir / "unpacked/B.BIN"), pattern_bytes(20000, 7));
}

} // namespace
