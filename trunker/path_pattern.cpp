#include "path_pattern.h"

namespace {

// Matches the set that begins after "[" at pattern[p]; end is set after
// its "]". False, end unchanged, when the set never closes: the "[" is then
// an ordinary character.
bool set_matches(std::string_view pattern, std::size_t p, char c, std::size_t& end, bool& matched)
{
    bool negated = p < pattern.size() && (pattern[p] == '!' || pattern[p] == '^');
    std::size_t k = negated ? p + 1 : p;
    bool in_set = false;
    for (bool first = true; k < pattern.size() && (first || pattern[k] != ']'); first = false) {
        if (k + 2 < pattern.size() && pattern[k + 1] == '-' && pattern[k + 2] != ']') {
            in_set = in_set || (c >= pattern[k] && c <= pattern[k + 2]);
            k += 3;
        } else {
            in_set = in_set || c == pattern[k];
            ++k;
        }
    }
    if (k >= pattern.size())
        return false;
    end = k + 1;
    matched = in_set != negated;
    return true;
}

} // namespace

bool shell_pattern_matches(std::string_view pattern, std::string_view text)
{
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t star = std::string_view::npos;  // the last * met, for going back
    std::size_t star_text = 0;
    while (t < text.size()) {
        std::size_t next = p + 1;
        bool one = false;
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_text = t;
            continue;
        }
        if (p < pattern.size()) {
            bool matched = false;
            if (pattern[p] == '[' && set_matches(pattern, p + 1, text[t], next, matched))
                one = matched;
            else
                one = pattern[p] == '?' || pattern[p] == text[t];
        }
        if (one) {
            p = next;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++star_text;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool excluded_by(const std::vector<std::string>& patterns, std::string_view path)
{
    // Every run of whole components: the path, the part after any "/", and
    // the folders on the way of each, so a folder excluded takes its files.
    std::vector<std::size_t> starts = {0};
    std::vector<std::size_t> ends;
    for (std::size_t k = 0; k < path.size(); ++k) {
        if (path[k] == '/') {
            ends.push_back(k);
            starts.push_back(k + 1);
        }
    }
    ends.push_back(path.size());
    for (const std::string& pattern : patterns)
        for (std::size_t start : starts)
            for (std::size_t end : ends)
                if (end > start && shell_pattern_matches(pattern, path.substr(start, end - start)))
                    return true;
    return false;
}
