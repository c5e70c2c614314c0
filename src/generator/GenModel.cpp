/*
 * Supplies the names, tempos, scales and chord tables of the generator, and the small bank helpers
 * its modes build on. Lookups go by an enum's integer value, so each table must keep the order of
 * its enum; a value outside the range gives a fallback instead of a read past the end. The
 * functions keep no state of their own: the bank helpers read or change only what the caller
 * passes in.
 */
#include "generator/GenModel.h"
#include <cmath>

namespace ombrex::gen
{
namespace
{
// The table's size is deduced from the array, so the range check follows when an entry is added.
template <size_t N>
juce::String pick (const char* const (&names)[N], int index)
{
    return index >= 0 && index < (int) N ? juce::String (names[index]) : juce::String();
}
}

juce::String modeName (Mode mode)
{
    static const char* const names[] = {
        "Drums", "Pulses", "Melody", "Chords", "Variations", "Vocal chops", "Rebound", "Texture"
    };
    return pick (names, (int) mode);
}

juce::String modeKey (Mode mode)
{
    static const char* const keys[] = { "drums", "pulses", "melody", "chords", "variations", "vox", "rebound", "texture" };
    return pick (keys, (int) mode);
}

juce::String styleKey (DrumStyle style)
{
    static const char* const keys[] = { "boombap", "house", "trap", "drill", "dnb", "lofi", "reggaeton", "afrobeats" };
    return pick (keys, (int) style);
}

juce::String styleCaption (DrumStyle style)
{
    static const char* const captions[] = { "Boom bap",      "House", "Trap",      "Drill",
                                            "Drum and bass", "Lo-fi", "Reggaeton", "Afrobeats" };
    return pick (captions, (int) style);
}

double styleBpm (DrumStyle style) noexcept
{
    // In the order of DrumStyle. The 8 in the check below has to grow with this table.
    static constexpr double bpm[] = { 90, 124, 140, 142, 174, 80, 96, 108 };
    const int i = (int) style;
    return i >= 0 && i < 8 ? bpm[i] : 120.0;
}

juce::String scaleName (Scale scale)
{
    static const char* const names[] = {
        "Minor", "Major", "Dorian", "Phrygian", "Minor pentatonic", "Major pentatonic", "Blues"
    };
    return pick (names, (int) scale);
}

std::vector<int> scaleSteps (Scale scale)
{
    switch (scale)
    {
        case Scale::minor:
            return { 0, 2, 3, 5, 7, 8, 10 };
        case Scale::major:
            return { 0, 2, 4, 5, 7, 9, 11 };
        case Scale::dorian:
            return { 0, 2, 3, 5, 7, 9, 10 };
        case Scale::phrygian:
            return { 0, 1, 3, 5, 7, 8, 10 };
        case Scale::minorPentatonic:
            return { 0, 3, 5, 7, 10 };
        case Scale::majorPentatonic:
            return { 0, 2, 4, 7, 9 };
        case Scale::blues:
            return { 0, 3, 5, 6, 7, 10 };
    }
    // One step rather than none, because degreeSemitones divides by the number of steps.
    return { 0 };
}

int degreeSemitones (Scale scale, int degree)
{
    const auto steps = scaleSteps (scale);
    const int n = (int) steps.size();
    // Floor division, so negative degrees count down from the octave below.
    const int octave = degree >= 0 ? degree / n : -((-degree + n - 1) / n);
    // In minor, degree 9 is octave 1 and step 2, so 3 + 12 = 15. Degree -1 is octave -1 and step
    // 6, so 10 - 12 = -2.
    return steps[(size_t) (degree - octave * n)] + 12 * octave;
}

const std::array<Progression, 4>& progressions (Scale scale)
{
    // Degrees count from 0, so VI is 5. In the minor scale the first entry's roots lie 0, 8, 3 and
    // 10 semitones above the key's root.
    static const std::array<Progression, 4> minorList { {
        { "i VI III VII", { 0, 5, 2, 6 } },
        { "i iv v i", { 0, 3, 4, 0 } },
        { "i VI iv v", { 0, 5, 3, 4 } },
        { "i VII VI VII", { 0, 6, 5, 6 } },
    } };
    static const std::array<Progression, 4> majorList { {
        { "I V vi IV", { 0, 4, 5, 3 } },
        { "I vi IV V", { 0, 5, 3, 4 } },
        { "ii V I I", { 1, 4, 0, 0 } },
        { "I IV I V", { 0, 3, 0, 4 } },
    } };
    return scale == Scale::major || scale == Scale::majorPentatonic ? majorList : minorList;
}

juce::String rhythmWord (Rhythm rhythm)
{
    static const char* const words[] = { "Stabs", "Offbeat", "Held", "Arp up", "Arp down", "Arp up and down" };
    return pick (words, (int) rhythm);
}

bool hasSound (const sampler::Pad& pad) noexcept
{
    return pad.sample.isNotEmpty() || pad.instrument;
}

bool isLocked (const Settings& settings, int pad) noexcept
{
    // The range test comes first so that the shift is never negative or too wide; a pad outside
    // the bank counts as unlocked. A mask of 5 locks pads 0 and 2.
    return pad >= 0 && pad < sampler::padsPerBank && ((settings.locked >> pad) & 1) != 0;
}

void clearRow (sampler::Bank& bank, int pad) noexcept
{
    // The index is not checked here, so the caller must pass a pad of the bank.
    bank.steps[(size_t) pad].fill (0);
    bank.locks[(size_t) pad].fill (sampler::StepLock());
}

int foldOctave (int semitones) noexcept
{
    // Both ends stay as they are: 12 remains 12 and does not become 0, while 14 becomes 2 and -15
    // becomes -3.
    while (semitones > 12)
        semitones -= 12;
    while (semitones < -12)
        semitones += 12;
    return semitones;
}

int countHits (const sampler::Bank& bank) noexcept
{
    int count = 0;
    // Goes over whole rows whatever the bank's length, so steps beyond the pattern's end count
    // too.
    for (const auto& row : bank.steps)
        for (auto v : row)
            count += v != 0 ? 1 : 0;
    return count;
}

int patternLength (const sampler::Bank& bank) noexcept
{
    return juce::jlimit (0, sampler::maxSteps, bank.length);
}

int roundHalfAway (double x) noexcept
{
    // 2.5 gives 3 and -2.5 gives -3. The rounded value must fit an int.
    return (int) std::round (x);
}
}
