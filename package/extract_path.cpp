/*
 * Takes a stored name through one fixed order of steps: separators are made alike, a leading root
 * is taken off or refused, then the rest is split and each piece tested. The returned phrase is
 * the reason for a refusal, and null means accepted. On refusal path.joined stays empty, since it
 * is built after the last check, though components and the removal flags may already be set.
 */
#include "extract_path.h"

#include "ascii_case.h"

namespace {

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9, in any case, also before a dot.
bool is_device_name(const std::string& component)
{
    // Cut at the first dot, then blanks go: "aux .txt" gives "aux " and then AUX, and "nul.tar.gz"
    // gives NUL.
    std::string stem = component.substr(0, component.find('.'));
    while (!stem.empty() && (stem.back() == ' '))
        stem.pop_back();
    for (char& c : stem)
        c = ascii_upper(c);
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL")
        return true;
    return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
           stem[3] >= '1' && stem[3] <= '9';
}

const char* windows_component_problem(const std::string& component)
{
    if (is_device_name(component))
        return "names a Windows device";
    for (char c : component) {
        // Plain char may be signed: without the cast a UTF-8 byte such as 0xC3 would be negative
        // and count as a control character.
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' || c == '*')
            return "holds a character Windows does not allow in names";
    }
    // back() needs a non-empty component; the caller has already skipped empty ones.
    if (component.back() == '.' || component.back() == ' ')
        return "ends in a dot or a blank, which Windows drops";
    return nullptr;
}

} // namespace

const char* check_extract_path(std::string_view name, path_rules rules, extract_path& path, leading_root root)
{
    path = extract_path();
    std::string slashed(name);
    for (char& c : slashed)
        if (c == '\\')
            c = '/';
    if (slashed.empty())
        return "is empty";
    if (root == leading_root::strip) {
        // The drive goes before the separators: "C:\dir\f" becomes "/dir/f" and then "dir/f".
        // "/C:/f" loses its slash alone and is refused below for the drive letter.
        if (begins_with_drive_letter(slashed)) {
            slashed.erase(0, 2);
            path.drive_removed = true;
        }
        std::size_t separators = slashed.find_first_not_of('/');
        if (separators != 0) {
            slashed.erase(0, separators);
            path.separator_removed = true;
        }
        if (slashed.empty())
            return "names the folder itself";
    }
    if (slashed.front() == '/')
        return "is absolute";
    if (begins_with_drive_letter(slashed))
        return "begins with a drive letter";
    if (slashed.back() == '/')
        return "ends in a folder separator";
    // "a/." names the folder a, which a file of the name cannot be.
    if (slashed.size() >= 2 && slashed.compare(slashed.size() - 2, 2, "/.") == 0)
        return "ends in a . component";
    std::size_t start = 0;
    // With no further slash, end is the size and start passes it, which ends the loop; "a//b/./c"
    // yields a, b, c.
    while (start <= slashed.size()) {
        std::size_t end = slashed.find('/', start);
        if (end == std::string::npos)
            end = slashed.size();
        std::string component = slashed.substr(start, end - start);
        start = end + 1;
        if (component.empty() || component == ".")
            continue;
        if (component == "..")
            return "has a .. component";
        if (component.size() > NAME_COMPONENT_LIMIT)
            return "has a component longer than 255 bytes";
        if (rules == path_rules::windows)
            if (const char* problem = windows_component_problem(component))
                return problem;
        path.components.push_back(component);
    }
    if (path.components.empty())
        return "names the folder itself";
    for (const std::string& component : path.components)
        path.joined += (path.joined.empty() ? "" : "/") + component;
    return nullptr;
}
