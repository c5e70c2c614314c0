#pragma once
#include "sampler/Instruments.h"
#include <juce_core/juce_core.h>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace ombrex::sampler::json
{
class In;
}

/** The pads kit: banks of pads with step patterns, per-step locks and automation, four
    mix buses with effect chains and ducking, the master section, four modulators, eight
    scenes and a song. Plain values (copyable, no back-pointers) owned and edited by the
    studio on the message thread; the pad engine gets only what is published from them.
    Their JSON records are in KitFile.cpp (kit, banks, pads) and SectionRecords.h. */
namespace ombrex::sampler
{
constexpr int maxBanks = 26;
constexpr int padsPerBank = 16;
constexpr int maxSteps = 64;
constexpr int busCount = 4;
constexpr int chainLength = 3;
constexpr int rackSlotCount = 4;
constexpr int modCount = 4;
constexpr int modStepCount = 16;
constexpr int sceneCount = 8;
constexpr int maxSongEntries = 64;
constexpr int maxLanes = 16;
constexpr int knobCount = inst::knobCount;
constexpr int maxChokeGroup = 4;
constexpr int maxPadIndex = maxBanks * padsPerBank - 1; ///< global pad index bank × 16 + pad

namespace arp
{
enum class Pattern : int
{
    up,
    down,
    updown,
    random,
    played,
    chord,
    converge,
    diverge,
    pinky,
    thumb,
    updown_ends
};
constexpr int patternCount = 11;

enum class Rate : int
{
    quarter,
    eighth,
    sixteenth,
    thirtySecond,
    quarterTriplet,
    eighthTriplet,
    sixteenthTriplet
};
constexpr int rateCount = 7;
constexpr int scaleCount = 12;

/// The file keys of the patterns ("up" … "updown_ends"), the rates ("1/4" … "1/16T") and
/// the scales ("chromatic" … "melodic_minor"), and the scales' display names.
extern const char* const patternKeys[patternCount];
extern const char* const rateTexts[rateCount];
extern const char* const scaleKeys[scaleCount];
extern const char* const scaleNames[scaleCount];

struct Settings
{
    bool on = false;
    bool hold = false; ///< notes keep playing after release
    Pattern pattern = Pattern::up;
    Rate rate = Rate::sixteenth;
    int gate = 50;   ///< percent of the step, 1..100
    int octaves = 1; ///< 1..3
    int scale = 0;   ///< index into scaleKeys
    int root = 0;    ///< pitch class 0 (C) .. 11 (B)

    bool operator== (const Settings&) const = default;
};
}

struct PadShape
{
    double attack = 0.0;    ///< seconds, 0..2
    double decay = 0.3;     ///< seconds, 0.01..4
    double sustain = 1.0;   ///< 0..1
    double release = 0.01;  ///< seconds, 0.005..4
    int filter = 0;         ///< 0 off, 1 low-pass, 2 high-pass, 3 band-pass
    double cutoff = 1.0;    ///< normalised 0..1
    double resonance = 0.0; ///< 0..1
    double envAmount = 0.0; ///< envelope to cutoff, -1..1
    double velLevel = 1.0;  ///< velocity to level, 0..1
    double velFilter = 0.0; ///< velocity to cutoff, 0..1
    double velDecay = 0.0;  ///< velocity to decay, 0..1

    bool operator== (const PadShape&) const = default;
};

struct PadEq
{
    double low = 0.0;    ///< dB, -15..15
    double mid = 0.0;    ///< dB, -15..15
    double midHz = 1000; ///< Hz, 100..10000
    double midQ = 0.7;   ///< 0.3..10
    double high = 0.0;   ///< dB, -15..15

    bool operator== (const PadEq&) const = default;
};

/// The effect kind of a rack slot's processor: slot index + 1.
enum class FxKind : int
{
    filter = 1,
    echo,
    reverb,
    crush
};

/// A four-slot effect rack (pads and the master): slot 0 Filter, 1 Echo, 2 Reverb, 3 Crush.
struct FxRack
{
    struct Slot
    {
        bool on = false;
        double amount = 0.4; ///< 0..1

