// list: the declared count and header texts, then a line per entry (or per
// entry the NAMEs select); with --json, JSON Lines in which a text that is
// UTF-8 reads as that text, and any other byte keeps an exact form, so no
// byte is lost; with --names, the names alone, one a line.
#include "commands.h"

#include "exit_status.h"
#include "name_selection.h"
#include "printable.h"

namespace {

bool continuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence that begins at text, or 0:
// no overlong forms, no surrogates, nothing above U+10FFFF.
std::size_t utf8_sequence(const unsigned char* text, std::size_t available)
{
    unsigned char lead = text[0];
    if (lead < 0x80)
        return 1;
    std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                       : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length == 0 || length > available)
        return 0;
    for (std::size_t k = 1; k < length; ++k)
        if (!continuation(text[k]))
            return 0;
    unsigned char second = text[1];
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90) ||
        (lead == 0xF4 && second > 0x8F))
        return 0;
    return length;
}

// A JSON string: UTF-8 as it is; quotes, backslashes and control bytes
// escaped; every byte that is no part of well-formed UTF-8 written as the
// lone surrogate U+DC80 + byte, as Python's surrogateescape does, which no
// UTF-8 text can hold, so the bytes come back exactly.
void put_json_string(std::FILE* out, const std::string& text)
{
    std::fputc('"', out);
    auto bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t k = 0; k < text.size();) {
        unsigned char byte = bytes[k];
        std::size_t length = utf8_sequence(bytes + k, text.size() - k);
        if (length == 0) {
            std::fprintf(out, "\\u%04x", 0xDC00 + byte);
            ++k;
        } else if (byte == '"' || byte == '\\') {
            std::fprintf(out, "\\%c", byte);
            ++k;
        } else if (byte < 0x20 || byte == 0x7F) {
            std::fprintf(out, "\\u%04x", byte);
            ++k;
        } else {
            std::fwrite(bytes + k, 1, length, out);
            k += length;
        }
    }
    std::fputc('"', out);
}

void print_start(const command_context& context, const package_start& start)
{
    std::FILE* out = context.out;
    if (context.json) {
        std::fprintf(out, "{\"declared_count\":%u,\"entry_count\":%u,\"text1\":", start.declared_count,
                     start.header.entry_count);
        put_json_string(out, start.text1);
        std::fputs(",\"text2\":", out);
        put_json_string(out, start.text2);
        std::fputs("}\n", out);
        return;
    }
    std::fprintf(out, "declared count: %u\nentry count: %u\nheader text 1: %s\nheader text 2: %s\n",
                 start.declared_count, start.header.entry_count, printable(start.text1).c_str(),
                 printable(start.text2).c_str());
    std::fputs("index  data size     offset  name  text2  text3\n", out);
}

void print_entry(const command_context& context, const entry_head& entry)
{
    std::FILE* out = context.out;
    if (context.json) {
        std::fprintf(out, "{\"index\":%zu,\"data_size\":%u,\"offset\":%u,\"name\":", entry.index, entry.data_size,
                     entry.offset);
        put_json_string(out, entry.name);
        std::fputs(",\"text2\":", out);
        put_json_string(out, entry.text2);
        std::fputs(",\"text3\":", out);
        put_json_string(out, entry.text3);
        std::fputs("}\n", out);
        return;
    }
    // Columns of empty texts at the end of a line are left out, not blank.
    std::fprintf(out, "%5zu %10u %10u  %s", entry.index, entry.data_size, entry.offset, printable(entry.name).c_str());
    if (!entry.text2.empty() || !entry.text3.empty())
        std::fprintf(out, "  %s", printable(entry.text2).c_str());
    if (!entry.text3.empty())
        std::fprintf(out, "  %s", printable(entry.text3).c_str());
    std::fputc('\n', out);
}

} // namespace

int list_package(const command_context& context)
{
    package_source source;
    if (!open_package(context, source, READ_AHEAD_TEXTS))
        return exit_io_failed;
    package_start start;
    package_damage damage;
    if (!read_package_start(source, start, damage)) {
        close_package_source(source);
        return report_damage(context, damage);
    }
    int status = exit_success;
    name_selection selection = select_names(context.names);
    if (!learn_matches(context, source, start, selection, status)) {
        close_package_source(source);
        return status;
    }
    if (!context.names_only)
        print_start(context, start);
    // Output that cannot be written (list | head) ends the listing; the
    // caller reports it. An entry is listed once its data was passed over,
    // so a listed entry is whole.
    package_walk walk = walk_entries(source, start);
    walk_step step = walk_step::end;
    while (std::ferror(context.out) == 0 && (step = next_entry(walk)) == walk_step::entry) {
        if (!finish_entry(walk)) {
            step = walk_step::damaged;
            break;
        }
        if (!selected(selection, walk.entry))
            continue;
        if (context.names_only)
            std::fprintf(context.out, "%s\n", printable(walk.entry.name).c_str());
        else
            print_entry(context, walk.entry);
    }
    if (std::ferror(context.out) == 0 && step == walk_step::damaged)
        status = report_damage(context, walk.damage);
    else if (std::ferror(context.out) == 0 && step == walk_step::end)
        status = report_unselected(context, selection);
    close_package_source(source);
    return status;
}
