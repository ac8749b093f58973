#include "ips_patch.h"

namespace {

const char signature[] = "PATCH";
const char footer[] = "EOF";

std::uint32_t get_be(const std::string& bytes, std::size_t at, std::size_t count)
{
    std::uint32_t value = 0;
    for (std::size_t k = 0; k < count; ++k)
        value = value << 8 | static_cast<unsigned char>(bytes[at + k]);
    return value;
}

void put_be(std::string& bytes, std::uint32_t value, std::size_t count)
{
    for (std::size_t k = count; k-- > 0;)
        bytes += static_cast<char>(value >> (8 * k) & 0xFF);
}

} // namespace

bool is_ips_patch(const std::string& bytes)
{
    return bytes.compare(0, 5, signature) == 0;
}

bool read_ips_patch(const std::string& bytes, ips_patch& patch, std::string& error)
{
    patch = ips_patch();
    std::size_t at = 5;
    for (;;) {
        if (bytes.size() - at < 3) {
            error = "it ends at byte " + std::to_string(bytes.size()) + " without its EOF footer";
            return false;
        }
        if (bytes.compare(at, 3, footer) == 0)
            break;
        if (bytes.size() - at < 5) {
            error = "the record at byte " + std::to_string(at) + " is cut off by the end of the patch";
            return false;
        }
        ips_record record;
        record.offset = get_be(bytes, at, 3);
        std::uint32_t size = get_be(bytes, at + 3, 2);
        std::size_t data = at + 5;
        if (size == 0) {  // a run of one byte
            if (bytes.size() - data < 3) {
                error = "the run at byte " + std::to_string(at) + " is cut off by the end of the patch";
                return false;
            }
            record.bytes.assign(get_be(bytes, data, 2), bytes[data + 2]);
            at = data + 3;
        } else {
            if (bytes.size() - data < size) {
                error = "the record at byte " + std::to_string(at) + " is cut off by the end of the patch";
                return false;
            }
            record.bytes = bytes.substr(data, size);
            at = data + size;
        }
        patch.records.push_back(std::move(record));
    }
    at += 3;
    std::size_t rest = bytes.size() - at;
    if (rest == 3) {
        patch.cuts = true;
        patch.cut_size = get_be(bytes, at, 3);
    } else if (rest != 0) {
        error = std::to_string(rest) + " bytes follow the EOF footer";
        return false;
    }
    return true;
}

std::string write_ips_patch(const std::vector<ips_record>& records)
{
    std::string bytes = signature;
    for (const ips_record& record : records) {
        put_be(bytes, record.offset, 3);
        put_be(bytes, static_cast<std::uint32_t>(record.bytes.size()), 2);
        bytes += record.bytes;
    }
    return bytes + footer;
}