        bool operator== (const Slot&) const = default;
    };

    static constexpr std::array<int, rackSlotCount> defaultOrder { 1, 2, 3, 0 };

    std::array<Slot, rackSlotCount> slots { { { false, 0.5 }, { false, 0.4 }, { false, 0.4 }, { false, 0.4 } } };
    std::array<int, rackSlotCount> order = defaultOrder; ///< slot indices in the order the sound passes them

    bool operator== (const FxRack&) const = default;
    /// All slots off at their default amounts (compared exactly), in the default order.
    bool isDefault() const { return *this == FxRack(); }
};

enum class EffectKind : int
{
    none,
    filter,
    drive,
    compressor,
    chorus,
    phaser,
    crush,
    wobble,
    stutter,
    echo,
    reverb
};
constexpr int effectKindCount = 11;

/// One slot of a bus effect chain.
struct Effect
{
    EffectKind kind = EffectKind::none;
    double amount = 0.5; ///< 0..1
    double tone = 0.5;   ///< 0..1
    double mix = 1.0;    ///< dry/wet 0..1
    bool on = true;

    bool operator== (const Effect&) const = default;
};

using Chain = std::array<Effect, chainLength>;

/// A bus chain saved under a name for reuse on any bus.
struct ChainPreset
{
    juce::String name;
    Chain chain;

    bool operator== (const ChainPreset&) const = default;
};

/// A bus's sidechain ducking.
struct Duck
{
    enum Source : int
    {
        noSource = 0,
        fromBus = 1,
        fromPad = 2
    };

    int fromKind = noSource; ///< a Source
    int fromIndex = 0;       ///< bus 0..3, or global pad index 0..415
    double threshold = -24;  ///< dB, -40..0
    double ratio = 4;        ///< 1..20
    double attack = 5;       ///< ms, 0.1..50
    double release = 150;    ///< ms, 10..800
    double amount = 12;      ///< largest reduction in dB, 0..24

    bool operator== (const Duck&) const = default;
};

struct Bus
{
    juce::String name;      ///< at most 24 characters
    double lowCut = 20;     ///< Hz, 20..20000
    double highCut = 20000; ///< Hz, 20..20000
    double low = 0;         ///< dB, -15..15
    double mid = 0;         ///< dB, -15..15
    double high = 0;        ///< dB, -15..15
    double midHz = 1000;    ///< Hz, 200..5000
    double level = 1;       ///< 0..1
    double pan = 0;         ///< -1..1
    bool mute = false;
    Chain chain {}; ///< in processing order
    Duck duck {};

    bool operator== (const Bus&) const = default;
};
constexpr int maxBusNameLength = 24;

struct Master
{
    bool glue = false;
    double glueAmount = 0.5; ///< 0..1
    bool limiter = true;
    FxRack effects {};

    bool operator== (const Master&) const = default;
};

enum class ModTargetKind : int
{
    none,
    padPitch,
    padCutoff,
    padResonance,
    padPan,
    padLevel,
    busLow,
    busMid,
    busHigh,
    busLevel,
    busPan,
    effectAmount,
    instParam,
    rackLevel
};
constexpr int modTargetKindCount = 14;

/// What a modulator or an automation lane moves. `index` is a global pad index for the
/// pad kinds, a bus for the bus kinds, bus × 3 + chain slot for effectAmount, bank × 128 +
/// pad × 8 + knob for instParam, a master rack slot for rackLevel, and -1 for none.
struct ModTarget
{
    ModTargetKind kind = ModTargetKind::none;
    int index = -1;

    bool operator== (const ModTarget&) const = default;
};

struct Modulator
{
    enum class Shape : int
    {
        sine,
        triangle,
        square,
        random,
        steps
    };
    enum class Retrigger : int
    {
        free,
        pad,
        bar
    }; ///< restart the cycle: never, on the target pad's hits, every bar

