// Short names of host entries, as a long-name volume gives them out.
#include "shortname.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

static std::map<std::string, std::string> names_for(std::vector<std::string> hosts)
{
    std::sort(hosts.begin(), hosts.end());
    std::vector<std::string> shorts = short_names(std::vector<std::string_view>(hosts.begin(), hosts.end()));
    std::map<std::string, std::string> result;
    for (size_t i = 0; i < hosts.size(); i++) result[hosts[i]] = shorts[i];
    return result;
}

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
        {"caf\xc3\xa9.txt", "CAF\xc3\xa9.TXT"},
        {"{ok}~#.$$$", "{OK}~#.$$$"},
        {"12345678.123", "12345678.123"},
        {"123456789", "123456~1"},
        {" lead", "LEAD~1"},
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

TEST(ShortName, EveryNameOfABigFolderIsUniqueAndLegal)
{
    std::vector<std::string> hosts;
    for (int i = 0; i < 3000; i++) hosts.push_back("same prefix " + std::to_string(i % 1500) + (i < 1500 ? ".txt" : ".TXT"));
    std::sort(hosts.begin(), hosts.end());
    std::vector<std::string> shorts = short_names(std::vector<std::string_view>(hosts.begin(), hosts.end()));
    std::vector<std::string> sorted = shorts;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    for (const std::string& name : shorts) EXPECT_EQ(legal_short_name(name), name) << name;
}
