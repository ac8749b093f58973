// Writes the benchmark workloads under a folder, deterministically: the same
// incompressible bytes on every run. Files that already exist with the right
// size are kept, so a second run costs little.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// An xorshift generator with a multiplied output. Its state must never be 0, as shifts and xors
// would keep it there; the + 1 makes seed 0 start from state 1.
struct random_bytes {
    std::uint64_t state;
    explicit random_bytes(std::uint64_t seed) : state(seed * 0x9E3779B97F4A7C15u + 1) {}
    std::uint64_t next()
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545F4914F6CDD1Du;
    }
    // Takes eight bytes from each draw, lowest first on any host, then one draw for each byte of
    // the tail: 13 bytes take one draw for the first 8 and five for the rest.
    void fill(std::vector<char>& out)
    {
        for (std::size_t i = 0; i + 8 <= out.size(); i += 8) {
            std::uint64_t value = next();
            for (int k = 0; k < 8; ++k)
                out[i + static_cast<std::size_t>(k)] = static_cast<char>(value >> (8 * k));
        }
        for (std::size_t i = out.size() / 8 * 8; i < out.size(); ++i)
            out[i] = static_cast<char>(next());
    }
};

void make_file(const fs::path& path, std::uint64_t size, std::uint64_t seed)
{
    std::error_code ignored;
    // Size alone decides, so after a change to the seeds or the generator the old files must be
    // deleted to be written anew.
    if (fs::exists(path) && fs::file_size(path, ignored) == size)
        return;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    random_bytes bytes(seed);
    std::vector<char> chunk(1 << 20);
    // A size of 0 skips the loop and leaves the empty file that opening made.
    for (std::uint64_t left = size; left > 0;) {
        // Shrinking a vector keeps its capacity, so the capacity serves as the full chunk size
        // throughout, and only the last chunk is shorter.
        chunk.resize(left < chunk.capacity() ? static_cast<std::size_t>(left) : chunk.capacity());
        bytes.fill(chunk);
        out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        left -= chunk.size();
    }
}

// Binary mode keeps each newline a single byte on every platform, so the scripts are the same
// everywhere.
void write_text(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A build script for the files, and the list of their paths for the peers.
void make_set(const fs::path& work, const std::string& name, const std::vector<std::uint64_t>& sizes)
{
    fs::create_directories(work / name);
    // Four lines come before the paths: the output's name, the number of files, the set's name and
    // "bench".
    std::string script = "out.trn\n" + std::to_string(sizes.size()) + "\n" + name + "\nbench\n";
    std::string list;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        char file[32];
        // Paths are relative to the work folder, as in W3/f00000 to W3/f19999; the five digits
        // keep the names in numeric order when sorted.
        std::snprintf(file, sizeof file, "%s/f%05zu", name.c_str(), i);
        // Seeds differ within a set: a two-letter name starts at 2000 and its file i gets 2000 +
        // i.
        make_file(work / file, sizes[i], 1000 * name.size() + i);
        script += std::string(file) + "\n";
        list += std::string(file) + "\n";
    }
    write_text(work / (name + ".txt"), script);
    write_text(work / (name + ".list"), list);
}

// The caller keeps offset + count within target, as nothing is checked here. The unsigned cast
// keeps a byte above 7F from becoming a negative index into digits.
std::string hex(const std::vector<char>& target, std::uint64_t offset, std::size_t count)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t k = 0; k < count; ++k) {
        auto byte = static_cast<unsigned char>(target[offset + k]);
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

void make_patch_scripts(const fs::path& work)
{
    const std::uint64_t target_size = 256u << 20;
    make_file(work / "target.orig", target_size, 77);
    std::vector<char> target(target_size);
    std::ifstream(work / "target.orig", std::ios::binary).read(target.data(), static_cast<std::streamsize>(target_size));

    // One generator supplies the lengths, offsets and bytes in turn, so adding, dropping or moving
    // a draw changes everything after it in the scripts.
    random_bytes pick(5);
    std::string changes = "FILE target.bin\n", dump, verifies = "FILE target.orig\n";
    char line[64];
    std::vector<char> bytes(16);
    for (int i = 0; i < 200000; ++i) {
        // Gives 4 to 16 bytes. Taking the offset modulo target_size - count then keeps the whole
        // run inside the target.
        std::size_t count = 4 + pick.next() % 13;
        std::uint64_t offset = pick.next() % (target_size - count);
        bytes.resize(count);
        pick.fill(bytes);
        std::string text = hex(bytes, 0, count);
        std::snprintf(line, sizeof line, "%llx", static_cast<unsigned long long>(offset));
        changes += "CHA " + std::string(line) + " " + text + "\n";
        std::snprintf(line, sizeof line, "%08llx: ", static_cast<unsigned long long>(offset));
        // The same change as the CHA line, written as a dump line: eight digits of offset, a
        // colon, a space and the bytes.
        dump += line + text + "\n";
        std::uint64_t verify_at = pick.next() % (target_size - count);
        std::snprintf(line, sizeof line, "%llx", static_cast<unsigned long long>(verify_at));
        // The expected bytes come from target.orig itself, so each VER line matches that file.
        verifies += "VER " + std::string(line) + " " + hex(target, verify_at, count) + "\n";
    }
    write_text(work / "P1.txt", changes);
    write_text(work / "P1.hex", dump);
    write_text(work / "P2.txt", verifies);

    std::string million = "FILE target.orig\n", ten = "FILE target.orig\n";
    // With the FILE line, 999999 checks make a script of a million lines, and the first nine make
    // one of ten.
    for (std::uint64_t i = 0; i < 999999; ++i) {
        // The offsets run 0, 1003, 2006 in hexadecimal and wrap at the target's end about 15
        // times. No offset repeats, as 4099 is odd and the target's size is a power of two.
        std::uint64_t at = (i * 4099) % target_size;
        std::snprintf(line, sizeof line, "VER %llx %s\n", static_cast<unsigned long long>(at), hex(target, at, 1).c_str());
        million += line;
        if (i < 9)
            ten += line;
    }
    write_text(work / "Pmillion.txt", million);
    write_text(work / "Pten.txt", ten);
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_workloads FOLDER\n");
        return 2;
    }
    fs::path work = argv[1];
    fs::create_directories(work);
    // The sets and the patch target take a little over 3 GiB on the first run.
    make_set(work, "W1", std::vector<std::uint64_t>(4, 256u << 20));
    make_set(work, "W2", std::vector<std::uint64_t>(1000, 1u << 20));
    std::vector<std::uint64_t> small(20000);
    random_bytes sizes(3);
    // Every tenth file is empty, 2000 in all; the others have 0 to 4096 bytes.
    for (std::size_t i = 0; i < small.size(); ++i)
        small[i] = i % 10 == 0 ? 0 : sizes.next() % 4097;
    make_set(work, "W3", small);
    make_set(work, "M1", {1u << 30});
    make_set(work, "M0", {0});
    make_patch_scripts(work);
    return 0;
}
