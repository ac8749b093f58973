/* A PhysicsFS archiver for TRN packages: after trn_physfs_register(),
 * PHYSFS_mount("GAME.TRN", "/", 1) mounts a package, and its entries read
 * as the files of a folder tree: names split at "\" and "/", looked up
 * without regard to ASCII letter case (PHYSFS_openRead("data/level1.map")
 * finds a stored DATA\LEVEL1.MAP). Read only; reads go through the
 * PHYSFS_Io that PhysicsFS hands the archiver. */
#ifndef TRN_PHYSFS_H
#define TRN_PHYSFS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Registers the archiver ("TRN") with PhysicsFS, which must be
 * initialised; non-zero on success, as PHYSFS_registerArchiver returns. */
int trn_physfs_register(void);

#ifdef __cplusplus
}
#endif

#endif
