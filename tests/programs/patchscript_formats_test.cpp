// IPS and BPS: import holds patches laid out here byte by byte, from the
// formats' description, to the results they describe; export's patches
// are held to make's scripts by importing them again, over the edge shapes
// (a change at offset 0 and at the last byte, runs of 65535 and 65536
// bytes, a record at the offset that spells "EOF", growth past the end).
#include "support/program_runner.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

program_result patchscript(const scratch_dir& dir, const std::vector<std::string>& args)
{
    run_limits binary;
    binary.binary_console = true;
    return run_program(patchscript_program(), args, dir.path(), binary, true);
}

// CRC-32 bit by bit, as the formats describe it, to lay out BPS patches.
std::uint32_t crc32(const std::string& bytes)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int k = 0; k < 8; ++k)
            crc = crc & 1 ? crc >> 1 ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

std::string be(std::uint32_t value, int count)
{
    std::string bytes;
    for (int k = count; k-- > 0;)
        bytes += static_cast<char>(value >> (8 * k) & 0xFF);
    return bytes;
}

std::string le32(std::uint32_t value)
{
    std::string bytes;
    for (int k = 0; k < 4; ++k)
        bytes += static_cast<char>(value >> (8 * k) & 0xFF);
    return bytes;
}

std::string number(std::uint64_t value)
{
    std::string bytes;
    for (;;) {
        auto x = static_cast<char>(value & 0x7F);
        value >>= 7;
        if (value == 0)
            return bytes + static_cast<char>(x | 0x80);
        bytes += x;
        --value;
    }
}

std::string ips_record(std::uint32_t offset, const std::string& data)
{
    return be(offset, 3) + be(static_cast<std::uint32_t>(data.size()), 2) + data;
}

std::string ips_run(std::uint32_t offset, std::uint32_t count, char byte)
{
    return be(offset, 3) + be(0, 2) + be(count, 2) + byte;
}

// A BPS patch of the actions given, with its three CRC-32 values.
std::string bps_patch(const std::string& source, const std::string& target, const std::string& actions)
{
    std::string patch = "BPS1" + number(source.size()) + number(target.size()) + number(0) + actions;
    patch += le32(crc32(source)) + le32(crc32(target));
    return patch + le32(crc32(patch));
}

std::string action(int kind, std::uint64_t length)
{
    return number((length - 1) << 2 | static_cast<std::uint64_t>(kind));
}

// Imports the patch over the original and applies the script with patch:
// the result, or the refusal on standard error.
std::string import_and_apply(const scratch_dir& dir, const std::string& patch, const std::string& original,
                             int& status)
{
    write_file(dir / "p.bin", patch);
    write_file(dir / "T", original);
    program_result imported = patchscript(dir, {"import", "p.bin", "T"});
    status = imported.status;
    if (status != 0)
        return imported.errors;
    write_file(dir / "s.pat", imported.output);
    program_result checked = patchscript(dir, {"check", "s.pat"});
    EXPECT_TRUE(checked.status == 0 || imported.output.find("CHA") == std::string::npos) << checked.output;
    run_program(patch_program(), {"s.pat"}, dir.path());
    return read_file(dir / "T");
}

// Patches of a few bytes that declare a result of a gigabyte: one RUN
// window of VCDIFF, one TargetCopy of BPS that runs on into itself. Under
// an address-space limit far below the result they are made a piece at a
// time, and the file size limit then stops the result's temporary file:
// one line, status 3, -o's file as it was and nothing beside it. An
// allocation that does fail (an original read whole that the limit does
// not hold) is the same one line, never a crash.
#if defined(__SANITIZE_ADDRESS__)
#define TRN_TESTS_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TRN_TESTS_UNDER_ASAN 1
#endif
#endif

