// VCDIFF and BSDIFF40: import turns the patches their own tools make
// (xdelta3 with LZMA and without, bsdiff) into scripts that dospatch
// applies to give the result, over a table of pairs whose shapes are the
// ones such patches are made of; export's VCDIFF is decoded by xdelta3 to
// the result; and every refusal is a row of a table of patches laid out
// here byte by byte. The peers are run where they are installed.
#include "support/program_runner.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

program_result patchscript(const scratch_dir& dir, const std::vector<std::string>& args)
{
    run_limits binary;
    binary.binary_console = true;
    return run_program(patchscript_program(), args, dir.path(), binary, true);
}

bool peer_installed(const std::string& name)
{
    return std::system(("command -v " + name + " > /dev/null 2>&1").c_str()) == 0;
}

// Runs a peer in dir; true where it ended with status 0.
bool run_peer(const scratch_dir& dir, const std::string& command)
{
    return std::system(("cd '" + dir.path().string() + "' && " + command + " > /dev/null 2>&1").c_str()) == 0;
}

// The builds without liblzma and libbz2 (Windows) refuse those by name.
bool reads_compressed_patches()
{
    return !testing_windows_programs();
}

// import PATCH T, then dospatch of the script on T: T's bytes, or the
// refusal on standard error with its status.
std::string import_and_apply(const scratch_dir& dir, const std::string& patch_name, int& status)
{
    program_result imported = patchscript(dir, {"import", patch_name, "T"});
    status = imported.status;
    if (status != 0) {
        EXPECT_EQ(imported.output, "") << "a refused import writes nothing";
        return imported.errors;
    }
    write_file(dir / "s.pat", imported.output);
    program_result applied = run_program(patch_program(), {"s.pat"}, dir.path());
    EXPECT_EQ(applied.status, 0) << applied.output;
    return read_file(dir / "T");
}

struct pair_case {
    const char* name;
    std::string original;
    std::string modified;
};

std::vector<pair_case> pairs()
{
    std::vector<pair_case> made;
    const std::string plain = pattern_bytes(100000, 1);

    std::string ends = plain;
    ends.front() = static_cast<char>(~ends.front());
    ends.back() = static_cast<char>(~ends.back());
    made.push_back({"the first and the last byte changed", plain, ends});

    std::string grown = plain;
    grown[50000] = 'x';
    grown += pattern_bytes(30000, 2);
    made.push_back({"a change and growth", plain, grown});

    // Blocks of the original moved about: COPY from anywhere in it.
    std::string moved = plain.substr(60000) + plain.substr(20000, 40000) + plain.substr(0, 20000);
    made.push_back({"blocks moved", plain, moved});

    // A long run of one byte, and new bytes that repeat themselves: RUN
    // and copies from the window being made, overlapping what they write.
    std::string runs = plain;
    runs.replace(10000, 70000, std::string(70000, '\0'));
    std::string repeated;
    while (repeated.size() < 50000)
        repeated += "\x01\x7F\xFE";
    runs += repeated + std::string(40000, '\xAA');
    made.push_back({"long runs, repeats and growth", plain, runs});

    // Lines of text: xdelta3 compresses these sections with LZMA.
    std::string text = plain;
    for (int line = 1; line <= 3000; ++line)
        text += "line " + std::to_string(line) + " of the new text\r\n";
    made.push_back({"growth by lines of text", plain, text});

    made.push_back({"an empty original grown", "", pattern_bytes(5000, 3)});
    made.push_back({"an unchanged file", plain, plain});

    // 24 MiB: three of xdelta3's 8 MiB windows, twenty-four of export's;
    // changes in every window and on both sides of every window's edge.
    const std::size_t mib = 1024 * 1024;
    std::string large = pattern_bytes(24 * mib, 4);
    std::string changed = large;
    for (std::size_t at = 3; at < changed.size(); at += mib)
        changed[at] = static_cast<char>(changed[at] ^ 0x5A);
    for (std::size_t edge = 8 * mib; edge < changed.size(); edge += 8 * mib) {
        changed[edge - 1] = static_cast<char>(changed[edge - 1] ^ 0x33);
        changed[edge] = static_cast<char>(changed[edge] ^ 0x33);
    }
    changed.back() = '!';
    made.push_back({"changes in every window of a 24 MiB pair", large, changed});
    return made;
}

