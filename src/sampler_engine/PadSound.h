#pragma once
#include "sampler/Kit.h"
#include <juce_audio_basics/juce_audio_basics.h>
#include <array>
#include <cstdint>

/** The records the message thread hands to the pad engine: a pad event for the queue,
    the immutable prepared sound of a pad, and the parameter block of every pad's sound
    settings with the buses, master and modulators. Built on the message thread; the
    audio thread only reads them. */
namespace ombrex::sampler
{
constexpr int padCount = maxBanks * padsPerBank;
constexpr int padRackCount = 16;

/// One pad event of the engine's queue.
struct Event
{
    enum Type : int32_t
    {
        press = 0,
        release = 1,
        fadeAll = 2,
        releaseNote = 3
    };

    int32_t type = press;
    int32_t pad = 0;       ///< global pad index bank × 16 + pad
    float velocity = 1.0f; ///< 0..1, for press
    double value = 0;      ///< press: semitone offset; releaseNote: the note to release
};
static_assert (std::is_trivially_copyable_v<Event>);

/// A pad's prepared sound; immutable once published to the engine.
struct Sound
{
    juce::AudioBuffer<float> audio; ///< the pad's region, stereo; empty for instrument pads
    double rate = 48000;            ///< sample rate of audio
    double pitch = 0;               ///< semitones
    int mode = 0;                   ///< 0 One-shot, 1 Gate, 2 Loop
    int choke = 0;                  ///< 0 none, 1..4
    bool instrument = false;
    inst::Engine engine = inst::Engine::bass;
};

/// A pad's sound settings as the engine reads them.
struct PadLab
{
    float gain = 1.0f; ///< the pad's level: published, so a level change needs no new sound
    int bus = 0;
    float pan = 0;
    double attack = 0, decay = 0.3, sustain = 1, release = 0.01;
    int filter = 0;
    double cutoff = 1, resonance = 0, envAmount = 0;
    double velLevel = 1, velFilter = 0, velDecay = 0;
    inst::Patch patch {};
    PadEq eq {};
    arp::Settings arp {};
    FxRack fxRack {};
    int rackSlot = -1; ///< pad rack 0..15 serving the pad, -1 none
};

/// The parameter block swapped into the engine as a whole.
struct LabState
{
    std::array<Bus, busCount> buses = Kit::defaultBuses();
    Master master {};
    std::array<Modulator, modCount> mods {};
    std::array<PadLab, padCount> pads {};
    std::array<int, padRackCount> rackPads { -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1 };

    /// The kit's settings: every pad of its banks, default entries for banks it lacks;
    /// the first 16 pads (in index order) with a rack slot switched on get a pad rack.
    static LabState fromKit (const Kit& kit);
};

/// A pad's settings in the engine's form.
PadLab padLab (const Pad& pad);

/// The fields of a packed step lock word.
StepLock unpackLock (uint64_t word) noexcept;
}
