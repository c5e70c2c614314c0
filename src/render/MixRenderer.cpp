/*
 * Renders a mix timeline to stereo audio in blocks, with one voice for each of two lanes. For each
 * block render picks the item every lane should play, gets its frames at the mix's tempo, runs the
 * lane's effects and adds the result to the output. The frames come either straight from
 * stretchBlock or, after stretchAhead, from spool files that worker threads fill with the same
 * startSource and stretchBlock. Both ways share blockAt, secondsAt and wantedAt, so plan and
 * playback agree on where items start. seek drops any plan and sets the frame zero that all frame
 * counts refer to.
 */
#include "render/MixRenderer.h"
#include "render/MixVoiceEffects.h"
#include "core/ThreadNames.h"
#include "analysis/AudioLoader.h"
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

using ombrex::AutoParam;
using ombrex::StemKind;

/** One playback voice: the readers of the item it plays, the stretcher and the
    effect chain. Lives on the renderer's thread. */
struct MixRenderer::Voice
{
    // Index into the timeline's items, or -1 while the voice is idle.
    int item = -1;
    juce::String path;
    std::unique_ptr<juce::AudioFormatReader> reader;
    bool hasStems = false;
    std::vector<ombrex::StemFile> stemFiles;
    std::array<std::unique_ptr<juce::AudioFormatReader>, maxStems> stemReaders;
    // The gain each stem reached at the end of its last read, where the ramp of the next read
    // begins.
    std::array<float, maxStems> stemGains {};
    double sourceRate = 44100.0;
    // The next file frame to read. startSource derives it from the bar: with the first beat at 0.5
    // s, 120 bpm and a start 4 bars after gridBar, it is 0.5 + 4 * 240 / 120 = 8.5 s, or frame
    // 374850 at 44100 Hz.
    juce::int64 sourceFrame = 0;
    // The fraction of a source frame the last block could not read, always below 1; stretchBlock
    // adds it to the next block's need.
    double carry = 0.0;
    // For a full-mix file, the gain reached at the end of the last block, from which the next one
    // ramps. For stems it is only the mean of their gains, kept for the status.
    float level = 0.0f;
    /// The item plays at its own tempo and rate: its frames pass unstretched.
    bool bypass = false;
    /// Seconds between handing a frame to the stretcher and hearing it.
    double lead = 0.0;
    juce::AudioBuffer<float> input { 2, 8192 };
    juce::AudioBuffer<float> stemBuffer { 2, 8192 };
    std::unique_ptr<ombrex::TimeStretcher> stretcher;
    bool stretcherUsed = false; ///< primed for an item since it was configured
    MixVoiceEffects effects;
};

namespace
{
// The order counts too: the same files listed differently are a different set, because readers and
// gains are matched to stems by index.
bool sameStems (const std::vector<ombrex::StemFile>& a, const std::vector<ombrex::StemFile>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t k = 0; k < a.size(); ++k)
        if (a[k].kind != b[k].kind || a[k].file.getFullPathName() != b[k].file.getFullPathName())
            return false;
    return true;
}

std::unique_ptr<juce::AudioFormatReader> openIfFile (const juce::File& file)
{
    if (! file.existsAsFile())
        return nullptr;
    return ombrex::AudioLoader::openReader (file);
}

double rateOf (const juce::AudioFormatReader* reader, double fallback)
{
    return reader != nullptr && reader->sampleRate > 0.0 ? reader->sampleRate : fallback;
}

// Only ever enlarges, and growing discards the contents and may move the memory, so take channel
// pointers after this call.
void grow (juce::AudioBuffer<float>& buffer, int frames)
{
    if (buffer.getNumSamples() < frames)
        buffer.setSize (2, frames, false, false, true);
}

// Reads frames from a reader into channels 0 and 1 (a mono file on both); silence
// without a reader, past the end, or when the read fails.
void readInto (juce::AudioFormatReader* reader, juce::AudioBuffer<float>& buffer, int frames, juce::int64 at)
{
    if (reader == nullptr || ! reader->read (&buffer, 0, frames, at, true, true))
        buffer.clear (0, frames);
}
}

/** Stretching ahead: the plan of every item's blocks from a seek on, the pool
    threads that stretch them, and the unnamed spool files that carry each item's
    stretched frames (interleaved floats) to the rendering thread. */
struct MixRenderer::Ahead
{
    // One step of render's loop, worked out in advance: its length, and the bar and seconds at its
    // first frame.
    struct Block
    {
        int frames = 0;
        double bar = 0.0, seconds = 0.0;
    };

