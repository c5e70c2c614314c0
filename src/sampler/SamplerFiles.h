#pragma once
#include "core/InUseGuard.h"
#include "sampler/Groove.h"
#include "sampler/Kit.h"
#include <functional>

/** Reading and writing the sampler's JSON files (kit.json and session files, groove.json,
    chains.json) and trash.txt. Message thread (the studio's load, save and sessions). */
namespace ombrex::sampler
{
/// How reading one file went.
struct FileRead
{
    enum Outcome
    {
        missing,
        read,
        damaged
    };

    Outcome outcome = missing;
    juce::String error; ///< for a damaged file: what is wrong and where it went
    juce::File keptAs;  ///< for a damaged file that was moved aside: where it is now
};

/// Reads a JSON file that must hold an object and hands the object to `read`, straight
/// from the parsed text (valid only inside `read`). A file that is missing or not a
/// regular file is `missing`; one that cannot be read, is too large, is not well-formed
/// JSON or holds no object is `damaged`, with the reason in `error`, and `read` is not called.
FileRead readJsonObject (const juce::File& file, const std::function<void (const json::In& object)>& read);

/// Writes the value as the sampler writes its JSON (multi-line UTF-8, CR LF line ends)
/// through a temporary file that then replaces the target; creates the folder. Returns an
/// empty text on success, else why it failed (the old file is then untouched).
juce::String writeJsonFile (const juce::File& file, const juce::var& value);

/// Reads a kit file into `kit`; `kit` is left as it was unless the file was read. A damaged
/// file is moved aside as "<what> damaged <date time>.json" when `keepDamaged` is set, so
/// the next save cannot overwrite what the user had; `what` names it ("kit").
FileRead readKitFile (const juce::File& file, Kit& kit, bool keepDamaged = true, const juce::String& what = "kit");
juce::String writeKitFile (const juce::File& file, const Kit& kit);

/// The same for the groove file.
FileRead readGrooveFile (const juce::File& file, Groove& groove, bool keepDamaged = true);
juce::String writeGrooveFile (const juce::File& file, const Groove& groove);

/// The saved chains of chains.json (none when it is missing or damaged).
std::vector<ChainPreset> readChainsFile (const juce::File& file);
juce::String writeChainsFile (const juce::File& file, const std::vector<ChainPreset>& chains);

/// Lists phrase files in the groove's trash (trash.txt in `phrasesFolder`), for deletion at
/// the next start when the groove does not use them then.
void trashFiles (const juce::File& phrasesFolder, const juce::StringArray& names);

/// Empties the groove's trash: deletes in `phrasesFolder` each file trash.txt names that
/// trashToDelete allows and the guard lets go (a take record may name it), logging each,
/// then deletes trash.txt. Returns the names deleted.
juce::StringArray emptyTrash (const juce::File& phrasesFolder, const Groove& groove, ombrex::InUseGuard& guard);
}
