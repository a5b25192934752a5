// Short 8.3 names for the entries of one host directory, given out the way
// a long-name volume does: a name that already is one keeps it, the others
// get a cut base and the smallest free "~N".
#include "shortname.h"

#include <unordered_map>
#include <unordered_set>

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

bool is_legal_char(unsigned char c)
{
    if (c >= 0x80) return true;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    for (const char* p = "!#$%&'()-@^_`{}~"; *p != 0; p++) {
        if (c == (unsigned char)*p) return true;
    }
    return false;
}

// Drops blanks and dots, replaces what MS-DOS forbids, folds to upper case.
std::string clean(const std::string& part)
{
    std::string out;
    for (char c : part) {
        if (c == ' ' || c == '.') continue;
        out += is_legal_char((unsigned char)c) ? upper(c) : '_';
    }
    return out;
}

struct Alias {
    std::string base;  // cleaned, cut to at most 6 characters
    std::string extension;
};

Alias alias_of(const std::string& name)
{
    size_t start = name.find_first_not_of('.');
    std::string rest = start == std::string::npos ? "" : name.substr(start);
    size_t dot = rest.rfind('.');
    Alias alias;
    alias.base = clean(dot == std::string::npos ? rest : rest.substr(0, dot));
    alias.extension = dot == std::string::npos ? "" : clean(rest.substr(dot + 1)).substr(0, 3);
    if (alias.base.empty()) alias.base = "_";
    // "~N" takes at least two of the eight places.
    alias.base = alias.base.substr(0, 6);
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

std::string legal_short_name(const std::string& name)
{
    size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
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
        out += upper(c);
    }
    return out;
}

std::vector<std::string> short_names(const std::vector<std::string>& names)
{
    std::vector<std::string> result(names.size());
    std::unordered_set<std::string> taken;
    for (size_t i = 0; i < names.size(); i++) {
        std::string legal = legal_short_name(names[i]);
        if (!legal.empty() && taken.insert(legal).second) result[i] = legal;
    }
    // Every alias with the same cut base and extension tries the same
    // sequence of names, and taken names stay taken: the search for a free
    // number can go on where the last one of its kind stopped.
    std::unordered_map<std::string, unsigned> last_number;
    for (size_t i = 0; i < names.size(); i++) {
        if (!result[i].empty()) continue;
        Alias alias = alias_of(names[i]);
        unsigned& n = last_number[alias.base + "." + alias.extension];
        std::string name;
        do name = numbered(alias, ++n);
        while (!taken.insert(name).second);
        result[i] = name;
    }
    return result;
}