    /** One item played on a lane from its start to its end or its replacement. */
    struct Segment
    {
        size_t lane = 0;
        int item = -1;
        std::vector<Block> blocks;
        // Set by the worker before its first publish; the rendering thread uses it only once ready
        // or finished shows that publish. It is -1 before opening and after closing.
        int file = -1;
        std::atomic<juce::int64> ready { 0 }; ///< frames written, readable
        std::atomic<bool> finished { false };
        juce::int64 taken = 0; ///< frames the rendering thread has read

        ~Segment()
        {
            if (file >= 0)
                ::close (file);
        }
    };

    Ahead (const MixRenderer& r, juce::File f, std::function<bool()> c)
        : owner (r), folder (std::move (f)), cancelled (std::move (c))
    {
    }

    // Workers look at stopping between blocks, so each join waits for about one block at most.
    // Joining here, before any member is destroyed, keeps the segments, voices and lock alive for
    // as long as a worker can use them.
    ~Ahead()
    {
        stopping.store (true);
        for (auto& t : threads)
            t.join();
    }

    const MixRenderer& owner;
    const juce::File folder;
    const std::function<bool()> cancelled;
    juce::int64 lastFrame = 0;
    std::vector<std::unique_ptr<Segment>> segments; // in the order they start
    std::array<int, 2> current { -1, -1 };          // each lane's segment being read

    std::atomic<size_t> next { 0 };
    std::atomic<bool> stopping { false };
    std::vector<std::unique_ptr<Voice>> voices;
    std::vector<std::thread> threads;
    std::mutex lock;
    std::condition_variable written;
    juce::String failed;

    // Keeps the first reason, since later failures are often just its consequences. Setting
    // stopping makes the other workers quit at their next block, and the wake-up lets a waiting
    // take return false.
    void fail (const juce::String& why)
    {
        {
            const std::lock_guard<std::mutex> hold (lock);
            if (failed.isEmpty())
                failed = why;
        }
        stopping.store (true);
        written.notify_all();
    }

    void start (int count)
    {
        for (int k = 0; k < count; ++k)
        {
            // These voices only ever read and stretch, so their effects are not prepared. Effects
            // run on the rendering thread, in the renderer's own two voices.
            auto v = std::make_unique<Voice>();
            v->stretcher = owner.makeStretcher ? owner.makeStretcher() : nullptr;
            if (v->stretcher != nullptr)
                v->stretcher->configure (owner.sampleRate);
            voices.push_back (std::move (v));
        }
        for (auto& v : voices)
            threads.emplace_back ([this, voice = v.get(), number = (int) threads.size() + 1] {
                ombrex::nameThisThread (ombrex::threadName ("stretch", number));
                work (*voice);
            });
    }