    Shape shape = Shape::sine;
    bool sync = true;   ///< true: one cycle is `beats` long at the kit tempo; false: `hz`
    double beats = 4;   ///< 0.25..32
    double hz = 1;      ///< 0.05..20
    double depth = 0.5; ///< 0..1
    Retrigger retrigger = Retrigger::free;
    std::array<double, modStepCount> steps {}; ///< -1..1, for the steps shape
    ModTarget target {};
    int crossFrom = -1;     ///< modulator 0..3 moving this one's rate or depth; -1 none
    bool crossRate = false; ///< true: the cross-modulation moves the rate, else the depth
    double crossAmount = 0.5;

    bool operator== (const Modulator&) const = default;
};

/// A scene slot: buses, master and modulators to recall. An empty slot holds defaults
/// with empty bus names.
struct Scene
{
    bool used = false;
    std::array<Bus, busCount> buses {};
    Master master {};
    std::array<Modulator, modCount> mods {};

    bool operator== (const Scene&) const = default;
};

struct SongEntry
{
    int bank = 0;    ///< 0..25 and below the number of banks
    int repeats = 1; ///< 1..16

    bool operator== (const SongEntry&) const = default;
};

/// The parameter lock of one step's hit.
struct StepLock
{
    int pitch = 0;    ///< semitones, -12..12
    int filter = 0;   ///< cutoff offset, -100..100
    int pan = 0;      ///< pan offset, -100..100
    int fx = 100;     ///< percent through the effects, 0..100
    int chance = 100; ///< percent probability, 0..100
    int ratchet = 1;  ///< hits in the step, 1..4
    int when = 0;     ///< 0 always, 1 with the fill, 2 without it
    int len = 24;     ///< ticks of 1/24 step, 1..384
    int nudge = 0;    ///< ticks, -11..11

    bool operator== (const StepLock&) const = default;
    bool isDefault() const noexcept { return *this == StepLock(); }

    /// The 64-bit word the pad engine unpacks; every field is clamped first, so any lock
    /// packs to a valid word. The default lock packs to 0x000B0B864C8C8C8C.
    uint64_t pack() const noexcept;
};

/// The instrument knob locks of one step's hit: 255 = no lock, 0..254 = value byte / 254.
struct KnobLock
{
    static constexpr uint8_t noLock = 255;
    std::array<uint8_t, knobCount> values { noLock, noLock, noLock, noLock, noLock, noLock, noLock, noLock };

    bool operator== (const KnobLock&) const = default;
    bool isEmpty() const noexcept { return *this == KnobLock(); }
};

struct AutomationLane
{
    ModTarget target {};
    std::array<float, maxSteps> values {}; ///< 0..1 per step

    bool operator== (const AutomationLane&) const = default;
};

struct Pad
{
    juce::String name;
    juce::String sample; ///< file name of the pad's sample in "Samples"; empty = none
    double start = 0;    ///< region start as a fraction of the sample, 0..1
    double end = 1;      ///< region end, start..1
    int mode = 0;        ///< 0 One-shot, 1 Gate, 2 Loop
    double pitch = 0;    ///< semitones, -24..24
    double gain = 0.8;   ///< 0..1
    bool reverse = false;
    int choke = 0;  ///< 0 (none) .. 4
    int bus = 0;    ///< 0..3
    double pan = 0; ///< -1..1
    PadShape shape {};
    bool sync = false;      ///< stretch the sample from sourceBpm to the kit's tempo
    double sourceBpm = 0;   ///< tempo of the sample, 0 = none given
    juce::String sourceKey; ///< Camelot key of the sample, empty = none given
    bool sampled = false;   ///< the sound was taken from an audio file or a library track
    inst::Engine engine = inst::Engine::bass;
    std::array<float, knobCount> params {}; ///< the engine's knobs 0..1
    bool instrument = false;                ///< plays the instrument engine instead of a sample
    PadEq eq {};
    arp::Settings arp {};
    FxRack fxRack {};

