/*
 * Splits tracks into stem files one at a time on a low-priority thread, and keeps the library's
 * stem states in line with the folders on disk. A request enters a queue guarded by the lock; run
 * takes the front entry, and process loads or reuses the network, decodes the audio, writes FLAC
 * files into a partial folder and then swaps that folder into place. The split thread doesn't
 * touch the library itself: it posts its results, and applyStatus passes them on. Cancelling sets
 * a flag and terminates the network under the same lock. When a running track is removed or the
 * cache is cleared, the track is only marked, and run deletes its folders once process has
 * returned. Vocal measures and trash deletion have pools of their own, which the destructor waits
 * for.
 */
#include "stems/StemService.h"
#include "stems/DemucsSeparator.h"
#include "stems/StemCache.h"
#include "stems/StemModel.h"
#include "library/Identifiers.h"
#include "core/CheckedStream.h"
#include "core/Log.h"
#include "core/ThreadStop.h"
#include "core/UsageEvents.h"
#include "analysis/AudioLoader.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <unordered_set>

using ombrex::StemStatus;
namespace StemCache = ombrex::StemCache;

namespace
{
// Samples per channel handed to a FLAC writer in one call: a block of 5000 goes out as 2048, 2048
// and 904.
constexpr int flacPiece = 2048;

std::unique_ptr<juce::OutputStream> openFileStream (const juce::File& file)
{
    // A FileOutputStream opens an existing file at its end, so a stem starts clean only because
    // process deletes the partial folder first.
    auto stream = std::make_unique<juce::FileOutputStream> (file, 16384);
    if (! stream->openedOk())
        return nullptr;
    return stream;
}

// The root mean square over both channels together, hence the division by twice the length: a left
// channel of constant 0.5 beside a silent right one gives sqrt (0.25 / 2), about 0.354. Both
// vectors must hold at least length samples.
double rms (const std::vector<float>& left, const std::vector<float>& right, size_t length)
{
    if (length == 0)
        return 0.0;
    double sum = 0.0;
    for (size_t i = 0; i < length; ++i)
        sum += (double) left[i] * left[i] + (double) right[i] * right[i];
    return std::sqrt (sum / (2.0 * (double) length));
}

double windowRms (const std::vector<float>& x, size_t start, size_t end)
{
    // The end is cut to the samples there are, so the mean is taken over what was really read; a
    // window wholly past the end gives 0.
    end = juce::jmin (end, x.size());
    if (start >= end)
        return 0.0;
    double sum = 0.0;
    for (size_t i = start; i < end; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) (end - start));
}

/** The share of audible seconds in which the track's vocal stem is clearly
        present, from its cached stems; nothing when the stems can't be read or the
        reading was cut short by `stop`. */
std::optional<double> vocalPresenceOf (const juce::String& trackId, const std::atomic<bool>& stop)
{
    const auto kinds = StemCache::stemsFor (trackId);
    if (kinds.empty())
        return std::nullopt;

    // The stems are summed back into the full mix here, so the measure needs nothing but the
    // cache, not the track's own audio file.
    std::vector<float> full, vocals;
    bool haveVocals = false;
    for (auto kind : kinds)
    {
        // Read at 44100 Hz so that the window of 44100 samples below is one second. One unreadable
        // stem ends the measure, since a sum without it would make the vocals' share look larger.
        auto mono = ombrex::AudioLoader::loadMono (StemCache::file (trackId, kind), 44100.0, &stop);
        if (! mono)
            return std::nullopt;
        const auto length = mono->samples.size();
        // Stems may differ in length: the sum grows to the longest, and shorter ones count as
        // silent past their end.
        if (full.size() < length)
            full.resize (length, 0.0f);
        for (size_t i = 0; i < length; ++i)
            full[i] += mono->samples[i];
        // Moved only after its samples went into the sum; the vector is empty from here on.
        if (kind == ombrex::StemKind::vocals)
            vocals = std::move (mono->samples), haveVocals = true;
    }
    if (! haveVocals)
        return std::nullopt;

    size_t n = vocals.size();
    if (! full.empty())
        n = juce::jmin (n, full.size());
    if (n == 0)
        return 0.0;

    // One-second windows, the last counted from half a second up: 2.5 s of audio gives three
    // windows, 2.4 s only two.
    constexpr size_t w = 44100;
    int counted = 0, vocal = 0;
    for (size_t start = 0; start < n; start += w)
    {
        if (n - start < w / 2)
            break; // a last window shorter than half a window is left out
        const double v = windowRms (vocals, start, start + w);
        if (start >= full.size())
            continue;
        const double m = windowRms (full, start, start + w);
        // Near-silent seconds are left out of both counts, so long pauses don't lower the share.
        if (m < 0.001)
            continue;
        ++counted;
        // Vocals must pass a fixed floor and reach a tenth of the mix. With a mix at 0.2 they need
        // 0.02; with a quiet mix at 0.05 a tenth would be 0.005, so the floor of 0.01 decides.
        if (v > 0.01 && v >= 0.1 * m)
            ++vocal;
    }
    // With no audible window the share is 0 rather than a division by zero, and that counts as a
    // measured value, unlike the empty result for stems that can't be read.
    return counted == 0 ? 0.0 : (double) vocal / (double) counted;
}

