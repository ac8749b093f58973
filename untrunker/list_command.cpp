// list: the declared count and header texts, then a line per entry; with
// --json, JSON Lines in which every byte of a text is one code point from
// U+0000 to U+00FF, so no byte is lost.
#include "commands.h"

#include "exit_status.h"
#include "printable.h"

namespace {

void put_json_string(std::FILE* out, const std::string& text)
{
    std::fputc('"', out);
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\')
            std::fprintf(out, "\\%c", c);
        else if (byte < 0x20 || byte >= 0x7F)
            std::fprintf(out, "\\u%04x", byte);
        else
            std::fputc(c, out);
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
    std::fprintf(out, "%5zu %10u %10u  %s  %s  %s\n", entry.index, entry.data_size, entry.offset,
                 printable(entry.name).c_str(), printable(entry.text2).c_str(), printable(entry.text3).c_str());
}

} // namespace

int list_package(const command_context& context)
{
    package_source source;
    if (!open_package(context, source, READ_AHEAD_TEXTS))
        return exit_io_failed;
    package_start start;
    package_damage damage;
    int status = exit_success;
    if (read_package_start(source, start, damage)) {
        print_start(context, start);
        entry_head entry;
        // Output that cannot be written (list | head) ends the listing; the
        // caller reports it.
        bool output_failed = false;
        for (std::size_t k = 0; status == exit_success && k < start.header.entry_count && !output_failed; ++k) {
            if (read_entry_head(source, start, k, entry, damage) && skip_entry_blocks(source, entry, damage))
                print_entry(context, entry);
            else
                status = report_damage(context, damage);
            output_failed = std::ferror(context.out) != 0;
        }
        if (status == exit_success && !output_failed && !check_package_end(source, damage))
            status = report_damage(context, damage);
    } else {
        status = report_damage(context, damage);
    }
    close_package_source(source);
    return status;
}
