/*
 * Gathers what an export needs from the library into a plain job and runs that job on a thread of
 * its own. make() must come first, on the message thread, because execute() reads only the job and
 * the run's constant choices, never the library. Progress and cancel cross between the threads as
 * atomics, and the outcome is stored under a mutex before the done flag goes up. A run is good for
 * one start and joins its thread before it is destroyed. The text helpers at the end turn a format
 * into a file extension and a list name.
 */
#include "render/MixExportJob.h"
#include "core/FileNames.h"
#include "core/ThreadNames.h"
#include "interchange/InteropBridge.h"
#include "render/MixTracklist.h"
#include "stems/StemCache.h"
#include <algorithm>

MixExportJob MixExportJob::make (const ombrex::Library& library, const ombrex::Mix& source, const juce::String& entryId)
{
    auto mix = source;
    const auto single = entryId.isNotEmpty();
    if (single)
    {
        // An id that matches no entry empties the mix; the job then keeps the mix's name, the
        // default window and empty track lists.
        std::erase_if (mix.entries, [&] (const auto& e) { return e.id != entryId; });
        for (auto& e : mix.entries)
        {
            e.offsetBars = 0;
            e.joined = false;
        }
        if (! mix.entries.empty())
            if (const auto* track = library.track (mix.entries.front().track); track != nullptr && track->bpm)
            {
                // The track's own tempo becomes the master tempo. A track without a bpm leaves the
                // mix's tempo settings as they were.
                mix.masterBPM = *track->bpm;
                mix.followTempo = true;
            }
    }
    MixExportJob job;
    job.timeline = library.timeline (mix);
    job.title = mix.name;
    if (single && ! job.timeline.items().empty())
    {
        const auto& tl = job.timeline;
        const auto& item = tl.items().front();
        const auto t0 = tl.seconds (tl.firstBar());
        // With a split seam, a cue-in at bar 4 gives 3.875 and a cue-out at bar 36 gives 36.125.
        // The clamps below keep both inside the item, so one that starts at bar 4 still begins at
        // 4.
        const auto a = item.seamIn ? item.cueInBar - 0.125 : item.cueInBar;
        const auto b = item.seamOut ? item.cueOutBar + 0.125 : item.cueOutBar;
        job.startSeconds = juce::jmax (0.0, tl.seconds (juce::jmax (a, item.startBar)) - t0);
        job.endSeconds = tl.seconds (juce::jmin (b, item.startBar + item.lengthBars)) - t0;
        if (const auto* track = library.track (mix.entries.front().track))
            job.title = track->title;
    }
    for (const auto& e : mix.entries)
    {
        const auto* track = library.track (e.track);
        if (track == nullptr)
            continue;
        job.files[e.id.toStdString()] = juce::File (track->path);
        job.tracks.push_back ({ track->title.toStdString(),
                                (track->artist.isEmpty() ? juce::String ("Unknown artist") : track->artist).toStdString() });
        job.stemTracks.emplace_back (track->id, track->title);
        const auto path = track->path;
        // A track used by two entries gives two tracklist lines and two stem entries but one
        // playlist record.
        if (std::none_of (job.infos.begin(), job.infos.end(), [&] (const auto& info) { return info.path == path; }))
            job.infos.push_back (ombrex::InteropBridge::toInfo (*track));
    }
    return job;
}

//==============================================================================
MixExportRun::MixExportRun (MixExportJob j, juce::File out, MixExporter::Options o, bool tracklist, bool stems)
    : job (std::move (j)), output (std::move (out)), options (o), writeTracklist (tracklist), copyStems (stems)
{
}

MixExportRun::~MixExportRun()
{
    cancel();
    wait();
}

void MixExportRun::start (ombrex::TimeStretcherFactory makeStretcher, std::function<void()> afterwards)
{
    if (started)
        return;
    // Stays set after the thread ends, so a run can't be started twice.
    started = true;
    thread = std::thread ([this, makeStretcher = std::move (makeStretcher), afterwards = std::move (afterwards)] {
        ombrex::nameThisThread ("mix export");
        execute (makeStretcher);
        // Runs after the outcome is stored, still on the export thread, so it must not destroy
        // this run: the destructor would join its own thread.
        if (afterwards)
            afterwards();
    });
}

void MixExportRun::wait()
{
    if (thread.joinable())
        thread.join();
}

void MixExportRun::execute (ombrex::TimeStretcherFactory makeStretcher)
{
    juce::String error;
    const auto began = juce::Time::getMillisecondCounterHiRes();
    // The window comes from options.start and options.end; the job's startSeconds and endSeconds
    // are not read here.
    auto result = MixExporter::run (
        job.timeline, job.files, output, options, [this] (double p) { fractionDone.store (p); },
        [this] { return cancelAsked.load(); }, error, std::move (makeStretcher));
    const auto renderSeconds = (juce::Time::getMillisecondCounterHiRes() - began) / 1000.0;
    int stems = -1;
    if (result)
    {
        if (writeTracklist)
            MixExporter::writeTracklists (output, job.title, job.tracks, job.timeline.cueTimes());
        if (copyStems)
            stems = ombrex::StemCache::exportForMix (job.stemTracks, output);
    }
    const std::lock_guard<std::mutex> guard (lock);
    stored.result = std::move (result);
    stored.stemsCopied = stems;
    stored.error = error;
    stored.renderSeconds = renderSeconds;
    // Set last, so whoever sees isDone() finds the whole outcome stored.
    finished.store (true);
}

MixExportRun::Outcome MixExportRun::outcome() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return stored;
}

//==============================================================================
namespace MixExportText
{
juce::String extensionOf (MixExporter::Format format)
{
    switch (format)
    {
        case MixExporter::Format::aiff:
            return "aiff";
        case MixExporter::Format::flac:
            return "flac";
        case MixExporter::Format::aac:
            return "m4a";
        case MixExporter::Format::wav:
        default:
            return "wav";
    }
}

juce::String formatName (MixExporter::Format format)
{
    switch (format)
    {
        case MixExporter::Format::aiff:
            return "AIFF (24-bit)";
        case MixExporter::Format::flac:
            return "FLAC (24-bit)";
        case MixExporter::Format::aac:
            return "AAC (" + juce::String (256) + " kbps)";
        case MixExporter::Format::wav:
        default:
            return "WAV (24-bit)";
    }
}

juce::File withFormatExtension (const juce::File& chosen, MixExporter::Format format)
{
    // Only the last extension goes: "Live.old.wav" as FLAC becomes "Live.old.flac".
    return ombrex::siblingFile (chosen, chosen.getFileNameWithoutExtension() + "." + extensionOf (format));
}
}