// Callers end their texts with a line break, which is taken off before the text goes to the log as
// one line.
void printLine (const juce::String& text)
{
    ombrex::logLine (text.trimCharactersAtEnd ("\n"));
}
}

//==============================================================================
StemService::StemService (ombrex::Library& l, Hooks h) : juce::Thread ("stems"), hooks (std::move (h)), library (l)
{
    // A split killed mid-way leaves its ".partial" folder behind; no split runs yet, so
    // every one of them is stale.
    if (StemCache::root().isDirectory())
        for (const auto& entry :
             juce::RangedDirectoryIterator (StemCache::root(), false, "*.partial", juce::File::findDirectories))
            if (ombrex::isIdentifier (entry.getFile().getFileNameWithoutExtension()))
                entry.getFile().deleteRecursively();

    // A cache clearing that was cut short leaves its trash behind.
    deleteTrashInBackground();

    // Bring every track's stem state in line with the stem folders on disk. One listing
    // of the stems folder tells which tracks have a folder at all, so a large library
    // with few split tracks costs no file checks per track before the window shows.
    std::unordered_set<juce::String> folders;
    if (StemCache::root().isDirectory())
        for (const auto& entry : juce::RangedDirectoryIterator (StemCache::root(), false, "*", juce::File::findDirectories))
            folders.insert (entry.getFile().getFileName());
    // Saved and announced only when a track's state changed.
    library.stemsFoundForEveryTrack ([&] (const juce::String& id) {
        // Neither a stem folder nor one set aside: no stems, settled from the listing alone.
        if (folders.count (id) == 0 && folders.count (id + ".old") == 0)
            return 0;
        // A crash between moving old stems aside and moving new ones in leaves them in ".old".
        if (StemCache::stemsFor (id).empty() && ! StemCache::stemsFor (id + ".old").empty())
        {
            // The folder holds no stems at this point, so nothing usable is lost, and the name
            // must be free for the move.
            StemCache::folder (id).deleteRecursively();
            StemCache::replacedFolder (id).moveFileTo (StemCache::folder (id));
        }
        return stemsOnDisk (id);
    });
    // Renderers find a track's stems through its audio file.
    StemCache::registerTracks (library);

    library.addChangeListener (this);
    library.onTracksRemoved = [this] (const juce::StringArray& ids) { tracksRemoved (ids); };

    demoCount = juce::SystemStats::getEnvironmentVariable ("OMBREX_DEMO_SPLIT", "0").getIntValue();
    diagnostics = demoCount > 0;
    // Checks once without waiting for a library change, as none need come when no analysis is
    // pending.
    if (demoCount > 0)
        post ([this] { changeListenerCallback (nullptr); });

    // Started last, because the split thread reads members set above, such as diagnostics, without
    // the lock.
    startThread (juce::Thread::Priority::low);
}

// The order matters: posted functions are cut off first, then the pools finish, then the split is
// stopped, and the model goes only when its thread has ended.
StemService::~StemService()
{
    // Posted functions hold a bare pointer to the service, so they must be cut off before its
    // members go.
    liveness.revoke();
    // A measure of vocals in progress stops reading its stems at once.
    closing.store (true);
    ombrex::finishPoolPatiently (vocalsPool, "the vocals measures");
    ombrex::finishPoolPatiently (trashPool, "the deletion of cleared stems");
    library.removeChangeListener (this);
    library.onTracksRemoved = nullptr;
    signalThreadShouldExit();
    {
        std::lock_guard<std::mutex> g (lock);
        // Emptied under the same lock that sets cancelFlag: run resets the flag only when it takes
        // an entry, so with an empty queue the cancel can't be undone.
        queue.clear();
        queuedFiles.clear();
        queuedCounts.clear();
        cancelFlag = true;
        if (model != nullptr)
            try
            {
                // Ends an inference in progress. A model still being loaded isn't reachable here;
                // process sees cancelFlag once it is in place and terminates it then.
                model->terminate();
            }
            catch (...)
            {
            }
    }
    // An idle split thread waits without a time limit, so without this signal it would never see
    // that it should exit.
    wake.signal();
    ombrex::stopThreadPatiently (*this, "the stem split");
    // process uses the network through a raw pointer outside the lock, so the model may go only
    // after the thread has stopped.
    model.reset();
}

