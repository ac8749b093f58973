#include "held_bytes.h"

#include "ver_rule.h"

bool verify_held_bytes(const byte_overlay& expected, const held_reader& read, std::string& report)
{
    std::vector<unsigned char> held;
    report.clear();
    for (const auto& [offset, bytes] : expected) {
        held.resize(bytes.size());
        std::size_t got = 0;
        if (!read(offset, held.data(), held.size(), got))
            return false;
        report = ver_verdict(offset, reinterpret_cast<const unsigned char*>(bytes.data()), held.data(), bytes.size(), got);
        if (!report.empty())
            break;
    }
    return true;
}

bool holds_every_byte(const byte_overlay& bytes, const held_reader& read)
{
    std::string report;
    return !bytes.empty() && verify_held_bytes(bytes, read, report) && report.empty();
}

bool find_write_otherwise(const writer_writes& earlier, const byte_overlay& final, std::size_t& writer,
                          std::uint64_t& offset)
{
    for (const auto& [who, written] : earlier)
        for (const auto& [at, bytes] : final) {
            std::string mine(bytes);
            std::string theirs(bytes);
            overlay_apply(written, at, theirs.size(), reinterpret_cast<unsigned char*>(&theirs[0]));
            if (mine == theirs)
                continue;
            std::size_t k = 0;
            while (mine[k] == theirs[k])
                ++k;
            writer = who;
            offset = at + k;
            return true;
        }
    return false;
}
