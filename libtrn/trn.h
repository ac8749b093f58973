/* libtrn: reading TRN packages from C and anything that calls C.
 *
 * A package is opened once, when every entry's head is read and checked
 * against the layout; an entry's data is read at any offset later, each
 * block length checked as it is read. Every function returns TRN_OK (0) or
 * one of the error codes below; none aborts, prints or reads past the
 * package. A damaged package is an error code, never a crash.
 *
 * Texts are the bytes as stored (no character set is implied) and end with
 * a zero byte; their sizes do not count it. They stay valid until
 * trn_close. trn_read may be called from several threads at once on one
 * package (with trn_open_io, as far as its read_at allows); nothing else
 * changes an open package.
 */
#ifndef TRN_H
#define TRN_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && defined(TRN_SHARED)
#  ifdef TRN_BUILDING
#    define TRN_API __declspec(dllexport)
#  else
#    define TRN_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__)
#  define TRN_API __attribute__((visibility("default")))
#else
#  define TRN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define TRN_VERSION_MAJOR 1
#define TRN_VERSION_MINOR 0

enum {
    TRN_OK = 0,
    TRN_ERROR_ARGUMENT = 1,   /* a null pointer, or a size that cannot be */
    TRN_ERROR_OPEN = 2,       /* the file cannot be opened, or is no regular file */
    TRN_ERROR_READ = 3,       /* reading the package failed */
    TRN_ERROR_DAMAGED = 4,    /* the bytes break the package layout */
    TRN_ERROR_RANGE = 5,      /* no entry of that index */
    TRN_ERROR_NOT_FOUND = 6,  /* no entry of that name */
    TRN_ERROR_AMBIGUOUS = 7,  /* two different names match it as DOS would */
    TRN_ERROR_MEMORY = 8      /* memory ran out */
};

typedef struct trn_package trn_package;

/* A source of the package's bytes: read_at reads up to size bytes at offset
 * into buffer and sets *done (fewer only at the end); it returns 0, or
 * non-zero when the read failed. size_of gives the source's size. */
typedef struct trn_io {
    int (*read_at)(void* user, uint64_t offset, void* buffer, size_t size, size_t* done);
    int (*size_of)(void* user, uint64_t* size);
    void* user;
} trn_io;

typedef struct trn_entry {
    const char* name;
    size_t name_size;
    const char* text2;
    size_t text2_size;
    const char* text3;
    size_t text3_size;
    uint64_t data_size;
} trn_entry;

typedef struct trn_header {
    uint32_t declared_count; /* slots of the entry offset table */
    const char* text1;
    size_t text1_size;
    const char* text2;
    size_t text2_size;
} trn_header;

/* "1.0": the library's version. The shared library's SOVERSION changes
 * only when the ABI does. */
TRN_API const char* trn_version(void);

/* *out is the open package on success and NULL after a failure, but for
 * TRN_ERROR_ARGUMENT, which leaves it as it was. */
TRN_API int trn_open(const char* path, trn_package** out);
TRN_API int trn_open_io(const trn_io* io, trn_package** out);
TRN_API void trn_close(trn_package* package);

TRN_API uint32_t trn_entry_count(const trn_package* package);
TRN_API int trn_header_of(const trn_package* package, trn_header* out);
TRN_API int trn_entry_at(const trn_package* package, uint32_t index, trn_entry* out);

/* The entry of exactly this name (the first, where two share it); else the
 * one that matches it as DOS would (ASCII case aside, "\" and "/" alike),
 * and TRN_ERROR_AMBIGUOUS where two different names do. */
TRN_API int trn_find(const trn_package* package, const char* name, uint32_t* index);

/* Up to size bytes of the entry's data from offset on; *done counts them
 * (fewer only past the end of the data, 0 at or beyond it). */
TRN_API int trn_read(const trn_package* package, uint32_t index, uint64_t offset, void* buffer, size_t size,
                     size_t* done);

/* A short English text for a code; never null. */
TRN_API const char* trn_error_text(int code);

#ifdef __cplusplus
}
#endif

#endif
