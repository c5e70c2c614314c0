#pragma once
#include "audio/TimeStretcher.h"
#include "core/JuceIncludes.h"
#include "core/Notice.h"
#include "library/Library.h"
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/** Turns one mix entry with its edits (stem levels, drawn lanes, cue window) into a
    new library track: a 24-bit 44.1 kHz FLAC of the full mix in the data folder's
    "Bounces" folder plus one FLAC per cached stem, rendered at the track's own
    tempo. The new track takes the source's tags, grid, hot cues and artwork shifted
    to the bounced range, and its stems move into the stem cache.

    A bounce is planned and finished on the message thread and renders on a worker
    (behind a modal progress window in the program; without one in tests). Any
    failed write or close fails the whole bounce: nothing is imported, no stems are
    moved, and the user is told. */
namespace Bounce
{
/** What a bounce needs of the application besides its library. */
struct Services
{
    ombrex::Library* library = nullptr;
    /// Shows a box to the user: why a bounce can't start, or a failure.
    std::function<void (const ombrex::Notice&)> show;
    /// Loads a track onto deck 0 (A) or 1 (B); may be empty.
    std::function<void (const juce::String&, int)> loadTrack;
    /// Switches to the live decks screen.
    std::function<void()> showLiveDecks;
};

/// Why the entry cannot be bounced, or an empty text when it can.
juce::String unavailableReason (const ombrex::Library& library, const juce::String& mixId, const juce::String& entryId);

/// The one-item timeline of a bounce: the entry at its track's own tempo, without
/// transition; with a solo stem every other listed stem is silenced.
ombrex::MixTimeline timelineFor (const ombrex::MixEntry& entry, const ombrex::Track& track, std::optional<ombrex::StemKind> solo,
                                 const std::vector<ombrex::StemKind>& stems);

/// Renders seconds start..end of the timeline into `out` as FLAC (44.1 kHz, 24 bits).
/// False when the file cannot be made or written whole, or when progress (given the
/// fraction done, may be empty) returns false; a write that failed puts the system's words
/// for it ("No space left on device") in `why` when it is given.
bool render (const ombrex::MixTimeline& timeline, const std::map<std::string, juce::File>& files, double startSeconds,
             double endSeconds, const juce::File& out, const std::function<bool (double)>& progress,
             ombrex::TimeStretcherFactory makeStretcher = ombrex::makeTimeStretcher, juce::String* why = nullptr);

/** One bounce without its window: plan, renders, completion. */
class Work
{
public:
    /// Message thread: checks the entry and works out the files and the window. On a
    /// reason not to bounce returns null and sets `reason`. The bounce's renderers use
    /// makeStretcher (tests give a stand-in).
    static std::unique_ptr<Work> plan (const Services& services, const juce::String& mixId, const juce::String& entryId,
                                       std::function<void (const juce::String&)> onDone, juce::String& reason,
                                       ombrex::TimeStretcherFactory makeStretcher = ombrex::makeTimeStretcher);

    /// Worker thread: the solo render of each stem, then the full mix. status gets
    /// each step's text, progress the fraction of the whole, shouldStop a cancel.
    void run (const std::function<void (const juce::String&)>& status, const std::function<void (double)>& progress,
              const std::function<bool()>& shouldStop);

    /// Message thread, after run: cleans up after a cancel or a failure (telling the
    /// user about a failed write), else adds the result to the library.
    void complete (bool cancelled);

    const ombrex::Track& sourceTrack() const noexcept { return track; }
    const juce::File& outputFile() const noexcept { return output; }
    const juce::File& stemsFolderFile() const noexcept { return stemsFolder; }
    double startSeconds() const noexcept { return start; }
    double endSeconds() const noexcept { return end; }
    double fileOffsetSeconds() const noexcept { return fileOffset; }
    const std::vector<ombrex::StemKind>& stemKinds() const noexcept { return stems; }

private:
    ombrex::TimeStretcherFactory makeStretcher;
    Services services;
    ombrex::MixEntry entry;
    ombrex::Track track;
    juce::String mixName;
    std::function<void (const juce::String&)> onDone;
    std::vector<ombrex::StemKind> stems;
    juce::File output, stemsFolder;
    double start = 0.0, end = 0.0, fileOffset = 0.0;
    bool ok = false, writeFailed = false;
    juce::String writeProblem; // the system's words for a failed write

    void finish();
};

/// Message thread: checks the entry (telling the user why not), then bounces it
/// behind a modal progress window centred on `centreOn` (may be null). onDone gets
/// the new track's id; without it an information box offers to load it on a deck.
void start (const Services& services, const juce::String& mixId, const juce::String& entryId, juce::Component* centreOn,
            std::function<void (const juce::String&)> onDone);
}
