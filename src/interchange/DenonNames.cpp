/*
 * Turns free text into names that consist of printable ASCII, splits large exports into numbered
 * folders, and names file systems and stems. asciiFold does the character work through a lookup
 * table; cleanName builds on it with replacement, trimming and cutting, and safeName is cleanName
 * with a fixed set of forbidden characters. The functions keep no state apart from the table,
 * which is built on first use and then only read.
 */
#include "interchange/DenonNames.h"
#include <sys/statfs.h>

namespace ombrex::Denon
{
namespace
{
struct Fold
{
    std::vector<juce::juce_wchar> from;
    const char* to;
};

// First matching row wins; the rows cover Latin-1 and the Latin Extended-A letters
// that occur in artist and title tags, and typographic punctuation.
const std::vector<Fold>& foldTable()
{
    // A function-local static is initialised once even when several threads arrive together.
    static const std::vector<Fold> table = {
        { { 0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0x101, 0x103, 0x105 }, "a" },
        { { 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0x100, 0x102, 0x104 }, "A" },
        { { 0xE7, 0x107, 0x10D }, "c" },
        { { 0xC7, 0x106, 0x10C }, "C" },
        { { 0xE8, 0xE9, 0xEA, 0xEB, 0x113, 0x119, 0x11B }, "e" },
        { { 0xC8, 0xC9, 0xCA, 0xCB, 0x112, 0x118, 0x11A }, "E" },
        { { 0xEC, 0xED, 0xEE, 0xEF, 0x12B }, "i" },
        { { 0xCC, 0xCD, 0xCE, 0xCF, 0x12A }, "I" },
        { { 0xF1, 0x144, 0x148 }, "n" },
        { { 0xD1, 0x143, 0x147 }, "N" },
        { { 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF8, 0x14D, 0x151 }, "o" },
        { { 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD8, 0x14C, 0x150 }, "O" },
        { { 0xF9, 0xFA, 0xFB, 0xFC, 0x16B, 0x16F, 0x171 }, "u" },
        { { 0xD9, 0xDA, 0xDB, 0xDC, 0x16A, 0x16E, 0x170 }, "U" },
        { { 0xFD, 0xFF }, "y" },
        { { 0xDD, 0x178 }, "Y" },
        { { 0x15B, 0x161, 0x15F }, "s" },
        { { 0x15A, 0x160, 0x15E }, "S" },
        { { 0x17A, 0x17C, 0x17E }, "z" },
        { { 0x179, 0x17B, 0x17D }, "Z" },
        { { 0x142 }, "l" },
        { { 0x141 }, "L" },
        { { 0x11F }, "g" },
        { { 0x11E }, "G" },
        { { 0x159 }, "r" },
        { { 0x158 }, "R" },
        { { 0x10F }, "d" },
        { { 0x10E }, "D" },
        { { 0x165 }, "t" },
        { { 0x164 }, "T" },
        { { 0xDF }, "ss" },
        { { 0xE6 }, "ae" },
        { { 0xC6 }, "AE" },
        { { 0x153 }, "oe" },
        { { 0x152 }, "OE" },
        { { 0x2018, 0x2019 }, "'" },
        { { 0x201C, 0x201D }, "\"" },
        { { 0x2013, 0x2014 }, "-" },
        { { 0x2026 }, "..." },
    };
    return table;
}
}

juce::String asciiFold (const juce::String& text)
{
    juce::String out;
    out.preallocateBytes (text.getNumBytesAsUTF8());
    // Steps through whole code points, not bytes. The result can be longer than the input, as "ß"
    // gives two characters and the ellipsis three. Tabs and other control characters have no row
    // and become "_", and so does a separate combining accent: "e" followed by U+0301 gives "e_".
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c >= 0x20 && c <= 0x7E)
        {
            out += c;
            continue;
        }
        const char* replacement = "_";
        for (const auto& row : foldTable())
            if (std::find (row.from.begin(), row.from.end(), c) != row.from.end())
            {
                replacement = row.to;
                break;
            }
        out += replacement;
    }
    return out;
}

juce::String safeName (const juce::String& text, int maxLength)
{
    return cleanName (text, maxLength, "\\/:*?\"<>|");
}

juce::String cleanName (const juce::String& text, int maxLength, const char* replaced)
{
    // Folding has to come before the replacement, because it can produce forbidden characters
    // itself: curly double quotes become straight ones, which safeName then turns into "-".
    auto s = asciiFold (text);
    for (const char* c = replaced; *c != 0; ++c)
        s = s.replaceCharacter (*c, '-');
    // One pass only halves a run of spaces, so it repeats until no pair is left: four spaces
    // become two, then one.
    while (s.contains ("  "))
        s = s.replace ("  ", " ");
    s = s.trim().trimCharactersAtStart (". ").trimCharactersAtEnd (". ");
    // A cut can end in the middle of a separator, so hyphens are trimmed here too: "Artist -
    // Title" cut to 8 is "Artist -" and ends as "Artist". A name that already fits keeps its final
    // hyphen.
    if (s.length() > maxLength)
        s = s.substring (0, juce::jmax (0, maxLength)).trimEnd().trimCharactersAtEnd (". -");
    return s.isEmpty() ? juce::String ("Untitled") : s;
}

juce::StringArray folderNames (const juce::String& base, int fileCount)
{
    if (fileCount < 1000)
        return { base };
    juce::StringArray names;
    // Rounds up: 1000 files give 1998 / 999 = 2 folders, 1998 files still give 2, and 1999 give 3.
    const int n = (fileCount + 998) / 999;
    for (int i = 1; i <= n; ++i)
        names.add (base + " " + juce::String (i));
    return names;
}

juce::String fileSystemName (const juce::File& root)
{
    struct statfs info
    {
    };
    if (::statfs (root.getFullPathName().toRawUTF8(), &info) != 0)
        return {};
    // f_type can be a signed type, so the cast lets a value with its top bit set, such as
    // 0x9123683E, match its case.
    switch ((unsigned long) info.f_type)
    {
        case 0x4D44UL:
            return "FAT";
        case 0xEF53UL:
            return "ext4";
        case 0x2011BAB0UL:
            return "exFAT";
        case 0x5346544EUL:
            return "NTFS";
        case 0x58465342UL:
            return "XFS";
        // This names the driver interface and not the format on the disk, so a drive mounted
        // through a user-space driver shows up here whatever its format.
        case 0x65735546UL:
            return "FUSE";
        case 0x9123683EUL:
            return "Btrfs";
        default:
            return {};
    }
}
}

namespace DenonExport
{
// The labels become part of file names, so changing one changes what a repeated export writes. The
// last return covers a value outside the listed kinds.
juce::String stemLabel (ombrex::StemKind kind)
{
    switch (kind)
    {
        case ombrex::StemKind::vocals:
            return "Vocals";
        case ombrex::StemKind::drums:
            return "Drums";
        case ombrex::StemKind::bass:
            return "Bass";
        case ombrex::StemKind::other:
            return "Other";
        case ombrex::StemKind::guitar:
            return "Guitar";
        case ombrex::StemKind::piano:
            return "Piano";
    }
    return "Stem";
}
}
