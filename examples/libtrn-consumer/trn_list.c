/* Lists a package's entries and prints one entry's data, through libtrn:
 *   trn_list PACKAGE [NAME] */
#include <trn.h>

#include <stdio.h>

int main(int argc, char** argv)
{
    trn_package* package;
    uint32_t k, index;
    trn_entry entry;
    char buffer[8192];
    uint64_t offset = 0;
    size_t done;
    int code;
    if (argc < 2) {
        fprintf(stderr, "usage: trn_list PACKAGE [NAME]\n");
        return 2;
    }
    code = trn_open(argv[1], &package);
    if (code != TRN_OK) {
        fprintf(stderr, "trn_list: %s: %s\n", argv[1], trn_error_text(code));
        return 1;
    }
    /* An entry that cannot be read is passed over and the listing goes on. */
    for (k = 0; k < trn_entry_count(package); ++k)
        if (trn_entry_at(package, k, &entry) == TRN_OK)
            printf("%lu %s\n", (unsigned long)entry.data_size, entry.name);
    /* Without a NAME, code is still TRN_OK from the open; a name that is not found leaves its
       error in code for the message below. */
    if (argc > 2 && (code = trn_find(package, argv[2], &index)) == TRN_OK) {
        /* TRN_OK with nothing read marks the end of the entry, so both a finished read and a
           failed one end the loop. */
        while ((code = trn_read(package, index, offset, buffer, sizeof buffer, &done)) == TRN_OK && done > 0) {
            fwrite(buffer, 1, done, stdout);
            offset += done;
        }
    }
    if (code != TRN_OK)
        fprintf(stderr, "trn_list: %s\n", trn_error_text(code));
    trn_close(package);
    return code == TRN_OK ? 0 : 1;
}
