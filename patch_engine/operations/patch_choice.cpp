// Which operation a verb runs: a script's, a kit's or a stack's, chosen by
// what the operands are, so that patchscript's verb table and the web page
// name one operation a verb.
#include "patch_operations.h"

#include "bzip2_stream.h"
#include "command_parser.h"
#include "digest_library.h"
#include "ascii_case.h"
#include "kit_file.h"
#include "kit_operations.h"
#include "operation_support.h"
#include "patch_script.h"
#include "printable.h"
#include "process_setup.h"
#include "verb_shell.h"
#include "xz_sections.h"

#include <filesystem>
#include <set>
#include <system_error>

namespace {

// -C FOLDER: the members are named from where the command ran, then read
// from inside the folder. False (the line said) where it cannot be entered.
bool enter_folder(operation_context& context)
{
    std::vector<std::string> operands = context.members.empty() ? std::vector<std::string>{context.patch}
                                                                : context.members;
    std::error_code error;
    context.members.clear();
    for (const std::string& operand : operands)
        context.members.push_back(std::filesystem::absolute(operand, error).string());
    context.labels = operands;
    context.patch = context.members.front();
    std::filesystem::current_path(context.folder, error);
    if (error) {
        std::fprintf(context.err, "patchscript: %s: cannot be entered: %s\n", printable(context.folder).c_str(),
                     error.message().c_str());
        return false;
    }
    return true;
}

int check_or_apply(const operation_context& given, bool apply)
{
    operation_context context = given;
    bool kit = looks_like_fix_kit(context.patch);
    if (!context.folder.empty()) {
        if (!enter_folder(context))
            return exit_io_failed;
        if (!kit)
            kit = looks_like_fix_kit(context.patch);
    }
    if (kit && context.skip_identity) {
        std::fputs("patchscript: --skip-identity is for scripts: a kit always checks what it changes\n", context.err);
        return exit_usage;
    }
    if (context.members.size() > 1)
        return stack_operation(context, apply);
    if (kit)
        return apply ? apply_kit(context) : check_kit(context);
    return apply ? apply_script(context) : check_script(context);
}

// A kit given where a script goes: told by its bytes, with the verb that takes it.
bool refused_kit(const operation_context& context, const char* instead)
{
    if (!looks_like_fix_kit(context.patch))
        return false;
    std::fprintf(context.err, "patchscript: %s: is a fix kit, not a patch script; %s\n",
                 printable(context.patch).c_str(), instead);
    return true;
}

} // namespace

int make_patch(const operation_context& context)
{
    return context.written_kit.empty() ? make_script(context) : make_kit(context);
}

int check_patch(const operation_context& context)
{
    return check_or_apply(context, false);
}

int apply_patch(const operation_context& context)
{
    return check_or_apply(context, true);
}

int conflicts_patch(const operation_context& given)
{
    operation_context context = given;
    if (context.members.empty())
        context.members = {context.patch};
    if (!context.folder.empty()) {
        if (!enter_folder(context))
            return exit_io_failed;
    } else {
        context.labels = context.members;
    }
    return conflicts_operation(context);
}

int reverse_patch(const operation_context& context)
{
    if (!context.written_kit.empty())
        return reverse_kit(context);
    if (refused_kit(context, "patchscript reverse --kit UNDO KIT writes its undo"))
        return exit_usage;
    return reverse_script(context);
}

int export_patch(const operation_context& context)
{
    if (refused_kit(context, "a kit is applied as it is (patchscript apply KIT)"))
        return exit_usage;
    // A patch's bytes would scramble the terminal, as gzip refuses.
    if (stream_is_terminal(context.out)) {
        std::fputs("patchscript: export writes a binary patch, which is not written to a terminal: give -o FILE, "
                   "or send standard output to a file\n",
                   context.err);
        return exit_usage;
    }
    return export_script(context);
}

std::vector<built_library> patch_engine_libraries()
{
    return {{"libgcrypt", gcrypt_version()}, {"liblzma", lzma_version()}, {"libbz2", bzip2_version()}};
}

bool is_fix_kit(const std::string& path)
{
    return looks_like_fix_kit(path);
}

bool patch_targets(const std::string& path, std::vector<std::string>& targets)
{
    targets.clear();
    if (looks_like_fix_kit(path)) {
        open_kit kit;
        std::string error;
        bool opened = open_fix_kit(path, kit, error);
        // Of a kit of several builds, the files of every build, each once.
        std::set<std::string> named;
        if (opened)
            for (const fix_kit& build : kit.builds)
                for (const kit_target& target : build.targets)
                    if (named.insert(dos_folded(target.path)).second)
                        targets.push_back(target.path);
        close_fix_kit(kit);
        return opened;
    }
    dos_text script;
    if (!open_dos_text(script, path.c_str()))
        return false;
    char line[PATCH_LINE_BUFFER_SIZE];
    while (read_dos_line(script, line, sizeof line) > 0) {
        patch_command command = parse_command_line(line);
        if (command.kind == command_kind::file)
            targets.emplace_back(command.path);
    }
    close_dos_text(script);
    return true;
}
