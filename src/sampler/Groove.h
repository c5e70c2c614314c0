#pragma once
#include <juce_core/juce_core.h>
#include <set>
#include <vector>

namespace ombrex::sampler::json
{
class In;
}

/** The groove: a tempo, a length in bars, a master section, the phrases (audio loops)
    and the lanes on which phrases are placed as clips. Plain values owned by the studio
    and edited on the message thread; undo copies the groove whole, and the engine gets an
    arrangement built from it, never the groove itself. Its JSON form (groove.json) is here
    too. */
namespace ombrex::sampler
{
constexpr int maxTracks = 12;
constexpr int maxPlainTracks = 8;     ///< lanes with `recording` off
constexpr int maxRecordingTracks = 4; ///< lanes with `recording` on
constexpr int maxGrooveBars = 256;
constexpr int maxPhraseBars = 64;

/// 12 random lower-case hexadecimal digits: the id of a new phrase and of its file.
juce::String newPhraseId();

struct Phrase
{
    juce::String id;          ///< what clips refer to
    juce::String name;        ///< shown in the phrase list
    juce::String file;        ///< file name of its audio in "Phrases"
    double bpm = 120;         ///< tempo the audio was made at, 40..250
    int bars = 1;             ///< length of the audio in bars at that tempo, 1..64
    double gain = 1.0;        ///< linear, 0..2
    juce::StringArray layers; ///< file names of earlier takes, oldest first

    bool operator== (const Phrase&) const = default;
};

/// One placement of a phrase on a lane. Trims, offset and fades are in beats at the
/// groove's tempo.
struct Clip
{
    juce::String phrase; ///< the phrase's id
    int bar = 0;         ///< first bar on the lane
    int bars = 1;        ///< length on the lane in bars
    double trimStart = 0;
    double trimEnd = 0;
    double offset = 0; ///< where in the phrase playback starts
    double gainDb = 0; ///< -24..12
    double fadeIn = 0;
    double fadeOut = 0;
    bool reverse = false;
    int semitones = 0; ///< -24..24
    int cents = 0;     ///< -50..50

    bool operator== (const Clip&) const = default;

    /// Clamps the fields so at least a quarter beat stays audible and the fades fit in
    /// it; `phraseBars` is the length of the clip's phrase.
    void limit (int phraseBars);
};

struct GrooveTrack
{
    enum Input : int
    {
        mics = 0,
        lineInput = 1
    };

    juce::String name;
    std::vector<Clip> clips; ///< sorted by bar, never overlapping
    double volume = 0.8;     ///< 0..1
    double pan = 0;          ///< -1..1
    bool mute = false;
    bool solo = false;
    bool recording = false; ///< takes are recorded onto this lane
    int input = mics;       ///< what a recording lane records
    bool stereo = false;
    bool monitor = false; ///< pass the input through while armed

    bool operator== (const GrooveTrack&) const = default;
};

struct Groove
{
    /// 120 BPM, 16 bars, volume 0.85, limiter on, no phrases, four lanes "Track 1" … "Track 4".
    Groove();

    double bpm = 120;           ///< 40..250
    int bars = 16;              ///< 1..256
    double masterVolume = 0.85; ///< 0..1
    bool limiter = true;
    std::vector<Phrase> phrases;
    std::vector<GrooveTrack> tracks;

    bool operator== (const Groove&) const = default;

    /// The first phrase with exactly this id, or null.
    const Phrase* phrase (const juce::String& id) const;

    /// Puts a clip on a lane inside the groove: earlier clips it overlaps are cut back to
    /// its start, later ones it overlaps are dropped. A lane index outside does nothing.
    void place (int track, Clip clip);

    /// The first clip of the lane that covers the bar, or null.
    const Clip* clipAt (int track, int bar) const;

    /// Removes the first clip of the lane that covers the bar, if any.
    void removeAt (int track, int bar);

    /// Whether the lane is heard: soloed when any lane is soloed, else not muted.
    bool audible (int track) const;

    /// The groove.json object.
    juce::var toVar() const;
    /// A groove from its object: defaults for what is missing, numbers clamped, at most
    /// 8 plain and 4 recording lanes, clips naming no phrase of the file dropped, file
    /// names that are not bare names dropped. Never fails.
    static Groove fromVar (const juce::var& object);
    /// The same from a value of a parsed document (SamplerJson.h), with the same result.
    static Groove fromJson (const json::In& object);
};

/// The file names in "Phrases" that the groove uses: each phrase's file and layers. Nothing
/// that cleans that folder (the trash, the start's placing of left takes) deletes one of them.
std::set<juce::String> filesInUse (const Groove& groove);

/// The phrase files that trash.txt asks to delete: each line trimmed, skipping empty
/// lines, names the groove still uses (filesInUse) and anything but a bare file name;
/// each name once.
juce::StringArray trashToDelete (const Groove& groove, const juce::String& trashText);
}
