// The names a tar stream gives, header by header.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tar_names.h"

namespace {

// A header block: `size` in octal, or GNU's base-256 form when `base256`.
std::string header(const std::string& name, char type, uint64_t size, bool base256 = false, bool sound = true)
{
    std::string block(512, '\0');
    memcpy(&block[0], name.data(), name.size());
    memcpy(&block[100], "0000644", 7);
    // Base-256 marks byte 124 with 0x80 and stores the number big-endian up to byte 135: a size of
    // 13 puts 0x0D there, with zeros before it.
    if (base256) {
        block[124] = char(0x80);
        for (int i = 0; i < 8; i++) block[135 - i] = char((size >> (8 * i)) & 0xFF);
    } else {
        snprintf(&block[124], 12, "%011llo", (unsigned long long)size);
    }
    block[156] = type;
    // An octal escape takes three digits at most, so the literal is ustar, a NUL and the
    // characters 00: eight bytes.
    memcpy(&block[257], "ustar\00000", 8);
    unsigned sum = 0;
    // The checksum counts its own eight bytes as spaces, so it is summed after the other fields
    // are in place.
    for (int i = 0; i < 512; i++) sum += (i >= 148 && i < 156) ? ' ' : (unsigned char)block[i];
    if (!sound) sum += 1;
    snprintf(&block[148], 8, "%06o", sum);
    block[155] = ' ';
    return block;
}

// The outer remainder keeps a length that is already a multiple of 512 from gaining a whole empty
// block; one byte gains 511 NULs.
std::string data(const std::string& bytes) { return bytes + std::string((512 - bytes.size() % 512) % 512, '\0'); }

std::vector<std::string> names_of(const std::string& tar, size_t piece = 0)
{
    TarNames names;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(tar.data());
    if (piece == 0) piece = tar.size();
    for (size_t at = 0; at < tar.size(); at += piece) names.feed(bytes + at, std::min(piece, tar.size() - at));
    std::vector<std::string> paths;
    for (const TarName& name : names.names()) paths.push_back(name.path.substr(0, name.path.find('\0')));
    return paths;
}

}  // namespace

TEST(TarNames, AHeaderWhoseChecksumFailsEndsTheTar)
{
    std::string tar = header("FIRST.TXT", '0', 1) + data("x") + header("BADSUM.EXE", '0', 0, false, false) +
                      header("LATER.EXE", '0', 0);
    EXPECT_EQ(names_of(tar), std::vector<std::string>({"FIRST.TXT"}));
}

TEST(TarNames, GnuLongNamesAndPaxPathsWithBase256SizesAreRead)
{
    const std::string long_name = "LONGNAME.EXE";
    // The record's length counts itself: three for "20 ", five for "path=", eleven for the name,
    // one for the newline.
    const std::string pax = "20 path=PAXNAME.EXE\n";
    std::string tar = header("././@LongLink", 'L', long_name.size() + 1, true) + data(long_name + '\0') +
                      header("A.TXT", '0', 2) + data("ab") + header("././@PaxHeader", 'x', pax.size(), true) +
                      data(pax) + header("B.TXT", '0', 0);
    // The long name and the short name in the header after it are both expected, in stream order.
    std::vector<std::string> expected = {"LONGNAME.EXE", "A.TXT", "PAXNAME.EXE", "B.TXT"};
    EXPECT_EQ(names_of(tar), expected);
    // The same, the stream handed over in pieces that split every field.
    EXPECT_EQ(names_of(tar, 7), expected);
}
