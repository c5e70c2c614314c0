#pragma once
#include "core/JuceBase.h"
#include "core/StemKind.h"
#include "sampler/SampleAudio.h"
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace ombrex::sampler
{
struct Groove;
struct Phrase;
}
class StudioContext;
class SampleStore;
class GrooveEdits;
class GroovePlayer;

/** The groove's phrase audio: files of new phrases, phrases cut from library tracks,
    peaks for drawing, overdub layers and the list of files to delete at the next start.
    Message thread, but for the static writes of files, which any thread may make. */
class GroovePhrases
{
public:
    GroovePhrases (StudioContext& context, ombrex::sampler::Groove& groove, SampleStore& store, GrooveEdits& edits,
                   GroovePlayer& player);

    /// The phrase's 512 peaks (0..1) for drawing; empty for an unknown id or unreadable audio.
    const std::vector<float>& phrasePeaks (const juce::String& phraseId);
    /// Adds a phrase of `bars` bars of a library track (or one of its stems) from the
    /// first bar line at or after `start` seconds; says why when it cannot.
    void addPhraseFromTrack (const juce::String& trackId, std::optional<ombrex::StemKind> stem, double start, int bars);
    /// Writes a new phrase audio file named after `name`; its file name, or "" when the
    /// write failed (with the cause in `problem`). Never replaces an existing file.
    juce::String writePhraseAudio (const juce::AudioBuffer<float>& audio, const juce::String& name, double rate,
                                   juce::String* problem = nullptr);
    /// Where the phrase files are.
    juce::File phrasesFolder() const;
    /// Any thread: writePhraseAudio's file in `folder`, without keeping its audio.
    static juce::String writePhraseFile (const juce::File& folder, const juce::AudioBuffer<float>& audio,
                                         const juce::String& name, double rate, juce::String* problem);
    /// Any thread: a file name for a new phrase of that name, of a fresh id, that no file in
    /// `folder` has.
    static juce::String freshPhraseFile (const juce::File& folder, const juce::String& name);
    /// Any thread: writes the audio as `file` in `folder` (whole or not at all); false with
    /// the cause in `problem`.
    static bool writePhraseFileAs (const juce::File& folder, const juce::String& file, const juce::AudioBuffer<float>& audio,
                                   double rate, juce::String* problem);
    /// Takes new audio for a phrase file that was written again (a relinked file): keeps
    /// it and forgets the peaks drawn from the old.
    void replacePhraseAudio (const juce::String& file, ombrex::sampler::Audio audio);
    /// The same for every file a relink wrote; then the groove is arranged again and the
    /// change sent.
    void takeRelinked (std::vector<std::pair<juce::String, ombrex::sampler::Audio>> written);
    /// Lists a phrase file for deletion at the next start and forgets its audio.
    void trashPhraseFile (const juce::String& file);
    /// Takes a phrase out of the groove with the clips that play it (one undo step); its
    /// file and layers are deleted at the next start.
    void removePhrase (const juce::String& id);
    /// Adds overdub passes to a phrase: writes each pass and a new mix; false on the
    /// first failed write (the phrase is then unchanged, the cause in `problem`).
    bool writeLayers (ombrex::sampler::Phrase& phrase, const std::vector<juce::AudioBuffer<float>>& layers,
                      juce::String* problem = nullptr);

    /** Overdub passes written for a phrase, not yet part of it. */
    struct WrittenLayers
    {
        juce::StringArray passes;                                           ///< the pass files, in order
        juce::String mix;                                                   ///< the new mix's file, once written
        std::vector<std::pair<juce::String, ombrex::sampler::Audio>> audio; ///< each file's audio, for keeping
    };
    /// Any thread: the file names of `count` overdub passes of `phrase` and then of its new
    /// mix, fresh in `folder`.
    static juce::StringArray layerFileNames (const juce::File& folder, const ombrex::sampler::Phrase& phrase, int count);
    /// Any thread: writes `layers` in `folder` as overdub passes over `base` (the audio of
    /// their phrase's mix), then the new mix, under `names` (layerFileNames). False on the
    /// first failed write, the cause in `problem` and what was written before it in `written`.
    static bool writeLayerFiles (const juce::File& folder, const ombrex::sampler::Audio& base,
                                 const std::vector<juce::AudioBuffer<float>>& layers, const juce::StringArray& names,
                                 WrittenLayers& written, juce::String* problem);
    /// Makes written layers part of the phrase (its earlier mix is trashed) and keeps their audio.
    void takeLayers (ombrex::sampler::Phrase& phrase, WrittenLayers written);
    /// Takes the last overdub pass off the phrase of the clip covering `bar` on `track`.
    void undoLayer (int track, int bar);
    /// 12 random lower-case hexadecimal digits: the id of a new phrase and of its file.
    static juce::String newPhraseID();
    /// The file name of a new phrase: its name (the first 40 characters, made a file name
    /// by ombrex::fileNameFor, "Phrase" when nothing is left) and its id.
    static juce::String phraseFileName (const juce::String& name, const juce::String& id);

private:
    StudioContext& context;
    ombrex::sampler::Groove& groove;
    SampleStore& store;
    GrooveEdits& edits;
    GroovePlayer& player;
    std::map<juce::String, std::vector<float>> peaksCache;
};
