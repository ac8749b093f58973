/* examples/libtrn-consumer/trn_tree.c: prints the folders and files that a
 * package's entries make, or where it is damaged:
 *   trn_tree PACKAGE */
#include <trn.h>

#include <stdio.h>

/* Prints a folder's children, going into each subfolder before its next sibling. A folder that
   cannot be read prints nothing. */
static void print_folder(const trn_package* package, uint32_t folder, int depth)
{
    trn_node node;
    uint32_t k;
    /* The size is filled in before the call, as for every struct here that libtrn writes to. */
    node.struct_size = sizeof node;
    if (trn_node_at(package, folder, &node) != TRN_OK)
        return;
    for (k = 0; k < node.child_count; ++k) {
        trn_node child;
        child.struct_size = sizeof child;
        /* One unreadable child is skipped without losing its siblings. */
        if (trn_node_child(package, folder, k, &child) != TRN_OK)
            continue;
        if (child.is_folder) {
            /* Pads an empty string to two spaces per level: none at the root, four at depth 2. */
            printf("%*s%s/\n", depth * 2, "", child.name);
            print_folder(package, child.id, depth + 1);
        } else {
            printf("%*s%s (%lu bytes, entry %lu)\n", depth * 2, "", child.name, (unsigned long)child.size,
                   (unsigned long)child.entry);
        }
    }
}

int main(int argc, char** argv)
{
    trn_package* package;
    trn_error_detail detail;
    uint32_t left_out;
    if (argc != 2) {
        fprintf(stderr, "usage: trn_tree PACKAGE\n");
        return 2;
    }
    detail.struct_size = sizeof detail;
    if (trn_open_detailed(argv[1], &package, &detail) != TRN_OK) {
        /* "byte 1234, entry 5: block 0 has length 0", say */
        fprintf(stderr, "trn_tree: %s: %s: %s\n", argv[1], trn_error_text(detail.code), detail.text);
        return 1;
    }
    print_folder(package, TRN_ROOT_NODE, 0);
    /* Only the first left-out entry is asked for, so the message cannot say how many there are. */
    if (trn_left_out_at(package, 0, &left_out) == TRN_OK)
        printf("(entry %lu and maybe more make no file)\n", (unsigned long)left_out);
    trn_close(package);
    return 0;
}