TEST(PatchscriptImport, DeclaredSizesCostNoMemory)
{
    if (testing_windows_programs())
        GTEST_SKIP() << "address-space and file size limits";
    if (std::getenv("TEST_PROGRAM_LAUNCHER") != nullptr)
        GTEST_SKIP() << "an emulator's address space is not the program's";
#ifdef TRN_TESTS_UNDER_ASAN
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit leaves";
#endif
    const std::uint64_t gib = 1ull << 30;
    // VCDIFF: the header, then a window without a segment of 2^30 bytes:
    // its data one byte, its instruction RUN (code 0) of 2^30.
    const std::string run_size("\x84\x80\x80\x80\x00", 5);
    const std::string window_body = run_size + std::string("\x00\x01\x06\x00", 4) + "A" + std::string(1, '\0') + run_size;
    const std::string vcdiff = std::string("\xD6\xC3\xC4\x00\x00\x00", 6) +
                               static_cast<char>(window_body.size()) + window_body;
    std::string bps = "BPS1" + number(1) + number(gib) + number(0) + action(1, 1) + "A" + action(3, gib - 1) +
                      number(0) + le32(crc32("o")) + le32(0);
    bps += le32(crc32(bps));
    struct row {
        const char* name;
        std::string patch;
        std::uint64_t original_size;  // a sparse file of zeros, but for one "o"
        std::string says;
    };
    const std::vector<row> rows = {
        {"VCDIFF, a RUN window of 1 GiB", vcdiff, 1,
         "patchscript: a temporary file cannot be written: File too large\n"},
        {"BPS, a TargetCopy of 1 GiB into itself", bps, 1,
         "patchscript: a temporary file cannot be written: File too large\n"},
        {"BPS over an original of 2 GiB, read whole", bps_patch("o", "o", action(0, 1)), 2 * gib,
         "patchscript: memory ran out; nothing more was done\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        scratch_dir dir;
        write_file(dir / "p.bin", r.patch);
        write_file(dir / "T", "o");
        std::filesystem::resize_file(dir / "T", r.original_size);
        write_file(dir / "out.pat", "what was there");
        run_limits limits;
        limits.binary_console = true;
        limits.address_space_limit = 512ull << 20;
        limits.file_size_limit = 64ull << 20;
        program_result imported =
            run_program(patchscript_program(), {"import", "p.bin", "T", "-o", "out.pat"}, dir.path(), limits, true);
        EXPECT_EQ(imported.status, 3);
        EXPECT_EQ(imported.errors, r.says);
        EXPECT_EQ(read_file(dir / "out.pat"), "what was there");
        for (const auto& item : std::filesystem::directory_iterator(dir.path()))
            EXPECT_EQ(item.path().filename().string().rfind(".partial-", 0), std::string::npos) << item.path();
    }
}

TEST(PatchscriptImport, PatchesLaidOutByHand)
{
    const std::string original = pattern_bytes(70000, 3);
    auto with = [&](std::size_t at, const std::string& bytes) {
        std::string result = original;
        if (at + bytes.size() > result.size())
            result.resize(at + bytes.size(), '\0');
        result.replace(at, bytes.size(), bytes);
        return result;
    };
    std::string grown = original + std::string(30, '\0') + "end";
    std::string runs = with(10, std::string(300, 'R'));
    // BPS: keep the first 100 bytes, copy 50 from the original's byte 1000,
    // write 3, repeat the last byte written 20 times, keep the rest.
    std::string copied = original.substr(0, 100) + original.substr(1000, 50) + "xyz" + std::string(20, 'z');
    copied += original.substr(copied.size());
    std::string bps_actions = action(0, 100) + action(2, 50) + number(1000 << 1) + action(1, 3) + "xyz" +
                              action(3, 20) + number(152 << 1) + action(0, original.size() - 173);
    struct import_case {
        const char* title;
        std::string patch;
        std::string result;  // or the start of the refusal
        int status;
    };
    const std::vector<import_case> cases = {
        {"IPS: changes at 0 and at the last byte", "PATCH" + ips_record(0, "A") + ips_record(69999, "Z") + "EOF",
         with(69999, "Z").replace(0, 1, "A"), 0},
        {"IPS: a run record", "PATCH" + ips_run(10, 300, 'R') + "EOF", runs, 0},
        {"IPS: later records win", "PATCH" + ips_record(5, "aaaa") + ips_record(6, "b") + "EOF", with(5, "abaa"), 0},
        {"IPS: growth past the end, zeros between", "PATCH" + ips_record(70030, "end") + "EOF", grown, 0},
        {"IPS: a cut to the original's size is no change", "PATCH" + ips_record(0, "A") + "EOF" + be(70000, 3),
         with(0, "A"), 0},
        {"IPS: a cut below the original's size", "PATCH" + ips_record(0, "A") + "EOF" + be(100, 3),
         "patchscript: p.bin: cannot be imported: the IPS patch cuts the file to 100 bytes, shorter", 1},
        {"IPS: cut off inside a record", "PATCH" + ips_record(0, "ABCD").substr(0, 7),
         "patchscript: p.bin: cannot be imported: the IPS patch is damaged", 1},
        {"BPS: every kind of action", bps_patch(original, copied, bps_actions), copied, 0},
        {"BPS: growth", bps_patch(original, original + "more", action(0, original.size()) + action(1, 4) + "more"),
         original + "more", 0},
        {"BPS: made for another original", bps_patch(original + "x", original + "x", action(0, original.size() + 1)),
         "patchscript: p.bin: cannot be imported: it was made for another original", 1},
        {"BPS: a result that is not what the patch promises",
         bps_patch(original, with(0, "B"), action(1, 1) + "A" + action(0, original.size() - 1)),
         "patchscript: p.bin: cannot be imported: the result's CRC-32 is ", 1},
        {"BPS: a shorter result", bps_patch(original, original.substr(0, 10), action(0, 10)),
         "patchscript: p.bin: cannot be imported: its result of 10 bytes is shorter", 1},
        {"BPS: a copy from before the start", bps_patch(original, original, action(2, 5) + number(3)),
         "patchscript: p.bin: cannot be imported: the BPS patch is damaged: the action at byte ", 1},
        {"neither", "GIF89a", "patchscript: p.bin: cannot be imported: it begins as none of the patches read: IPS (PATCH), BPS (BPS1)", 1},
    };
    for (const import_case& c : cases) {
        SCOPED_TRACE(c.title);
        scratch_dir dir;
        int status = -1;
        std::string got = import_and_apply(dir, c.patch, original, status);
        EXPECT_EQ(status, c.status) << got;
        if (c.status == 0) {
            EXPECT_TRUE(got == c.result) << "the imported script gives another result";
        } else {
            EXPECT_EQ(got.substr(0, c.result.size()), c.result);
        }
    }
}

// make's script, exported and imported again, gives the modified file.
TEST(PatchscriptExport, RoundTripsOverTheEdges)
{
    struct shape {
        const char* title;
        std::size_t size;
        std::vector<std::pair<std::size_t, std::size_t>> changes;  // offset, length
        std::size_t grown;
    };
    const std::vector<shape> shapes = {
        {"offset 0 and the last byte", 5000, {{0, 1}, {4999, 1}}, 0},
        {"a run of 65535 bytes", 200000, {{100, 65535}}, 0},
        {"a run of 65536 bytes", 200000, {{100, 65536}}, 0},
        {"growth past the end", 1000, {{990, 10}}, 500},
        {"a change at the offset that spells EOF", 0x454F46 + 100, {{0x454F46, 3}}, 0},
        {"a run across the offset that spells EOF", 0x454F46 + 100000, {{0x454F46 - 65535, 70000}}, 0},
        // BPS streams its new bytes in runs of at most 16 MiB; IPS cannot
        // reach so far.
        {"growth past the longest run of new bytes BPS holds", 1000, {}, 16 * 1024 * 1024 + 5},
        {"changes across the edges of the streamed chunks", 3 * 1024 * 1024, {{1024 * 1024 - 3, 7}, {2 * 1024 * 1024, 1}}, 0},
    };
    for (const shape& s : shapes) {
        SCOPED_TRACE(s.title);
        scratch_dir dir;
        std::string original = pattern_bytes(s.size, 11);
        std::string modified = original;
        for (const auto& [at, length] : s.changes)
            for (std::size_t k = at; k < at + length; ++k)
                modified[k] = static_cast<char>(modified[k] ^ 0x33);
        modified += pattern_bytes(s.grown, 12);
        write_file(dir / "orig.bin", original);
        write_file(dir / "mod.bin", modified);
        program_result made = patchscript(dir, {"make", "--name", "T", "orig.bin", "mod.bin"});
        ASSERT_EQ(made.status, 0) << made.errors;
        write_file(dir / "s.pat", made.output);
        for (const char* format : {"--ips", "--bps"}) {
            SCOPED_TRACE(format);
            if (std::string(format) == "--ips" && s.size + s.grown > 0x1000000)
                continue;  // past the 16 MiB an IPS offset reaches
            // A record at the footer's offset takes the byte before it from the original.
            std::vector<std::string> args = {"export", "s.pat", format};
            if (std::string(format) == "--bps" || s.size > 0x454F46)
                args.push_back("orig.bin");
            program_result exported = patchscript(dir, args);
            ASSERT_EQ(exported.status, 0) << exported.errors;
            int status = -1;
            std::string result = import_and_apply(dir, exported.output, original, status);
            EXPECT_EQ(status, 0) << result;
            EXPECT_TRUE(result == modified) << "the round trip gives another file";
        }
    }
}

// A change at the offset that spells "EOF" begins its record a byte
// earlier, with the byte the result has there: the original's, or a zero
// of the growth where the original ends before it.
TEST(PatchscriptExport, TheByteBeforeTheFooterOffset)
{
    struct footer_case {
        const char* title;
        std::size_t original_size;
    };
    const footer_case cases[] = {
        {"the original ends long before it", 100},
        {"the original ends at the byte before it", 0x454F45},
        {"the original holds the byte before it", 0x454F46},
        {"the original holds the offset too", 0x454F47},
    };
    for (const footer_case& c : cases) {
        SCOPED_TRACE(c.title);
        scratch_dir dir;
        std::string original = pattern_bytes(c.original_size, 13);
        write_file(dir / "orig.bin", original);
        write_file(dir / "s.pat", "FILE T\nCHA 454F46 AA\n");
        program_result exported = patchscript(dir, {"export", "s.pat", "--ips", "orig.bin"});
        ASSERT_EQ(exported.status, 0) << exported.errors;
        std::string expected = original;
        expected.resize(std::max<std::size_t>(expected.size(), 0x454F47), '\0');
        expected[0x454F46] = static_cast<char>(0xAA);
        int status = -1;
        std::string result = import_and_apply(dir, exported.output, original, status);
        EXPECT_EQ(status, 0) << result;
        EXPECT_TRUE(result == expected) << "the patch gives another file";
    }
}

TEST(PatchscriptExport, WhatAPatchCannotHoldIsRefused)
{
    scratch_dir dir;
    write_file(dir / "orig.bin", "ABCD");
    struct refusal {
        const char* title;
        std::string script;
        std::vector<std::string> args;
        std::string error;  // its start, after "patchscript: s.pat: cannot be exported: "
    };
    const std::vector<refusal> cases = {
        {"two targets", "FILE A\nCHA 0 41\nFILE B\nCHA 0 42\n", {"--ips"},
         "an IPS, BPS or VCDIFF patch holds one file, and the script names 2: A, B"},
        {"past 16 MiB", "FILE T\nCHA 1000000 41\n", {"--ips"}, "a change at offset 01000000 lies past the 16 MiB"},
        {"at the EOF offset with no byte before it", "FILE T\nCHA 454F46 41\n", {"--ips"},
         "a change begins at offset 00454f46, which IPS reads as its EOF footer"},
        {"a VER line the original does not hold", "FILE T\nVER 1 58\nCHA 1 59\n", {"--bps", "orig.bin"},
         "orig.bin: the script does not apply to it: the byte at offset 00000001"},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.title);
        write_file(dir / "s.pat", c.script);
        std::vector<std::string> args = {"export", "s.pat"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        program_result exported = patchscript(dir, args);
        EXPECT_EQ(exported.status, 1);
        EXPECT_EQ(exported.output, "");
        const std::string prefix = "patchscript: s.pat: cannot be exported: ";
        EXPECT_EQ(exported.errors.substr(0, prefix.size() + c.error.size()), prefix + c.error);
    }
}

// -o FILE: the verb's output reaches FILE whole or not at all; a verb that
// fails leaves FILE as it was (or not there) and nothing beside it.
// A binary patch is not sent to a terminal (as gzip will not): the run is
// refused, and the same export into a pipe or a file writes the patch.
TEST(PatchscriptOutput, NoBinaryPatchGoesToATerminal)
{
    if (testing_windows_programs() || std::getenv("TEST_PROGRAM_LAUNCHER") != nullptr ||
        std::system("script --version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "runs the program itself under script(1), for a terminal";
    scratch_dir dir;
    write_file(dir / "T", "abcd");
    write_file(dir / "s.pat", "FILE T\nVER 0 61\nCHA 0 62\n");
    std::string command = "cd '" + dir.path().string() + "' && script -qec \"'" + patchscript_program() +
                          "' export s.pat --ips; echo status \\$?\" /dev/null > said.txt 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::string said = read_file(dir / "said.txt");
    EXPECT_NE(said.find("patchscript: export writes a binary patch, which is not written to a terminal"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("status 2"), std::string::npos) << said;
    EXPECT_EQ(said.find("PATCH"), std::string::npos) << "no byte of the patch reached the terminal";
    program_result piped = patchscript(dir, {"export", "s.pat", "--ips"});
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.output.substr(0, 5), "PATCH");
}

TEST(PatchscriptOutput, AFileIsWrittenWholeOrNotAtAll)
{
    struct output_case {
        const char* title;
        std::vector<std::string> args;  // -o out.bin is added
        bool out_there_before;
        int status;
        bool replaced;
    };
    const std::vector<output_case> cases = {
        {"export past 16 MiB", {"export", "far.pat", "--ips"}, true, 1, false},
        {"export past 16 MiB, no file before", {"export", "far.pat", "--ips"}, false, 1, false},
        {"export", {"export", "near.pat", "--ips"}, true, 0, true},
        {"make", {"make", "--name", "T", "orig.bin", "mod.bin"}, true, 0, true},
        {"make of a file that is not there", {"make", "orig.bin", "missing.bin"}, true, 3, false},
        {"reverse", {"reverse", "near.pat"}, false, 0, true},
        {"import of a file that is no patch", {"import", "orig.bin", "orig.bin"}, true, 1, false},
    };
    for (const output_case& c : cases) {
        SCOPED_TRACE(c.title);
        scratch_dir dir;
        write_file(dir / "orig.bin", pattern_bytes(300, 1));
        std::string modified = pattern_bytes(300, 1);
        modified[7] = 'M';
        write_file(dir / "mod.bin", modified);
        write_file(dir / "T", pattern_bytes(300, 1));
        write_file(dir / "far.pat", "FILE T\nCHA 10 41\nCHA 1000000 41\n");
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(pattern_bytes(300, 1)[0x10]));
        write_file(dir / "near.pat", "FILE T\nVER 10 " + std::string(hex) + "\nCHA 10 41\n");
        if (c.out_there_before)
            write_file(dir / "out.bin", "what was there");
        program_result plain = patchscript(dir, c.args);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", "out.bin"});
        std::size_t files_before = 0;
        for (const auto& item : std::filesystem::directory_iterator(dir.path()))
            files_before += item.is_regular_file() ? 1 : 0;
        program_result into_file = patchscript(dir, args);
        EXPECT_EQ(into_file.status, c.status) << into_file.errors;
        EXPECT_EQ(plain.status, c.status) << plain.errors;
        EXPECT_EQ(into_file.output, "");
        EXPECT_EQ(into_file.errors, plain.errors);
        if (c.replaced) {
            EXPECT_TRUE(read_file(dir / "out.bin") == plain.output) << "-o wrote other bytes than standard output";
        } else if (c.out_there_before) {
            EXPECT_EQ(read_file(dir / "out.bin"), "what was there");
        } else {
            EXPECT_FALSE(std::filesystem::exists(dir / "out.bin"));
        }
        std::size_t files_after = 0;
        for (const auto& item : std::filesystem::directory_iterator(dir.path()))
            files_after += item.is_regular_file() ? 1 : 0;
        EXPECT_EQ(files_after, files_before + (c.replaced && !c.out_there_before ? 1 : 0)) << "a file was left beside";
    }
    scratch_dir dir;
    write_file(dir / "s.pat", "FILE T\nCHA 0 41\n");
    program_result checked = patchscript(dir, {"check", "s.pat", "-o", "out.bin"});
    EXPECT_EQ(checked.status, 2);
    EXPECT_EQ(checked.errors.substr(0, checked.errors.find('\n')), "patchscript: -o is for make, import, export, reverse and page");
    program_result nowhere = patchscript(dir, {"export", "s.pat", "--ips", "-o", "no/such/folder/out.ips"});
    EXPECT_EQ(nowhere.status, 3);
    EXPECT_EQ(nowhere.errors.rfind("patchscript: no/such/folder/out.ips: cannot be written: ", 0), 0u) << nowhere.errors;
    if (testing_windows_programs())
        return;  // no file size limit there
    // A write that fails while the verb runs (a full disk, here a file size
    // limit) is said, and FILE stays as it was.
    write_file(dir / "T", pattern_bytes(200000, 2));
    std::string grown = pattern_bytes(200000, 3);
    write_file(dir / "grown.bin", grown);
    ASSERT_EQ(patchscript(dir, {"make", "--name", "T", "T", "grown.bin", "-o", "grown.pat"}).status, 0);
    write_file(dir / "out.bps", "what was there");
    run_limits limits;
    limits.binary_console = true;
    limits.file_size_limit = 50000;
    program_result full = run_program(patchscript_program(), {"export", "grown.pat", "--bps", "T", "-o", "out.bps"},
                                      dir.path(), limits, true);
    EXPECT_EQ(full.status, 3);
    EXPECT_EQ(full.errors, "patchscript: out.bps: cannot be written\n");
    EXPECT_EQ(read_file(dir / "out.bps"), "what was there");
    for (const auto& item : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(item.path().filename().string().rfind(".partial-", 0), std::string::npos) << item.path();
}

} // namespace