    // One worker's life: claim a segment, open its spool file, stretch the planned blocks in order
    // and append them in chunks, publishing after each chunk, until no segment is left or stopping
    // is set.
    void work (Voice& v)
    {
        // A chunk is written once at least this many frames are pending. Just before that fewer
        // are held, and one more block adds at most blockFrames, so the vector's size covers the
        // worst case.
        constexpr int chunkFrames = 32768;
        std::vector<float> pending ((size_t) (chunkFrames + blockFrames) * 2);
        juce::AudioBuffer<float> block (2, blockFrames);
        for (;;)
        {
            // The atomic counter hands each segment to exactly one worker, in the order the
            // segments start, so what is heard first is also stretched first.
            const auto k = next.fetch_add (1);
            if (k >= segments.size() || stopping.load())
                return;
            auto& s = *segments[k];
            const auto name = folder.getChildFile ("ombrex-stretch-" + juce::Uuid().toString()).getFullPathName();
            s.file = ::open (name.toRawUTF8(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (s.file < 0)
                return fail (std::strerror (errno));
            ::unlink (name.toRawUTF8()); // gone from the folder; the space goes with the last descriptor

            owner.startSource (v, s.item, s.blocks.empty() ? 0.0 : s.blocks.front().bar);
            // Counts this segment's frames already in the file and hides the condition variable of
            // the same name; publish does the notifying.
            juce::int64 written = 0;
            size_t held = 0;
            for (size_t b = 0; b < s.blocks.size(); ++b)
            {
                if (stopping.load())
                    return;
                const auto& at = s.blocks[b];
                float* out[2] = { block.getWritePointer (0), block.getWritePointer (1) };
                owner.stretchBlock (v, at.frames, at.bar, at.seconds, out);
                for (int j = 0; j < at.frames; ++j)
                {
                    pending[held++] = out[0][j];
                    pending[held++] = out[1][j];
                }
                // The last block flushes whatever is held, so a segment shorter than a chunk still
                // reaches its file.
                if (held >= (size_t) chunkFrames * 2 || b + 1 == s.blocks.size())
                {
                    // A frame is two floats, 8 bytes, so a chunk that follows 32768 written frames
                    // goes to byte 262144.
                    if (! writeAll (s.file, pending.data(), held * sizeof (float), written * 2 * (juce::int64) sizeof (float)))
                        return fail (std::strerror (errno));
                    written += (juce::int64) held / 2;
                    held = 0;
                    // Published only after the write has succeeded: take may read every frame
                    // below ready at once.
                    publish (s, written, false);
                }
            }
            publish (s, written, true);
        }
    }

    // Loops because pwrite may take only part of the data or be interrupted by a signal; any other
    // result of zero or less counts as failure. pwrite and pread carry their own offsets, so
    // writer and reader can share one descriptor without moving each other's position.
    static bool writeAll (int file, const float* data, size_t bytes, juce::int64 offset)
    {
        const auto* p = reinterpret_cast<const char*> (data);
        while (bytes > 0)
        {
            const auto n = ::pwrite (file, p, bytes, (off_t) offset);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            p += n;
            bytes -= (size_t) n;
            offset += n;
        }
        return true;
    }

    // The values change under the lock that take holds between checking them and going to sleep;
    // otherwise the notification could fall between the two and be missed.
    void publish (Segment& s, juce::int64 frames, bool done)
    {
        {
            const std::lock_guard<std::mutex> hold (lock);
            s.ready.store (frames);
            s.finished.store (done);
        }
        written.notify_all();
    }

    /// A lane starts its next item: its next segment, which the plan says is that item.
    void advance (size_t lane, int item)
    {
        int k = current[lane];
        if (k >= 0)
        {
            // The lane is done with it: its frames go (the worker never touches a finished one).
            auto& done = *segments[(size_t) k];
            // A segment still being written keeps its file open for the worker, and the destructor
            // closes it later. The -1 stops the destructor from closing a number that may by then
            // belong to another file.
            if (done.finished.load() && done.file >= 0)
            {
                ::close (done.file);
                done.file = -1;
            }
        }
        // Segments of both lanes share one list, so this skips those of the other lane. From the
        // initial -1 the search begins at index 0.
        do
            ++k;
        while ((size_t) k < segments.size() && segments[(size_t) k]->lane != lane);
        current[lane] = k;
        // A lane that runs out of segments or meets another item would play the wrong audio, so
        // the whole run fails instead.
        if ((size_t) k >= segments.size() || segments[(size_t) k]->item != item)
            fail ("the render left its plan");
    }

    /// The lane's next n stretched frames; false when stretching failed or was cancelled.
    bool take (size_t lane, int n, float* const* out)
    {
        const int k = current[lane];
        if (k < 0 || (size_t) k >= segments.size())
            return false;
        auto& s = *segments[(size_t) k];
        {
            std::unique_lock<std::mutex> hold (lock);
            // A finished segment may hold fewer than n frames; waiting for more would never end,
            // so the loop also stops on finished.
            while (s.ready.load() < s.taken + n && ! s.finished.load())
            {
                if (failed.isNotEmpty())
                    return false;
                // The timeout lets the cancel callback be asked about every 20 ms even when no
                // worker publishes anything.
                written.wait_for (hold, std::chrono::milliseconds (20));
                if (cancelled)
                {
                    // The callback runs without the lock, so however long it takes, workers can go
                    // on publishing.
                    hold.unlock();
                    const bool stop = cancelled();
                    hold.lock();
                    if (stop)
                        return false;
                }
            }
            if (failed.isNotEmpty())
                return false;
        }
        // Frames past the end of a finished segment become silence below: with 100 left and n =
        // 256, 100 are read and 156 are zeros.
        const auto have = (int) std::clamp<juce::int64> (s.ready.load() - s.taken, 0, n);
        std::vector<float>& buffer = interleaved;
        buffer.resize ((size_t) n * 2);
        const auto bytes = (size_t) have * 2 * sizeof (float);
        if (have > 0
            && ::pread (s.file, buffer.data(), bytes, (off_t) (s.taken * 2 * (juce::int64) sizeof (float))) != (ssize_t) bytes)
        {
            fail (std::strerror (errno));
            return false;
        }
        for (int j = 0; j < n; ++j)
        {
            out[0][j] = j < have ? buffer[(size_t) j * 2] : 0.0f;
            out[1][j] = j < have ? buffer[(size_t) j * 2 + 1] : 0.0f;
        }
        // Counts only frames really read, not the padding, so it can never pass ready.
        s.taken += have;
        return true;
    }

    // Scratch space for take, kept between calls to save allocations. Only the rendering thread
    // touches it, so it needs no lock.
    std::vector<float> interleaved;
};

MixRenderer::MixRenderer (ombrex::MixTimeline t, std::map<std::string, juce::File> f, double rate,
                          ombrex::TimeStretcherFactory factory, StemLookup stemLookup)
    : timeline (std::move (t)), sampleRate (rate), files (std::move (f)), makeStretcher (std::move (factory))
{
    // A file for which the lookup returns nothing gets no entry, and startSource then plays the
    // file itself.
    if (stemLookup)
        for (const auto& [key, file] : files)
            if (auto list = stemLookup (file))
                stems[key] = std::move (*list);

    for (auto& v : voices)
    {
        v = std::make_unique<Voice>();
        v->sourceRate = sampleRate;
        v->stretcher = makeStretcher ? makeStretcher() : nullptr;
        if (v->stretcher != nullptr)
            v->stretcher->configure (sampleRate);
        v->effects.prepare (sampleRate);
    }
    scratch.setSize (2, blockFrames);

    // Second 0 for all positions here is the timeline's first bar, which need not lie at the
    // timeline's own second 0.
    originSeconds = timeline.seconds (timeline.firstBar());
    for (const auto& item : timeline.items())
    {
        // A seam widens the span by an eighth of a bar, half a beat, on its side, but never beyond
        // the item itself. With cueInBar 16 the item starts at 15.875, or at 16 if its startBar is
        // 16 as well.
        const double start = std::max (item.cueInBar - (item.seamIn ? 0.125 : 0.0), item.startBar);
        const double end = std::min (item.cueOutBar + (item.seamOut ? 0.125 : 0.0), item.startBar + item.lengthBars);
        spanStarts.push_back (start);
        spanEnds.push_back (end);
        itemStarts.push_back (timeline.seconds (std::max (timeline.firstBar(), start)) - originSeconds);
    }
    seek (0.0);
}

MixRenderer::~MixRenderer()
{
    ahead.reset(); // its threads read the timeline and the files
}

double MixRenderer::position() const noexcept
{
    return secondsAt (framesSinceSeek);
}

double MixRenderer::endSeconds() const noexcept
{
    return timeline.seconds (timeline.totalBars()) - originSeconds + tail;
}

double MixRenderer::barAt (double secondsFromOrigin) const noexcept
{
    return timeline.bar (originSeconds + secondsFromOrigin);
}

// Approximates stem gains on a file that has no stems by their plain mean: with vocals at 0 and
// drums, bass and other at 1, the whole file plays at 0.75.
double MixRenderer::fullMixGain (const ombrex::MixTimeline& tl, int item, double bar, const std::vector<StemKind>& kinds)
{
    static const std::vector<StemKind> base { StemKind::vocals, StemKind::drums, StemKind::bass, StemKind::other };
    const auto& list = kinds.empty() ? base : kinds;
    double sum = 0.0;
    for (auto k : list)
        sum += tl.gain (item, k, bar);
    return sum / (double) list.size();
}

std::array<MixRenderer::VoiceStatus, 2> MixRenderer::status() const
{
    const juce::SpinLock::ScopedLockType lock (statusLock);
    return published;
}

void MixRenderer::seek (double seconds)
{
    // Goes first because the plan's frames count from the old seek point; destroying it also joins
    // its workers.
    ahead.reset();
    seekSeconds = seconds > 0.0 ? seconds : 0.0;
    framesSinceSeek = 0;
    itemStartFrames.clear();
    // Frame numbers relative to the seek point, negative for items that began earlier: at 48000 Hz
    // an item starting at 10 s after a seek to 12 s gets -96000. wantedAt still finds it, as it
    // only asks whether the start has passed.
    for (double t : itemStarts)
        itemStartFrames.push_back ((juce::int64) std::llround ((t - seekSeconds) * sampleRate));
    for (auto& v : voices)
    {
        // Makes the next render call startItem even for the item that was playing, so its readers
        // are placed at the new position.
        v->item = -1;
        v->effects.clear();
    }
}

bool MixRenderer::playsAtUnity (int i) const
{
    // The tempo is steady outside the transition regions and changes only where a
    // region starts or ends; inside a ramp between two different tempos it glides.
    // So the rate is 1 throughout the span when it is 1 at each of those points
    // and no such ramp touches the span.
    const double s = spanStarts[(size_t) i], e = spanEnds[(size_t) i];
    std::vector<double> points { s };
    if (timeline.followTempo())
        for (size_t k = 0; k < timeline.transitions().size(); ++k)
        {
            // Transition k joins items k and k + 1, hence the two tempos compared below.
            const auto& r = timeline.transitions()[k];
            const double rEnd = r.startBar + r.bars;
            if (rEnd < s || r.startBar >= e)
                continue;
            if (r.bars > 0 && r.spec.tempoMode == ombrex::TempoMatcher::RampMode::ramp
                && timeline.items()[k].bpm != timeline.items()[k + 1].bpm)
                return false;
            for (double p : { r.startBar, rEnd })
                if (p >= s && p < e)
                    points.push_back (p);
        }
    // An exact comparison on purpose: bypassed frames are copied one for one, so even a tiny
    // difference in rate would add up to a drift over the span.
    for (double p : points)
        if (timeline.rate (i, p) != 1.0)
            return false;
    return true;
}

// Runs on the rendering thread for either source of frames. With a plan, a worker reads and
// stretches the item on its own voice, so this lane only moves on to the matching segment.
void MixRenderer::startItem (size_t lane, int i, double bar)
{
    auto& v = *voices[lane];
    v.item = i;
    v.effects.startItem ((float) timeline.param (i, AutoParam::volume, bar));
    if (ahead != nullptr)
        ahead->advance (lane, i);
    else
        startSource (v, i, bar);
}

// Places a voice at the file position under a bar and, unless it bypasses, primes its stretcher.
// It changes nothing but the voice and only reads the timeline, files and stems, so workers can
// run it side by side, each with its own voice.
void MixRenderer::startSource (Voice& v, int i, double bar) const
{
    const auto& item = timeline.items()[(size_t) i];
    v.item = i;
    // Starting from zero makes the first gain ramp rise from silence, so an item entering in the
    // middle of a waveform does not click.
    v.level = 0.0f;
    v.carry = 0.0;
    v.stemGains.fill (0.0f);

    const auto key = item.entryId.toStdString();
    // An item without a file gets an empty File; no reader opens for it and it plays as silence.
    const auto found = files.find (key);
    const auto file = found != files.end() ? found->second : juce::File();

    if (auto s = stems.find (key); s != stems.end())
    {
        v.hasStems = true;
        // Readers stay open when the same stems play again; only the read position changes.
        if (! (sameStems (v.stemFiles, s->second) && v.stemReaders[0] != nullptr))
        {
            const auto count = std::min (s->second.size(), (size_t) maxStems);
            v.stemFiles.assign (s->second.begin(), s->second.begin() + (long) count);
            for (size_t k = 0; k < (size_t) maxStems; ++k)
                v.stemReaders[k] = k < count ? openIfFile (v.stemFiles[k].file) : nullptr;
        }
        // The first stem's rate stands for all of them, since every stem is read at the same
        // sourceFrame.
        v.sourceRate = rateOf (v.stemReaders[0].get(), sampleRate);
    }
    else
    {
        v.hasStems = false;
        if (v.path != file.getFullPathName() || v.reader == nullptr)
        {
            v.reader = openIfFile (file);
            v.path = file.getFullPathName();
        }
        v.sourceRate = rateOf (v.reader.get(), sampleRate);
    }

    // The file time under the current bar.
    v.sourceFrame = (juce::int64) std::llround ((item.firstBeat + (bar - item.gridBar) * 240.0 / item.bpm) * v.sourceRate);

    v.bypass = v.stretcher == nullptr || (v.sourceRate == sampleRate && playsAtUnity (i));
    v.lead = 0.0;
    if (v.bypass)
        return;

    // Rubber Band's reset keeps a trace of the ratios it last ran at, so each item
    // starts on a stretcher configured afresh: an item sounds the same whichever
    // item played before it, which lets an export stretch its items on separate threads.
    if (v.stretcherUsed)
        v.stretcher->configure (sampleRate);
    v.stretcherUsed = true;

    // Prime the stretcher so that the next block starts at the source position.
    const double ratio = timeline.rate (i, bar) * v.sourceRate / sampleRate;
    // The playback rate also covers the change of sample rate, and the stretcher alone would keep
    // the pitch per frame. A 441 Hz tone from a 44100 Hz file would sound at 480 Hz on a 48000 Hz
    // output; the factor 44100 / 48000 = 0.91875 brings it back to 441.
    v.stretcher->setTransposeFactor (v.sourceRate / sampleRate);
    v.stretcher->setPlaybackRate (ratio);
    const int seekLength = std::max (0, v.stretcher->outputSeekLength (ratio));
    // Source frames divided by the ratio give output frames, then seconds: 4410 frames at ratio 1
    // and 44100 Hz are a lead of 0.1 s.
    v.lead = (double) seekLength / ratio / sampleRate;
    readSource (v, seekLength, bar);
    const float* in[2] = { v.input.getReadPointer (0), v.input.getReadPointer (1) };
    v.stretcher->outputSeek (in, seekLength);
}

// Fills the voice's input with the next source frames and moves sourceFrame on. Stems arrive with
// their gains applied; a full-mix file arrives raw and is gained at the end of stretchBlock.
void MixRenderer::readSource (Voice& v, int frames, double gainBar) const
{
    if (frames < 1)
        return;
    grow (v.input, frames);

    if (! v.hasStems)
    {
        readInto (v.reader.get(), v.input, frames, v.sourceFrame);
    }
    else
    {
        // Stems are gained and summed here, before the one stretcher of the voice.
        // The gain of a frame is the one at the time it will be heard.
        grow (v.stemBuffer, frames);
        v.input.clear (0, frames);
        float sum = 0.0f;
        for (size_t k = 0; k < v.stemFiles.size(); ++k)
        {
            const float from = v.stemGains[k];
            const float to = (float) timeline.gain (v.item, v.stemFiles[k].kind, gainBar);
            v.stemGains[k] = to;
            sum += to;
            // A stem silent at both ends of the ramp is not read at all. It stays in step
            // regardless, because sourceFrame is shared and advances for all stems.
            if (v.stemReaders[k] == nullptr || (from == 0.0f && to == 0.0f))
                continue;
            readInto (v.stemReaders[k].get(), v.stemBuffer, frames, v.sourceFrame);
            for (int c = 0; c < 2; ++c)
            {
                const float* src = v.stemBuffer.getReadPointer (c);
                float* dst = v.input.getWritePointer (c);
                // The ramp reaches the new gain exactly on the last frame, so the next read
                // continues without a step: from 0 to 1 over 4 frames gives 0.25, 0.5, 0.75, 1.
                if (from == to)
                    juce::FloatVectorOperations::addWithMultiply (dst, src, to, frames);
                else
                    for (int j = 0; j < frames; ++j)
                        dst[j] += src[j] * (from + (float) (j + 1) * (to - from) / (float) frames);
            }
        }
        v.level = v.stemFiles.empty() ? 0.0f : sum / (float) v.stemFiles.size();
    }
    v.sourceFrame += frames;
}

// Turns the source frames that n output frames need into exactly n frames at out. Blocks of an
// item must come in order, since each continues the carry, the gains and the stretcher's state of
// the one before.
void MixRenderer::stretchBlock (Voice& v, int n, double bar, double seconds, float* const* out) const
{
    const int i = v.item;
    const double step = timeline.rate (i, bar) * v.sourceRate / sampleRate;
    // Only whole frames can be read, so the rest carries over. With step 0.91875 and n = 512 the
    // need is 470.4, then 470.8, then 471.2: the reads are 470, 470 and 471 frames, and the source
    // never drifts.
    const double need = step * n + v.carry;
    const int m = (int) need;
    v.carry = need - m;

    // Stems are gained before the stretcher, which delays them by the lead, so their gain is
    // looked up that much later in the mix.
    const double gainBar = v.lead > 0.0 ? barAt (seconds + v.lead) : bar;
    readSource (v, m, gainBar);

    if (v.bypass)
    {
        // At unity m equals n. A voice without a stretcher may get fewer or more frames than it
        // needs; a shortage ends in silence and a surplus is dropped.
        const int copied = std::min (m, n);
        for (int c = 0; c < 2; ++c)
        {
            if (copied > 0)
                std::copy_n (v.input.getReadPointer (c), copied, out[c]);
            std::fill (out[c] + copied, out[c] + n, 0.0f);
        }
    }
    else
    {
        const float* in[2] = { v.input.getReadPointer (0), v.input.getReadPointer (1) };
        v.stretcher->setPlaybackRate (step);
        v.stretcher->process (in, m, out, n);
    }

    // The full mix is gained after stretching, at the time it is heard, so it uses bar and needs
    // no lead.
    if (! v.hasStems)
    {
        const auto g = (float) fullMixGain (timeline, i, bar, {});
        const float from = v.level;
        for (int c = 0; c < 2; ++c)
            for (int j = 0; j < n; ++j)
                out[c][j] *= from + (float) (j + 1) * (g - from) / (float) n;
        v.level = g;
    }
}

// Takes the automation values once, at the block's first bar, and runs the lane's effects in place
// on scratch, which must already hold the lane's n frames.
void MixRenderer::runEffects (Voice& v, int n, double bar)
{
    const int i = v.item;
    MixVoiceEffects::Values values;
    values.volume = (float) timeline.param (i, AutoParam::volume, bar);
    values.filter = timeline.param (i, AutoParam::filter, bar);
    values.crush = (float) timeline.param (i, AutoParam::crush, bar);
    values.reverb = (float) timeline.param (i, AutoParam::reverb, bar);
    values.echo = (float) timeline.param (i, AutoParam::echo, bar);
    values.pan = timeline.param (i, AutoParam::pan, bar);
    values.tempo = timeline.tempo (bar);
    // Transition i leads out of item i, so the echo-out applies to the outgoing item; the last
    // item has no such transition.
    if ((size_t) i < timeline.transitions().size())
    {
        const auto& region = timeline.transitions()[(size_t) i];
        values.echoOut = region.spec.preset == ombrex::TransitionPreset::echoOut && bar >= region.startBar;
    }
    v.effects.process (scratch.getWritePointer (0), scratch.getWritePointer (1), n, values);
}

void MixRenderer::stretchAhead (int threadCount, juce::int64 frames, const juce::File& folder, std::function<bool()> cancelled)
{
    // The plan starts at frame 0 of a seek, so a renderer that has moved on, or has an older plan,
    // first seeks to where it stands.
    if (framesSinceSeek != 0 || ahead != nullptr)
        seek (position());
    ahead = std::make_unique<Ahead> (*this, folder, std::move (cancelled));
    ahead->lastFrame = std::min (frames, endFrame());

    // The blocks render() will run, lane by lane, and where each lane starts an item.
    std::array<int, 2> playing { -1, -1 };
    // Borrowed pointers to each lane's newest segment. They stay valid as the list grows, because
    // it holds owning pointers and the segments themselves do not move.
    std::array<Ahead::Segment*, 2> open {};
    for (juce::int64 at = 0; at < ahead->lastFrame;)
    {
        const int n = blockAt (at, ahead->lastFrame - at);
        const double seconds = secondsAt (at);
        const double bar = barAt (seconds);
        const auto wanted = wantedAt (at, bar);
        // Follows the order in render: starts first, then ends, then the block itself. Change one
        // loop without the other and advance may find a different item than the one planned.
        for (size_t lane = 0; lane < 2; ++lane)
            if (wanted[lane] >= 0 && playing[lane] != wanted[lane])
            {
                playing[lane] = wanted[lane];
                auto segment = std::make_unique<Ahead::Segment>();
                segment->lane = lane;
                segment->item = wanted[lane];
                open[lane] = segment.get();
                ahead->segments.push_back (std::move (segment));
            }
        for (size_t lane = 0; lane < 2; ++lane)
        {
            if (playing[lane] >= 0 && spanEnds[(size_t) playing[lane]] <= bar)
                playing[lane] = -1;
            if (playing[lane] >= 0)
                open[lane]->blocks.push_back ({ n, bar, seconds });
        }
        at += n;
    }

    // More workers than segments would have nothing to do; an empty plan still gets one, which
    // quits at once.
    ahead->start (std::clamp (threadCount, 1, std::max (1, (int) ahead->segments.size())));
}

// Empty when there is no plan, so a caller must ask before seek discards the plan together with
// its reason. The lock is needed because workers may be writing the text.
juce::String MixRenderer::failure() const
{
    if (ahead == nullptr)
        return {};
    const std::lock_guard<std::mutex> hold (ahead->lock);
    return ahead->failed;
}

juce::int64 MixRenderer::endFrame() const noexcept
{
    // The small subtraction absorbs rounding error: an end computed as 96000.0000000001 frames
    // would otherwise round up to 96001.
    return (juce::int64) std::ceil ((endSeconds() - seekSeconds) * sampleRate - 1.0e-9);
}

juce::int64 MixRenderer::framesLeft() const noexcept
{
    return std::max<juce::int64> (0, endFrame() - framesSinceSeek);
}

double MixRenderer::secondsAt (juce::int64 frame) const noexcept
{
    // Computed from the whole frame count each time rather than by adding up block lengths, so
    // rounding errors do not accumulate.
    return seekSeconds + (double) frame / sampleRate;
}

int MixRenderer::blockAt (juce::int64 frame, juce::int64 left) const noexcept
{
    // After a short block this returns to the grid counted from the seek. If blockFrames were 512,
    // frame 700 would have 324 frames to the next boundary, and an item starting at frame 900
    // would cut that to 200.
    int n = (int) std::min<juce::int64> ((juce::int64) (blockFrames - frame % blockFrames), left);
    // A block never runs across the start of an item.
    for (auto s : itemStartFrames)
    {
        const auto k = s - frame;
        if (k > 0 && k < n)
            n = (int) k;
    }
    return n;
}

// Where two items overlap on one lane, the later in the list overwrites the earlier. Each item's
// end is exclusive.
std::array<int, 2> MixRenderer::wantedAt (juce::int64 frame, double bar) const noexcept
{
    std::array<int, 2> wanted { -1, -1 };
    for (size_t i = 0; i < timeline.items().size(); ++i)
        if (itemStartFrames[i] <= frame && bar < spanEnds[i])
            wanted[(size_t) (timeline.items()[i].lane & 1)] = (int) i;
    return wanted;
}

// Returns the frames written, fewer than asked at the end of the mix or plan, or when the plan
// failed or was cancelled; failure tells a failed plan from a finished one.
int MixRenderer::render (juce::AudioBuffer<float>& output, int startFrame, int numFrames)
{
    std::array<VoiceStatus, 2> fresh {};
    int done = 0;
    const auto last = ahead != nullptr ? std::min (endFrame(), ahead->lastFrame) : endFrame();

    while (done < numFrames)
    {
        const auto left = last - framesSinceSeek;
        if (left <= 0)
            break;
        const int n = blockAt (framesSinceSeek, std::min<juce::int64> (left, numFrames - done));
        const double bar = barAt (position());

        // Each lane plays the latest item that covers this bar.
        const auto wanted = wantedAt (framesSinceSeek, bar);
        for (size_t lane = 0; lane < 2; ++lane)
            if (wanted[lane] >= 0 && voices[lane]->item != wanted[lane])
                startItem (lane, wanted[lane], bar);
        // An ended item leaves its lane idle, but the lane's effects keep running below.
        for (auto& v : voices)
            if (v->item >= 0 && spanEnds[(size_t) v->item] <= bar)
                v->item = -1;

        for (int c = 0; c < 2; ++c)
            output.clear (c, startFrame + done, n);

        bool stalled = false;
        for (size_t lane = 0; lane < 2 && ! stalled; ++lane)
        {
            auto& v = *voices[lane];
            // Clearing gives an idle lane silent input, and take leaves the buffer untouched when
            // it fails.
            scratch.clear (0, n);
            auto& st = fresh[lane];
            if (v.item >= 0)
            {
                float* out[2] = { scratch.getWritePointer (0), scratch.getWritePointer (1) };
                if (ahead == nullptr)
                    stretchBlock (v, n, bar, position(), out);
                else if (! ahead->take (lane, n, out))
                    stalled = true;
                runEffects (v, n, bar);
                st.item = v.item;
                st.ratio = timeline.rate (v.item, bar);
                st.gain = v.level;
                st.sourceSeconds = (double) v.sourceFrame / v.sourceRate;
            }
            else
            {
                // With silent input, what the effects still hold from earlier items can ring out
                // into the mix.
                v.effects.processIdle (scratch.getWritePointer (0), scratch.getWritePointer (1), n);
                st = {};
            }
            st.echo = v.effects.echoShare();
            for (int c = 0; c < 2; ++c)
                output.addFrom (c, startFrame + done, scratch, c, 0, n);
        }
        // The failed block is not counted in done and the position stays put, so the caller must
        // ignore what was mixed into it.
        if (stalled)
            break;

        done += n;
        framesSinceSeek += n;
    }

    // Held only for the copy, so a thread calling status barely delays rendering. The values are
    // those of the last block reached, or idle when there was none.
    const juce::SpinLock::ScopedLockType lock (statusLock);
    published = fresh;
    return done;
}