    bool operator== (const Pad&) const = default;
};

struct Bank
{
    using Row = std::array<uint8_t, maxSteps>;

    std::array<Pad, padsPerBank> pads {};
    std::array<Row, padsPerBank> steps {}; ///< by pad, then step: 0 no hit, 1..127 velocity
    int length = 16;                       ///< 16, 32, 48 or 64
    bool layer = false;                    ///< plays together with the selected bank
    std::array<std::array<StepLock, maxSteps>, padsPerBank> locks {};
    std::array<std::array<KnobLock, maxSteps>, padsPerBank> knobs {};
    uint16_t muted = 0;                     ///< bit p: pad p muted in the pattern
    uint16_t mixMute = 0;                   ///< bit p: pad p muted in the mixer
    uint16_t solo = 0;                      ///< bit p: pad p soloed in the mixer
    std::vector<AutomationLane> automation; ///< at most 16

    bool operator== (const Bank&) const = default;
};

struct Kit
{
    /// One default bank; 120 BPM, no swing, volume 0.85; the default buses, master and
    /// modulators; eight empty scenes; an empty song that loops.
    Kit();

    std::vector<Bank> banks; ///< 1..26
    double bpm = 120;        ///< 40..250
    double swing = 0;        ///< 0..0.5 of a step
    double volume = 0.85;    ///< 0..1
    std::array<Bus, busCount> buses;
    Master master {};
    std::array<Modulator, modCount> mods {};
    std::array<Scene, sceneCount> scenes {};
    std::vector<SongEntry> song; ///< at most 64
    bool songLoop = true;

    bool operator== (const Kit&) const = default;

    /// The four buses "Drums", "Bass", "Music", "Vox" with their defaults.
    static std::array<Bus, busCount> defaultBuses();

    /// Takes the scene's buses (keeping each kit bus's name), master and modulators.
    void apply (const Scene& scene);

    /// Bit j set for the selected bank and every layer bank among the first 26.
    uint32_t patternBanks (int selectedBank) const noexcept;

    /// The display name of a modulation or automation target, such as "B2 pitch".
    juce::String targetName (const ModTarget& target) const;

    /// The kit's JSON object in its file layout; never fails, writes values as they are.
    juce::var toVar() const;
    /// A kit from its JSON object: defaults for what is missing or of the wrong type,
    /// numbers clamped, unknown names as the first of their kind, excess dropped,
    /// older single-effect keys converted. Never fails.
    static Kit fromVar (const juce::var& object);
    /// The same from a value of a parsed document (SamplerJson.h), with the same result.
    static Kit fromJson (const json::In& object);
};

/// A target index brought into the range its kind allows (-1 for none and for a kind
/// outside 0..13).
int clampTargetIndex (ModTargetKind kind, int index) noexcept;
/// Whether a target names something a kit can hold: a kind other than none and an index
/// within that kind's range. Files keep indices as written, so a hand-edited kit may aim
/// a modulator or lane past every pad or bus; such a target moves nothing.
bool targetInRange (const ModTarget& target) noexcept;

/// "Empty", "Filter", … "Reverb"; empty text outside 0..10.
juce::String effectName (EffectKind kind);
/// The captions of the amount and tone knobs of a chain effect; empty outside 0..10.
std::pair<juce::String, juce::String> effectParamNames (EffectKind kind);
/// "Filter", "Echo", "Reverb", "Crush" (index clamped to 0..3).
juce::String rackName (int slot);
/// rackName in lower case.
juce::String rackId (int slot);
/// "Drums", "Bass", "Music", "Vox" (index clamped to 0..3).
juce::String defaultBusName (int bus);
/// A note length in beats as text: "1 bar", "1/16", "1/4." (dotted), or "2.50 beats".
juce::String noteName (double beats);
/// The pitch class 0..11 of a Camelot key text ("8a" → 9), none for other text.
std::optional<int> tonic (const juce::String& keyText);

/// The pad's JSON record.
juce::var padToVar (const Pad& pad);
}
