#pragma once
#include "render/MixExporter.h"
#include "library/Library.h"
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

/** Everything one export of a mix (or of one of its entries, as a mix of its own)
    needs, taken from the library on the message thread so the export thread reads
    no model or component state: the laid-out timeline, each entry's audio file, the
    tracklist lines, the title, the stems to copy and the playlist records. */
struct MixExportJob
{
    ombrex::MixTimeline timeline { {}, ombrex::MixTimeline::defaultMasterBPM, false };
    std::map<std::string, juce::File> files;  ///< entry id to the track's audio file
    std::vector<ombrex::MixTrackInfo> tracks; ///< in entry order
    juce::String title;
    std::vector<std::pair<juce::String, juce::String>> stemTracks; ///< (track id, title) per entry
    std::vector<ombrex::Interop::TrackInfo> infos;                 ///< one per distinct audio file
    double startSeconds = 0.0;
    double endSeconds = -1.0; ///< -1: the whole mix

    /// Message thread: the job for the whole mix (empty entry id) or for one entry,
    /// which plays at its own tempo from its cue-in to its cue-out (an eighth of a
    /// bar wider at a split seam). The mix itself is not changed.
    static MixExportJob make (const ombrex::Library& library, const ombrex::Mix& mix, const juce::String& entryId);
};

/** One export: its input, the choices copied from whoever asked for it (the export
    sheet, the demo hooks), its "mix export" thread and its outcome. start() runs
    execute() on the thread; the message thread reads progress() at any time and the
    outcome once isDone(). The thread reads only this object, and the object waits
    for it before it goes (a running export is cancelled first; the exporter stops
    within one block), so the thread never outlives what it reads. */
class MixExportRun
{
public:
    MixExportRun (MixExportJob job, juce::File output, MixExporter::Options options, bool writeTracklist, bool copyStems);
    /// Cancels a running export and waits for its thread.
    ~MixExportRun();

    /// Message thread: runs execute() on the export thread, then `afterwards` (when
    /// given) on the same thread. Does nothing when the run was started before.
    void start (ombrex::TimeStretcherFactory makeStretcher = ombrex::makeTimeStretcher, std::function<void()> afterwards = {});
    /// Message thread: whether the thread was started and not yet waited for.
    bool isRunning() const noexcept { return thread.joinable(); }
    /// Message thread: waits for the thread to end (at once when none runs).
    void wait();

    /// Export thread (or a test's own): renders, then writes the tracklists and copies
    /// the stems as asked.
    void execute (ombrex::TimeStretcherFactory makeStretcher = ombrex::makeTimeStretcher);
    /// Any thread: asks a running export to stop at its next block.
    void cancel() noexcept { cancelAsked.store (true); }

    const MixExportJob job;
    const juce::File output;
    const MixExporter::Options options;
    const bool writeTracklist, copyStems;

    /// Any thread: the fraction of the render done, 0..1.
    double progress() const noexcept { return fractionDone.load(); }
    /// Any thread: whether the export ended (and its outcome is set), however it ended.
    bool isDone() const noexcept { return finished.load(); }
    /// Any thread: whether the export was asked to stop.
    bool isCancelled() const noexcept { return cancelAsked.load(); }

    /** The outcome, valid once isDone(). */
    struct Outcome
    {
        std::optional<MixExporter::Result> result;
        int stemsCopied = -1; ///< tracks whose stems were copied; -1 when not asked or failed
        juce::String error;
        double renderSeconds = 0.0; ///< wall time of the render alone
    };
    Outcome outcome() const;

private:
    std::atomic<double> fractionDone { 0.0 };
    std::atomic<bool> finished { false };
    std::atomic<bool> cancelAsked { false };
    mutable std::mutex lock;
    Outcome stored;
    bool started = false;
    std::thread thread;
};

namespace MixExportText
{
/// The export's file in the chosen format: the typed name with its extension replaced.
juce::File withFormatExtension (const juce::File& chosen, MixExporter::Format format);

/// The extension (no dot) of a format.
juce::String extensionOf (MixExporter::Format format);

/// The format list's names ("WAV (24-bit)", ..., "AAC (256 kbps)").
juce::String formatName (MixExporter::Format format);
}
