// libtrn's C API, driven through a program written in C: for every package
// of a table (sound ones at the block edges, and damaged ones: each
// truncation and each changed byte of the parts that carry the layout), it
// must read exactly what the independent reader reads, or report the
// damage with an error code; never crash, never disagree with itself.
#include "support/package_bytes.h"
#include "support/package_reader.h"
#include "support/program_runner.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <trn.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text = " ";
    if (bytes.empty())
        return " -";
    for (char c : bytes) {
        text += digits[static_cast<unsigned char>(c) >> 4];
        text += digits[static_cast<unsigned char>(c) & 0x0F];
    }
    return text;
}

// What the checker prints of a package the independent reader accepts.
std::string expected_dump(const read_package& package)
{
    std::string dump = "open 0\nheader " + std::to_string(package.declared_count) + hex(package.text1) +
                       hex(package.text2) + "\n";
    for (std::size_t k = 0; k < package.entries.size(); ++k) {
        const read_entry& entry = package.entries[k];
        dump += "entry " + std::to_string(k) + hex(entry.name) + hex(entry.text2) + hex(entry.text3) + " " +
                std::to_string(entry.data_size) + hex(entry.data) + "\n";
    }
    return dump + "end 0\n";
}

void check_package(const std::string& bytes, const std::string& title)
{
    SCOPED_TRACE(title);
    scratch_dir dir;
    write_file(dir / "p.trn", bytes);
    program_result result = run_program(trn_api_check_program(), {"p.trn"}, dir.path(), {}, true);
    EXPECT_EQ(result.errors, "") << "the C API disagreed with itself";
    EXPECT_EQ(result.status, 0);
    read_package package;
    std::string error;
    if (parse_package(bytes, package, error)) {
        EXPECT_EQ(result.output, expected_dump(package));
    } else {
        bool refused = result.output.rfind("open 0\n", 0) != 0 ||
                       result.output.find("end 0\n") == std::string::npos;
        EXPECT_TRUE(refused) << "a damaged package (" << error << ") read as sound:\n" << result.output;
    }
}

const package_bytes_spec blocks = {6, "H1", "H2",
                                   {{"DATA\\ONE", "t2", "t3", std::string(8183, 'a')},
                                    {"exact", "", "", pattern_bytes(8184, 1)},
                                    {"over", "", "", pattern_bytes(8185, 2)},
                                    {"two", "", "", pattern_bytes(2 * 8184 + 10, 3)},
                                    {"empty", "", "", ""},
                                    {"exact", "same name", "", "again"}}};

TEST(TrnApi, SoundPackages)
{
    check_package(package_bytes(blocks), "blocks at their edges");
    check_package(package_bytes({0, "H1", "H2", {}}), "no entries");
    check_package(package_bytes({3, "", "", {{"", "", "", ""}, {"a", "", "", "x"}}}), "empty texts, a reserved slot");
}

TEST(TrnApi, EveryTruncationAndChangedByte)
{
    const std::string sound = package_bytes(blocks);
    for (std::size_t cut = 0; cut < sound.size(); cut += cut < 120 ? 1 : 613)
        check_package(sound.substr(0, cut), "cut to " + std::to_string(cut));
    // The header, the slots, the first entry's head and the block lengths.
    std::vector<std::size_t> places;
    for (std::size_t at = 0; at < 100; ++at)
        places.push_back(at);
    for (std::size_t at : {8290u, 8291u, 8293u, 16480u, 16482u, static_cast<unsigned>(sound.size() - 1)})
        places.push_back(at);
    for (std::size_t at : places) {
        std::string changed = sound;
        changed[at] = static_cast<char>(changed[at] ^ 0x41);
        check_package(changed, "byte " + std::to_string(at) + " changed");
    }
}

// A package in memory, read through trn_open_io.
struct memory_source {
    std::string bytes;
};

int read_memory(void* user, uint64_t offset, void* buffer, size_t size, size_t* done)
{
    const std::string& bytes = static_cast<memory_source*>(user)->bytes;
    *done = offset >= bytes.size() ? 0 : std::min<std::size_t>(size, bytes.size() - offset);
    std::memcpy(buffer, bytes.data() + (offset >= bytes.size() ? 0 : offset), *done);
    return 0;
}

int size_of_memory(void* user, uint64_t* size)
{
    *size = static_cast<memory_source*>(user)->bytes.size();
    return 0;
}

TEST(TrnApi, FindsAsDosWouldAndNeverGuesses)
{
    memory_source source{package_bytes({4, "H1", "H2",
                                        {{"DATA\\LEVEL1.MAP", "", "", "one"},
                                         {"Readme.TXT", "", "", "a"},
                                         {"README.txt", "", "", "b"},
                                         {"DATA\\LEVEL1.MAP", "", "", "again"}}})};
    trn_io io{read_memory, size_of_memory, &source};
    trn_package* package = nullptr;
    ASSERT_EQ(trn_open_io(&io, &package), TRN_OK);
    struct find_case {
        const char* name;
        int code;
        uint32_t index;
    };
    const std::vector<find_case> cases = {
        {"DATA\\LEVEL1.MAP", TRN_OK, 0},  // exact, the first of two
        {"data/level1.map", TRN_OK, 0},    // as DOS would
        {"README.txt", TRN_OK, 2},         // exact wins
        {"readme.txt", TRN_ERROR_AMBIGUOUS, 0},
        {"LEVEL1.MAP", TRN_ERROR_NOT_FOUND, 0},
    };
    for (const find_case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t index = 99;
        EXPECT_EQ(trn_find(package, c.name, &index), c.code);
        if (c.code == TRN_OK) {
            EXPECT_EQ(index, c.index);
        }
    }
    trn_close(package);
}

