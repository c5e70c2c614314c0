#pragma once
#include "state/Track.h"
#include "mix/Mix.h"
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace ombrex
{
/** The track and mix collection. Lives on the message thread; its analysis
    pool hands results back through the message loop. */
class Library : public juce::ChangeBroadcaster
{
public:
    Library();
    ~Library() override;

    /** The data folder: OMBREX_DATA, else "Ombrex" in the XDG configuration folder. Created when missing. */
    static juce::File dataFolder();

    /** Process-wide switch for automatic hot cues. */
    static std::atomic<bool>& autoCuesFlag();

    Track* track (const juce::String& id);
    Mix* mix (const juce::String& id);

    /** Imports audio files and folders; returns how many tracks were added. */
    int importFiles (const juce::Array<juce::File>& files);

    /** Queues the analysis of one track. */
    void startAnalysis (const juce::String& id);

    /** Saves library.json, then broadcasts a change. */
    void changed();
    /** Rewrites library.json. Returns an empty text on success, else what went wrong. */
    juce::String save();

    std::function<void (const juce::StringArray&)> onTracksRemoved;
    std::function<void (const juce::String&)> onTrackNeedsStems;

    std::vector<Track> tracks;
    std::vector<Mix> mixes;

    juce::ThreadPool pool { 2 };
    int pendingAnalyses = 0;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);

    JUCE_DECLARE_NON_COPYABLE (Library)
};
}
