#pragma once
#include "core/Liveness.h"
#include "core/Notice.h"
#include "core/WorkerPool.h"
#include "library/Library.h"
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>

class StemModel;
namespace ombrex
{
struct StereoAudio;
}

/** Queues library tracks for stem separation and splits them one at a time on its
    own low-priority thread ("stems"), keeping every track's stem state
    consistent with the stem folders on disk. Public members are for the message
    thread unless said otherwise; results reach the library only on the message
    thread, and never after the service is gone. */
class StemService : private juce::Thread, private juce::ChangeListener
{
public:
    /** Stand-ins for the service's file operations (tests make writes and moves fail);
        an empty one leaves the plain file operation. Called on the stems thread. */
    struct Hooks
    {
        /// Opens the output stream of one stem file.
        std::function<std::unique_ptr<juce::OutputStream> (const juce::File&)> openStemStream;
        /// Renames a stem folder.
        std::function<bool (const juce::File& from, const juce::File& to)> moveFolder;
    };

    explicit StemService (ombrex::Library& library, Hooks hooks = {});
    ~StemService() override;

    /// The separation model file for a stem count (need not exist). Any thread.
    static juce::File modelFile (int stemCount);
    /// Empty when the model for that count is installed, else what to do about it. Any thread.
    static juce::String unavailableReason (int stemCount);
    /// The stem count a split asked for `wanted` stems runs with: six fall back to four
    /// while only the 4-stem model is installed. Any thread.
    static int countFor (int wanted);
    /// The sentence saying that splits asked for `wanted` stems use the 4-stem model because
    /// the 6-stem one isn't installed; empty when they don't fall back. Any thread.
    static juce::String fallbackSentence (int wanted);

    /// Queues tracks with the configured stem count (see countFor).
    void split (const juce::StringArray& trackIds);
    /// Queues tracks with a stem count; force also re-splits tracks whose stems are ready.
    void enqueue (const juce::StringArray& trackIds, int count, bool force);
    /// Drops waiting tracks and stops the running split when it is one of them; returns at once.
    void cancel (const juce::StringArray& trackIds);
    /// True while the track is being split or waits. Any thread.
    bool isQueued (const juce::String& trackId) const;
    /// The stem count the track is being or will be split with; 0 when not queued. Any thread.
    int splitStemCount (const juce::String& trackId) const;
    /// The track being split, empty when idle. Any thread.
    juce::String runningTrack() const;
    /// Measures the vocal presence of ready tracks that have none yet; returns at once.
    void measureVocals (const juce::StringArray& trackIds);
    /** Deletes every cached stem and marks every track not split. A split that is
        still writing is cancelled and its folders are deleted by the worker once it
        has stopped, never while it writes. */
    void clearCache();
    /// Waits until a background deletion of cleared stems has finished since the last
    /// wait, at most that long; false when none did (tests).
    bool waitForTrashDeletion (int timeoutMs) { return trashDeleted->wait (timeoutMs); }

    /// Runs a function on the message thread later, only if the service still exists. Any thread.
    void post (std::function<void()> function);
    /// Hands a box for the user to onReport (the application state shows it); only logs without one.
    void report (const ombrex::Notice& notice);

    std::function<void (const ombrex::Notice&)> onReport;
    /// The message of the last report.
    const juce::String& lastReport() const noexcept { return latestReport; }

    /// Where splits run: 0 CPU, 1 accelerated.
    int computeDevice() const noexcept { return device; }
    void setComputeDevice (int d) noexcept { device = d; }
    /// The stem count of new splits, 4 or 6.
    int stemCount() const noexcept { return newSplitStems; }
    void setStemCount (int n) noexcept { newSplitStems = n; }

private:
    const Hooks hooks;
    std::shared_ptr<juce::WaitableEvent> trashDeleted = std::make_shared<juce::WaitableEvent> (true);
    juce::String latestReport;
    int device = 0;
    int newSplitStems = 6;

    void run() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    void process (const juce::String& id, const juce::File& file, int n);
    void tracksRemoved (const juce::StringArray& ids);
    /// Posts a split's state: its progress while it runs (announced, not saved), or how it ended.
    void postStatus (const juce::String& id, ombrex::StemStatus status, double progress);
    /// Posts the track's state as the disk has it: ready when stems exist, else not split.
    void postSettled (const juce::String& id);
    void applyStatus (const juce::String& id, ombrex::StemStatus status, double progress);
    /// How many stem files the track has in its stem folder.
    static int stemsOnDisk (const juce::String& id);
    bool moveFolder (const juce::File& from, const juce::File& to);
    void printDiagnostics (const juce::String& id, const juce::File& file, const ombrex::StereoAudio& input, double t0, double t1,
                           const juce::String& deviceName);
    static juce::File trashFolder();
    /// Deletes every trash folder of cleared stems on the trash's thread.
    void deleteTrashInBackground();
    /// The trash's thread: deletes a file, or a folder deepest first; false once the service goes.
    bool deleteUnlessClosing (const juce::File& file);
    void startDemo();
    /// The demo's removal of the running track from the library, with a report 3 s later.
    void demoRemoveRunningTrack();

    ombrex::Library& library;
    ombrex::WorkerPool vocalsPool { "vocals", 1 };
    mutable std::mutex lock;
    std::deque<juce::String> queue;
    std::map<juce::String, juce::File> queuedFiles;
    std::map<juce::String, int> queuedCounts;
    juce::String runningId;
    int runningCount = 0;
    std::atomic<bool> cancelFlag { false };
    std::atomic<bool> closing { false }; ///< the service goes: measures of vocals and the trash's deletion stop
    juce::WaitableEvent wake;
    std::unique_ptr<StemModel> model;
    std::set<juce::String> removedWhileRunning; ///< removed from the library during their split
    std::set<juce::String> clearedWhileRunning; ///< stem cache cleared during their split
    juce::StringArray vocalsPending;
    int demoCount = 0;
    bool demoStarted = false;
    bool diagnostics = false;
    ombrex::Liveness liveness;
    /// Deletes the trash of cleared stems ("stem trash"); stops at its next file when
    /// the service goes, and the next start deletes the rest. Last: it ends before the rest goes.
    ombrex::WorkerPool trashPool { "stem trash", 1, juce::Thread::Priority::low };

    JUCE_DECLARE_NON_COPYABLE (StemService)
};
