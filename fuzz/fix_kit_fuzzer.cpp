// Fuzzes fix kits, which come from strangers, in-process over a fixed game
// folder: check, apply and reverse --kit must end with a status, never a
// crash or a hang; nothing may be written outside the folder; apply changes
// every target or none, and leaves nothing beside them either way; and
// where apply changed every target the kit names from the kit's original
// (none already or partly applied), the undo the kit gives must bring the
// folder back byte for byte.
#include "fuzz_scratch.h"
#include "kit_operations.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

using folder_files = std::map<std::string, std::string>;

// The package of the folder: two entries, the first across a block edge.
std::string game_package()
{
    // Appends the lowest byte first on any host: 8184 becomes F8 1F 00 00.
    auto le32 = [](std::string& out, std::uint32_t value) {
        for (int k = 0; k < 4; ++k)
            out += static_cast<char>((value >> (8 * k)) & 0xFF);
    };
    std::string first(8190, 'a');
    std::string second = "second entry";
    std::string head = "DAVI_GPX";
    le32(head, 1);
    head += "JEDI";
    le32(head, 1);
    head += static_cast<char>(2);
    head += '\0';
    // The texts follow 30 bytes of head and two 4-byte entry offsets, so they start at 38. "G" and
    // its zero byte take two, which puts the empty second text at 40.
    std::uint32_t text1 = 30 + 8;
    le32(head, text1);
    le32(head, text1 + 2);
    std::string texts = std::string("G") + '\0' + '\0';
    std::string record1 = std::string("A.DAT") + '\0' + '\0' + '\0';
    le32(record1, static_cast<std::uint32_t>(first.size()));
    // Two blocks, of 8184 and 6 bytes, make up the 8190 of the first entry.
    le32(record1, 2);
    le32(record1, 8184);
    record1 += first.substr(0, 8184);
    le32(record1, 6);
    record1 += first.substr(8184);
    std::string record2 = std::string("B.DAT") + '\0' + '\0' + '\0';
    le32(record2, static_cast<std::uint32_t>(second.size()));
    le32(record2, 1);
    le32(record2, static_cast<std::uint32_t>(second.size()));
    record2 += second;
    // Worked out before the offsets are appended, as head grows with them. The first record starts
    // at 30 + 8 + 3 = 41 and is 8214 bytes long, so the second starts at 8255.
    std::uint32_t at = static_cast<std::uint32_t>(head.size() + 8 + texts.size());
    le32(head, at);
    le32(head, at + static_cast<std::uint32_t>(record1.size()));
    return head + texts + record1 + record2;
}

// The files as laid out before each input, and the reference that the folder is compared with
// afterwards.
const folder_files& game()
{
    static const folder_files files = {
        {"GAME.EXE", std::string(3000, 'x') + "the game"},
        {"DATA/GAME.TRN", game_package()},
        {"OLD.TXT", "old text"},
    };
    return files;
}

void lay_out_game()
{
    std::error_code ignored;
    // Clears whatever the previous input left, so that each run starts from the same folder.
    fs::remove_all("game", ignored);
    for (const auto& [path, bytes] : game()) {
        fs::create_directories(fs::path("game") / fs::path(path).parent_path());
        put_file("game/" + path, bytes);
    }
}

// Maps each path, relative and with forward slashes as in game(), to its bytes. Something that is
// neither file nor folder gets a marker in place of bytes, so it shows up as a difference; folders
// themselves are not recorded.
folder_files read_folder(const fs::path& folder)
{
    folder_files files;
    for (const auto& item : fs::recursive_directory_iterator(folder))
        if (item.is_regular_file())
            files[fs::relative(item.path(), folder).generic_string()] = file_bytes(item.path().string());
        else if (!item.is_directory())
            files[fs::relative(item.path(), folder).generic_string()] = "<not a file>";
    return files;
}

int run(int (*operation)(const operation_context&), const std::string& kit, const std::string& undo,
        std::string* output = nullptr)
{
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    if (out == nullptr || err == nullptr)
        fuzz_failure("no console files");
    operation_context context;
    context.out = out;
    context.err = err;
    context.patch = kit;
    context.written_kit = undo;
    int status = operation(context);
    if (output != nullptr)
        *output = console_text(out);
    std::fclose(out);
    std::fclose(err);
    if (status != 0 && status != 1 && status != 3)
        fuzz_failure("status " + std::to_string(status));
    return status;
}

// The paths whose bytes differ between two folders, for a failure's message.
std::string difference(const folder_files& a, const folder_files& b)
{
    // A path that is missing from b or differs there is listed plainly, and one found only in b
    // with a plus sign, as in " OLD.TXT +NEW.TXT".
    std::string text;
    for (const auto& [path, bytes] : a)
        if (b.count(path) == 0 || b.at(path) != bytes)
            text += " " + path;
    for (const auto& [path, bytes] : b)
        if (a.count(path) == 0)
            text += " +" + path;
    return text;
}

void check_nothing_beside(const folder_files& files)
{
    for (const auto& [path, bytes] : files)
        if (path.find(".trnkit-") != std::string::npos)
            fuzz_failure("left beside a target: " + path);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    enter_fuzz_scratch("fix-kit-fuzz-");
    std::error_code ignored;
    fs::remove("undo.kit", ignored);
    put_file("fix.kit", std::string(reinterpret_cast<const char*>(data), size));
    lay_out_game();
    const std::string kit = fs::absolute("fix.kit").string();
    const std::string undo = fs::absolute("undo.kit").string();
    fs::current_path("game");
    run(check_kit, kit, "");
    std::string applied;
    int status = run(apply_kit, kit, "", &applied);
    int reversed = run(reverse_kit, kit, undo);
    fs::current_path("..");
    for (const auto& item : fs::directory_iterator("."))
        if (item.path().filename() != "game" && item.path().filename() != "fix.kit" &&
            item.path().filename() != "undo.kit")
            fuzz_failure("written outside the folder: " + item.path().filename().string());
    folder_files after = read_folder("game");
    check_nothing_beside(after);
    if (status != 0 && after != game())
        fuzz_failure("a refused apply (status " + std::to_string(status) + ") changed the folder:" +
                     difference(game(), after) + "\n" + applied);
    // The undo is made from the kit alone, and gives back the folder the
    // kit was made from: where a target was already applied, or partly (an
    // entry or bytes already the kit's), the folder was not that one, and
    // the undo takes those parts back to the kit's original too.
    if (status == 0 && reversed == 0 && after != game() && applied.find("already applied") == std::string::npos &&
        applied.find("partly applied") == std::string::npos) {
        fs::current_path("game");
        int undone = run(apply_kit, undo, "");
        fs::current_path("..");
        folder_files back = read_folder("game");
        check_nothing_beside(back);
        if (undone != 0 || back != game())
            fuzz_failure("the undo did not give the folder back:" + difference(game(), back));
    }
    return 0;
}
