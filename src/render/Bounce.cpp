#include "render/Bounce.h"
#include "core/FileNames.h"
#include "core/ThreadNames.h"
#include "render/MixRenderer.h"
#include "stems/StemCache.h"
#include "core/CheckedStream.h"
#include "core/Log.h"
#include "core/UsageEvents.h"
#include <cmath>
#include <cstdio>

namespace Bounce
{
namespace
{
constexpr double bounceRate = 44100.0;
constexpr int bounceBlock = 8192;

const ombrex::MixEntry* findEntry (const ombrex::Mix& mix, const juce::String& entryId)
{
    for (const auto& e : mix.entries)
        if (e.id == entryId)
            return &e;
    return nullptr;
}

bool laneHasDots (const ombrex::MixEntry& entry, ombrex::AutoParam p)
{
    const auto it = entry.automation.find (p);
    return it != entry.automation.end() && ! it->second.points.empty();
}

/** The progress window that runs a bounce's renders. Its Cancel waits for the render to
    stop at its next step (a thread is never killed). */
class Job final : public juce::ThreadWithProgressWindow
{
public:
    Job (std::unique_ptr<Work> w, const juce::String& title, juce::Component* centreOn)
        : juce::ThreadWithProgressWindow (title, true, true, -1, "Cancel", centreOn), work (std::move (w))
    {
    }

    void run() override
    {
        ombrex::nameThisThread ("bounce");
        work->run ([this] (const juce::String& s) { setStatusMessage (s); }, [this] (double p) { setProgress (p); },
                   [this] { return threadShouldExit(); });
    }

    void threadComplete (bool userPressedCancel) override
    {
        work->complete (userPressedCancel);
        juce::MessageManager::callAsync ([this] { delete this; });
    }

private:
    std::unique_ptr<Work> work;
};
}

juce::String unavailableReason (const ombrex::Library& library, const juce::String& mixId, const juce::String& entryId)
{
    const auto* mix = library.mix (mixId);
    if (mix == nullptr)
        return "The mix is gone.";
    const auto* entry = findEntry (*mix, entryId);
    if (entry == nullptr)
        return "That track isn't in the mix any more.";
    const auto* track = library.track (entry->track);
    if (track == nullptr)
        return "This track is missing from the library.";
    if (! juce::File (track->path).existsAsFile())
        return "The track's file is missing: " + track->path;
    if (! track->bpm)
        return "Wait for the track to be analysed (it needs its tempo and beat grid).";
    return {};
}

ombrex::MixTimeline timelineFor (const ombrex::MixEntry& entry, const ombrex::Track& track, std::optional<ombrex::StemKind> solo,
                                 const std::vector<ombrex::StemKind>& stems)
{
    ombrex::MixTimeline::Entry e;
    e.entryId = "bounce";
    e.duration = track.duration + 1.0;
    e.bpm = track.bpm;
    e.firstBeat = track.firstBeat;
    e.offsetBars = 0;
    e.joined = false;
    e.stemGains = entry.stemGains;
    e.stemAutomation = entry.stemAutomation;
    e.automation = entry.automation;
    e.cueIn = entry.cueIn;
    e.cueOut = entry.cueOut;
    if (solo)
        for (auto kind : stems)
            if (kind != *solo)
                e.stemGains[kind] = 0.0;
    return ombrex::MixTimeline ({ e }, track.bpm.value_or (120.0), true);
}

bool render (const ombrex::MixTimeline& timeline, const std::map<std::string, juce::File>& files, double startSeconds,
             double endSeconds, const juce::File& out, const std::function<bool (double)>& progress,
             ombrex::TimeStretcherFactory makeStretcher, juce::String* why)
{
    out.getParentDirectory().createDirectory();
    out.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (out, 16384);
    if (! stream->openedOk())
    {
        if (why != nullptr)
            *why = stream->getStatus().getErrorMessage();
        return false;
    }
    bool failed = false;
    auto checked = std::make_unique<ombrex::CheckedStream> (std::move (stream), failed, why);
    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (checked.get(), bounceRate, 2, 24, {}, 0));
    if (writer == nullptr)
        return false;
    checked.release();

