/* examples/libtrn-consumer/trn_write.c: writes a package of a text held in
 * memory and a file read from disk, through libtrn's writer:
 *   trn_write PACKAGE FILE */
#include <trn.h>

#include <stdio.h>

int main(int argc, char** argv)
{
    static const char readme[] = "Read me first.\r\n";
    trn_writer* w;
    int code;
    if (argc != 3) {
        fprintf(stderr, "usage: trn_write PACKAGE FILE\n");
        return 2;
    }
    code = trn_writer_create(argv[1], "My game", "1.0", &w);
    if (code != TRN_OK) {
        fprintf(stderr, "trn_write: %s: %s\n", argv[1], trn_error_text(code));
        return 1;
    }
    code = trn_writer_add(w, "README.TXT", "", "", readme, sizeof readme - 1);
    if (code == TRN_OK)
        code = trn_writer_add_file(w, "DATA\\LEVEL1.MAP", "level", "one", argv[2]);
    if (code != TRN_OK) {
        fprintf(stderr, "trn_write: %s\n", trn_error_text(code));
        trn_writer_abort(w); /* the file at PACKAGE stays as it was */
        return 1;
    }
    code = trn_writer_commit(w); /* the package appears whole, or not at all */
    if (code != TRN_OK) {
        fprintf(stderr, "trn_write: %s: %s\n", argv[1], trn_error_text(code));
        return 1;
    }
    return 0;
}
