// The fix-kit page's side of the worker: the builds a kit knows, and the
// folder (the current directory, the picked files mounted read-only) as
// the kit would leave it, planned without writing anything. Each changed
// file comes back as its pieces: ranges of the picked files and of the
// kit, bytes in the module's memory, and zeros, so the page can offer a
// file of any size without holding it.
#include "fix_kit.h"
#include "json_text.h"
#include "kit_file.h"
#include "printable.h"
#include "view_plan.h"

#include <emscripten.h>

#include <cstdint>
#include <memory>
#include <new>
#include <string>

namespace {

std::string answer;
// The plan whose pieces the page is reading: its bytes stay where the
// answer said until the page is done with them.
std::unique_ptr<view_plan> held_plan;

std::string identity_json(const recorded_file& identity)
{
    return "{\"size\":" + std::to_string(identity.size) + ",\"sha256\":\"" + identity.digest + "\"}";
}

// A piece as [kind, where, offset, length]: kind 0 a range of the file
// open as descriptor where, 1 bytes at address offset, 2 zeros.
std::string piece_json(const view_plan& plan, const content_piece& piece)
{
    std::string kind, where, offset;
    if (piece.source >= 0) {
        kind = "0";
        where = std::to_string(plan.sources.at(piece.source).descriptor);
        offset = std::to_string(piece.offset);
    } else if (piece.source == PIECE_BYTES) {
        kind = "1";
        where = "0";
        offset = std::to_string(reinterpret_cast<std::uintptr_t>(piece.bytes->data() + piece.offset));
    } else {
        kind = "2";
        where = "0";
        offset = "0";
    }
    return "[" + kind + "," + where + "," + offset + "," + std::to_string(piece.length) + "]";
}

std::string file_json(view_plan& plan, view_file& file)
{
    std::string json = "{\"path\":" + json_string(file.path) + ",\"present\":" + (file.present ? "true" : "false");
    if (file.present) {
        json += ",\"after\":" + (file.after_recorded ? identity_json(file.recorded_after) : std::string("null"));
        json += ",\"pieces\":[";
        view_content content = content_of(plan, file);
        for (std::size_t k = 0; k < content.pieces.size(); ++k)
            json += (k > 0 ? "," : "") + piece_json(plan, content.pieces[k]);
        json += "]";
    }
    return json + "}";
}

std::string lines_json(const std::vector<std::string>& lines)
{
    std::string json = "[";
    for (std::size_t k = 0; k < lines.size(); ++k)
        json += (k > 0 ? "," : "") + json_string(lines[k]);
    return json + "]";
}

} // namespace

extern "C" {

// The builds of the kit at path, as JSON: {"several": bool, "builds":
// [{"label", "targets"}]}, or {"error": TEXT} where it cannot be read as
// check would say.
EMSCRIPTEN_KEEPALIVE const char* web_kit_builds(const char* kit_path)
{
    open_kit kit;
    std::string error;
    if (!open_fix_kit(kit_path, kit, error)) {
        answer = "{\"error\":" + json_string(printable(error)) + "}";
        return answer.c_str();
    }
    answer = std::string("{\"several\":") + (kit.several_builds ? "true" : "false") + ",\"builds\":[";
    for (std::size_t k = 0; k < kit.builds.size(); ++k) {
        answer += (k > 0 ? "," : "") + std::string("{\"label\":") + json_string(kit.builds[k].label) +
                  ",\"targets\":" + std::to_string(kit.builds[k].targets.size()) + "}";
    }
    answer += "]}";
    close_fix_kit(kit);
    return answer.c_str();
}

// The current folder as the kit at kit_path (named label in the lines)
// leaves it, as JSON: {"status", "lines", "files": [{"path", "present",
// "after", "pieces"}]}, every file the kit changes, made or removes. The
// plan stays until web_kit_view_done, as the pieces point into it.
EMSCRIPTEN_KEEPALIVE const char* web_kit_view(const char* kit_path, const char* label)
{
    held_plan.reset();
    try {
        held_plan = std::make_unique<view_plan>();
        view_request request;
        request.members.push_back(kit_path);
        request.labels.push_back(label);
        plan_view(request, *held_plan);
        view_plan& plan = *held_plan;
        answer = "{\"status\":" + std::to_string(plan.status) + ",\"lines\":" + lines_json(plan.lines) + ",\"files\":[";
        bool first = true;
        // A refused plan offers nothing.
        for (std::size_t k = 0; !plan.refused && k < plan.order.size(); ++k) {
            view_file& file = plan.files.at(plan.order[k]);
            if (!file.changed)
                continue;
            answer += (first ? "" : ",") + file_json(plan, file);
            first = false;
        }
        answer += "]}";
    } catch (const std::bad_alloc&) {
        held_plan.reset();
        answer = "{\"status\":3,\"lines\":[\"memory ran out; nothing more was done\"],\"files\":[]}";
    }
    return answer.c_str();
}

EMSCRIPTEN_KEEPALIVE void web_kit_view_done()
{
    held_plan.reset();
}

} // extern "C"