    // Closing the writer writes the file's last frames and its header: that too
    // must reach the disk.
    auto closed = [&] (bool result) {
        writer.reset();
        return result && ! failed;
    };

    MixRenderer renderer (timeline, files, bounceRate, std::move (makeStretcher));
    renderer.seek (std::max (startSeconds, 0.0));
    const auto total = endSeconds > startSeconds ? (juce::int64) std::llround ((endSeconds - startSeconds) * bounceRate) : 0;
    juce::AudioBuffer<float> buffer (2, bounceBlock);
    for (juce::int64 done = 0; done < total;)
    {
        buffer.clear();
        const int frames = renderer.render (buffer, 0, (int) std::min<juce::int64> (total - done, bounceBlock));
        if (frames == 0)
            break;
        if (! writer->writeFromAudioSampleBuffer (buffer, 0, frames) || failed)
            return closed (false);
        done += frames;
        if (progress && ! progress ((double) done / (double) total))
            return closed (false);
    }
    return closed (true);
}

std::unique_ptr<Work> Work::plan (const Services& services, const juce::String& mixId, const juce::String& entryId,
                                  std::function<void (const juce::String&)> onDone, juce::String& reason,
                                  ombrex::TimeStretcherFactory makeStretcher)
{
    auto& library = *services.library;
    reason = unavailableReason (library, mixId, entryId);
    if (reason.isNotEmpty())
        return nullptr;
    const auto* mix = library.mix (mixId);
    const auto* entry = findEntry (*mix, entryId);

    auto work = std::unique_ptr<Work> (new Work());
    work->services = services;
    work->entry = *entry;
    work->track = *library.track (entry->track);
    work->mixName = mix->name;
    work->onDone = std::move (onDone);
    work->makeStretcher = std::move (makeStretcher);
    work->stems = ombrex::StemCache::stemsFor (work->track.id);

    const auto bounces = ombrex::Library::dataFolder().getChildFile ("Bounces");
    work->output = bounces.getNonexistentChildFile (ombrex::fileNameFor (work->track.title + " (mix edit)"), ".flac", false);
    work->stemsFolder = work->output.getSiblingFile (work->output.getFileNameWithoutExtension() + " stems");

    // The window: the entry's audible part, plus two seconds for each echo or
    // reverb lane so their tails ring out, at most the track's length and 3 s more.
    const auto tl = timelineFor (work->entry, work->track, std::nullopt, work->stems);
    const auto& item = tl.items().front();
    const double a = std::max (item.cueInBar, item.startBar);
    work->start = tl.seconds (a);
    work->fileOffset = std::max (0.0, (a - item.gridBar) * 240.0 / item.bpm + item.firstBeat);
    double e = tl.seconds (std::min (item.cueOutBar, item.startBar + item.lengthBars));
    for (auto p : { ombrex::AutoParam::echo, ombrex::AutoParam::reverb })
        if (laneHasDots (work->entry, p))
            e += 2.0;
    work->end = std::min (work->start + work->track.duration + 3.0, e);
    return work;
}

void Work::run (const std::function<void (const juce::String&)>& status, const std::function<void (double)>& progress,
                const std::function<bool()>& shouldStop)
{
    const std::map<std::string, juce::File> files { { "bounce", juce::File (track.path) } };
    const double steps = (double) stems.size() + 1.0;
    int completed = 0;
    auto stepProgress = [&] (double fraction) {
        if (progress)
            progress (((double) completed + fraction) / steps);
        return ! (shouldStop && shouldStop());
    };
    auto stopped = [&] { return shouldStop && shouldStop(); };

    for (auto kind : stems)
    {
        if (status)
            status ("Stem: " + juce::String (ombrex::stemShortName (kind)));
        const auto file = stemsFolder.getChildFile (juce::String (ombrex::stemRawValue (kind)) + ".flac");
        if (! render (timelineFor (entry, track, kind, stems), files, start, end, file, stepProgress, makeStretcher,
                      &writeProblem))
        {
            writeFailed = ! stopped();
            return;
        }
        ++completed;
    }
    if (status)
        status ("Full mix");
    ok = render (timelineFor (entry, track, std::nullopt, stems), files, start, end, output, stepProgress, makeStretcher,
                 &writeProblem);
    writeFailed = ! ok && ! stopped();
}

