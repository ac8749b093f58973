// A package file read by the independent reader in a test: any broken
// invariant fails the test.
#pragma once

#include "package_reader.h"

#include <filesystem>

read_package read_checked_package(const std::filesystem::path& path);