//==============================================================================
juce::File StemService::modelFile (int count)
{
    const auto name = juce::String (count < 6 ? "htdemucs.onnx" : "htdemucs_6s.onnx");
    const auto env = juce::SystemStats::getEnvironmentVariable (count < 6 ? "OMBREX_STEM_MODEL" : "OMBREX_STEM_MODEL_6S", {});
    // A path from the environment wins and is returned without a check that it exists; a relative
    // one is resolved against the working directory.
    if (env.isNotEmpty())
        return juce::File::getCurrentWorkingDirectory().getChildFile (env);

    auto inData = ombrex::Library::dataFolder().getChildFile ("Models").getChildFile (name);
    if (inData.existsAsFile())
        return inData;

    auto besideExe = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                         .getParentDirectory()
                         .getChildFile ("Models")
                         .getChildFile (name);
    if (besideExe.existsAsFile())
        return besideExe;
    // Found nowhere: the data folder's path is returned all the same, so that unavailableReason
    // can name the folder where the model belongs.
    return inData;
}

// Empty when the model file for this count exists, otherwise a text for the user. It checks only
// that the file is there; whether it loads shows when a split starts.
juce::String StemService::unavailableReason (int count)
{
    auto file = modelFile (count);
    if (file.existsAsFile())
        return {};
    const auto folder = file.getParentDirectory().getFullPathName();
    // Choosing four stems only helps when their model is there.
    if (count >= 6 && modelFile (4).existsAsFile())
        return "The 6-stem separation model isn't installed. Put htdemucs_6s.onnx in " + folder
            + " to split into six stems, or choose 4 stems in Settings > General > Stem separation.";
    return "The stem separation model isn't installed. Put htdemucs.onnx (four stems) or htdemucs_6s.onnx (six stems) in "
        + folder + "; until then, stem separation is unavailable.";
}

// Falls back only when that helps: a wanted 6 becomes 4 if just the four-stem model exists, but
// stays 6 if neither does, so that the missing-model text is shown.
int StemService::countFor (int wanted)
{
    if (wanted >= 6 && ! modelFile (6).existsAsFile() && modelFile (4).existsAsFile())
        return 4;
    return wanted;
}

// Empty unless countFor would really lower the count, so it can be asked for any setting.
juce::String StemService::fallbackSentence (int wanted)
{
    if (countFor (wanted) == wanted)
        return {};
    return "The 6-stem model isn't installed, so splits use the 4-stem model: vocals, drums, bass and other (the guitar "
           "and piano are in other).";
}

//==============================================================================
void StemService::split (const juce::StringArray& trackIds)
{
    // Not forced: tracks whose stems are ready are left alone.
    enqueue (trackIds, countFor (newSplitStems), false);
}

// Adds tracks to the queue and wakes the split thread. The queue holds the order, while
// queuedFiles and queuedCounts hold each waiting track's file and stem count; an id must enter and
// leave all three together under the lock. With force, tracks that already have stems are split
// again.
void StemService::enqueue (const juce::StringArray& trackIds, int count, bool force)
{
    const auto reason = unavailableReason (count);
    if (reason.isNotEmpty())
    {
        report (ombrex::Notice::guidance ("Separation model missing", reason));
        return;
    }

    juce::StringArray queued;
    {
        std::lock_guard<std::mutex> g (lock);
        for (auto& id : trackIds)
        {
            const auto* track = library.track (id);
            // An id listed twice is queued once, as its first pass has put it into queuedFiles.
            if (track == nullptr || (track->stemStatus == StemStatus::ready && ! force) || id == runningId
                || queuedFiles.count (id) > 0)
                continue;
            queue.push_back (id);
            // The path is taken now, so the split thread never has to look the track up in the
            // library.
            queuedFiles[id] = juce::File::getCurrentWorkingDirectory().getChildFile (track->path);
            queuedCounts[id] = count;
            queued.add (id);
        }
    }
    if (queued.isEmpty())
        return;
    // The split's updates are posted to this thread, so they come after this.
    library.splitsQueued (queued);
    wake.signal();
}

// A waiting track simply leaves the queue and is settled here; a running one is only told to stop,
// and the split thread settles it.
void StemService::cancel (const juce::StringArray& trackIds)
{
    juce::StringArray settle;
    {
        std::lock_guard<std::mutex> g (lock);
        for (auto& id : trackIds)
        {
            if (queuedFiles.count (id) > 0)
            {
                queue.erase (std::remove (queue.begin(), queue.end(), id), queue.end());
                queuedFiles.erase (id);
                queuedCounts.erase (id);
            }
            else if (id == runningId)
            {
                // Both are needed: the flag is seen between segments by the progress callback,
                // while terminate ends an inference already under way. The flag also makes process
                // treat the resulting error as a cancel, not a failure.
                cancelFlag = true;
                if (model != nullptr)
                    try
                    {
                        model->terminate();
                    }
                    catch (...)
                    {
                    }
                continue; // the running split settles its own state
            }
            // Also reached for tracks neither waiting nor running that the library still shows as
            // splitting.
            if (const auto* track = library.track (id); track != nullptr && track->stemStatus == StemStatus::splitting)
                settle.add (id);
        }
    }
    // Called after the lock is released; each state is taken from the stems on disk, so a track
    // with older stems gets them back.
    library.stemsFound (settle, stemsOnDisk);
}

