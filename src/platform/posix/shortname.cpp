// Short 8.3 names for the entries of one host directory, given out the way
// a long-name volume does: a name that already is one keeps it, the others
// get a cut base and the smallest free "~N".
#include "shortname.h"

#include "../../ascii.h"

#include <unordered_map>
#include <unordered_set>

namespace {

struct LegalChars {
    bool legal[256] = {};
    LegalChars()
    {
        for (int c = 0x80; c < 256; c++) legal[c] = true;
        for (int c = '0'; c <= '9'; c++) legal[c] = true;
        for (int c = 'A'; c <= 'Z'; c++) legal[c] = legal[c - 'A' + 'a'] = true;
        for (const char* mark = "!#$%&'()-@^_`{}~"; *mark != 0; mark++) legal[(unsigned char)*mark] = true;
    }
};

bool is_legal_char(unsigned char c)
{
    static const LegalChars chars;
    return chars.legal[c];
}

// Drops blanks and dots, replaces what MS-DOS forbids, folds to upper case;
// no more than `most` characters are wanted.
std::string clean(std::string_view part, size_t most)
{
    std::string out;
    for (char c : part) {
        if (out.size() == most) break;
        if (c == ' ' || c == '.') continue;
        out += is_legal_char((unsigned char)c) ? char(ascii_upper((unsigned char)c)) : '_';
    }
    return out;
}

struct Alias {
    std::string base;  // cleaned, at most 6 characters
    std::string extension;
};

Alias alias_of(std::string_view name)
{
    size_t start = name.find_first_not_of('.');
    std::string_view rest = start == std::string::npos ? std::string_view() : name.substr(start);
    size_t dot = rest.rfind('.');
    Alias alias;
    // "~N" takes at least two of the base's eight places.
    alias.base = clean(dot == std::string::npos ? rest : rest.substr(0, dot), 6);
    if (dot != std::string::npos) alias.extension = clean(rest.substr(dot + 1), 3);
    if (alias.base.empty()) alias.base = "_";
    return alias;
}

std::string numbered(const Alias& alias, unsigned n)
{
    std::string tail = "~" + std::to_string(n);
    std::string name = alias.base.substr(0, 8 - tail.size()) + tail;
    if (!alias.extension.empty()) name += "." + alias.extension;
    return name;
}

}  // namespace

std::string legal_short_name(std::string_view name)
{
    size_t dot = name.find('.');
    std::string_view base = name.substr(0, dot);
    std::string_view extension = dot == std::string::npos ? std::string_view() : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || extension.size() > 3) return "";
    if (dot != std::string::npos && (extension.empty() || extension.find('.') != std::string::npos))
        return "";
    std::string out;
    for (char c : name) {
        if (c == '.') {
            out += c;
            continue;
        }
        if (!is_legal_char((unsigned char)c)) return "";
        out += char(ascii_upper((unsigned char)c));
    }
    return out;
}

std::vector<std::string> short_names(const std::vector<std::string_view>& names)
{
    // `taken` views the names in `result`, which is never resized.
    std::vector<std::string> result(names.size());
    std::unordered_set<std::string_view> taken;
    taken.reserve(names.size());
    for (size_t i = 0; i < names.size(); i++) {
        result[i] = legal_short_name(names[i]);
        if (!result[i].empty() && !taken.insert(result[i]).second) result[i].clear();
    }
    // Every alias with the same cut base and extension tries the same
    // sequence of names, and taken names stay taken: the search for a free
    // number can go on where the last one of its kind stopped.
    std::unordered_map<std::string, unsigned> last_number;
    for (size_t i = 0; i < names.size(); i++) {
        if (!result[i].empty()) continue;
        Alias alias = alias_of(names[i]);
        unsigned& n = last_number[alias.base + "." + alias.extension];
        do result[i] = numbered(alias, ++n);
        while (taken.count(result[i]) != 0);
        taken.insert(result[i]);
    }
    return result;
}
