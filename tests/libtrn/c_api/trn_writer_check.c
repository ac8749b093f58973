/* The C API's writer, driven from C as a program that embeds libtrn would
 * drive it. Each line printed is a call and its code.
 *
 *   trn_writer_check [--memory] [--abort] PACKAGE TEXT1 TEXT2 [NAME TEXT2 TEXT3 FILE]...
 *       adds each entry from its file (--memory: read into memory first and
 *       added as bytes), then commits (--abort: aborts).
 *   trn_writer_check --limits PACKAGE
 *       adds what a package cannot hold, each refused, between entries it
 *       can; then empty entries named N until the count is refused; commits.
 *   trn_writer_check --meanwhile HOW PACKAGE
 *       creates a writer and adds an entry, then changes PACKAGE as another
 *       program would (HOW: written, replaced, removed, made or none), and
 *       commits.
 */
#include <trn.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failed;

static void say(const char* call, int code)
{
    printf("%s %d\n", call, code);
}

static void expect(const char* call, int code, int wanted)
{
    say(call, code);
    if (code != wanted) {
        fprintf(stderr, "trn_writer_check: %s gave %d, not %d\n", call, code, wanted);
        failed = 1;
    }
}

/* The file's bytes in memory; NULL when it cannot be read. */
static unsigned char* read_whole(const char* path, long* size)
{
    FILE* file = fopen(path, "rb");
    unsigned char* bytes = NULL;
    if (file == NULL || fseek(file, 0, SEEK_END) != 0 || (*size = ftell(file)) < 0 || fseek(file, 0, SEEK_SET) != 0)
        goto done;
    bytes = malloc(*size > 0 ? (size_t)*size : 1);
    if (bytes != NULL && fread(bytes, 1, (size_t)*size, file) != (size_t)*size) {
        free(bytes);
        bytes = NULL;
    }
done:
    if (file != NULL)
        fclose(file);
    return bytes;
}

static int add_entry(trn_writer* w, char** entry, int memory)
{
    long size = 0;
    unsigned char* bytes;
    int code;
    if (!memory)
        return trn_writer_add_file(w, entry[0], entry[1], entry[2], entry[3]);
    bytes = read_whole(entry[3], &size);
    if (bytes == NULL)
        return -1;
    code = trn_writer_add(w, entry[0], entry[1], entry[2], bytes, (uint64_t)size);
    free(bytes);
    return code;
}

static int write_listed(int argc, char** argv, int memory, int abort_at_end)
{
    trn_writer* w = NULL;
    int k;
    int code = trn_writer_create(argv[0], argv[1], argv[2], &w);
    say("create", code);
    if (code != TRN_OK)
        return 1;
    for (k = 3; k + 4 <= argc; k += 4)
        say("add", add_entry(w, argv + k, memory));
    if (abort_at_end) {
        trn_writer_abort(w);
        say("abort", 0);
        return 0;
    }
    say("commit", trn_writer_commit(w));
    return 0;
}

static int write_limits(const char* path)
{
    static const char one = 'x';
    size_t long_size = 1024 * 1024 + 1;
    char* long_text = malloc(long_size + 1);
    trn_writer* w = NULL;
    unsigned count = 0;
    int code;
    if (long_text == NULL)
        return 1;
    memset(long_text, 'L', long_size);
    long_text[long_size] = '\0';
    expect("create with a long text1", trn_writer_create(path, long_text, "", &w), TRN_ERROR_LIMIT);
    expect("create", trn_writer_create(path, "H1", NULL, &w), TRN_OK);
    expect("add a long name", trn_writer_add(w, long_text, "", "", NULL, 0), TRN_ERROR_LIMIT);
    expect("add a long text3", trn_writer_add(w, "N", "", long_text, NULL, 0), TRN_ERROR_LIMIT);
    long_text[long_size - 1] = '\0';
    expect("add a name of 1 MiB", trn_writer_add(w, long_text, "", "", &one, 1), TRN_OK);
    expect("add 4 GiB of data", trn_writer_add(w, "N", "", "", &one, (uint64_t)1 << 32), TRN_ERROR_LIMIT);
    expect("add data without bytes", trn_writer_add(w, "N", "", "", NULL, 1), TRN_ERROR_ARGUMENT);
    expect("add a missing file", trn_writer_add_file(w, "N", "", "", "no such file"), TRN_ERROR_OPEN);
    expect("add a folder", trn_writer_add_file(w, "N", "", "", "."), TRN_ERROR_OPEN);
    free(long_text);
    count = 1;
    while ((code = trn_writer_add(w, "N", NULL, NULL, NULL, 0)) == TRN_OK)
        ++count;
    printf("entries %u\n", count);
    expect("add one past the count", code, TRN_ERROR_LIMIT);
    expect("commit", trn_writer_commit(w), TRN_OK);
    return failed;
}

static void write_text_file(const char* path, const char* mode, const char* text)
{
    FILE* file = fopen(path, mode);
    if (file == NULL || fputs(text, file) < 0 || fclose(file) != 0) {
        fprintf(stderr, "trn_writer_check: %s cannot be written\n", path);
        failed = 1;
    }
}

static int write_meanwhile(const char* how, const char* path)
{
    static const char one = 'x';
    char other[4096];
    trn_writer* w = NULL;
    expect("create", trn_writer_create(path, "", "", &w), TRN_OK);
    expect("add", trn_writer_add(w, "N", "", "", &one, 1), TRN_OK);
    if (strcmp(how, "written") == 0) {
        write_text_file(path, "ab", " and more");
    } else if (strcmp(how, "replaced") == 0) {
        snprintf(other, sizeof other, "%s.other", path);
        write_text_file(other, "wb", "another program's file");
        if (remove(path) != 0 || rename(other, path) != 0)
            failed = 1;
    } else if (strcmp(how, "removed") == 0) {
        if (remove(path) != 0)
            failed = 1;
    } else if (strcmp(how, "made") == 0) {
        write_text_file(path, "wb", "made meanwhile");
    }
    expect("commit", trn_writer_commit(w), strcmp(how, "none") == 0 ? TRN_OK : TRN_ERROR_CHANGED);
    return failed;
}

int main(int argc, char** argv)
{
    int memory = 0;
    int abort_at_end = 0;
    int k = 1;
    /* A file size limit must fail the write, not end the program. */
#ifdef SIGXFSZ
    signal(SIGXFSZ, SIG_IGN);
#endif
    if (argc == 3 && strcmp(argv[1], "--limits") == 0)
        return write_limits(argv[2]);
    if (argc == 4 && strcmp(argv[1], "--meanwhile") == 0)
        return write_meanwhile(argv[2], argv[3]);
    for (; k < argc && argv[k][0] == '-' && argv[k][1] == '-'; ++k) {
        if (strcmp(argv[k], "--memory") == 0)
            memory = 1;
        else if (strcmp(argv[k], "--abort") == 0)
            abort_at_end = 1;
    }
    if (argc - k < 3) {
        fputs("usage: trn_writer_check [--memory] [--abort] PACKAGE TEXT1 TEXT2 [NAME TEXT2 TEXT3 FILE]...\n"
              "       trn_writer_check --limits PACKAGE\n",
              stderr);
        return 2;
    }
    return write_listed(argc - k, argv + k, memory, abort_at_end);
}
