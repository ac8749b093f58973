// The patch side of the web page's worker: the patch engine's operations
// run in-process on files the worker has put in memory, their output and
// errors written to files there, so the page shows what patchscript would
// print.
#include "patch_operations.h"
#include "patch_formats.h"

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
    context.patch = script;
    context.skip_identity = skip_identity != 0 && !is_fix_kit(script);
    return run_into_files(apply != 0 ? apply_patch : check_patch, context, output_path, error_path);
}

// patchscript reverse --kit UNDO KIT.
EMSCRIPTEN_KEEPALIVE int web_reverse_kit(const char* kit, const char* undo, const char* output_path,
                                         const char* error_path)
{
    operation_context context;
    context.patch = kit;
    context.written_kit = undo;
    return run_into_files(reverse_patch, context, output_path, error_path);
}

// Whether the file at path is a fix kit.
EMSCRIPTEN_KEEPALIVE int web_is_fix_kit(const char* path)
{
    return is_fix_kit(path) ? 1 : 0;
}

// patchscript reverse SCRIPT.
EMSCRIPTEN_KEEPALIVE int web_reverse(const char* script, const char* output_path, const char* error_path)
{
    operation_context context;
    context.patch = script;
    return run_into_files(reverse_patch, context, output_path, error_path);
}

// patchscript make --name NAME ORIGINAL MODIFIED, or with patch set, import
// --name NAME PATCH ORIGINAL (first the patch, second the original).
EMSCRIPTEN_KEEPALIVE int web_make_or_import(const char* name, const char* first, const char* second, int patch,
                                            const char* output_path, const char* error_path)
{
    operation_context context;
    context.name = name;
    if (patch != 0) {
        context.patch = first;
        context.original = second;
        return run_into_files(import_patch, context, output_path, error_path);
    }
    context.original = first;
    context.modified = second;
    return run_into_files(make_patch, context, output_path, error_path);
}

// The paths of the script's FILE lines, one a line, read as patch reads
// the script; of a fix kit, its targets; "" when it cannot be read.
EMSCRIPTEN_KEEPALIVE const char* web_script_targets(const char* script_path)
{
    std::vector<std::string> paths;
    targets.clear();
    if (!patch_targets(script_path, paths))
        return "";
    for (const std::string& path : paths)
        targets.append(path).append("\n");
    return targets.c_str();
}

// Whether the size bytes at head begin an IPS patch (1), a BPS patch (2),
// a VCDIFF patch (3), a BSDIFF40 patch (4) or none (0), by the patch
// engine's own signatures.
EMSCRIPTEN_KEEPALIVE int web_patch_format(const unsigned char* head, std::size_t size)
{
    const patch_format_entry* format = patch_format_of(std::string(reinterpret_cast<const char*>(head), size));
    return static_cast<int>(format != nullptr ? format->format : patch_format::none);
}

} // extern "C"
