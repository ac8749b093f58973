// The patch side of the web page's worker: patchscript's verbs run
// in-process on files the worker has put in memory, their output and errors
// written to files there, so the page shows what the program would print.
#include "bps_patch.h"
#include "command_parser.h"
#include "ips_patch.h"
#include "patch_script.h"
#include "patchscript_run.h"

#include <emscripten.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string targets;

} // namespace

extern "C" {

// patchscript with the argument_count arguments at arguments (without the
// program's name), its output in output_path and its errors in
// error_path: the exit status, or -1 when those files cannot be made.
EMSCRIPTEN_KEEPALIVE int web_run_patchscript(int argument_count, const char* const* arguments,
                                             const char* output_path, const char* error_path)
{
    std::FILE* out = std::fopen(output_path, "wb");
    std::FILE* err = std::fopen(error_path, "wb");
    if (out == nullptr || err == nullptr) {
        if (out != nullptr)
            std::fclose(out);
        if (err != nullptr)
            std::fclose(err);
        return -1;
    }
    std::vector<const char*> argv{"patchscript"};
    argv.insert(argv.end(), arguments, arguments + argument_count);
    int status = run_patchscript(static_cast<int>(argv.size()), argv.data(), out, err);
    bool written = std::fclose(out) == 0;
    written = std::fclose(err) == 0 && written;
    return written ? status : -1;
}

// The paths of the script's FILE lines, one a line, read as patch reads
// the script; "" when it cannot be read.
EMSCRIPTEN_KEEPALIVE const char* web_script_targets(const char* script_path)
{
    targets.clear();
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

// Whether the size bytes at head begin an IPS patch (1), a BPS patch (2)
// or neither (0), by the patch engine's own signatures.
EMSCRIPTEN_KEEPALIVE int web_patch_format(const unsigned char* head, std::size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(head), size);
    return is_ips_patch(bytes) ? 1 : is_bps_patch(bytes) ? 2 : 0;
}

} // extern "C"