bool StemService::isQueued (const juce::String& trackId) const
{
    std::lock_guard<std::mutex> g (lock);
    // While nothing runs, runningId is empty, so an empty id would otherwise match it.
    return trackId.isNotEmpty() && (runningId == trackId || queuedFiles.count (trackId) > 0);
}

// The stem count of the track's running or waiting split, and 0 when it has none.
int StemService::splitStemCount (const juce::String& trackId) const
{
    std::lock_guard<std::mutex> g (lock);
    if (trackId.isNotEmpty() && runningId == trackId)
        return runningCount;
    if (queuedFiles.count (trackId) > 0)
    {
        auto it = queuedCounts.find (trackId);
        return it != queuedCounts.end() ? it->second : newSplitStems;
    }
    return 0;
}

juce::String StemService::runningTrack() const
{
    std::lock_guard<std::mutex> g (lock);
    return runningId;
}

void StemService::post (std::function<void()> function)
{
    liveness.post (std::move (function));
}

// Keeps the message as the latest report, then hands the notice to the callback if one is set;
// without one it goes to the log and isn't lost.
void StemService::report (const ombrex::Notice& notice)
{
    latestReport = notice.message;
    if (onReport)
        onReport (notice);
    else
        ombrex::logLine (notice.title + ": " + notice.message);
}

//==============================================================================
int StemService::stemsOnDisk (const juce::String& id)
{
    return (int) StemCache::stemsFor (id).size();
}

// Runs as a posted function and gives the library one update from the split thread. The stem count
// comes from the disk at this moment, not from when the update was posted.
void StemService::applyStatus (const juce::String& id, StemStatus status, double progress)
{
    bool waiting = false;
    {
        std::lock_guard<std::mutex> g (lock);
        waiting = queuedFiles.count (id) > 0;
    }
    // A track queued again since this update was posted keeps its waiting state.
    if (! waiting)
    {
        if (status == StemStatus::splitting)
            library.splitProgress (id, progress);
        else
            library.splitEnded (id, status, stemsOnDisk (id));
    }
    // A split that ended may have added, replaced or deleted files, so renderers get a fresh
    // registration even when the track is waiting again.
    if (status != StemStatus::splitting)
        StemCache::registerTracks (library);
}

void StemService::postStatus (const juce::String& id, StemStatus status, double progress)
{
    post ([this, id, status, progress] { applyStatus (id, status, progress); });
}

// Used where the outcome is whatever the disk holds: a cancelled second split of a track ends as
// ready with its old stems, a cancelled first one as not split. The disk is read when the function
// runs, after any deletion made before posting.
void StemService::postSettled (const juce::String& id)
{
    post ([this, id] {
        const bool has = ! StemCache::stemsFor (id).empty();
        applyStatus (id, has ? StemStatus::ready : StemStatus::notSplit, has ? 1.0 : 0.0);
    });
}

//==============================================================================
void StemService::run()
{
    while (! threadShouldExit())
    {
        juce::String id;
        juce::File file;
        int count = 0;
        {
            // The entry leaves the queue and becomes the running one under a single lock, so
            // cancel finds it in one place or the other. cancelFlag is reset in the same step;
            // doing it later could wipe out a cancel meant for this track.
            std::lock_guard<std::mutex> g (lock);
            if (! queue.empty())
            {
                id = queue.front();
                queue.pop_front();
                file = queuedFiles[id];
                auto it = queuedCounts.find (id);
                count = it != queuedCounts.end() ? it->second : newSplitStems;
                queuedFiles.erase (id);
                queuedCounts.erase (id);
                runningId = id;
                runningCount = count;
                cancelFlag = false;
            }
        }

        if (id.isEmpty())
        {
            // Until a split is queued or the service stops (both signal it).
            wake.wait (-1);
            // Back to the loop's test, since the wake may have come from the destructor.
            continue;
        }

        process (id, file, count);

        bool deleteFolders = false, removed = false;
        {
            // The marks are read under the same lock that clears runningId: a removal or clearing
            // either marked the track before this, or finds nothing running and deletes the
            // folders itself.
            std::lock_guard<std::mutex> g (lock);
            runningId.clear();
            runningCount = 0;
            removed = removedWhileRunning.erase (id) > 0;
            // The erase stands first so that it happens even for a removed track; a mark left
            // behind would delete the stems of a later split of the same track.
            deleteFolders = clearedWhileRunning.erase (id) > 0 || removed;
            if (deleteFolders)
            {
                // The split has stopped writing: its folders can go now.
                StemCache::folder (id).deleteRecursively();
                StemCache::partialFolder (id).deleteRecursively();
                StemCache::replacedFolder (id).deleteRecursively();
            }
        }
        if (removed)
            printLine ("[stems] cancelled the split of a removed track and deleted its stems\n");
        // process may already have posted ready for this track; settling it again after the
        // deletion brings the state back in line with the disk.
        if (deleteFolders)
            postSettled (id);
    }
}

