// Small files handed to the kernel before they are asked for. A program
// that reads a folder's files one after another (cp -r, tar, grep -r, a
// game loading its data) waits a round trip through this process for each
// file, and for small files that wait is nearly all their cost. So a read
// of a small file (up to 1 MiB) also gives the kernel the data of the small
// files that follow it in the folder, as pages of their own page cache (the
// package does not change, so those pages stay true); the program then
// finds them there and asks nothing.
#pragma once

#include "file_system.h"

// After the read that reaches the end of node: the following files of its
// folder that no read or earlier store gave the kernel, within a bound.
void store_files_ahead(mounted_package& package, const trn_node& node);
