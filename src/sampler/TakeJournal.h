#pragma once
#include "sampler/Groove.h"
#include <optional>
#include <vector>

namespace ombrex::sampler::json
{
class In;
}

/** A completed take's record ("<id>.take" in the groove's "Phrases" folder), written before
    the take's audio files: the lane and bar it goes to, the phrases it makes and the layers
    it adds, with their file names. A save cut short (the program killed, the power gone)
    leaves it behind, and the next start places the take from it. Each audio file is
    written whole or not at all (a temporary copy renamed into place), so a file that is
    there is complete. Any one thread at a time. */
namespace ombrex::sampler
{
struct TakeJournal
{
    /** A phrase the take makes. */
    struct NewPhrase
    {
        juce::String id, name, file;
        double bpm = 120;
        int bars = 1;
    };

    int track = 0;                  ///< the lane the clip goes on
    juce::String trackName;         ///< the lane's name then: another lane at its place gets no clip
    int bar = 0;                    ///< the clip's first bar
    int clipBars = 1;               ///< the clip's length
    std::vector<NewPhrase> phrases; ///< the new phrases, in order; the clip plays the last
    juce::String target;            ///< the phrase the passes are layers of (an overdub), else empty
    juce::String targetName;        ///< its name then
    juce::StringArray layers;       ///< pass files layered onto the target, or onto the first new phrase
    juce::String mix;               ///< the layered phrase's new mix file

    /// Every audio file the take writes.
    juce::StringArray files() const;

    juce::var toVar() const;
    /// None when the object is no journal: no lane, or a file name that is not a bare name.
    static std::optional<TakeJournal> fromJson (const json::In& object);

    /// The journal file of a take in the folder.
    static juce::File fileFor (const juce::File& phrasesFolder, const juce::String& id);
};

/** What placeLeftTakes did at the start. */
struct LeftTakes
{
    juce::Array<juce::File> journals; ///< of the takes placed: to go once a groove.json that holds them is written
    int placed = 0;                   ///< takes placed in the groove
    juce::StringArray deleted;        ///< files deleted: cut-short copies, mixes nothing could use, records done with
    juce::StringArray trash;          ///< earlier mixes of phrases that took layers, for the trash
};

/// Places in the groove the takes whose journals were left in the folder and that the groove
/// does not hold yet: their phrases and layers, and a clip on their lane when it is still
/// there. A take whose overdubbed phrase is gone, or whose files were not all written,
/// keeps each pass that was written as a phrase of its own. Copies cut short are deleted,
/// and so is a journal that can't be read, whose take the groove holds already or of which
/// nothing was written. A file the groove uses (filesInUse) or that a journal names is
/// never deleted, whatever another journal says of it; recorded names are taken as they
/// stand. Each file deleted or spared is logged with its cause. Message thread, at the
/// start, before the trash is emptied.
LeftTakes placeLeftTakes (const juce::File& phrasesFolder, Groove& groove);
}
