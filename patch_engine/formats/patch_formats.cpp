#include "patch_formats.h"

#include "bps_patch.h"
#include "bsdiff_patch.h"
#include "ips_patch.h"
#include "vcdiff_patch.h"

const patch_format_entry PATCH_FORMATS[] = {
    {patch_format::ips, "IPS", "an IPS patch", "PATCH", is_ips_patch, false, true},
    {patch_format::bps, "BPS", "a BPS patch", "BPS1", is_bps_patch, false, true},
    {patch_format::vcdiff, "VCDIFF", "a VCDIFF patch", "D6 C3 C4", is_vcdiff_patch, true, true},
    {patch_format::bsdiff, "BSDIFF40", "a BSDIFF40 patch", "BSDIFF40", is_bsdiff_patch, true, false},
};

const std::size_t PATCH_FORMAT_COUNT = sizeof PATCH_FORMATS / sizeof PATCH_FORMATS[0];

const patch_format_entry* patch_format_of(const std::string& head)
{
    for (const patch_format_entry& entry : PATCH_FORMATS)
        if (entry.begins(head))
            return &entry;
    return nullptr;
}

const patch_format_entry& patch_format_entry_of(patch_format format)
{
    for (const patch_format_entry& entry : PATCH_FORMATS)
        if (entry.format == format)
            return entry;
    return PATCH_FORMATS[0];
}

std::string patch_formats_read()
{
    std::string list;
    for (std::size_t k = 0; k < PATCH_FORMAT_COUNT; ++k) {
        const patch_format_entry& entry = PATCH_FORMATS[k];
        if (k > 0)
            list += k + 1 == PATCH_FORMAT_COUNT ? " or " : ", ";
        list += entry.name;
        if (std::string(entry.signature) != entry.name)
            list += std::string(" (") + entry.signature + ")";
    }
    return list;
}
