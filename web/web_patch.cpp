// The patch side of the web page's worker: the patch engine's operations
// run in-process on files the worker has put in memory, their output and
// errors written to files there, so the page shows what patchscript would
// print.
#include "bps_patch.h"
#include "bsdiff_patch.h"
#include "command_parser.h"
#include "ips_patch.h"
#include "kit_file.h"
#include "patch_operations.h"
#include "patch_script.h"
#include "vcdiff_patch.h"

#include <emscripten.h>

#include <cstddef>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

namespace {

std::string targets;

// Runs operation with its output in output_path and its errors in
// error_path: the exit status, or -1 when those files cannot be made.
int run_into_files(int (*operation)(const operation_context&), operation_context context,
                   const char* output_path, const char* error_path)
{
    context.out = std::fopen(output_path, "wb");
    context.err = std::fopen(error_path, "wb");
    if (context.out == nullptr || context.err == nullptr) {
        if (context.out != nullptr)
            std::fclose(context.out);
        if (context.err != nullptr)
            std::fclose(context.err);
        return -1;
    }
    int status;
    // Nothing of C++ leaves the module: the page would get a bare number.
    try {
        status = operation(context);
    } catch (const std::bad_alloc&) {
        std::fputs("patchscript: memory ran out; nothing more was done\n", context.err);
        status = 3;
    } catch (const std::exception& failure) {
        std::fprintf(context.err, "patchscript: %s; nothing more was done\n", failure.what());
        status = 3;
    }
    bool written = std::fclose(context.out) == 0;
    written = std::fclose(context.err) == 0 && written;
    return written ? status : -1;
}

} // namespace

extern "C" {

// patchscript check [--skip-identity] SCRIPT, or apply with apply set; a
// fix kit (told by its bytes) is checked or applied as one, without
// --skip-identity, which is for scripts.
EMSCRIPTEN_KEEPALIVE int web_check_or_apply(const char* script, int skip_identity, int apply, const char* output_path,
                                            const char* error_path)
{
    operation_context context;
    context.first = script;
    if (looks_like_fix_kit(script))
        return run_into_files(apply != 0 ? apply_kit : check_kit, context, output_path, error_path);
    context.skip_identity = skip_identity != 0;
    return run_into_files(apply != 0 ? apply_script : check_script, context, output_path, error_path);
}

// patchscript reverse --kit UNDO KIT.
EMSCRIPTEN_KEEPALIVE int web_reverse_kit(const char* kit, const char* undo, const char* output_path,
                                         const char* error_path)
{
    operation_context context;
    context.first = kit;
    context.kit = undo;
    return run_into_files(reverse_kit, context, output_path, error_path);
}

// Whether the file at path is a fix kit.
EMSCRIPTEN_KEEPALIVE int web_is_fix_kit(const char* path)
{
    return looks_like_fix_kit(path) ? 1 : 0;
}

// patchscript reverse SCRIPT.
EMSCRIPTEN_KEEPALIVE int web_reverse(const char* script, const char* output_path, const char* error_path)
{
    operation_context context;
    context.first = script;
    return run_into_files(reverse_script, context, output_path, error_path);
}

// patchscript make --name NAME ORIGINAL MODIFIED, or with patch set, import
// --name NAME PATCH ORIGINAL (first the patch, second the original).
EMSCRIPTEN_KEEPALIVE int web_make_or_import(const char* name, const char* first, const char* second, int patch,
                                            const char* output_path, const char* error_path)
{
    operation_context context;
    context.name = name;
    context.first = first;
    context.second = second;
    return run_into_files(patch != 0 ? import_patch : make_script, context, output_path, error_path);
}

// The paths of the script's FILE lines, one a line, read as patch reads
// the script; of a fix kit, its targets; "" when it cannot be read.
EMSCRIPTEN_KEEPALIVE const char* web_script_targets(const char* script_path)
{
    targets.clear();
    if (looks_like_fix_kit(script_path)) {
        open_kit kit;
        std::string error;
        if (open_fix_kit(script_path, kit, error))
            for (const kit_target& target : kit.kit.targets)
                targets.append(target.path).append("\n");
        close_fix_kit(kit);
        return targets.c_str();
    }
    patch_script script;
    if (!open_patch_script(script, script_path))
        return "";
    char line[PATCH_LINE_BUFFER_SIZE];
    while (read_patch_line(script, line, sizeof line) > 0) {
        patch_command command = parse_command_line(line);
        if (command.kind == command_kind::file)
            targets.append(command.path).append("\n");
    }
    close_patch_script(script);
    return targets.c_str();
}

// Whether the size bytes at head begin an IPS patch (1), a BPS patch (2),
// a VCDIFF patch (3), a BSDIFF40 patch (4) or none (0), by the patch
// engine's own signatures.
EMSCRIPTEN_KEEPALIVE int web_patch_format(const unsigned char* head, std::size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(head), size);
    return is_ips_patch(bytes)      ? 1
           : is_bps_patch(bytes)    ? 2
           : is_vcdiff_patch(bytes) ? 3
           : is_bsdiff_patch(bytes) ? 4
                                    : 0;
}

} // extern "C"
