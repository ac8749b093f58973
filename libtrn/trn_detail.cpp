/*
 * Fills the error structure a caller passed in and hands the same code back, so a failing function
 * can report and return in one statement. Both fillers accept null, but neither looks at
 * struct_size: detail_room is the check that the structure is large enough for them to write.
 */
#include "trn_detail.h"

#include <cstring>

namespace {

void put_text(trn_error_detail& detail, const std::string& text)
{
    // Longer text is cut to TRN_DETAIL_TEXT_SIZE - 1 bytes, which leaves a byte for the
    // terminator.
    std::size_t length = text.size() < TRN_DETAIL_TEXT_SIZE ? text.size() : TRN_DETAIL_TEXT_SIZE - 1;
    std::memcpy(detail.text, text.data(), length);
    detail.text[length] = '\0';
}

} // namespace

bool detail_room(const trn_error_detail* detail)
{
    return detail == nullptr || detail->struct_size >= sizeof(trn_error_detail);
}

int text_detail(trn_error_detail* detail, int code, const std::string& text)
{
    if (detail == nullptr)
        return code;
    detail->code = code;
    detail->offset = 0;
    detail->entry = -1;
    put_text(*detail, text);
    return code;
}

int damage_detail(trn_error_detail* detail, int code, const package_damage& damage)
{
    if (detail == nullptr)
        return code;
    detail->code = code;
    detail->offset = damage.offset;
    detail->entry = damage.entry;
    // The code says "not a TRN package" itself; the text says why.
    put_text(*detail, damage.not_a_package ? damage.what : describe_damage(damage));
    return code;
}