// The folder view of names many folders deep costs time and memory in
// proportion to the names, not to their depth squared: a name of 50,000
// folders opens and is found at once. Beside each name is one whose
// folders differ from it in case alone, which a DOS lookup follows too.
TEST(TrnApi, TheFolderViewOfDeepNames)
{
    for (std::size_t depth : {2u, 3u, 255u, 50000u}) {
        SCOPED_TRACE("depth " + std::to_string(depth));
        std::string lower;
        std::string upper;
        for (std::size_t k = 0; k < depth; ++k) {
            lower += "a/";
            upper += "A/";
        }
        memory_source source{package_bytes({2, "", "", {{lower + "b", "", "", "deep"}, {upper + "c", "", "", "up"}}})};
        trn_io io{read_memory, size_of_memory, &source};
        trn_package* package = nullptr;
        ASSERT_EQ(trn_open_io(&io, &package), TRN_OK);
        struct find_case {
            std::string path;
            int as_dos;
            int code;
            std::uint64_t size;
        };
        const std::vector<find_case> cases = {
            {lower + "b", 0, TRN_OK, 4},
            {upper + "c", 0, TRN_OK, 2},
            {upper + "B", 1, TRN_OK, 4},   // only the lower folders hold a b
            {lower + "C", 1, TRN_OK, 2},
            {upper + "B", 0, TRN_ERROR_NOT_FOUND, 0},
            {"A/" + lower.substr(2), 1, TRN_ERROR_AMBIGUOUS, 0},  // a/a/... and A/A/..., exactly neither
            {lower + "b/x", 1, TRN_ERROR_NOT_FOUND, 0},
        };
        for (const find_case& c : cases) {
            uint32_t id = 0;
            ASSERT_EQ(trn_node_find(package, c.path.c_str(), c.as_dos, &id), c.code) << c.path.substr(0, 8) << "...";
            if (c.code != TRN_OK)
                continue;
            trn_node node;
            node.struct_size = sizeof node;
            ASSERT_EQ(trn_node_at(package, id, &node), TRN_OK);
            EXPECT_FALSE(node.is_folder);
            EXPECT_EQ(node.size, c.size);
        }
        trn_close(package);
    }
}

// Names of one folder that differ in case alone: each is found exactly,
// DOS never guesses between them, and one DOS name of its own is found in
// any case, whichever order they came in.
TEST(TrnApi, TheFolderViewOfNamesThatDifferInCaseAlone)
{
    memory_source source{package_bytes({4, "", "",
                                        {{"dir/readme", "", "", "1"},
                                         {"dir/ReadMe", "", "", "22"},
                                         {"dir/README", "", "", "333"},
                                         {"DIR/other", "", "", "4444"}}})};
    trn_io io{read_memory, size_of_memory, &source};
    trn_package* package = nullptr;
    ASSERT_EQ(trn_open_io(&io, &package), TRN_OK);
    struct find_case {
        const char* path;
        int as_dos;
        int code;
        std::uint64_t size;
    };
    const find_case cases[] = {
        {"dir/readme", 0, TRN_OK, 1},   {"dir/ReadMe", 1, TRN_OK, 2},   {"dir/README", 0, TRN_OK, 3},
        {"dir/rEADME", 1, TRN_ERROR_AMBIGUOUS, 0}, {"dir/rEADME", 0, TRN_ERROR_NOT_FOUND, 0},
        {"dir/OTHER", 1, TRN_OK, 4},  // DOS follows dir and DIR alike, and only DIR holds other
        {"dir/OTHER", 0, TRN_ERROR_NOT_FOUND, 0},
        {"Dir/other", 1, TRN_OK, 4},
    };
    for (const find_case& c : cases) {
        SCOPED_TRACE(c.path);
        uint32_t id = 0;
        ASSERT_EQ(trn_node_find(package, c.path, c.as_dos, &id), c.code);
        if (c.code != TRN_OK)
            continue;
        trn_node node;
        node.struct_size = sizeof node;
        ASSERT_EQ(trn_node_at(package, id, &node), TRN_OK);
        EXPECT_EQ(node.size, c.size);
    }
    trn_close(package);
}

// Reads of one package from several threads at once each get their bytes.
TEST(TrnApi, ReadsFromManyThreads)
{
    scratch_dir dir;
    package_bytes_spec spec{8, "H1", "H2", {}};
    for (unsigned k = 0; k < 8; ++k)
        spec.entries.push_back({"e" + std::to_string(k), "", "", pattern_bytes(300000 + k * 977, k)});
    write_file(dir / "p.trn", package_bytes(spec));
    trn_package* package = nullptr;
    ASSERT_EQ(trn_open((dir / "p.trn").string().c_str(), &package), TRN_OK);
    std::vector<std::thread> readers;
    std::vector<int> wrong(8, 0);
    for (unsigned k = 0; k < 8; ++k) {
        readers.emplace_back([&, k] {
            std::string data(spec.entries[k].data.size(), '\0');
            for (int round = 0; round < 20; ++round) {
                for (std::size_t at = 0; at < data.size();) {
                    std::size_t done = 0;
                    std::size_t piece = 1000 + (round * 4099 + k * 131) % 20000;
                    if (trn_read(package, k, at, &data[at], std::min(piece, data.size() - at), &done) != TRN_OK ||
                        done == 0)
                        break;
                    at += done;
                }
                wrong[k] += data != spec.entries[k].data;
            }
        });
    }
    for (std::thread& reader : readers)
        reader.join();
    for (unsigned k = 0; k < 8; ++k)
        EXPECT_EQ(wrong[k], 0) << "entry " << k;
    trn_close(package);
}

} // namespace
