/* Opens a package through libtrn and finds every entry by its name, as a
 * program that embeds packages does at start; prints the time of the best
 * of five rounds, in milliseconds, and checks that each name finds an entry
 * of that name.
 *   trn_find_all PACKAGE */
#define _POSIX_C_SOURCE 199309L
#include <trn.h>

#include <stdio.h>
#include <string.h>
#include <time.h>

static double now_ms(void)
{
    struct timespec at;
    clock_gettime(CLOCK_MONOTONIC, &at);
    return (double)at.tv_sec * 1000.0 + (double)at.tv_nsec / 1e6;
}

int main(int argc, char** argv)
{
    double best = -1;
    int round;
    if (argc != 2) {
        fprintf(stderr, "usage: trn_find_all PACKAGE\n");
        return 2;
    }
    for (round = 0; round < 5; ++round) {
        trn_package* package;
        uint32_t k, count, index;
        trn_entry entry, found;
        double start = now_ms(), took;
        if (trn_open(argv[1], &package) != TRN_OK) {
            fprintf(stderr, "trn_find_all: %s cannot be opened\n", argv[1]);
            return 1;
        }
        count = trn_entry_count(package);
        for (k = 0; k < count; ++k) {
            trn_entry_at(package, k, &entry);
            if (trn_find(package, entry.name, &index) != TRN_OK || trn_entry_at(package, index, &found) != TRN_OK ||
                strcmp(found.name, entry.name) != 0) {
                fprintf(stderr, "trn_find_all: entry %lu not found by its name\n", (unsigned long)k);
                return 1;
            }
        }
        took = now_ms() - start;
        trn_close(package);
        if (best < 0 || took < best)
            best = took;
    }
    printf("%.1f\n", best);
    return 0;
}
