// What check and apply of a kit share: the kit opened and every target
// checked (the one step both begin with), and what the verdicts add up to.
#pragma once

#include "kit_check.h"
#include "operation_context.h"

struct folder_run;

// Whether a target in this state is one the kit still changes.
bool kit_state_needs_change(kit_state state);

// The status that keeps apply from writing: 3 where a target cannot be
// opened, 1 where one is not the file, exit_success where none is either.
int kit_refusal(const kit_check& check);

// The kit of context opened and checked into check (with folder, the list
// of a stopped run as the run that holds the folder read it); the status,
// with the line said on context.err where the kit cannot be used.
int open_and_check_kit(const operation_context& context, const folder_run* folder, kit_check& check);
