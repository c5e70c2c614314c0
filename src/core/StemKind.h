#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrex
{
/** The stems a split produces; a four-stem split yields the first four. */
enum class StemKind
{
    vocals = 0,
    drums = 1,
    bass = 2,
    other = 3,
    guitar = 4,
    piano = 5
};

/** Where a track is with its stems. Splitting is never stored. */
enum class StemStatus
{
    notSplit = 0,
    splitting = 1,
    ready = 2,
    failed = 3
};

/// The stem's word in files and keys ("vocals"); values out of range give "other".
const char* stemRawValue (StemKind kind) noexcept;
/// The stem's label on screen ("Vox"); values out of range give "Other".
const char* stemShortName (StemKind kind) noexcept;
/// The kind whose raw name is exactly the text (case-sensitive, untrimmed).
std::optional<StemKind> stemFromRaw (std::string_view text);
/// The kinds of an n-stem split in display order: below 6 vocals, drums, bass,
/// other; 6 or more vocals, drums, bass, guitar, piano, other.
std::vector<StemKind> stemList (int stemCount);
}