TEST(PatchscriptDelta, PeersPatchesImportToScriptsThatGiveTheResult)
{
    if (!peer_installed("xdelta3") || !peer_installed("bsdiff"))
        GTEST_SKIP() << "xdelta3 and bsdiff are not installed (apt-get install xdelta3 bsdiff)";
    struct encoder {
        const char* name;
        const char* command;  // from o.bin to m.bin, into p.bin
        bool compressed;      // needs liblzma or libbz2 to be read
        const char* refusal;  // what a build without them says
    };
    const std::vector<encoder> encoders = {
        {"xdelta3 with LZMA", "xdelta3 -e -f -s o.bin m.bin p.bin", true, "xdelta3's LZMA, which this build does not read"},
        {"xdelta3 -S none", "xdelta3 -e -f -S none -s o.bin m.bin p.bin", false, ""},
        {"bsdiff", "bsdiff o.bin m.bin p.bin", true, "BSDIFF40 patches are compressed with bzip2, which this build"},
    };
    for (const pair_case& pair : pairs()) {
        for (const encoder& encoder : encoders) {
            SCOPED_TRACE(std::string(pair.name) + ", " + encoder.name);
            scratch_dir dir;
            write_file(dir / "o.bin", pair.original);
            write_file(dir / "m.bin", pair.modified);
            if (pair.original.empty() && std::string(encoder.name) == "bsdiff")
                continue;  // bsdiff takes no empty original
            ASSERT_TRUE(run_peer(dir, encoder.command));
            // xdelta3 compresses a section only where that makes it
            // shorter: a patch without one is read by every build.
            bool bsdiff = std::string(encoder.name) == "bsdiff";
            bool compressed = bsdiff || (encoder.compressed && run_peer(dir, "xdelta3 printhdrs p.bin | grep -q COMP"));
            if (std::string(pair.name) == "growth by lines of text" && encoder.compressed) {
                EXPECT_TRUE(compressed) << "the row meant to have LZMA sections has none";
            }
            write_file(dir / "T", pair.original);
            int status = 0;
            std::string got = import_and_apply(dir, "p.bin", status);
            if (compressed && !reads_compressed_patches()) {
                EXPECT_EQ(status, 1);
                EXPECT_NE(got.find(encoder.refusal), std::string::npos) << got;
                continue;
            }
            ASSERT_EQ(status, 0) << got;
            EXPECT_TRUE(got == pair.modified) << "the imported script gives another result";
        }
    }
}

TEST(PatchscriptDelta, ExportedVcdiffIsDecodedByXdelta3)
{
    if (!peer_installed("xdelta3"))
        GTEST_SKIP() << "xdelta3 is not installed (apt-get install xdelta3)";
    for (const pair_case& pair : pairs()) {
        SCOPED_TRACE(pair.name);
        scratch_dir dir;
        write_file(dir / "o.bin", pair.original);
        write_file(dir / "m.bin", pair.modified);
        program_result made = patchscript(dir, {"make", "o.bin", "m.bin"});
        ASSERT_EQ(made.status, 0) << made.errors;
        write_file(dir / "s.pat", made.output);
        program_result exported = patchscript(dir, {"export", "s.pat", "--vcdiff", "o.bin"});
        ASSERT_EQ(exported.status, 0) << exported.errors;
        write_file(dir / "e.vcdiff", exported.output);
        ASSERT_TRUE(run_peer(dir, "xdelta3 -d -f -s o.bin e.vcdiff out.bin"));
        EXPECT_TRUE(read_file(dir / "out.bin") == pair.modified) << "xdelta3 decodes another result";
        // And the export imports back to a script that gives it.
        write_file(dir / "T", pair.original);
        int status = 0;
        std::string got = import_and_apply(dir, "e.vcdiff", status);
        ASSERT_EQ(status, 0) << got;
        EXPECT_TRUE(got == pair.modified);
    }
}

// VCDIFF laid out byte by byte.
std::string integer(std::uint64_t value)
{
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>((value & 0x7F) | (digits.empty() ? 0 : 0x80)));
        value >>= 7;
    } while (value != 0);
    return digits;
}

