// page KIT: the fix-kit page's template (made by the web build) with the
// kit, its name, a title and a readme written into its places. The kit
// and the readme go in as base64, which holds nothing a page could read
// as markup; the title and the name as HTML text. Each place is filled
// once, in one pass over the template, so nothing written in is read as a
// place again.
#include "patch_operations.h"

#include "fix_kit.h"
#include "json_text.h"
#include "kit_file.h"
#include "open_failure.h"
#include "printable.h"
#include "regular_file.h"
#include "verb_shell.h"
#include "whole_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr std::uint64_t LARGEST_KIT = 256u * 1024 * 1024;  // what the page holds in memory

const char* const base64_digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void append_base64(std::string& out, const unsigned char* bytes, std::size_t count)
{
    std::size_t k = 0;
    for (; k + 3 <= count; k += 3) {
        unsigned value = (bytes[k] << 16) | (bytes[k + 1] << 8) | bytes[k + 2];
        out += base64_digits[(value >> 18) & 63];
        out += base64_digits[(value >> 12) & 63];
        out += base64_digits[(value >> 6) & 63];
        out += base64_digits[value & 63];
    }
    if (k < count) {
        unsigned value = bytes[k] << 16;
        if (k + 1 < count)
            value |= bytes[k + 1] << 8;
        out += base64_digits[(value >> 18) & 63];
        out += base64_digits[(value >> 12) & 63];
        out += k + 1 < count ? base64_digits[(value >> 6) & 63] : '=';
        out += '=';
    }
}

std::string base64_of(const std::string& bytes)
{
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    append_base64(out, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return out;
}

std::string html_text(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// Text a page can show as it is: UTF-8 on one line, no control character.
bool plain_line(const std::string& text)
{
    if (!is_well_formed_utf8(text))
        return false;
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F)
            return false;
    return true;
}

std::string last_part(const std::string& path)
{
    std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The kit's own name, as the page and its lines show it; a name the page
// could not show as it is becomes "fix.kit".
std::string kit_name_of(const std::string& path)
{
    std::string name = last_part(path);
    if (name.empty() || name[0] == '.' || !plain_line(name))
        return "fix.kit";
    return name;
}

std::string title_of(const std::string& kit_name)
{
    std::size_t dot = kit_name.rfind('.');
    return dot == std::string::npos || dot == 0 ? kit_name : kit_name.substr(0, dot);
}

int cannot_be_read(const operation_context& context, const std::string& error)
{
    std::fprintf(context.err, "patchscript: %s\n", printable(error).c_str());
    return exit_io_failed;
}

// The kit as base64, read from its open stream a piece at a time, so no
// second copy is held.
bool kit_base64(const std::string& path, std::FILE* kit, std::uint64_t size, std::string& out, std::string& error)
{
    out.reserve((size + 2) / 3 * 4);
    unsigned char piece[3 * 65536];
    std::size_t got;
    errno = 0;
    while ((got = std::fread(piece, 1, sizeof piece, kit)) > 0)
        append_base64(out, piece, got);
    if (std::ferror(kit) == 0)
        return true;
    error = path + ": cannot be read: " + system_reason(errno);
    return false;
}

// The page of the kit open as kit_file, its bytes taken from that stream.
int page_of_open_kit(const operation_context& context, const regular_file& kit_file)
{
    const std::string& kit_path = context.patch;
    if (!is_fix_kit(kit_path)) {
        std::fprintf(context.err, "patchscript: %s: is not a fix kit (make one with make --kit); page publishes kits\n",
                     printable(kit_path).c_str());
        return exit_negative;
    }
    // Read as check reads it: a kit check would refuse is not published.
    open_kit kit;
    std::string error;
    if (!open_fix_kit(kit_path, kit, error)) {
        std::fprintf(context.err, "patchscript: %s: %s\n", printable(kit_path).c_str(), printable(error).c_str());
        return exit_io_failed;
    }
    std::uint64_t kit_size = kit.source.size;
    close_fix_kit(kit);
    if (kit_size > LARGEST_KIT) {
        std::fprintf(context.err,
                     "patchscript: %s: a kit of %llu bytes is more than the page holds in memory (256 MiB)\n",
                     printable(kit_path).c_str(), static_cast<unsigned long long>(kit_size));
        return exit_negative;
    }
    std::string page_template;
    if (!read_whole_file(context.page_template, page_template, error))
        return cannot_be_read(context, error + " (the page's template, which the web build makes)");
    std::string readme;
    if (!context.page_readme.empty() && !read_whole_file(context.page_readme, readme, error))
        return cannot_be_read(context, error);
    std::string kit_name = kit_name_of(kit_path);
    std::string title = context.page_title.empty() ? title_of(kit_name) : context.page_title;
    std::string kit_text;
    if (!kit_base64(kit_path, kit_file.stream, kit_file.size, kit_text, error))
        return cannot_be_read(context, error);

    struct place {
        const char* name;
        std::string text;
        int wanted;
        int found = 0;
    };
    place places[] = {{"@TRN_TITLE@", html_text(title), 2},
                      {"@TRN_KIT_NAME@", html_text(kit_name), 1},
                      {"@TRN_KIT@", std::move(kit_text), 1},
                      {"@TRN_README@", base64_of(readme), 1}};
    std::string page;
    page.reserve(page_template.size() + places[2].text.size() + places[3].text.size());
    std::size_t at = 0;
    while (at < page_template.size()) {
        std::size_t next = page_template.find("@TRN_", at);
        if (next == std::string::npos) {
            page.append(page_template, at, std::string::npos);
            break;
        }
        page.append(page_template, at, next - at);
        place* filled = nullptr;
        for (place& candidate : places)
            if (page_template.compare(next, std::strlen(candidate.name), candidate.name) == 0)
                filled = &candidate;
        if (filled == nullptr) {
            page += '@';
            at = next + 1;
            continue;
        }
        page += filled->text;
        ++filled->found;
        at = next + std::strlen(filled->name);
    }
    for (const place& filled : places) {
        if (filled.found != filled.wanted) {
            std::fprintf(context.err, "patchscript: %s: is not the fix-kit page's template (its places are not all there)\n",
                         printable(context.page_template).c_str());
            return exit_io_failed;
        }
    }
    if (std::fwrite(page.data(), 1, page.size(), context.out) != page.size())
        return exit_io_failed;
    return exit_success;
}

} // namespace

int page_of_kit(const operation_context& context)
{
    const std::string& kit_path = context.patch;
    file_identity output = identity_of_target(context.page_output);
    for (const std::string* input : {&kit_path, &context.page_readme}) {
        if (!input->empty() && same_file(output, identity_of_target(*input))) {
            std::fprintf(context.err, "patchscript: %s: is the %s the page is made of, and is not replaced\n",
                         printable(context.page_output).c_str(), input == &kit_path ? "kit" : "readme");
            return exit_negative;
        }
    }
    regular_file kit_file = open_regular_file(kit_path, file_access::read, path_lookup::as_written);
    if (kit_file.stream == nullptr)
        return cannot_be_read(context, kit_path + ": cannot be read: " +
                                           open_failure_text(kit_path, kit_file.not_regular ? EINVAL : kit_file.error, "a kit"));
    int status = page_of_open_kit(context, kit_file);
    std::fclose(kit_file.stream);
    return status;
}


// Whether a title can be shown as it is.
bool page_title_is_plain(const std::string& title)
{
    return plain_line(title);
}
