/* Reads a package through libtrn's C API, as a C program, and prints all
 * it learns in one canonical form, for the tests to hold against the
 * independent reader. Each entry's data is read whole in pieces of several
 * sizes (at block edges and across them) through trn_open and through
 * trn_open_io; the pieces must agree. Every name is looked up by trn_find.
 *
 * Output: "open CODE", then for a package that opens "header D TEXT1 TEXT2",
 * one "entry K NAME TEXT2 TEXT3 SIZE DATA" line each (texts and data in
 * hexadecimal, "-" when empty), and "end CODE": 0, or the first error that
 * a read gave. Exit status 0 when nothing disagreed, 1 otherwise.
 */
#include <trn.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int disagreed = 0;

static void disagree(const char* what, unsigned long index)
{
    fprintf(stderr, "trn_api_check: %s (entry %lu)\n", what, index);
    disagreed = 1;
}

static void print_hex(const char* bytes, size_t size)
{
    size_t k;
    putchar(' ');
    if (size == 0)
        putchar('-');
    for (k = 0; k < size; ++k)
        printf("%02x", (unsigned char)bytes[k]);
}

/* trn_open_io over a stdio stream. */
static int read_stream_at(void* user, uint64_t offset, void* buffer, size_t size, size_t* done)
{
    FILE* file = (FILE*)user;
    if (fseek(file, (long)offset, SEEK_SET) != 0)
        return 1;
    *done = fread(buffer, 1, size, file);
    return ferror(file) ? 1 : 0;
}

static int size_of_stream(void* user, uint64_t* size)
{
    FILE* file = (FILE*)user;
    long end;
    if (fseek(file, 0, SEEK_END) != 0 || (end = ftell(file)) < 0)
        return 1;
    *size = (uint64_t)end;
    return 0;
}

/* The entry's data read whole in pieces of piece bytes; the first error. */
static int read_whole(const trn_package* package, uint32_t index, uint64_t size, size_t piece, char* data)
{
    uint64_t offset = 0;
    while (offset < size) {
        size_t done = 0;
        int code = trn_read(package, index, offset, data + offset, piece, &done);
        if (code != TRN_OK)
            return code;
        if (done == 0 || (done < piece && offset + done < size)) {
            disagree("a read stopped short of the end of the data", index);
            return TRN_ERROR_READ;
        }
        offset += done;
    }
    return TRN_OK;
}

static int check_entry(const trn_package* package, const trn_package* through_io, uint32_t index)
{
    static const size_t pieces[] = {8184, 1, 7, 8183, 8185, 65536};
    trn_entry entry, again;
    uint32_t found = 0;
    size_t k, done = 1;
    int code = TRN_OK;
    char* data;
    char* other;
    if (trn_entry_at(package, index, &entry) != TRN_OK || trn_entry_at(through_io, index, &again) != TRN_OK) {
        disagree("trn_entry_at failed", index);
        return TRN_ERROR_RANGE;
    }
    if (entry.name_size != again.name_size || memcmp(entry.name, again.name, entry.name_size) != 0 ||
        entry.data_size != again.data_size)
        disagree("trn_open and trn_open_io see other entries", index);
    if (entry.name[entry.name_size] != '\0' || entry.text2[entry.text2_size] != '\0')
        disagree("a text without its zero byte", index);
    if (trn_find(package, entry.name, &found) != TRN_OK || found > index) {
        disagree("trn_find does not find the entry's name", index);
    } else if (trn_entry_at(package, found, &again) != TRN_OK || strcmp(again.name, entry.name) != 0) {
        disagree("trn_find gives another name", index);
    }
    data = (char*)malloc((size_t)entry.data_size + 1);
    other = (char*)malloc((size_t)entry.data_size + 1);
    if (data == NULL || other == NULL) {
        disagree("no memory", index);
        exit(1);
    }
    for (k = 0; k < sizeof pieces / sizeof pieces[0] && code == TRN_OK; ++k) {
        code = read_whole(k % 2 == 0 ? package : through_io, index, entry.data_size, pieces[k], k == 0 ? data : other);
        if (code == TRN_OK && k > 0 && memcmp(data, other, (size_t)entry.data_size) != 0)
            disagree("pieces of other sizes give other bytes", index);
    }
    if (code == TRN_OK && (trn_read(package, index, entry.data_size, other, 1, &done) != TRN_OK || done != 0))
        disagree("a read at the end of the data gives bytes", index);
    if (code == TRN_OK) {
        printf("entry %lu", (unsigned long)index);
        print_hex(entry.name, entry.name_size);
        print_hex(entry.text2, entry.text2_size);
        print_hex(entry.text3, entry.text3_size);
        printf(" %llu", (unsigned long long)entry.data_size);
        print_hex(data, (size_t)entry.data_size);
        putchar('\n');
    }
    free(data);
    free(other);
    return code;
}

int main(int argc, char** argv)
{
    trn_package* package = NULL;
    trn_package* through_io = NULL;
    trn_header header;
    trn_io io;
    FILE* file;
    uint32_t k, count, ignored;
    int code, code_io;
    size_t done;
    if (argc != 2) {
        fprintf(stderr, "usage: trn_api_check PACKAGE\n");
        return 2;
    }
    file = fopen(argv[1], "rb");
    io.read_at = read_stream_at;
    io.size_of = size_of_stream;
    io.user = file;
    code = trn_open(argv[1], &package);
    code_io = file == NULL ? TRN_ERROR_OPEN : trn_open_io(&io, &through_io);
    printf("open %d\n", code);
    if (code != code_io)
        disagree("trn_open and trn_open_io disagree", 0);
    if (trn_open(NULL, &package) != TRN_ERROR_ARGUMENT || trn_entry_count(NULL) != 0 ||
        strlen(trn_error_text(code)) == 0 || strcmp(trn_version(), "1.3") != 0)
        disagree("the arguments are not checked", 0);
    if (code == TRN_OK && code_io == TRN_OK) {
        trn_header_of(package, &header);
        printf("header %lu", (unsigned long)header.declared_count);
        print_hex(header.text1, header.text1_size);
        print_hex(header.text2, header.text2_size);
        putchar('\n');
        count = trn_entry_count(package);
        for (k = 0; k < count && code == TRN_OK; ++k)
            code = check_entry(package, through_io, k);
        if (trn_read(package, count, 0, &ignored, 1, &done) != TRN_ERROR_RANGE ||
            trn_find(package, "\001no such name\001", &ignored) != TRN_ERROR_NOT_FOUND)
            disagree("a missing entry is found", count);
        printf("end %d\n", code);
    }
    trn_close(package);
    trn_close(through_io);
    if (file != NULL)
        fclose(file);
    return disagreed;
}
