// The fix kit's operations, as patchscript's verbs run them (the
// operations' public header, patch_operations.h, chooses them):
// make --kit KIT ORIGDIR MODDIR; check and apply of a kit (first) in the
// current folder; reverse --kit UNDO KIT (first).
#pragma once

#include "operation_context.h"

int make_kit(const operation_context& context);
int check_kit(const operation_context& context);
int apply_kit(const operation_context& context);
int reverse_kit(const operation_context& context);
