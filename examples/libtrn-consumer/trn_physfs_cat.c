/* examples/libtrn-consumer/trn_physfs_cat.c: prints a file of a package
 * mounted in PhysicsFS, found as DOS would find it:
 *   trn_physfs_cat PACKAGE NAME */
#include <physfs.h>
#include <trn_physfs.h>

#include <stdio.h>

int main(int argc, char** argv)
{
    PHYSFS_File* file;
    char buffer[8192];
    PHYSFS_sint64 got;
    if (argc != 3) {
        fprintf(stderr, "usage: trn_physfs_cat PACKAGE NAME\n");
        return 2;
    }
    /* The order matters: PhysicsFS must be running before the archiver is registered, and the
       archiver known before the package is mounted. The first failure stops the chain, and its
       error is the one printed. */
    if (!PHYSFS_init(argv[0]) || !trn_physfs_register() || !PHYSFS_mount(argv[1], "/", 1)) {
        fprintf(stderr, "trn_physfs_cat: %s: %s\n", argv[1], PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode()));
        return 1;
    }
    file = PHYSFS_openRead(argv[2]);
    if (file == NULL) {
        fprintf(stderr, "trn_physfs_cat: %s: %s\n", argv[2], PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode()));
        PHYSFS_deinit();
        return 1;
    }
    /* got keeps what ended the loop, 0 at the end of the file or a negative value on an error, and
       so decides the exit status. */
    while ((got = PHYSFS_readBytes(file, buffer, sizeof buffer)) > 0)
        fwrite(buffer, 1, (size_t)got, stdout);
    PHYSFS_close(file);
    PHYSFS_deinit();
    return got < 0 ? 1 : 0;
}
