/* libtrn: reading and writing TRN packages from C and anything that calls C.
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
#define TRN_VERSION_MINOR 3

enum {
    TRN_OK = 0,
    TRN_ERROR_ARGUMENT = 1,   /* a null pointer, or a size that cannot be */
    TRN_ERROR_OPEN = 2,       /* the file cannot be opened, or is no regular file */
    TRN_ERROR_READ = 3,       /* reading the package failed */
    TRN_ERROR_DAMAGED = 4,    /* the bytes break the package layout */
    TRN_ERROR_RANGE = 5,      /* no entry of that index */
    TRN_ERROR_NOT_FOUND = 6,  /* no entry of that name */
    TRN_ERROR_AMBIGUOUS = 7,  /* two different names match it as DOS would */
    TRN_ERROR_MEMORY = 8,     /* memory ran out */
    /* Since 1.1: */
    TRN_ERROR_WRITE = 9,      /* writing the package failed (the disk is full, say) */
    TRN_ERROR_LIMIT = 10,     /* a name, text, size or count that a package cannot hold */
    /* Since 1.2: */
    TRN_ERROR_CHANGED = 11,   /* the file to be replaced changed meanwhile: it was left as it is */
    /* Since 1.3 (TRN_ERROR_DAMAGED before): */
    TRN_ERROR_NOT_PACKAGE = 12  /* the file is no TRN package at all: empty, or not the signature */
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
 * and TRN_ERROR_AMBIGUOUS where two different names do. Names that differ
 * only in "\" against "/" are one path, not two names: the first of them
 * is found, as extract writes it. */
TRN_API int trn_find(const trn_package* package, const char* name, uint32_t* index);

/* Up to size bytes of the entry's data from offset on; *done counts them
 * (fewer only past the end of the data, 0 at or beyond it). */
TRN_API int trn_read(const trn_package* package, uint32_t index, uint64_t offset, void* buffer, size_t size,
                     size_t* done);

/* A short English text for a code; never null. */
TRN_API const char* trn_error_text(int code);

/* Since 1.1.
 *
 * Room to grow: every structure added from 1.1 on begins with struct_size,
 * which the caller sets to the sizeof of the structure as its trn.h knows
 * it. The library fills no byte past that size, so a program built against
 * this header keeps working with a later library whose structures grew
 * fields at their end; TRN_ERROR_ARGUMENT where struct_size is smaller than
 * the structure of 1.1. trn_entry and trn_header stay as they are. */

/* Non-zero when the size bytes at bytes begin as a package does (its
 * 8-byte signature), so that a program can tell a package from other
 * files before it opens one. */
TRN_API int trn_is_package(const void* bytes, size_t size);

/* What went wrong, where: for a damaged package, text says what breaks
 * the layout as "byte 1234, entry 5: block 0 has length 0" (or "byte 22,
 * header: ..."), offset is that byte and entry the entry concerned (-1 for
 * the header). For other failures text says why (a system error's text, say),
 * entry is -1 and offset the byte read when the read failed, else 0. After
 * success code is TRN_OK and text is empty. */
#define TRN_DETAIL_TEXT_SIZE 256
typedef struct trn_error_detail {
    size_t struct_size;  /* sizeof(trn_error_detail), set by the caller */
    int code;            /* the code the call returned */
    uint64_t offset;
    int64_t entry;
    char text[TRN_DETAIL_TEXT_SIZE];  /* ends with a zero byte; cut short where longer */
} trn_error_detail;

/* trn_open, trn_open_io and trn_read with the detail of a failure in
 * *detail, which may be NULL. The detail belongs to the caller, so
 * trn_read_detailed stays safe from several threads at once. */
TRN_API int trn_open_detailed(const char* path, trn_package** out, trn_error_detail* detail);
TRN_API int trn_open_io_detailed(const trn_io* io, trn_package** out, trn_error_detail* detail);
TRN_API int trn_read_detailed(const trn_package* package, uint32_t index, uint64_t offset, void* buffer,
                              size_t size, size_t* done, trn_error_detail* detail);

/* The folder view: the folders and files that the entries make, as
 * untrunker extract writes them, built once at open. Names are split at
 * "\" and "/" and leading roots taken off; an entry whose name makes no
 * file on this system is left out (trn_left_out_at lists them); where
 * entries land on one path, the first data is kept (data replaces an
 * empty entry's file), and a file and a folder of one path keep whichever
 * came first. Node 0 is the root folder. */
#define TRN_ROOT_NODE 0u
typedef struct trn_node {
    size_t struct_size;    /* sizeof(trn_node), set by the caller */
    uint32_t id;
    int is_folder;
    const char* name;      /* this component, as stored; "" for the root */
    size_t name_size;
    uint32_t entry;        /* a file: the entry whose data it holds */
    uint64_t size;         /* a file: its data size; a folder: 0 */
    uint32_t child_count;  /* a folder: its children; a file: 0 */
} trn_node;

TRN_API int trn_node_at(const trn_package* package, uint32_t id, trn_node* out);
/* Child k of a folder, in the order its entries come. */
TRN_API int trn_node_child(const trn_package* package, uint32_t folder, uint32_t k, trn_node* out);
/* The node of a path ("DATA/A.TXT"; "" or "/" for the root): exactly,
 * else, where as_dos is non-zero, the one path that matches it as DOS would
 * ("\" and "/" alike, then ASCII case aside, as trn_find matches names);
 * TRN_ERROR_NOT_FOUND, or TRN_ERROR_AMBIGUOUS where DOS would match two
 * different paths. */
TRN_API int trn_node_find(const trn_package* package, const char* path, int as_dos, uint32_t* id);
/* The entries that make no file, in order: entry k of them in *entry,
 * TRN_ERROR_RANGE past the last. */
TRN_API int trn_left_out_at(const trn_package* package, uint32_t k, uint32_t* entry);

/* The writer: a new package at path, entries added one by one, which
 * appears whole at trn_writer_commit, byte for byte the package trunker
 * builds from a build script listing the same entries with the same texts
 * (declared count = entry count). Until then the file at path is untouched;
 * the entries wait in a temporary file beside it. Texts may be NULL for "".
 * A name, text or size that a package cannot hold is refused at
 * trn_writer_add with TRN_ERROR_LIMIT and adds nothing; so is an input
 * file that cannot be read whole (TRN_ERROR_OPEN or TRN_ERROR_READ). A
 * failed write (TRN_ERROR_WRITE) is kept: every later call returns it. */
typedef struct trn_writer trn_writer;
TRN_API int trn_writer_create(const char* path, const char* text1, const char* text2, trn_writer** out);
TRN_API int trn_writer_add(trn_writer* w, const char* name, const char* text2, const char* text3,
                           const void* data, uint64_t size);
/* Reads the file in constant memory. */
TRN_API int trn_writer_add_file(trn_writer* w, const char* name, const char* text2, const char* text3,
                                const char* file_path);
/* The package appears whole under path, or not at all; frees w. Where the
 * file at path changed after trn_writer_create (another program wrote,
 * replaced, made or removed it), it is not replaced: TRN_ERROR_CHANGED,
 * and what that program wrote stays. */
TRN_API int trn_writer_commit(trn_writer* w);
/* Leaves no file behind and path as it was; frees w. */
TRN_API void trn_writer_abort(trn_writer* w);

#ifdef __cplusplus
}
#endif

#endif