std::string adler32(const std::string& bytes)
{
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (unsigned char byte : bytes) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    std::uint32_t value = b << 16 | a;
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16 & 0xFF), static_cast<char>(value >> 8 & 0xFF),
            static_cast<char>(value & 0xFF)};
}

const std::string vcdiff_magic = "\xD6\xC3\xC4";

struct window {
    int indicator = 1;  // VCD_SOURCE
    std::uint64_t segment_length = 0;
    std::uint64_t segment_position = 0;
    std::uint64_t target_length = 0;
    int compressed = 0;
    std::string data;
    std::string instructions;
    std::string addresses;
    std::string adler;  // 4 bytes, with indicator bit 4
};

std::string window_bytes(const window& w)
{
    std::string body = integer(w.target_length) + static_cast<char>(w.compressed) + integer(w.data.size()) +
                       integer(w.instructions.size()) + integer(w.addresses.size()) + w.adler + w.data +
                       w.instructions + w.addresses;
    std::string bytes(1, static_cast<char>(w.indicator | (w.adler.empty() ? 0 : 4)));
    if ((w.indicator & 3) != 0)
        bytes += integer(w.segment_length) + integer(w.segment_position);
    return bytes + integer(body.size()) + body;
}

std::string vcdiff(const std::string& header_rest, const std::vector<window>& windows)
{
    std::string bytes = vcdiff_magic + '\0' + header_rest;
    for (const window& w : windows)
        bytes += window_bytes(w);
    return bytes;
}

// A window over the original's first 10 bytes that copies them and adds
// "new": 13 bytes.
window copy_and_add(const std::string& original)
{
    window w;
    w.segment_length = 10;
    w.target_length = 13;
    w.data = "new";
    w.instructions = std::string("\x1A", 1) + "\x04";  // COPY size 10 mode 0 (19 + 10 - 3), ADD size 3
    w.addresses = integer(0);
    w.adler = adler32(original.substr(0, 10) + "new");
    return w;
}

std::string bsdiff_integer(std::int64_t value)
{
    std::uint64_t magnitude = value < 0 ? static_cast<std::uint64_t>(-value) : static_cast<std::uint64_t>(value);
    std::string bytes;
    for (int k = 0; k < 8; ++k)
        bytes += static_cast<char>(magnitude >> (8 * k) & 0xFF);
    if (value < 0)
        bytes[7] = static_cast<char>(bytes[7] | 0x80);
    return bytes;
}

