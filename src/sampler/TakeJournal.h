#pragma once
#include "sampler/Groove.h"
#include "core/InUseGuard.h"
#include <optional>
#include <vector>

namespace ombrex::sampler::json
{
class In;
}

/** A take's record ("<id>.take" in the groove's "Phrases" folder). Written as the take is
    armed with where its audio is spooled while it records ("<id>.spool", TakeSpool) and
    how that audio is cut into passes; once the take is complete, written again before the
    take's audio files with the lane and bar it goes to, the phrases it makes and the
    layers it adds, with their file names. A kill while the take records, or a save cut
    short (the program killed, the power gone), leaves it behind, and the next start places
    the take from it: from its files when they were all written (each is written whole or
    not at all, a temporary copy renamed into place, so a file that is there is complete),
    else from its spool. Any one thread at a time. */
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

    /** Where the take's audio was spooled as it recorded, and how it is cut into passes. */
    struct Spool
    {
        juce::String file; ///< the spool file, "<id>.spool"
        double rate = 48000;
        double bpm = 120;  ///< the groove's tempo when armed: the bars' length
        int perPass = 0;   ///< frames recorded per pass, passes back to back in the file
        int passes = 1;    ///< passes planned
        int offset = 0;    ///< frames from the take's first bar to its first frame
        bool loop = false; ///< loop passes: a pass cut short after a whole one is dropped
    };
    std::optional<Spool> spool;

    /// Every audio file the take writes, and its spool.
    juce::StringArray files() const;

    juce::var toVar() const;
    /// None when the object is no journal: no lane, nothing to place (no phrase, target or
    /// spool), a file name that is not a bare name, an audio file named as a record or a
    /// spool, or a spool not named as one.
    static std::optional<TakeJournal> fromJson (const json::In& object);

    /// The journal file of a take in the folder.
    static juce::File fileFor (const juce::File& phrasesFolder, const juce::String& id);
    /// The spool file beside a journal file.
    static juce::File spoolFor (const juce::File& journalFile);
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
/// keeps each pass that was written as a phrase of its own (a spooled take is made whole
/// from its spool first: recoverSpooledTakes). Copies cut short are deleted, and so is a
/// journal that can't be read, whose take the groove holds already or of which nothing was
/// written, with its spool. Every deletion goes through `guard`, which this has keep each
/// file the groove uses (filesInUse), each a journal names and each journal: whatever
/// another journal says of it, none of them goes; recorded names are taken as they stand.
/// Message thread, at the start, before the trash is emptied.
LeftTakes placeLeftTakes (const juce::File& phrasesFolder, Groove& groove, ombrex::InUseGuard& guard);

/// What keeps a file of the Phrases folder at the start, as the guard tells it.
namespace users
{
inline const juce::String groove = "the groove uses it";
inline const juce::String record = "a take record names it";
inline const juce::String isRecord = "it is a take record";
}

/// Has the guard keep the files the groove uses (filesInUse) in its Phrases folder, as it is
/// now: what it kept for the groove before is let go.
void keepGrooveUses (ombrex::InUseGuard& guard, const juce::File& phrasesFolder, const Groove& groove);

/// Has the guard keep what the groove folder's groove.json uses and every file a take record
/// there names, and the records: before anything else deletes in the data folder. A groove
/// file that can't be read keeps the whole Phrases folder. Message thread, at the start.
void keepGrooveFiles (ombrex::InUseGuard& guard, const juce::File& grooveFolder);
}
