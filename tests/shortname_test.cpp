// Short names of host entries, as a long-name volume gives them out.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "../src/ascii.h"
#include "short_names_of.h"

namespace {

std::map<std::string, std::string> names_for(std::vector<std::string> hosts)
{
    std::sort(hosts.begin(), hosts.end());
    std::vector<std::string> shorts = short_names_of(hosts);
    std::map<std::string, std::string> result;
    for (size_t i = 0; i < hosts.size(); i++) result[hosts[i]] = shorts[i];
    return result;
}

// The rule as it was first written: each alias steps through the numbers
// one by one from where the last alias with its base stopped. Slow when
// many bases share their first letters, but plainly right.
namespace stepping {

char upper(char c) { return char(ascii_upper((unsigned char)c)); }

bool is_legal_char(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           (c != 0 && std::string("!#$%&'()-@^_`{}~").find(char(c)) != std::string::npos);
}

std::string clean(const std::string& part, size_t most)
{
    std::string out;
    for (char c : part) {
        if (out.size() == most) break;
        if (c == ' ' || c == '.') continue;
        out += is_legal_char((unsigned char)c) ? upper(c) : '_';
    }
    return out;
}

std::string legal(const std::string& name)
{
    size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || extension.size() > 3) return "";
    if (dot != std::string::npos && (extension.empty() || extension.find('.') != std::string::npos)) return "";
    std::string out;
    for (char c : name) {
        if (c != '.' && !is_legal_char((unsigned char)c)) return "";
        out += upper(c);
    }
    return out;
}

std::vector<std::string> short_names(const std::vector<std::string>& names)
{
    std::vector<std::string> result(names.size());
    std::unordered_set<std::string> taken;
    for (size_t i = 0; i < names.size(); i++) {
        result[i] = legal(names[i]);
        if (!result[i].empty() && !taken.insert(result[i]).second) result[i].clear();
    }
    std::unordered_map<std::string, unsigned> last_number;
    for (size_t i = 0; i < names.size(); i++) {
        if (!result[i].empty()) continue;
        size_t start = names[i].find_first_not_of('.');
        std::string rest = start == std::string::npos ? "" : names[i].substr(start);
        size_t dot = rest.rfind('.');
        std::string base = clean(dot == std::string::npos ? rest : rest.substr(0, dot), 6);
        std::string extension = dot == std::string::npos ? "" : clean(rest.substr(dot + 1), 3);
        if (base.empty()) base = "_";
        unsigned& n = last_number[base + "." + extension];
        do {
            std::string tail = "~" + std::to_string(++n);
            result[i] = base.substr(0, 8 - tail.size()) + tail + (extension.empty() ? "" : "." + extension);
        } while (taken.count(result[i]) != 0);
        taken.insert(result[i]);
    }
    return result;
}

}  // namespace stepping

// Families of long names that share their first letters: `stem`, two
// letters from `from` to `to`, a number of four digits, `extension`.
std::vector<std::string> families(const std::string& stem, char to, int size, const std::string& extension)
{
    std::vector<std::string> names;
    for (char a = 'a'; a <= to; a++) {
        for (char b = 'a'; b <= to; b++) {
            for (int n = 1; n <= size; n++) {
                char number[12];
                snprintf(number, sizeof number, "%04d", n);
                names.push_back(stem + a + b + number + extension);
            }
        }
    }
    return names;
}

}  // namespace

TEST(ShortName, OneNameAlone)
{
    const std::pair<std::string, std::string> cases[] = {
        {"hacker.exe", "HACKER.EXE"},
        {"hackertool.exe", "HACKER~1.EXE"},
        {"My File.txt", "MYFILE~1.TXT"},
        {"a+b.txt", "A_B~1.TXT"},
        {"archive.tar.gz", "ARCHIV~1.GZ"},
        {".profile", "PROFIL~1"},
        {"index.html", "INDEX~1.HTM"},
        {"...", "_~1"},
        {".txt", "TXT~1"},
        {"abc.", "ABC~1"},
        {"a.b.c", "AB~1.C"},
        {"a\x01[b];c", "A__B__~1"},
        {"x.\x7f", "X~1._"},
        {"{ok}~#.$$$", "{OK}~#.$$$"},
        {"12345678.123", "12345678.123"},
        {"123456789", "123456~1"},
        {" lead", "LEAD~1"},
        // Nothing of 0x80 or above is a short-name character: not in a
        // name that is short already, not in a cut one.
        {"caf\xc3\xa9.txt", "CAF__~1.TXT"},
        {"\x85.txt", "_~1.TXT"},
        {"a\x9b" "2J.txt", "A_2J~1.TXT"},
        {"a\xc2\x9b" "2J", "A__2J~1"},
        {"ab\xe2\x80\xae" "cdef.exe", "AB___C~1.EXE"},
        {"x.\xff", "X~1._"},
    };
    for (const auto& c : cases) EXPECT_EQ(names_for({c.first})[c.first], c.second) << c.first;
}

TEST(ShortName, NamesThatCompeteInOneFolder)
{
    auto twins = names_for({"hacker.exe", "HACKER.EXE"});
    EXPECT_EQ(twins["HACKER.EXE"], "HACKER.EXE");
    EXPECT_EQ(twins["hacker.exe"], "HACKER~1.EXE");

    auto literal = names_for({"hackertool.exe", "HACKER~1.EXE"});
    EXPECT_EQ(literal["HACKER~1.EXE"], "HACKER~1.EXE");
    EXPECT_EQ(literal["hackertool.exe"], "HACKER~2.EXE");

    std::vector<std::string> ten;
    for (int i = 0; i < 10; i++) ten.push_back("longname" + std::to_string(i) + ".txt");
    auto numbered = names_for(ten);
    EXPECT_EQ(numbered["longname0.txt"], "LONGNA~1.TXT");
    EXPECT_EQ(numbered["longname8.txt"], "LONGNA~9.TXT");
    EXPECT_EQ(numbered["longname9.txt"], "LONGN~10.TXT");

    // Different long bases that cut to one short base share the numbers.
    auto shared = names_for({"longnameA.txt", "longnamBX.txt", "longnameA.doc"});
    EXPECT_EQ(shared["longnamBX.txt"], "LONGNA~1.TXT");
    EXPECT_EQ(shared["longnameA.txt"], "LONGNA~2.TXT");
    EXPECT_EQ(shared["longnameA.doc"], "LONGNA~1.DOC");
}

