// The short-name rule over plain strings, the way the tests call it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "shortname.h"

class StringFolder final : public ShortNameFolder {
public:
    explicit StringFolder(const std::vector<std::string>& hosts) : StringFolder(hosts, std::vector<Slot>(hosts.size())) {}
    const char* host(size_t index) const override { return hosts_[index].c_str(); }
    std::string name(size_t index) const { return names_[index].text; }

private:
    struct Slot {
        char text[SHORT_NAME_SIZE];
        unsigned char waits;
    };
    StringFolder(const std::vector<std::string>& hosts, std::vector<Slot> names)
        : ShortNameFolder(names.empty() ? nullptr : names[0].text, sizeof(Slot), offsetof(Slot, waits) - offsetof(Slot, text),
                          names.size()),
          hosts_(hosts),
          names_(std::move(names))
    {
        for (size_t i = 0; i < hosts.size(); i++) {
            bool waits = start_short_name(hosts[i].c_str(), hosts[i].size(), names_[i].text);
            names_[i].waits = waits ? 1 : 0;
        }
    }
    const std::vector<std::string>& hosts_;
    std::vector<Slot> names_;
};

// `hosts` in ascending byte order; each one's short name.
inline std::vector<std::string> short_names_of(const std::vector<std::string>& hosts)
{
    StringFolder folder(hosts);
    give_short_names(folder);
    std::vector<std::string> names;
    for (size_t i = 0; i < hosts.size(); i++) names.push_back(folder.name(i));
    return names;
}

// The name in upper case when it is a legal 8.3 name, else "".
inline std::string legal_short_name_of(const std::string& name)
{
    char out[SHORT_NAME_SIZE];
    return name.find('\0') == std::string::npos && legal_short_name(name.c_str(), out) ? out : "";
}
