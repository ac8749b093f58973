/*
 * Parses a package file for a test; a parse failure is recorded but does not stop the test, so
 * callers assert the entry count before indexing.
 */
#include "checked_package.h"

#include "scratch_dir.h"

#include <gtest/gtest.h>

read_package read_checked_package(const std::filesystem::path& path)
{
    read_package package;
    std::string error;
    EXPECT_TRUE(parse_package(read_file(path), package, error)) << path << ": " << error;
    return package;
}
