// libgcrypt set up once for the digests of this library.
#pragma once

// True once libgcrypt is ready (it is the version built against, or newer);
// the first call sets it up.
bool gcrypt_ready();
