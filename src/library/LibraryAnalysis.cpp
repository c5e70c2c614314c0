#include "library/LibraryAnalysis.h"
#include "analysis/AnalysisJob.h"
#include "core/ReadFile.h"
#include "core/Log.h"
#include "library/Library.h"
#include "library/TagReader.h"

namespace ombrex
{
namespace LibraryAnalysis
{
bool needsAnalysisAtStart (const Library& library, const Track& track)
{
    return needsAnalysisAtStart (track.analysis, library.waveformFile (track.id));
}

bool needsAnalysisAtStart (AnalysisState state, const juce::File& file)
{
    if (state == AnalysisState::pending || state == AnalysisState::analysing)
        return true;
    if (state != AnalysisState::done)
        return false;

    // A done track whose waveform file could not be written (or was cut short) would
    // show no waveform from now on: analyse it again.
    if (file == juce::File())
        return false;
    auto opened = openForReading (file);
    if (opened == nullptr || opened->getTotalLength() < 12)
        return true;
    auto& in = *opened;
    in.readDouble();
    const auto points = (juce::int64) in.readInt();
    return points < 0 || in.getTotalLength() < 12 + 12 * points;
}
}

namespace
{
/** Everything the job hands to the message thread. */
struct JobResult
{
    TrackTags tags;
    TrackAnalyser::Result measured;
};

void applyMeasured (Library& library, const juce::String& id, JobResult& result)
{
    // A track removed while it was analysed is left alone.
    library.edit (id, [&library, &id, &result] (Track& track) {
        track.takeTags (result.tags, TagMerge::fillGaps);

        auto& measured = result.measured;
        if (! measured.analysis)
            track.analysis = AnalysisState::failed;
        else
        {
            auto& analysis = *measured.analysis;
            track.duration = analysis.duration;
            const auto& grid = analysis.grid;
            if (! track.importedGrid)
            {
                track.bpm = grid ? std::optional<double> (grid->bpm) : std::nullopt;
                track.firstBeat = grid ? grid->firstBeat : 0.0;
                track.gridAnchors = measured.driftAnchors;
            }
            track.detectedFirstBeat = grid ? std::optional<double> (grid->firstBeat) : std::nullopt;
            track.detectedAnchors = measured.driftAnchors;

            const bool anyHotCue =
                std::any_of (track.hotCues.begin(), track.hotCues.end(), [] (const auto& cue) { return cue.has_value(); });
            if (! anyHotCue && library.autoCues() && ! track.importedGrid && ! measured.cues.empty())
                for (size_t j = 0; j < std::min<size_t> (4, measured.cues.size()); ++j)
                {
                    track.hotCues[j] = measured.cues[j].first;
                    track.hotCueNames[j] = measured.cues[j].second;
                }

            // A key that came with another program's collection is the DJ's: kept, as the grid is.
            if (! track.importedKey)
                track.keyText = analysis.key ? juce::String (analysis.key->camelot()) : juce::String();
            track.energy = analysis.energy;
            library.setWaveform (id, std::move (analysis.waveform));
            track.analysis = AnalysisState::done;
        }
    });
}

}

void Library::resumeAnalysis()
{
    // Only shared texts are copied here; the files are made on the worker, since
    // parsing 20,000 paths would hold up the first window.
    struct Candidate
    {
        juce::String id, path;
        AnalysisState state;
    };
    auto candidates = std::make_shared<std::vector<Candidate>>();
    candidates->reserve (trackList.size());
    for (const auto& t : trackList)
        if (t.analysis != AnalysisState::failed)
            candidates->push_back ({ t.id, t.path, t.analysis });

    // Opening a waveform file and asking for the audio file of every track takes
    // seconds with a large library on a slow disk: decide on a worker, not while the
    // window waits.
    auto token = liveness.token();
    auto* library = this;
    pool.addJob ([library, candidates, token] {
        std::vector<juce::String> interrupted, again;
        int missing = 0;
        for (const auto& c : *candidates)
        {
            if (library->quitting.load (std::memory_order_relaxed))
                return;
            if (! LibraryAnalysis::needsAnalysisAtStart (c.state, library->waveformFile (c.id)))
                continue;
            // A track whose audio is gone (a disk not mounted, a moved folder) stays as it
            // was: analysing it would only turn it into a failure.
            if (! isRegularFile (juce::File (c.path)))
            {
                ++missing;
                continue;
            }
            (c.state == AnalysisState::done ? again : interrupted).push_back (c.id);
        }
        if (missing > 0)
            ombrex::log ("analysis", juce::String (missing) + " tracks to analyse again have no audio file; left as they were");
        if (! interrupted.empty() || ! again.empty())
            ombrex::log ("analysis",
                         "analysing " + juce::String ((int) (interrupted.size() + again.size()))
                             + " tracks again in the background");
        token.post ([library, interrupted = std::move (interrupted), again = std::move (again)] {
            // Imports cut short by the last quit first, then the missing waveforms.
            library->resumeQueue.insert (library->resumeQueue.end(), interrupted.begin(), interrupted.end());
            library->resumeQueue.insert (library->resumeQueue.end(), again.begin(), again.end());
            library->feedResumeQueue();
        });
    });
}

void Library::feedResumeQueue()
{
    // Only as many as the pool has threads are queued at a time, so an import made
    // meanwhile waits for one of these at most, not for the whole library.
    const auto room = (size_t) std::max (1, pool.getNumThreads());
    while (resuming.size() < room && ! resumeQueue.empty())
    {
        auto id = std::move (resumeQueue.front());
        resumeQueue.pop_front();
        if (track (id) == nullptr || resuming.count (id) > 0)
            continue; // removed meanwhile
        resuming.insert (id);
        startAnalysis (id);
    }
}

void Library::startAnalysis (const juce::String& id)
{
    auto* t = trackToChange (id);
    if (t == nullptr)
        return;
    t->analysis = AnalysisState::analysing;
    ++analysesInFlight;

    const auto audioFile = juce::File (t->path);
    const auto waveformTarget = waveformFile (id);
    auto token = liveness.token();
    auto* library = this;

    pool.addJob ([library, id, audioFile, waveformTarget, token] {
        auto result = std::make_shared<JobResult>();

        result->tags = TagReader::read (audioFile);
        if (result->tags.cover.getSize() > 0)
        {
            // Safe here: a static helper that touches no library state and replaces the
            // file through a uniquely named temporary, so concurrent jobs never collide.
            Library::saveArtwork (id, result->tags.cover, true);
            result->tags.cover.reset();
        }

        result->measured = TrackAnalyser::analyseFile (audioFile, &library->quitting);
        if (library->quitting.load())
            return; // nothing is applied once the library goes
        if (result->measured.analysis)
        {
            if (waveformTarget == juce::File() || ! result->measured.analysis->waveform.write (waveformTarget))
            {
                // The track still counts as analysed; the next start sees the missing file and analyses it again.
                ombrex::log ("analysis", "could not write the waveform file of " + id);
            }
        }
        else
        {
            ombrex::log ("analysis", "could not decode " + audioFile.getFullPathName());
        }

        token.post ([library, id, result] {
            --library->analysesInFlight;
            applyMeasured (*library, id, *result);
            if (library->resuming.erase (id) > 0)
                library->feedResumeQueue();
        });
    });
}
}