TEST(PatchscriptDelta, WhatCannotBeImportedIsRefusedInOneLine)
{
    const std::string original = pattern_bytes(1000, 7);
    window good = copy_and_add(original);
    window wrong_adler = good;
    wrong_adler.adler = adler32("something else");
    window djw = good;
    djw.compressed = 1;
    window far_address = good;
    far_address.addresses = integer(500);
    window far_segment = good;
    far_segment.segment_position = 995;
    window too_much_added = good;
    too_much_added.data = "ne";
    window too_long = good;
    too_long.target_length = 20;
    window size_zero = good;
    size_zero.instructions = std::string("\x13\x00", 2);  // COPY mode 0, its size given: 0
    window huge = good;
    huge.target_length = std::uint64_t{1} << 40;
    // A window that declares most of what a script reaches and holds
    // nothing: refused without the room it declares.
    window empty_but_large = good;
    empty_but_large.target_length = 1900ull * 1024 * 1024;
    empty_but_large.data.clear();
    empty_but_large.instructions.clear();
    empty_but_large.addresses.clear();
    window from_result = good;
    from_result.indicator = 2;  // VCD_TARGET, before any of the result is made
    window from_before = good;
    from_before.instructions = std::string("\x24", 1);  // COPY size 4 mode 1: here minus the address
    from_before.addresses = integer(50);

    std::string whole = vcdiff(std::string(1, '\0'), {good});
    const std::string bsdiff_head = "BSDIFF40";
    struct refusal {
        const char* name;
        std::string patch;
        const char* says;
    };
    const std::vector<refusal> cases = {
        {"DJW", vcdiff(std::string("\x01\x01", 2), {djw}),
         "it is compressed with xdelta3's DJW, which has no published description and is not read; re-encode it "
         "with xdelta3 -d, then xdelta3 -e -S lzma (or -S none)"},
        {"FGK", vcdiff(std::string("\x01\x10", 2), {djw}), "it is compressed with xdelta3's FGK"},
        {"an unknown secondary compressor", vcdiff(std::string("\x01\x07", 2), {good}),
         "it names secondary compressor 7, which is none of xdelta3's"},
        {"an application code table", vcdiff(std::string("\x02", 1) + integer(3) + "abc", {good}),
         "it carries an application code table"},
        {"another version", "\xD6\xC3\xC4\x01" + std::string(1, '\0'), "it is VCDIFF version 1"},
        {"compressed sections, no compressor", vcdiff(std::string(1, '\0'), {djw}),
         "the VCDIFF patch is damaged: window 1 has compressed sections, and the header names no compressor"},
        {"an Adler-32 that does not match", vcdiff(std::string(1, '\0'), {wrong_adler}),
         "the Adler-32 of window 1 is "},
        {"an address past what exists", vcdiff(std::string(1, '\0'), {far_address}),
         "the VCDIFF patch is damaged: window 1 copies from address 500, past the 10 bytes there are"},
        {"a segment past the original", vcdiff(std::string(1, '\0'), {far_segment}),
         "the VCDIFF patch is damaged: window 1 copies from bytes 995 to 1005 of the original, which has 1000"},
        {"a segment of a result not made", vcdiff(std::string(1, '\0'), {from_result}),
         "window 1 copies from bytes 0 to 10 of the result, of which 0 are made"},
        {"a copy from before the start", vcdiff(std::string(1, '\0'), {from_before}),
         "window 1 copies from before its start"},
        {"more added than the data holds", vcdiff(std::string(1, '\0'), {too_much_added}),
         "window 1 adds more bytes than its data section holds"},
        {"a window longer than it makes", vcdiff(std::string(1, '\0'), {too_long}),
         "window 1 makes 13 bytes, not the 20 it declares"},
        {"an instruction of size 0", vcdiff(std::string(1, '\0'), {size_zero}), "window 1 has an instruction of size 0"},
        {"a window past the result's limit", vcdiff(std::string(1, '\0'), {huge}),
         "its window 1 makes the result longer than the 2147483648 bytes a patch script reaches"},
        {"a large window that holds nothing", vcdiff(std::string(1, '\0'), {empty_but_large}),
         "window 1 makes 0 bytes, not the 1992294400 it declares"},
        {"cut short in a window", whole.substr(0, whole.size() - 2), "the VCDIFF patch is cut short in window 1"},
        {"cut short in the header", vcdiff_magic, "the VCDIFF patch is cut short in its header"},
        {"a result shorter than the original", vcdiff(std::string(1, '\0'), {}),
         "its result of 0 bytes is shorter than the 1000 of the original, and a patch script cannot shorten a file"},
        {"BSDIFF40 cut short", bsdiff_head + bsdiff_integer(100) + bsdiff_integer(0) + bsdiff_integer(2000),
         "the BSDIFF40 patch is cut short: its header names blocks of 100 bytes, and 0 follow it"},
        {"BSDIFF40 with a negative length", bsdiff_head + bsdiff_integer(-1) + bsdiff_integer(0) + bsdiff_integer(2000),
         "the BSDIFF40 patch is damaged: its header holds a negative length"},
        {"BSDIFF40 shorter than the original", bsdiff_head + bsdiff_integer(0) + bsdiff_integer(0) + bsdiff_integer(10),
         "its result of 10 bytes is shorter than the 1000 of the original, and a patch script cannot shorten a file"},
        {"BSDIFF40 past the result's limit",
         bsdiff_head + bsdiff_integer(0) + bsdiff_integer(0) + bsdiff_integer(std::int64_t{1} << 40),
         "its result of 1099511627776 bytes is longer than the 2147483648 a patch script reaches"},
        {"none of the formats", "GIF89a",
         "it begins as none of the patches read: IPS (PATCH), BPS (BPS1), VCDIFF (D6 C3 C4) or BSDIFF40"},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_dir dir;
        write_file(dir / "p.bin", c.patch);
        write_file(dir / "T", original);
        program_result imported = patchscript(dir, {"import", "p.bin", "T"});
        EXPECT_EQ(imported.status, 1);
        EXPECT_EQ(imported.output, "");
        EXPECT_EQ(imported.errors.find("patchscript: p.bin: cannot be imported: "), 0u) << imported.errors;
        EXPECT_NE(imported.errors.find(c.says), std::string::npos) << imported.errors;
        EXPECT_EQ(imported.errors.find('\n'), imported.errors.size() - 1) << "one line";
        EXPECT_EQ(read_file(dir / "T"), original);
    }
    // The two operands the other way round: the patch is named.
    {
        scratch_dir dir;
        write_file(dir / "fix.vcdiff", vcdiff(std::string(1, '\0'), {good}));
        write_file(dir / "GAME.EXE", original);
        program_result swapped = patchscript(dir, {"import", "GAME.EXE", "fix.vcdiff"});
        EXPECT_EQ(swapped.status, 1);
        EXPECT_NE(swapped.errors.find("; fix.vcdiff is a VCDIFF patch: the patch comes first, then the original\n"),
                  std::string::npos)
            << swapped.errors;
    }
    // The window laid out right imports, so the rows above fail for what
    // they change alone.
    scratch_dir dir;
    write_file(dir / "p.bin", vcdiff(std::string(1, '\0'), {good}));
    write_file(dir / "T", original.substr(0, 10));
    int status = 0;
    std::string got = import_and_apply(dir, "p.bin", status);
    ASSERT_EQ(status, 0) << got;
    EXPECT_EQ(got, original.substr(0, 10) + "new");

    // A second window that copies the result the first made (VCD_TARGET),
    // then from its own start (address 13, past the 13 bytes of segment),
    // then runs one byte 20 times.
    const std::string first = original.substr(0, 10) + "new";
    const std::string twice = first + first + first.substr(0, 4) + std::string(20, first[0]);
    window again;
    again.indicator = 2;
    again.segment_length = 13;
    again.target_length = 13 + 4 + 20;
    again.data = first.substr(0, 1);
    again.instructions = {static_cast<char>(19 + 13 - 3), static_cast<char>(19 + 4 - 3), '\0'};  // COPY 13, COPY 4, RUN
    again.instructions += integer(20);
    again.addresses = integer(0) + integer(13);
    again.adler = adler32(twice.substr(13));
    write_file(dir / "p.bin", vcdiff(std::string(1, '\0'), {good, again}));
    write_file(dir / "T", original.substr(0, 10));
    got = import_and_apply(dir, "p.bin", status);
    ASSERT_EQ(status, 0) << got;
    EXPECT_EQ(got, twice);
}