// One split from start to end on the split thread. Finishing, cancelling and failing each post a
// final state, and old stems are touched only once all the new files are complete.
void StemService::process (const juce::String& id, const juce::File& file, int n)
{
    const double t0 = juce::Time::getMillisecondCounterHiRes();
    const auto partial = StemCache::partialFolder (id);
    const auto writeFailedText = "Couldn't write stem files in " + partial.getFullPathName() + ".";
    std::optional<ombrex::StereoAudio> audio;
    juce::String deviceName;

    try
    {
        const bool flag = device == 1;
        bool reuse = false;
        {
            std::lock_guard<std::mutex> g (lock);
            // The loaded network is kept between splits while both its flag and its stem count
            // match; going from 4 to 6 stems loads another.
            reuse = model != nullptr && model->deviceFlag == flag && model->sourceCount() == n;
        }
        if (! reuse)
        {
            std::unique_ptr<StemModel> old;
            {
                std::lock_guard<std::mutex> g (lock);
                old = std::move (model);
            }
            // Destroyed before the new one is loaded, so two networks are never held at once, and
            // outside the lock, so that callers don't wait for it.
            old.reset();
            auto fresh = StemModel::load (n, flag);
            std::lock_guard<std::mutex> g (lock);
            model = std::move (fresh);
        }

        StemModel* network = nullptr;
        {
            // Clearing and the check of cancelFlag share one lock with cancel: an earlier cancel
            // is applied again here, and a later one reaches the network directly.
            std::lock_guard<std::mutex> g (lock);
            network = model.get();
            network->clearTerminate();
            if (cancelFlag)
                network->terminate(); // a cancel that came while no model was loaded
            deviceName = network->deviceName();
        }
        const double t1 = juce::Time::getMillisecondCounterHiRes();

        audio = ombrex::DemucsSeparator::loadStereo (file);
        if (! audio)
            throw std::runtime_error (("Couldn't read " + file.getFileName() + ".").toStdString());

        // Leftovers of an earlier try would otherwise mix with the new files.
        partial.deleteRecursively();
        if (! partial.createDirectory().wasOk())
            throw std::runtime_error (("Couldn't create " + partial.getFullPathName() + ".").toStdString());

        bool completed = false;
        {
            // Declared before the writers, whose streams refer to it, so it outlives them on an
            // exception too.
            bool streamFailed = false;
            juce::FlacAudioFormat flac;
            std::vector<std::unique_ptr<juce::AudioFormatWriter>> writers;
            for (int s = 0; s < n; ++s)
            {
                // Writer s belongs to entry s of the separator's source list; sink relies on this
                // order when it picks a writer by source number.
                const auto stemFile = partial.getChildFile (
                    juce::String (ombrex::stemRawValue (ombrex::DemucsSeparator::sources[(size_t) s])) + ".flac");
                auto stream = hooks.openStemStream ? hooks.openStemStream (stemFile) : openFileStream (stemFile);
                if (stream == nullptr)
                    throw std::runtime_error (writeFailedText.toStdString());
                // Failed writes are noted in streamFailed, which is checked as well as the
                // writer's own result.
                auto checked = std::make_unique<ombrex::CheckedStream> (std::move (stream), streamFailed);
                std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (checked.get(), 44100.0, 2, 24, {}, 0));
                if (writer == nullptr)
                    throw std::runtime_error (writeFailedText.toStdString());
                checked.release(); // the writer owns its stream now
                writers.push_back (std::move (writer));
            }

            auto runNetwork = [network] (const float* mix, const float* spec, float* specOut, float* waveOut) {
                network->run (mix, spec, specOut, waveOut);
            };
            // Receives finished audio for one source and writes it piece by piece. Throwing is its
            // way to stop the separation, and the catch below then cleans up.
            auto sink = [&] (int source, const float* left, const float* right, int count) {
                for (int pos = 0; pos < count; pos += flacPiece)
                {
                    const float* channels[] = { left + pos, right + pos };
                    if (! writers[(size_t) source]->writeFromFloatArrays (channels, 2, juce::jmin (flacPiece, count - pos)))
                        throw std::runtime_error (writeFailedText.toStdString());
                }
                if (streamFailed)
                    throw std::runtime_error (writeFailedText.toStdString());
            };
            // Returning false ends the separation early without an error; otherwise the fraction
            // goes to the library.
            auto progress = [&] (double fraction) {
                if (cancelFlag || threadShouldExit())
                    return false;
                postStatus (id, StemStatus::splitting, fraction);
                return true;
            };

            completed = ombrex::DemucsSeparator::separate (*audio, runNetwork, sink, progress, n);
            // Destroying the writers writes out what they still hold, which can fail on a full
            // disk; that is why streamFailed is checked once more below.
            writers.clear(); // finishes the FLAC files
            if (! diagnostics)
                audio.reset(); // only the diagnostics compare against the input
            if (streamFailed)
                throw std::runtime_error (writeFailedText.toStdString());
        }

        if (! completed)
        {
            // The files are closed by now, so the folder can go; any older stems were never
            // touched.
            partial.deleteRecursively();
            postSettled (id);
            return;
        }

        // Old stems stay usable until the new folder is in place, and come back if it can't be.
        const auto target = StemCache::folder (id);
        const auto aside = StemCache::replacedFolder (id);
        const auto moveFailedText = "Couldn't move the stems to " + target.getFullPathName() + ".";
        // The swap goes in steps: old stems aside, new ones in, old ones deleted. If the program
        // ends between the two moves, the constructor finds the stems set aside and moves them
        // back.
        aside.deleteRecursively();
        const bool hadOld = target.exists();
        if (hadOld && ! moveFolder (target, aside))
            throw std::runtime_error (moveFailedText.toStdString());
        if (! moveFolder (partial, target))
        {
            if (hadOld)
                aside.moveFileTo (target);
            throw std::runtime_error (moveFailedText.toStdString());
        }
        if (hadOld)
            aside.deleteRecursively();

        // Posted before the vocals are measured, as that reads every stem again and the user
        // needn't wait for it.
        postStatus (id, StemStatus::ready, 1.0);

        if (auto presence = vocalPresenceOf (id, closing))
            post ([this, id, value = *presence] { library.setVocalPresence (id, value); });

        juce::NamedValueSet values;
        values.set ("stems", n);
        // Whole seconds since the split began, model load and vocals measure included: 63.9 s is
        // reported as 63.
        values.set ("seconds", (int) ((juce::Time::getMillisecondCounterHiRes() - t0) / 1000.0));
        Analytics::event ("stems_split", values);

        if (diagnostics)
            printDiagnostics (id, file, *audio, t0, t1, deviceName);
    }
    catch (const std::exception& e)
    {
        // Leaving the block above has already closed the writers, so no file in the folder is
        // still open.
        partial.deleteRecursively();
        // A terminated inference arrives here as an exception too; after a cancel or at shutdown
        // it is settled quietly instead of being reported.
        if (cancelFlag || threadShouldExit())
        {
            postSettled (id);
            return;
        }
        const juce::String message (e.what());
        postStatus (id, StemStatus::failed, 0.0);
        juce::NamedValueSet values;
        values.set ("code", "split_failed");
        values.set ("stems", n);
        Analytics::event ("app_error", values);
        // The title is looked up when this runs; if the track has been removed by then, the file
        // name stands in.
        post ([this, id, file, message] {
            const auto* track = library.track (id);
            const auto name = track != nullptr ? track->title : file.getFileNameWithoutExtension();
            report ({ ombrex::BoxKind::failure, "Stem separation", "Couldn't split " + name + ": " + message, {} });
        });
        ombrex::logLine ("Stem separation failed for " + file.getFileName() + ": " + message);
    }
}

