// What the operations of this folder share, beside their public header.
#pragma once

#include "hex_offset.h"

#include "operation_context.h"

#include <cstdint>
#include <cstdio>
#include <string>

// make's script from context.first (the original) to a result that is
// open already, named result_label in errors; the FILE line names the
// original.
int make_script_with_result(const operation_context& context, std::FILE* result, std::uint64_t result_size,
                            const std::string& result_label);

struct walk_result;

// Shared by check and reverse: the status, given the status of the targets,
// once the walk of the script is known; a script that cannot be read or
// holds an unknown command is reported in one line.
int report_walk(const operation_context& context, const walk_result& walked, int targets_status);

// The operations on one script, and on several members (apply false: check).
int make_script(const operation_context& context);
int check_script(const operation_context& context);
int reverse_script(const operation_context& context);
int apply_script(const operation_context& context);
int export_script(const operation_context& context);
int stack_operation(const operation_context& context, bool apply);
int conflicts_operation(const operation_context& context);
