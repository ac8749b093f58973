// The DOS reading of paths on POSIX systems, case by case, in a scratch
// folder laid out for it.
#include "dos_path.h"

#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Builds the small tree that the tests resolve names against. Each test lays it out in its own
// scratch folder and puts that folder's absolute path in front of the names it asks for, so what
// is found does not hang on the current directory.
void lay_out(const scratch_dir& dir)
{
    std::filesystem::create_directories(dir / "data" / "sub");
    write_file(dir / "data" / "level1.map", "m");
    write_file(dir / "data" / "sub" / "file.txt", "f");
    write_file(dir / "game.exe", "g");
    write_file(dir / "twin.txt", "1");
    // Differs from twin.txt only in case, so the file system must be case-sensitive: otherwise
    // this write would replace the first file and leave one candidate.
    write_file(dir / "TWIN.TXT", "2");
    // Both folders hold "a", so TWINS\A would match through either one; the ambiguity lies in the
    // folder, not the last name.
    std::filesystem::create_directories(dir / "Twins" / "a");
    std::filesystem::create_directories(dir / "twins" / "a");
    // The target is relative to the link's own folder, so it reaches data wherever the scratch
    // folder lies.
    std::filesystem::create_symlink("data", dir / "link");
}

TEST(DosPath, FindsExistingFiles)
{
    struct path_case {
        const char* title;
        const char* written;
        const char* found;  // "" for not found
    };
    const path_case cases[] = {
        {"exact name present", "game.exe", "game.exe"},
        {"case differs", "GAME.EXE", "game.exe"},
        {"backslash folders", "DATA\\LEVEL1.MAP", "data/level1.map"},
        {"exact folder, file in other case", "data\\Level1.Map", "data/level1.map"},
        {"mixed separators", "Data/Sub\\FILE.TXT", "data/sub/file.txt"},
        {"doubled separators", "DATA\\\\SUB//file.txt", "data/sub/file.txt"},
        {"dot components stay", ".\\DATA\\..\\GAME.EXE", "./data/../game.exe"},
        {"a folder", "DATA\\SUB", "data/sub"},
        {"two candidates: no guess", "Twin.Txt", ""},
        {"two candidate folders: no guess", "TWINS\\A", ""},
        {"an exact name wins over its case twins", "twin.txt", "twin.txt"},
        {"a missing folder", "NOPE\\GAME.EXE", ""},
        {"a missing file", "DATA\\LEVEL2.MAP", ""},
        {"a component that is a file", "GAME.EXE\\LEVEL1.MAP", ""},
        {"a symbolic link on the way is followed", "LINK\\LEVEL1.MAP", "link/level1.map"},
        {"a drive letter is never guessed at", "C:\\GAME.EXE", ""},
        {"an empty path", "", ""},
    };
    scratch_dir dir;
    lay_out(dir);
    const std::string base = dir.path().string() + "/";
    // Each case alone, then all of them twice within one lookup scope, whose
    // second pass reads the folders as the first listed them.
    for (int pass = 0; pass < 3; ++pass) {
        // Pass 0 has no scope, pass 1 has one and pass 2 has two alive at once. Both pointers
        // belong to the loop body, so the scopes end with their pass, the inner one first.
        std::unique_ptr<dos_lookup_scope> scope(pass == 0 ? nullptr : new dos_lookup_scope);
        std::unique_ptr<dos_lookup_scope> again(pass == 2 ? new dos_lookup_scope : nullptr);
        for (const path_case& c : cases) {
            SCOPED_TRACE(std::string(c.title) + ", pass " + std::to_string(pass));
            // The base is added only to a path that should be found; "" stays empty, as that is
            // the answer for not found.
            std::string expected = *c.found != '\0' ? base + c.found : "";
            // These go in without the base, which would turn "" into the scratch folder and move
            // "C:" away from the start. The test for empty comes first because written[1] would
            // lie past the end of "".
            if (*c.written == '\0' || c.written[1] == ':') {
                EXPECT_EQ(find_dos_path(c.written), "");
                continue;
            }
            EXPECT_EQ(find_dos_path(base + c.written), expected);
        }
    }
}

TEST(DosPath, PlacesNewFilesUnderTheFolderFound)
{
    struct new_file_case {
        const char* title;
        const char* written;
        const char* placed;  // "" for no place
    };
    const new_file_case cases[] = {
        {"folder found, name as written", "DATA\\OUT.TRN", "data/OUT.TRN"},
        {"nested folders", "Data\\SUB\\New.Trn", "data/sub/New.Trn"},
        {"existing name in other case: the name as written", "DATA\\LEVEL1.map", "data/LEVEL1.map"},
        {"a missing folder", "NOPE\\OUT.TRN", ""},
        {"a folder that is a file", "GAME.EXE\\OUT.TRN", ""},
        {"ambiguous folder", "TWINS\\OUT.TRN", ""},
        {"a path ending in a separator", "DATA\\", ""},
    };
    scratch_dir dir;
    lay_out(dir);
    const std::string base = dir.path().string() + "/";
    for (const new_file_case& c : cases) {
        SCOPED_TRACE(c.title);
        std::string expected = *c.placed != '\0' ? base + c.placed : "";
        EXPECT_EQ(dos_path_for_new_file(base + c.written), expected);
    }
    // A bare name has no folder to look up and comes back unchanged. Both calls stand outside the
    // loop because it puts the base in front.
    EXPECT_EQ(dos_path_for_new_file("OUT.TRN"), "OUT.TRN");
    EXPECT_EQ(dos_path_for_new_file("C:\\OUT.TRN"), "");
}

TEST(DosPath, OpenTriesThePathAsWrittenFirst)
{
    scratch_dir dir;
    lay_out(dir);
    const std::string base = dir.path().string() + "/";
    // A backslash is an ordinary character in a POSIX name, so this makes one file directly in the
    // scratch folder. The first byte tells the two apart: 'l' here, 'm' in data/level1.map.
    write_file(base + "DATA\\LEVEL1.MAP", "literal");
    std::FILE* literal = fopen_dos_path(base + "DATA\\LEVEL1.MAP", "rb");
    ASSERT_NE(literal, nullptr);
    EXPECT_EQ(std::fgetc(literal), 'l');
    std::fclose(literal);
    // No file bears this literal name, so only the lookup can reach data/sub/file.txt.
    std::FILE* found = fopen_dos_path(base + "DATA\\SUB\\FILE.TXT", "rb");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(std::fgetc(found), 'f');
    std::fclose(found);
    EXPECT_EQ(fopen_dos_path(base + "Twin.Txt", "rb"), nullptr);

    // As written, one name too long for the file system; split at "\\", a
    // path of short folders.
    std::string folders;
    // Ten pieces of 8 characters and twenty of 9 make 260, and "FILE" brings the name to 264,
    // above the usual limit of 255 bytes.
    for (int k = 0; k < 30; ++k)
        folders += "FOLDER" + std::to_string(k) + "\\";
    std::filesystem::path deep = dir.path();
    for (int k = 0; k < 30; ++k)
        deep /= "folder" + std::to_string(k);
    std::filesystem::create_directories(deep);
    write_file(deep / "file", "d");
    // The literal attempt fails here because the name is too long, not because it is absent, and
    // the lookup must still follow.
    std::FILE* split = fopen_dos_path(base + folders + "FILE", "rb");
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(std::fgetc(split), 'd');
    std::fclose(split);
}

} // namespace
