// The library the digests come from, for --version: its version ("1.10.1"
// of libgcrypt), or null in the web page, whose digests are JavaScript's.
#pragma once

const char* gcrypt_version();