// Every folder move of a split goes through here, so a hook can replace them all; the result says
// whether the folder moved.
bool StemService::moveFolder (const juce::File& from, const juce::File& to)
{
    if (hooks.moveFolder)
        return hooks.moveFolder (from, to);
    return from.moveFileTo (to);
}

// Reads the written stems back from disk, sums them and compares the sum with the input, so the
// figures cover the FLAC files as well as the network. The input's two channels must be equally
// long.
void StemService::printDiagnostics (const juce::String& id, const juce::File& file, const ombrex::StereoAudio& input, double t0,
                                    double t1, const juce::String& deviceName)
{
    const auto name = file.getFileName();
    const size_t length = input.left.size();
    std::vector<float> sumL (length, 0.0f), sumR (length, 0.0f);
    const auto kinds = StemCache::stemsFor (id);
    juce::StringArray names;
    for (auto kind : kinds)
    {
        names.add (ombrex::stemRawValue (kind));
        auto stem = ombrex::DemucsSeparator::loadStereo (StemCache::file (id, kind));
        if (! stem)
            continue;
        // Past the end of a short stem nothing is added, so a missing tail shows up as difference.
        const size_t n = juce::jmin (length, stem->left.size());
        for (size_t i = 0; i < n; ++i)
            sumL[i] += stem->left[i], sumR[i] += stem->right[i];
        const double r = rms (stem->left, stem->right, stem->left.size());
        // The floor of 1e-9 keeps the logarithm finite: a silent stem prints as -180 dBFS.
        printLine (juce::String::formatted ("OMBREX_DEMO_SPLIT: %s: %s.flac %.1f s, RMS %.4f (%.1f dBFS)\n", name.toRawUTF8(),
                                            ombrex::stemRawValue (kind), (double) stem->left.size() / 44100.0, r,
                                            20.0 * std::log10 (juce::jmax (r, 1e-9))));
    }
    const double original = rms (input.left, input.right, length);
    printLine (juce::String::formatted ("OMBREX_DEMO_SPLIT: %s: %d stems (%s); original RMS %.4f (%.1f dBFS)\n", name.toRawUTF8(),
                                        (int) kinds.size(), names.joinIntoString (", ").toRawUTF8(), original,
                                        20.0 * std::log10 (juce::jmax (original, 1e-9))));
    double signal = 0.0, noise = 0.0, maxDiff = 0.0;
    for (size_t i = 0; i < length; ++i)
    {
        const double dl = (double) sumL[i] - input.left[i], dr = (double) sumR[i] - input.right[i];
        signal += (double) input.left[i] * input.left[i] + (double) input.right[i] * input.right[i];
        noise += dl * dl + dr * dr;
        maxDiff = juce::jmax (maxDiff, std::abs (dl), std::abs (dr));
    }
    // Taken after the read-back, so the total and the speed include the vocals measure and this
    // comparison. With 180 s of audio and 60 s since the model load, the speed reads 3.00x.
    const double t2 = juce::Time::getMillisecondCounterHiRes();
    const double seconds = (double) length / 44100.0;
    // The noise is the energy of the difference: an error of a thousandth of the signal's
    // amplitude gives a ratio of 1e6, printed as 60 dB. Its floor avoids dividing by zero on an
    // exact match.
    printLine (juce::String::formatted ("OMBREX_DEMO_SPLIT: %s: %.1f s of audio split in %.1f s (model load %.1f s, %.2fx real "
                                        "time) on %s; stems sum to the original with SNR %.1f dB, max difference %.4f\n",
                                        name.toRawUTF8(), seconds, (t2 - t0) / 1000.0, (t1 - t0) / 1000.0,
                                        seconds / juce::jmax (1e-9, (t2 - t1) / 1000.0), deviceName.toRawUTF8(),
                                        10.0 * std::log10 (signal / juce::jmax (noise, 1e-20)), maxDiff));
}

