// Where the running program's file lies, to find what is installed beside
// it (share/trn-tools/ next to bin/, or the same folder in a zip).
#pragma once

#include <string>

// The folder of the running executable, without a trailing separator;
// empty where the system does not say.
std::string program_folder();
