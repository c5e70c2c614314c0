#pragma once
#include "sampler/Kit.h"
#include <array>
#include <cstdint>
#include <vector>

/** The pattern generator's shared vocabulary: modes, drum styles and roles, scales,
    chord progressions and rhythms, the settings a run receives, the result it hands
    back and the seeded random source every decision is drawn from. Plain values and pure
    functions; the studio uses them on the message thread. */
namespace ombrex::gen
{
enum class Mode : int
{
    drums,
    pulses,
    melody,
    chords,
    variations,
    vox,
    rebound,
    texture
};
constexpr std::array<Mode, 8> allModes { Mode::drums,      Mode::pulses, Mode::melody,  Mode::chords,
                                         Mode::variations, Mode::vox,    Mode::rebound, Mode::texture };

enum class DrumStyle : int
{
    boombap,
    house,
    trap,
    drill,
    dnb,
    lofi,
    reggaeton,
    afrobeats
};
constexpr std::array<DrumStyle, 8> allStyles { DrumStyle::boombap, DrumStyle::house, DrumStyle::trap,      DrumStyle::drill,
                                               DrumStyle::dnb,     DrumStyle::lofi,  DrumStyle::reggaeton, DrumStyle::afrobeats };

enum class Role : int
{
    none,
    kick,
    snare,
    clap,
    hat,
    openHat,
    perc
};

enum class Scale : int
{
    minor,
    major,
    dorian,
    phrygian,
    minorPentatonic,
    majorPentatonic,
    blues
};
constexpr std::array<Scale, 7> allScales { Scale::minor,           Scale::major,           Scale::dorian, Scale::phrygian,
                                           Scale::minorPentatonic, Scale::majorPentatonic, Scale::blues };

enum class Rhythm : int
{
    stabs,
    offbeat,
    held,
    arpUp,
    arpDown,
    arpUpDown
};
constexpr std::array<Rhythm, 6> allRhythms { Rhythm::stabs, Rhythm::offbeat, Rhythm::held,
                                             Rhythm::arpUp, Rhythm::arpDown, Rhythm::arpUpDown };

using Roles = std::array<Role, sampler::padsPerBank>;

/// One four-bar chord progression: its label and four 0-based scale degrees.
struct Progression
{
    const char* label;
    std::array<int, 4> degrees;
};

/// What one run is asked to do. The studio keeps one and hands each run a copy.
struct Settings
{
    Mode mode = Mode::drums;
    uint32_t seed = 1;
    int pad = 0;             ///< the selected pad, 0..15
    uint16_t locked = 0;     ///< bit p: pad p is never written
    double density = 0.5;    ///< 0..1
    double complexity = 0.5; ///< 0..1
    DrumStyle style = DrumStyle::boombap;
    Roles roles {};          ///< sound roles measured by the studio before a drums run
    int pulsePads = 3;       ///< 2..6
    juce::String key = "8A"; ///< Camelot key, only named in the melody summary
    Scale scale = Scale::minor;
    int octaves = 1; ///< 1 or 2
    bool bassline = false;
    int progression = -1; ///< -1 any, else 0..3
    Rhythm rhythm = Rhythm::stabs;
    int voices = 3;      ///< 2..4
    int variations = 1;  ///< 1..3
    double amount = 0.5; ///< 0..1
    int chopPads = 8;    ///< 2..16
};

/// What a run hands back; the caller owns it.
struct Result
{
    sampler::Bank bank;               ///< the generated copy of the current bank
    std::vector<sampler::Bank> banks; ///< further banks (variations), for the banks after it
    std::vector<int> added;           ///< pads of `bank` that received a new sound
    int hits = 0;                     ///< on steps over all 64 steps of `bank` and `banks`
    juce::String summary;             ///< what was generated, or why nothing was
    bool written = false;             ///< a mode wrote at least one pad row

    /// True when the result carries something to apply: a written row or further banks.
    /// A failing mode leaves the bank as it was, which may already hold steps, so the
    /// hit count alone cannot tell success from failure.
    bool applicable() const noexcept { return written || ! banks.empty(); }
};

/// SplitMix64: every random decision of the generator, in an order each mode fixes.
class Rng
{
public:
    explicit Rng (uint64_t start) noexcept : state (start) {}

    uint64_t next() noexcept
    {
        state += 0x9E3779B97F4A7C15ull;
        uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    /// A double in [0, 1).
    double uniform() noexcept { return (double) (next() >> 11) * 0x1.0p-53; }
    /// next() modulo n (n > 0).
    uint64_t below (uint64_t n) noexcept { return next() % n; }
    int belowInt (int n) noexcept { return (int) below ((uint64_t) n); }
    /// One draw; true with probability p.
    bool chance (double p) noexcept { return uniform() < p; }

private:
    uint64_t state;
};

/// "Drums" … "Texture"; empty outside 0..7.
juce::String modeName (Mode mode);
/// "drums" … "texture"; empty outside 0..7.
juce::String modeKey (Mode mode);
/// "boombap" … "afrobeats"; empty outside 0..7.
juce::String styleKey (DrumStyle style);
/// "Boom bap" … "Afrobeats"; empty outside 0..7.
juce::String styleCaption (DrumStyle style);
/// The style's tempo in BPM; 120 outside 0..7.
double styleBpm (DrumStyle style) noexcept;
/// "Minor" … "Blues"; empty for another value.
juce::String scaleName (Scale scale);
/// Semitones above the root of one octave; {0} for another value.
std::vector<int> scaleSteps (Scale scale);
/// The semitone offset of a degree of any sign (degree -1 is the top step an octave down).
int degreeSemitones (Scale scale, int degree);
/// The major list for Major and Major pentatonic, the minor list for every other value.
const std::array<Progression, 4>& progressions (Scale scale);
/// "Stabs" … "Arp up and down" as the chords summary words them; empty outside 0..5.
juce::String rhythmWord (Rhythm rhythm);

/// A pad has a sound when it has a sample or plays an instrument.
bool hasSound (const sampler::Pad& pad) noexcept;
bool isLocked (const Settings& settings, int pad) noexcept;
/// Velocities 0 and every step lock back to its default; knob locks stay.
void clearRow (sampler::Bank& bank, int pad) noexcept;
/// Brings a semitone offset into -12..12 by whole octaves.
int foldOctave (int semitones) noexcept;
/// Step cells that are on, over all 16 pads and all 64 steps.
int countHits (const sampler::Bank& bank) noexcept;
/// The bank's pattern length brought into 0..64, so no mode writes past a row.
int patternLength (const sampler::Bank& bank) noexcept;
/// x rounded to the nearest integer, halves away from zero.
int roundHalfAway (double x) noexcept;
}