//==============================================================================
void StemService::tracksRemoved (const juce::StringArray& ids)
{
    // First of all, so that none of these tracks can leave the queue and start while its folders
    // are being deleted.
    cancel (ids);
    {
        std::lock_guard<std::mutex> g (lock);
        for (auto& id : ids)
        {
            // An empty id would equal runningId while nothing runs, and leave a mark for no track.
            if (id.isEmpty())
                continue;
            if (id == runningId)
            {
                // The split may still be writing, so run deletes the folders once process has
                // returned.
                removedWhileRunning.insert (id);
                continue;
            }
            StemCache::folder (id).deleteRecursively();
            StemCache::partialFolder (id).deleteRecursively();
            StemCache::replacedFolder (id).deleteRecursively();
        }
    }
    StemCache::registerTracks (library);
}

juce::File StemService::trashFolder()
{
    // Beside the stems folder, so moving entries in is a rename; the unique name keeps two
    // clearings apart. Its beginning must match the pattern deleteTrashInBackground looks for.
    return StemCache::root().getSiblingFile (".Stems deleting " + juce::Uuid().toString());
}

// Collects every trash folder there is, whether just filled by clearCache or left from an earlier
// run, and deletes them in one job on the trash pool.
void StemService::deleteTrashInBackground()
{
    const auto parent = StemCache::root().getParentDirectory();
    if (! parent.isDirectory())
        return;
    juce::Array<juce::File> trash;
    for (const auto& entry : juce::RangedDirectoryIterator (parent, false, ".Stems deleting *", juce::File::findDirectories))
        trash.add (entry.getFile());
    if (trash.isEmpty())
        return;
    auto done = trashDeleted;
    trashPool.addJob ([this, trash, done] {
        for (auto& folder : trash)
            if (! deleteUnlessClosing (folder))
                return; // the service goes: the next start deletes the rest
        // Signalled only when all the folders were worked through, not when the service closed
        // first.
        done->signal();
    });
}

// Deletes a folder's contents before the folder itself, as deleteFile removes only empty folders.
// False means just that the service is closing; a file that can't be deleted still gives true, so
// the rest goes on.
bool StemService::deleteUnlessClosing (const juce::File& file)
{
    // Never into a link: only what is in the trash goes.
    if (file.isDirectory() && ! file.isSymbolicLink())
        for (const auto& entry : juce::RangedDirectoryIterator (file, false, "*", juce::File::findFilesAndDirectories))
            if (closing.load() || ! deleteUnlessClosing (entry.getFile()))
                return false;
    // One that can't be deleted stays, and so does its folder.
    file.deleteFile();
    return true;
}