TEST(ShortName, FamiliesThatShareTheirFirstLettersGetCutBasesInTurn)
{
    // Worked by hand: "longaa" gives ~1 to ~9, then "LONGA~10" to
    // "LONGA~99", then "LONG~100". "longab" finds LONGA~10 to ~99 and
    // LONG~100 taken and goes on at the first number nobody has; "longba"
    // has "LONGB~10" to itself again.
    auto names = names_for(families("long", 'b', 100, ".txt"));
    EXPECT_EQ(names["longaa0009.txt"], "LONGAA~9.TXT");
    EXPECT_EQ(names["longaa0010.txt"], "LONGA~10.TXT");
    EXPECT_EQ(names["longaa0099.txt"], "LONGA~99.TXT");
    EXPECT_EQ(names["longaa0100.txt"], "LONG~100.TXT");
    EXPECT_EQ(names["longab0009.txt"], "LONGAB~9.TXT");
    EXPECT_EQ(names["longab0010.txt"], "LONG~101.TXT");
    EXPECT_EQ(names["longab0100.txt"], "LONG~191.TXT");
    EXPECT_EQ(names["longba0010.txt"], "LONGB~10.TXT");
    EXPECT_EQ(names["longba0100.txt"], "LONG~192.TXT");
    EXPECT_EQ(names["longbb0010.txt"], "LONG~193.TXT");
}

TEST(ShortName, GivesTheSameNamesAsSteppingThroughTheNumbers)
{
    std::vector<std::vector<std::string>> folders;
    // 676 families of 100: the numbers run up to five digits.
    folders.push_back(families("long", 'z', 100, ".txt"));
    // Literal short names in the way of the numbers, case twins, no extension.
    std::vector<std::string> mixed = families("long", 'e', 60, "");
    for (const char* name : {"LONG~100", "LONG~101", "long~102", "LON~1000", "LONGA~10", "LONGAA~1", "LONGAA~3",
                             "longaa~1", "LO~10000", "LONG~99", "LONG~0100", "LONG~1"})
        mixed.push_back(name);
    folders.push_back(mixed);
    // Many extensions and bases that clean to the same letters.
    std::vector<std::string> varied;
    const char* extensions[] = {".txt", ".TXT", ".tx", ".text", "", ".t.x.t", ".."};
    for (int i = 0; i < 6000; i++) {
        std::string stem = i % 3 == 0 ? "lo ng" : i % 3 == 1 ? "lo.ng" : "lo+ng";
        varied.push_back(stem + std::to_string(i % 1700) + "x" + extensions[i % 7]);
    }
    folders.push_back(varied);
    // Names drawn from a few letters, so that many of them collide.
    std::vector<std::string> drawn;
    unsigned seed = 12345;
    for (int i = 0; i < 20000; i++) {
        std::string name;
        seed = seed * 1103515245u + 12345u;
        size_t size = 1 + (seed >> 16) % 11;
        for (size_t k = 0; k < size; k++) {
            seed = seed * 1103515245u + 12345u;
            name += "aAb.~1 "[(seed >> 16) % 7];
        }
        drawn.push_back(name);
    }
    folders.push_back(drawn);

    for (std::vector<std::string>& hosts : folders) {
        std::sort(hosts.begin(), hosts.end());
        hosts.erase(std::unique(hosts.begin(), hosts.end()), hosts.end());
        std::vector<std::string> expected = stepping::short_names(hosts);
        std::vector<std::string> got = short_names_of(hosts);
        ASSERT_EQ(got.size(), expected.size());
        size_t different = 0;
        for (size_t i = 0; i < got.size(); i++) {
            if (got[i] != expected[i] && different++ < 5) ADD_FAILURE() << hosts[i] << ": " << got[i] << " not " << expected[i];
        }
        EXPECT_EQ(different, 0u) << hosts.size() << " names";
    }
}

TEST(ShortName, EveryNameOfABigFolderIsUniqueAndLegal)
{
    std::vector<std::string> hosts;
    for (int i = 0; i < 3000; i++) hosts.push_back("same prefix " + std::to_string(i % 1500) + (i < 1500 ? ".txt" : ".TXT"));
    std::sort(hosts.begin(), hosts.end());
    std::vector<std::string> shorts = short_names_of(hosts);
    std::vector<std::string> sorted = shorts;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    for (const std::string& name : shorts) EXPECT_EQ(legal_short_name_of(name), name) << name;
}

TEST(ShortName, SaysWhenLegalNamesCameInOrderAndNothingWasWritten)
{
    const std::pair<std::vector<std::string>, bool> cases[] = {
        {{"A.TXT", "B.TXT", "c.txt"}, true},
        {{"B.TXT", "a.txt"}, false},         // upper case turns the order round
        {{"HACKER.EXE", "hacker.exe"}, false},  // twins: one is numbered
        {{"abc", "abcdefghij"}, false},      // a long name is numbered
        {{}, true},
    };
    for (const auto& c : cases) {
        StringFolder folder(c.first);
        EXPECT_EQ(give_short_names(folder), c.second) << (c.first.empty() ? "" : c.first.back());
    }
}
