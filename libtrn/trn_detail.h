// The error detail the C API hands back: filled where the caller gave one.
#pragma once

#include "package_reader.h"
#include "trn.h"

#include <string>

// True where detail is null or holds at least the structure of this library.
bool detail_room(const trn_error_detail* detail);

// Fills detail (where given) with code and text; returns code.
int text_detail(trn_error_detail* detail, int code, const std::string& text);

// The same with the place and text of damage, as untrunker test reports it.
int damage_detail(trn_error_detail* detail, int code, const package_damage& damage);
