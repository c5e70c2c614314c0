/*
 * Maps each stem kind to its two words and back through one table, and gives the kinds of a split
 * in display order.
 */
#include "core/StemKind.h"

namespace ombrex
{
namespace
{
struct StemWords
{
    const char* raw;
    const char* shortName;
};
// Rows stand in the order of the enum's values: wordsFor indexes by them, and stemFromRaw turns a
// row number back into a kind, so row 4 must stay guitar.
constexpr StemWords stemWords[] = {
    { "vocals", "Vox" },  { "drums", "Drums" },   { "bass", "Bass" },
    { "other", "Other" }, { "guitar", "Guitar" }, { "piano", "Piano" },
};

const StemWords& wordsFor (StemKind kind) noexcept
{
    const auto index = (int) kind;
    return (index >= 0 && index < 6) ? stemWords[index] : stemWords[(int) StemKind::other];
}
}

const char* stemRawValue (StemKind kind) noexcept
{
    return wordsFor (kind).raw;
}
const char* stemShortName (StemKind kind) noexcept
{
    return wordsFor (kind).shortName;
}

std::optional<StemKind> stemFromRaw (std::string_view text)
{
    for (int i = 0; i < 6; ++i)
        if (text == stemWords[i].raw)
            return (StemKind) i;
    return std::nullopt;
}

std::vector<StemKind> stemList (int stemCount)
{
    if (stemCount < 6)
        return { StemKind::vocals, StemKind::drums, StemKind::bass, StemKind::other };
    // Other comes last here although its value is 3, so a position in this list is not a kind's
    // value.
    return { StemKind::vocals, StemKind::drums, StemKind::bass, StemKind::guitar, StemKind::piano, StemKind::other };
}
}
