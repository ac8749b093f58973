// The package side of the web page's worker: a package opened through
// libtrn, its bytes read from the picked file where they are needed, never
// loaded whole; the listing handed to the page as JSON Lines.
#include "extract_plan.h"
#include "json_text.h"
#include "printable.h"
#include "trn.h"

#include <emscripten.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Reads up to size bytes at offset of the picked file (self.trnPackageFile)
// into buffer: the count, or -1 when the browser could not read it.
EM_JS(int, js_read_package, (double offset, void* buffer, std::size_t size),
      { return self.trnReadPackage(offset, buffer, size); });
EM_JS(double, js_package_size, (), { return self.trnPackageFile.size; });

trn_package* open_package = nullptr;
trn_error_detail last_detail;
std::string listing;
std::string zip_plan;

int read_package_at(void*, std::uint64_t offset, void* buffer, std::size_t size, std::size_t* done)
{
    int count = js_read_package(static_cast<double>(offset), buffer, size);
    if (count < 0)
        return 1;
    *done = static_cast<std::size_t>(count);
    return 0;
}

int package_size(void*, std::uint64_t* size)
{
    *size = static_cast<std::uint64_t>(js_package_size());
    return 0;
}

void reset_detail()
{
    last_detail = trn_error_detail();
    last_detail.struct_size = sizeof last_detail;
}

std::string text_of(const char* text, std::size_t size)
{
    return std::string(text, size);
}

// A text as the page shows it: as untrunker list prints it, in JSON.
std::string shown(const std::string& text)
{
    return json_string(printable(text));
}

void add_entry_line(std::uint32_t index)
{
    trn_entry entry;
    trn_entry_at(open_package, index, &entry);
    std::string name = text_of(entry.name, entry.name_size);
    std::string text2 = text_of(entry.text2, entry.text2_size);
    std::string text3 = text_of(entry.text3, entry.text3_size);
    char head[64];
    std::snprintf(head, sizeof head, "{\"index\":%u,\"data_size\":%llu,\"name\":", index,
                  static_cast<unsigned long long>(entry.data_size));
    listing += head;
    listing += json_string(name) + ",\"shown_name\":" + shown(name);
    listing += ",\"text2\":" + json_string(text2) + ",\"shown_text2\":" + shown(text2);
    listing += ",\"text3\":" + json_string(text3) + ",\"shown_text3\":" + shown(text3) + "}\n";
}

} // namespace

extern "C" {

// Opens the picked file; TRN_OK or a code, whose detail web_detail_text gives.
EMSCRIPTEN_KEEPALIVE int web_open_package()
{
    if (open_package != nullptr)
        trn_close(open_package);
    open_package = nullptr;
    reset_detail();
    trn_io io = {read_package_at, package_size, nullptr};
    return trn_open_io_detailed(&io, &open_package, &last_detail);
}

EMSCRIPTEN_KEEPALIVE const char* web_detail_text()
{
    return last_detail.text;
}

// The header line, then a line per entry, as JSON Lines; valid until the
// next call.
EMSCRIPTEN_KEEPALIVE const char* web_listing()
{
    listing.clear();
    if (open_package == nullptr)
        return "";
    trn_header header;
    trn_header_of(open_package, &header);
    std::uint32_t count = trn_entry_count(open_package);
    std::string text1 = text_of(header.text1, header.text1_size);
    std::string text2 = text_of(header.text2, header.text2_size);
    listing += "{\"declared_count\":" + std::to_string(header.declared_count) +
               ",\"entry_count\":" + std::to_string(count) + ",\"text1\":" + json_string(text1) +
               ",\"shown_text1\":" + shown(text1) + ",\"text2\":" + json_string(text2) +
               ",\"shown_text2\":" + shown(text2) + "}\n";
    for (std::uint32_t index = 0; index < count; ++index)
        add_entry_line(index);
    return listing.c_str();
}

// The members of a zip of the picked entries (count indices at picked, in
// the order given), by extract's rules: a member per file extract would
// write from them, at the path it would write (roots and drive letters
// taken off, "\\" as "/"), where entries land on one path the one whose
// data extract keeps; names that make no file are left out with the
// reason. A JSON line per picked entry, {"index", "path"} or {"index",
// "left_out"}, in the order given; valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* web_zip_plan(const std::uint32_t* picked, std::uint32_t count)
{
    zip_plan.clear();
    if (open_package == nullptr)
        return "";
    extract_plan plan;
    std::vector<extract_decision> decisions;
    for (std::uint32_t k = 0; k < count; ++k) {
        trn_entry entry;
        trn_entry_at(open_package, picked[k], &entry);
        decisions.push_back(plan_extract_entry(plan, k, text_of(entry.name, entry.name_size), entry.data_size));
        if (decisions.back().step == extract_step::write)
            note_file_data(plan, decisions.back(), "");  // the zip holds the first data of a path
    }
    for (std::uint32_t k = 0; k < count; ++k) {
        const extract_decision& decision = decisions[k];
        zip_plan += "{\"index\":" + std::to_string(picked[k]);
        bool member = decision.step == extract_step::write ||
                      (decision.step == extract_step::empty_file && empty_file_stays(plan, decision));
        if (member)
            zip_plan += ",\"path\":" + json_string(decision.path) + "}\n";
        else
            zip_plan += ",\"left_out\":" +
                        json_string(decision.problem.empty()
                                        ? "another entry has its path, and the zip holds that one's data"
                                        : decision.problem) +
                        "}\n";
    }
    return zip_plan.c_str();
}

// Up to size bytes of entry index's data from offset on into buffer: the
// count (0 at the end), or -1 with the detail in web_detail_text.
EMSCRIPTEN_KEEPALIVE int web_read_entry(std::uint32_t index, double offset, void* buffer, std::size_t size)
{
    reset_detail();
    std::size_t done = 0;
    if (open_package == nullptr ||
        trn_read_detailed(open_package, index, static_cast<std::uint64_t>(offset), buffer, size, &done,
                          &last_detail) != TRN_OK)
        return -1;
    return static_cast<int>(done);
}

} // extern "C"
