// libgcrypt set up once for the digests of this library.
#pragma once

// A libgcrypt digest of the algorithm (a GCRY_MD_ value) opened, the
// library set up on the first call; throws where it cannot be (bad_alloc
// when there is no memory for it), as a digest never computed must not be
// written or compared as if it were.
void* open_gcrypt_digest(int algorithm);