void StemService::clearCache()
{
    juce::StringArray ids;
    for (auto& t : library.tracks())
        ids.add (t.id);
    // Empties the queue of library tracks and stops the running split, so that little is left in
    // the folder that can't be moved at once.
    cancel (ids);

    juce::String running;
    {
        std::lock_guard<std::mutex> g (lock);
        running = runningId;
        // run deletes the folders spared below when it sees this mark.
        if (running.isNotEmpty())
            clearedWhileRunning.insert (running);
    }

    // Everything but the folders a running split may still write to or move goes into a
    // trash folder at once (renames in the same folder are quick), and the trash is
    // deleted on a thread of its own, so a large cache never holds up the caller.
    const auto root = StemCache::root();
    const auto trash = trashFolder();
    trash.createDirectory();
    for (const auto& entry : juce::RangedDirectoryIterator (root, false, "*", juce::File::findFilesAndDirectories))
    {
        const auto file = entry.getFile();
        const auto name = file.getFileName();
        if (running.isNotEmpty() && (name == running || name == running + ".partial" || name == running + ".old"))
            continue;
        // If the rename fails, the entry is deleted on the spot, which can take longer but leaves
        // no stems behind.
        if (! file.moveFileTo (trash.getChildFile (name)))
            file.deleteRecursively();
    }
    // While a split runs, the root must stay, as its partial folder lies inside.
    if (running.isEmpty())
        root.deleteRecursively();
    deleteTrashInBackground();

    // Saved and announced whatever the tracks held, as the stems on disk are all gone.
    library.stemsDeleted();
    StemCache::registerTracks (library);
}

// Measures ready tracks that have no value yet, on a pool apart from the split thread.
// vocalsPending keeps a track from being measured twice at once.
void StemService::measureVocals (const juce::StringArray& trackIds)
{
    for (auto& id : trackIds)
    {
        const auto* track = library.track (id);
        if (track == nullptr || track->vocalPresence.has_value() || track->stemStatus != StemStatus::ready
            || vocalsPending.contains (id))
            continue;
        vocalsPending.add (id);
        vocalsPool.addJob ([this, id, flag = liveness.token()] {
            auto presence = vocalPresenceOf (id, closing);
            // The destructor waits for this pool, so the service still exists here; a revoked
            // token only means the result is no longer wanted.
            if (flag.isAlive())
                post ([this, id, presence] {
                    // Removed even when the measure gave nothing, so a later call can try the
                    // track again.
                    vocalsPending.removeString (id);
                    if (presence.has_value())
                        library.setVocalPresence (id, *presence);
                });
        });
    }
}

//==============================================================================
void StemService::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The demo starts once, at the first change that finds tracks in the library and no analysis
    // pending.
    if (demoCount <= 0 || demoStarted || library.pendingAnalyses() > 0 || library.tracks().empty())
        return;
    startDemo();
}

void StemService::startDemo()
{
    demoStarted = true;
    const int asked = juce::SystemStats::getEnvironmentVariable ("OMBREX_DEMO_SPLIT_STEMS", "0").getIntValue();
    // Above 5 means six stems and exactly 4 means four; anything else, such as an unset variable
    // read as 0, takes the current setting.
    const int count = asked > 5 ? 6 : asked == 4 ? 4 : newSplitStems;

    juce::StringArray ids;
    for (auto& t : library.tracks())
    {
        if (ids.size() >= demoCount)
            break;
        // Tracks already split into this many stems don't use up the demo's number: asked for two
        // with the first one done, it takes the second and third.
        if (t.stemStatus == StemStatus::ready && (int) StemCache::stemsFor (t.id).size() == count)
            continue;
        ids.add (t.id);
    }
    printLine (juce::String::formatted ("OMBREX_DEMO_SPLIT: splitting %d track(s) into %d stems on %s\n", ids.size(), count,
                                        device == 1 ? "" : "CPU"));
    // Forced, because a ready track with another stem count is in the list too and would otherwise
    // be skipped.
    enqueue (ids, count, true);

    // Optionally shows that removing a track mid-split never deletes the folder the split still writes.
    const auto removeAfter = juce::SystemStats::getEnvironmentVariable ("OMBREX_DEMO_SPLIT_REMOVE", "0").getDoubleValue();
    if (removeAfter > 0.0)
        liveness.postAfter ((int) std::ceil (removeAfter * 1000.0), [this] { demoRemoveRunningTrack(); });
}

// Removes the track through the library, so the service hears of it through onTracksRemoved as
// with a removal by the user.
void StemService::demoRemoveRunningTrack()
{
    const auto id = runningTrack();
    if (id.isEmpty())
    {
        printLine ("[stems] nothing is being split\n");
        return;
    }
    printLine (juce::String::formatted ("[stems] removing %s from the library while it's being split\n", id.toRawUTF8()));
    library.remove ({ id });
    // Captures only the id, and looks at the disk after the split has had three seconds to stop
    // and run to delete its folders.
    liveness.postAfter (3000, [id] {
        auto state = [] (const juce::File& f) { return f.exists() ? "still there" : "deleted"; };
        printLine (juce::String::formatted ("[stems] 3 s later: stem folder %s, partial folder %s\n",
                                            state (StemCache::folder (id)), state (StemCache::partialFolder (id))));
    });
}