// xdelta3's patch refused over another original by the Adler-32 of the
// window, and a bsdiff patch cut short, as the peers make them.
TEST(PatchscriptDelta, PeersPatchesOverTheWrongFileOrCutShort)
{
    if (!peer_installed("xdelta3") || !peer_installed("bsdiff"))
        GTEST_SKIP() << "xdelta3 and bsdiff are not installed (apt-get install xdelta3 bsdiff)";
    scratch_dir dir;
    std::string original = pattern_bytes(200000, 8);
    std::string modified = original;
    modified[100] = 'x';
    write_file(dir / "o.bin", original);
    write_file(dir / "m.bin", modified);
    ASSERT_TRUE(run_peer(dir, "xdelta3 -e -f -S none -s o.bin m.bin x.vcdiff"));
    ASSERT_TRUE(run_peer(dir, "bsdiff o.bin m.bin x.bsdiff"));
    write_file(dir / "T", pattern_bytes(200000, 9));
    program_result wrong = patchscript(dir, {"import", "x.vcdiff", "T"});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.errors.find("the Adler-32 of window 1 is "), std::string::npos) << wrong.errors;
    EXPECT_NE(wrong.errors.find("it was made for another original, or it is damaged"), std::string::npos);
    if (!reads_compressed_patches())
        return;
    std::string patch = read_file(dir / "x.bsdiff");
    write_file(dir / "T", original);
    for (std::size_t cut_at : {std::size_t{40}, patch.size() - 1}) {
        write_file(dir / "cut.bsdiff", patch.substr(0, cut_at));
        program_result cut = patchscript(dir, {"import", "cut.bsdiff", "T"});
        EXPECT_EQ(cut.status, 1);
        EXPECT_NE(cut.errors.find("the BSDIFF40 patch"), std::string::npos) << cut.errors;
    }
}

} // namespace