void Work::complete (bool cancelled)
{
    if (cancelled || ! ok)
    {
        output.deleteFile();
        stemsFolder.deleteRecursively();
        if (writeFailed && services.show)
            services.show (ombrex::Notice::failure ("Couldn't bounce " + track.title + " (couldn't write "
                                                    + output.getFullPathName()
                                                    + (writeProblem.isEmpty() ? juce::String() : ": " + writeProblem) + ")."));
        return;
    }
    finish();
}

void Work::finish()
{
    auto& library = *services.library;
    library.importFiles ({ output });
    const auto* added = library.trackWithFile (output);
    if (added == nullptr)
    {
        if (services.show)
            services.show (ombrex::Notice::failure ("The bounce was saved (" + output.getFullPathName()
                                                    + ") but couldn't be added to the library."));
        return;
    }

    const auto newId = added->id;
    if (const auto art = ombrex::Library::artworkFile (track.id); art.existsAsFile())
    {
        ombrex::Library::saveArtwork (newId, ombrex::Library::readArtwork (art), true);
    }

    bool stemsMoved = false;
    if (! stems.empty())
    {
        const auto root = ombrex::StemCache::root();
        const auto target = root.getChildFile (newId);
        target.deleteRecursively();
        root.createDirectory();
        stemsMoved = stemsFolder.moveFileTo (target);
    }

    // The bounce's texts, grid, cues and stems in one change: one save, one announcement.
    ombrex::BounceCut cut;
    cut.title = track.title + " (mix edit)";
    cut.comment = "Bounced from the mix \"" + mixName + "\" with its edits";
    cut.offset = fileOffset;
    cut.length = end - start;
    if (stemsMoved)
        cut.stems = (int) ombrex::StemCache::stemsFor (newId).size();
    library.takeFromBounce (newId, track, cut);
    ombrex::StemCache::registerTracks (library);

    juce::NamedValueSet values;
    values.set ("stems", (int) stems.size());
    Analytics::event ("bounce_track", values);

    added = library.track (newId);
    const auto newTitle = added->title;
    char line[256];
    std::snprintf (line, sizeof (line), ": %.1f s (mix seconds %.2f to %.2f), %d stems -> ", end - start, start, end,
                   added->stemCount);
    ombrex::log ("bounce", newTitle + juce::String (line) + output.getFullPathName());

    if (onDone)
    {
        onDone (newId);
        return;
    }
    const auto message = newTitle + " is in your library" + (stems.empty() ? "." : ", split into its stems.")
        + " Play it on the live decks like any other track.";
    auto services = this->services;
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::InfoIcon)
                                      .withTitle ("Bounced to the library")
                                      .withMessage (message)
                                      .withButton ("Load on deck A")
                                      .withButton ("Load on deck B")
                                      .withButton ("OK"),
                                  [services, newId] (int answer) {
                                      if (answer != 1 && answer != 2)
                                          return;
                                      if (services.loadTrack)
                                          services.loadTrack (newId, answer - 1);
                                      else if (services.showLiveDecks)
                                          services.showLiveDecks();
                                  });
}

void start (const Services& services, const juce::String& mixId, const juce::String& entryId, juce::Component* centreOn,
            std::function<void (const juce::String&)> onDone)
{
    juce::String reason;
    auto work = Work::plan (services, mixId, entryId, std::move (onDone), reason);
    if (work == nullptr)
    {
        // A track still being analysed only needs waiting for; anything else is gone or broken.
        const auto* mix = services.library->mix (mixId);
        const auto* entry = mix != nullptr ? findEntry (*mix, entryId) : nullptr;
        const auto* track = entry != nullptr ? services.library->track (entry->track) : nullptr;
        const bool analysing = track != nullptr && juce::File (track->path).existsAsFile() && ! track->bpm;
        if (services.show)
            services.show (analysing ? ombrex::Notice::guidance ("Not analysed yet", reason) : ombrex::Notice::failure (reason));
        return;
    }
    const auto title = "Bouncing " + work->sourceTrack().title;
    auto* job = new Job (std::move (work), title, centreOn);
    job->launchThread();
}
}
