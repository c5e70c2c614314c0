/*
 * Turns a playing deck's beat grid into a frame-exact recording and plays the result back as a
 * loop locked to engine time. planRecording works out the start and length, armRecording or
 * armOverdub sets up the captures, the audio thread's taps fill them, and update, called regularly
 * on the message thread, collects the finished audio and publishes it. The message thread owns the
 * loops; the audio thread sees just a raw pointer, so a loop is unpublished or replaced before it
 * is retired. Within a block, getNextAudioBlock has to run before tap, which uses what was
 * rendered to keep the loop out of an overdub.
 */
#include "performance/Looper.h"
#include <algorithm>
#include <cmath>
#include <utility>

namespace lumo
{
namespace
{
/// The longest loop the looper records: beyond it arming refuses instead of allocating.
constexpr double maxLoopSeconds = 300.0;

// Remainder that is never negative, for a position before the loop's start: wrap (-30, 100) is 70,
// where % alone gives -30 and would index before the buffer. The length must be above zero.
long long wrap (long long value, long long length) noexcept
{
    const long long r = value % length;
    return r < 0 ? r + length : r;
}
}

// At 48 kHz, an offset of 10 ms with 512 frames of latency gives 480 + 512 = 992. An offset of -50
// ms gives -2400 + 512, which is held at 0.
long long micDelayFrames (double engineRate, double offsetMs, long long deviceLatency)
{
    const long long offset = std::llround (engineRate * juce::jlimit (-50.0, 50.0, offsetMs) / 1000.0);
    return std::max (0LL, offset + std::max (0LL, deviceLatency));
}

// Checks one condition after another and returns at the first that fails, with error and
// errorTitle set. The other fields may then be partly filled, so a caller has to look at error
// first.
RecordPlan planRecording (const RecordRequest& r)
{
    RecordPlan plan;
    std::array<bool, 2> candidate {};
    for (int d = 0; d < 2; ++d)
        candidate[(size_t) d] = r.decks[(size_t) d].playing && r.decks[(size_t) d].grid.has_value();
    // With both decks playing, the side of the crossfader decides; the exact centre goes to deck
    // 0.
    if (candidate[0] && candidate[1])
        plan.deck = r.crossfader > 0.0 ? 1 : 0;
    else if (candidate[0] || candidate[1])
        plan.deck = candidate[0] ? 0 : 1;
    if (plan.deck < 0)
    {
        plan.error = playDeckFirst;
        plan.errorTitle = "No deck playing";
        return plan;
    }
    const auto& deck = r.decks[(size_t) plan.deck];
    // The chosen deck is known to have a grid, so what can still be missing here is its clock.
    if (! deck.clock.has_value() || ! deck.grid.has_value())
    {
        plan.error = playDeckFirst;
        plan.errorTitle = "No deck playing";
        return plan;
    }
    const auto [position, sampleTime, deckRate] = *deck.clock;
    const auto& grid = *deck.grid;
    // A near-zero rate (a deck braking to a halt) would stretch the wait and the loop
    // without bound.
    if (! (std::abs (deckRate) >= 0.05) || ! std::isfinite (position) || ! (r.engineRate > 0) || ! (r.looperRate > 0))
    {
        plan.error = "The playing deck is too slow for the looper to follow.";
        plan.errorTitle = "Deck too slow";
        return plan;
    }
    // Sources 1 and 2 both need the microphone.
    if (r.source != 0 && ! r.micOn)
    {
        plan.error = micFirst;
        plan.errorTitle = micOffTitle;
        return plan;
    }
    // The extra 0.05 skips a beat that is too close to arm for: from beat 7.2 the recording starts
    // on 8, from 7.97 on 9.
    const double beat = std::ceil (grid.beatAt (position) + 0.05);
    // Track seconds pass at the deck's rate, so 0.3 s of track at rate 1.5 is a wait of 0.2 s, or
    // 8820 frames at 44.1 kHz.
    const double delaySeconds = std::max (0.0, grid.beatTime (beat) - position) / deckRate;
    const long long delay = std::llround (r.engineRate * delaySeconds);
    const double spb = grid.secondsPerBeatAt (position);
    // The tempo as heard: 0.5 s per beat is 120 BPM, and at rate 1.05 it becomes 126.
    plan.bpm = spb > 0 ? 60.0 / spb * deckRate : 0.0;
    // Also turns away a deck playing backwards: its rate can pass the check on the absolute value
    // above, but makes the tempo negative.
    if (! std::isfinite (plan.bpm) || plan.bpm < 20.0 || plan.bpm > 400.0)
    {
        plan.error = "The playing deck's tempo is outside 20 to 400 BPM, so the looper can't follow it.";
        plan.errorTitle = "Tempo out of range";
        return plan;
    }
    const int bars = std::max (1, r.bars);
    plan.bars = bars;
    // Four beats to the bar: 4 bars at 120 BPM last 8 s, or 352800 frames at 44.1 kHz.
    plan.seconds = bars * 4 * 60.0 / plan.bpm;
    // Even 8 bars at 20 BPM last just 96 s, so this limit concerns larger bar counts. It also
    // keeps the frame count small enough for an int at ordinary sample rates.
    if (plan.seconds > maxLoopSeconds)
    {
        plan.error = "A loop of " + juce::String (bars) + " bars at this tempo would be longer than "
            + juce::String ((int) maxLoopSeconds / 60) + " minutes.";
        plan.errorTitle = "Loop too long";
        return plan;
    }
    plan.length = (int) std::llround (plan.seconds * r.looperRate);
    plan.start = sampleTime + delay;
    plan.micDelay = micDelayFrames (r.engineRate, r.micOffsetMs, r.deviceLatency);
    return plan;
}

// The work buffers get their full size here, so the audio thread never has to allocate them;
// getNextAudioBlock renders no block longer than scratchFrames.
Looper::Looper (std::function<long long()> clock) : now (std::move (clock))
{
    for (auto* b : { &scratch, &rendered, &tail })
    {
        b->setSize (2, scratchFrames);
        b->clear();
    }
}

Looper::~Looper()
{
    playingLoop.store (nullptr);
}

void Looper::setWait (std::function<void()> wait)
{
    // The first two take copies; the function may be moved from only in the last call.
    handoff.setWait (wait);
    masterCapture.setWait (wait);
    micCapture.setWait (std::move (wait));
}

// Passes no ownership: the loop must stay in loop or undo until another pointer has been published
// and the old one has gone through retire.
void Looper::publish (Loop* l)
{
    playingLoop.store (l);
}

void Looper::retire (std::vector<std::unique_ptr<Loop>> old)
{
    // Callers may pass null entries, such as the loop before the first recording. If nothing else
    // is left, the call still frees what was retired earlier.
    old.erase (std::remove (old.begin(), old.end(), nullptr), old.end());
    if (old.empty())
        handoff.collect();
    else
        handoff.retire (std::make_shared<std::vector<std::unique_ptr<Loop>>> (std::move (old)));
}

void Looper::armRecording (const RecordPlan& plan)
{
    jassert (plan.error.isEmpty() && plan.length > 0);
    // Silences the old loop before its undo steps are retired. The loop itself stays owned until
    // update replaces it with the finished recording.
    publish (nullptr);
    subtract.store (false);
    retire (std::exchange (undo, {}));
    barCount = plan.bars;
    pendingOverdub = false;
    layers = 0;
    seconds = plan.seconds;
    startTime = plan.start;
    recordMicDelay = plan.micDelay;
    wantMaster = source != 1;
    wantMic = source != 0;
    if (wantMaster)
        masterCapture.arm (plan.start, plan.length);
    else
        masterCapture.disarm();
    // What the microphone picks up arrives late by this delay, so its capture window is shifted by
    // the same amount and lines up with the master's.
    if (wantMic)
        micCapture.arm (plan.start + plan.micDelay, plan.length);
    else
        micCapture.disarm();
    current = waiting;
}

// Captures exactly one pass of the loop, beginning at one of its starts, so that the layer can
// later be added frame for frame.
bool Looper::armOverdub (long long micDelay)
{
    if (current != playing || loop == nullptr || pendingOverdub)
        return false;
    const long long length = loop->audio.getNumSamples();
    if (length <= 0)
        return false;
    const long long t = (now ? now() : 0) + (long long) (0.05 * rate.load());
    long long start = loopStart.load();
    // Moves on by whole loop lengths, rounded up: with start 1000, length 500 and t 2300 it adds
    // (1300 + 499) / 500 = 3 lengths and arms at 2500.
    if (start < t)
        start += (t - start + length - 1) / length * length;
    // Needed only if the master is captured, since that is the signal the loop is mixed into.
    subtract.store (source != 1);
    wantMaster = source != 1;
    wantMic = source != 0;
    overdubMicDelay = micDelay;
    if (wantMaster)
        masterCapture.arm (start, (int) length);
    else
        masterCapture.disarm();
    if (wantMic)
        micCapture.arm (start + micDelay, (int) length);
    else
        micCapture.disarm();
    pendingOverdub = true;
    return true;
}

// Gives nothing until each wanted capture has finished, then takes them together and mixes them
// into one buffer. end receives the engine time at which the recording ended, on the master's
// timeline even when only the microphone was recorded.
std::optional<juce::AudioBuffer<float>> Looper::takeCaptured (long long& end)
{
    if ((wantMaster && ! masterCapture.isFinished()) || (wantMic && ! micCapture.isFinished()))
        return std::nullopt;
    if (! wantMaster && ! wantMic)
        return std::nullopt;
    std::optional<juce::AudioBuffer<float>> result;
    if (wantMaster)
        if (auto m = masterCapture.takeFinished())
        {
            end = m->end;
            result = std::move (m->buffer);
        }
    if (wantMic)
        if (auto m = micCapture.takeFinished())
        {
            if (result.has_value())
            {
                // Mixes over the shorter of the two captures; with both present, end stays the
                // master's.
                const int n = std::min (result->getNumSamples(), m->buffer.getNumSamples());
                for (int ch = 0; ch < 2; ++ch)
                    result->addFrom (ch, 0, m->buffer, ch, 0, n);
            }
            else
            {
                // The microphone capture ran later by its delay; its phase is the master's.
                end = m->end - (pendingOverdub ? overdubMicDelay : recordMicDelay);
                result = std::move (m->buffer);
            }
        }
    // Marks the captures as taken, so the next call returns nothing until something is armed
    // again.
    wantMaster = wantMic = false;
    return result;
}

// Polled on the message thread, because the audio thread only fills the captures. A finished
// recording becomes the loop; a finished overdub becomes a new version of it, with the old version
// kept for undo.
void Looper::update()
{
    handoff.collect();
    if (current == waiting && (now ? now() >= startTime : startTime < 1))
        current = recording;
    if (current == waiting || current == recording)
    {
        long long end = 0;
        if (auto audio = takeCaptured (end))
        {
            auto next = std::make_unique<Loop>();
            next->audio = std::move (*audio);
            std::vector<std::unique_ptr<Loop>> old;
            old.push_back (std::exchange (loop, std::move (next)));
            // The old loop can be retired before the new one is published, because armRecording
            // has already unpublished it.
            retire (std::move (old));
            // Derived from where the capture really ended, so a late start stays in phase.
            loopStart.store (end);
            startTime = end - loop->audio.getNumSamples();
            // Published after loopStart is stored, so the audio thread can't play the new loop
            // with the old phase.
            publish (loop.get());
            current = playing;
        }
        return;
    }
    if (pendingOverdub && loop != nullptr)
    {
        long long end = 0;
        auto layer = takeCaptured (end);
        if (! layer.has_value())
            return;
        // The audio thread may be reading the current loop, so the layer is mixed into a copy.
        auto version = std::make_unique<Loop>();
        version->audio.makeCopyOf (loop->audio);
        const int n = std::min (version->audio.getNumSamples(), layer->getNumSamples());
        for (int ch = 0; ch < std::min (2, version->audio.getNumChannels()); ++ch)
            version->audio.addFrom (ch, 0, *layer, std::min (ch, layer->getNumChannels() - 1), 0, n);
        float peak = 0.0f;
        for (int ch = 0; ch < version->audio.getNumChannels(); ++ch)
            peak = std::max (peak, version->audio.getMagnitude (ch, 0, version->audio.getNumSamples()));
        // Scales the whole mix down if the sum peaks above 0.99: a peak of 1.32 gives a gain of
        // 0.75. The earlier layers get quieter with it, and undo brings back their old level
        // because the previous version is untouched.
        if (peak > 0.99f)
            version->audio.applyGain (0.99f / peak);
        subtract.store (false);
        if (current == playing)
            publish (version.get());
        undo.push_back (std::exchange (loop, std::move (version)));
        std::vector<std::unique_ptr<Loop>> dropped;
        // A fifth layer pushes out the oldest version. layers counts on, so it can exceed the undo
        // steps that are left.
        if ((int) undo.size() > maxUndo)
        {
            dropped.push_back (std::move (undo.front()));
            undo.erase (undo.begin());
        }
        retire (std::move (dropped));
        ++layers;
        pendingOverdub = false;
    }
}

// Disarms both captures whichever was wanted, and drops the overdub without touching the loop or
// its layers.
void Looper::cancelOverdub()
{
    masterCapture.disarm();
    micCapture.disarm();
    pendingOverdub = wantMaster = wantMic = false;
    subtract.store (false);
}

void Looper::undoLayer()
{
    if (undo.empty())
        return;
    // The pending layer is dropped first; otherwise update would later add it to the restored
    // version.
    if (pendingOverdub)
        cancelOverdub();
    auto previous = std::move (undo.back());
    undo.pop_back();
    // While stopped nothing is published; resume will pick up the restored loop.
    if (current == playing)
        publish (previous.get());
    std::vector<std::unique_ptr<Loop>> old;
    old.push_back (std::exchange (loop, std::move (previous)));
    retire (std::move (old));
    layers = std::max (0, layers - 1);
}

// Works from any state, including a recording still waiting or running, since cancelOverdub
// disarms the captures used for both.
void Looper::clear()
{
    cancelOverdub();
    layers = 0;
    publish (nullptr);
    auto old = std::exchange (undo, {});
    old.push_back (std::move (loop));
    retire (std::move (old));
    seconds = 0.0;
    current = empty;
}

// Keeps the loop, its layers and loopStart. Playback is placed by engine time, so resume comes in
// where the loop would have been had it kept running.
void Looper::stop()
{
    if (current != playing)
        return;
    cancelOverdub();
    publish (nullptr);
    current = stopped;
}

void Looper::resume()
{
    if (current != stopped || loop == nullptr)
        return;
    publish (loop.get());
    current = playing;
}

// With both sources recording, the master's progress stands for the two. While playing, the
// fraction comes from engine time: 1300 frames after the start of a 500-frame loop is 300 / 500 =
// 0.6.
double Looper::progress() const
{
    if (current == waiting || current == recording)
        return wantMaster ? masterCapture.progress() : micCapture.progress();
    if (current == playing && loop != nullptr && now)
    {
        const long long length = loop->audio.getNumSamples();
        const long long since = now() - loopStart.load();
        if (since > 0 && length > 0)
            return (double) (since % length) / (double) length;
    }
    return 0.0;
}

std::pair<juce::File, juce::String> Looper::saveLoop (const juce::File& folder, double fileRate) const
{
    if (loop == nullptr)
        return { {}, "There is no loop to save." };
    if (! folder.isDirectory() && ! folder.createDirectory())
        return { {}, "Couldn't create the folder " + folder.getFullPathName() + "." };
    const auto stem = "Loop " + juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H.%M.%S");
    auto file = folder.getChildFile (stem + ".wav");
    // The name resolves to the second, so two quick saves would collide, and a JUCE file stream
    // opens an existing file at its end instead of replacing it.
    for (int n = 2; file.exists(); ++n)
        file = folder.getChildFile (stem + " (" + juce::String (n) + ").wav");
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream> (file);
    if (! static_cast<juce::FileOutputStream&> (*stream).openedOk())
        return { {}, "Couldn't write " + file.getFullPathName() + "." };
    // The writer takes over the stream only if it is created, so the unique_ptr keeps hold of it
    // until the null check has passed.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), fileRate > 0 ? fileRate : 44100.0, 2, 24, {}, 0));
    if (writer == nullptr)
    {
        // The stream is closed first, because Windows won't delete a file that is still open.
        stream.reset();
        file.deleteFile();
        return { {}, "Couldn't write " + file.getFullPathName() + "." };
    }
    stream.release(); // the writer owns it now
    const bool ok = writer->writeFromAudioSampleBuffer (loop->audio, 0, loop->audio.getNumSamples());
    // Destroying the writer completes the WAV header and closes the file, which has to happen
    // before the file is deleted or handed to the caller.
    writer.reset();
    if (! ok)
    {
        file.deleteFile();
        return { {}, "Couldn't write " + file.getFullPathName() + "." };
    }
    return { file, {} };
}

void Looper::prepareToPlay (int, double sampleRate)
{
    setSampleRate (sampleRate);
}

// Adds the loop to what the buffer already holds and keeps a copy of exactly what was added. A
// block outside the scratch size, or one before the first tap has set a position, renders nothing.
void Looper::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    // Opened before the pointer is read and held to the end of the block, so that retire can tell
    // when a replaced loop is out of use.
    const RealtimeHandoff::Pass pass (handoff);
    auto* playing = playingLoop.load();
    const float target = playing != nullptr ? gain.load() : 0.0f;
    const long long p = playPosition.load();
    const int n = info.numSamples;
    // Advances by itself; tap then sets the position again from the engine's own time.
    if (p >= 0)
        playPosition.store (p + n);
    const bool fits = p >= 0 && n > 0 && n <= scratchFrames && info.buffer != nullptr;
    const long long fadeFrom = tailTime;
    renderedFrames = 0;
    // The tail serves for one block only; fadeFrom keeps its old time for the check below.
    tailTime = -1;
    if (fits)
    {
        auto* r0 = rendered.getWritePointer (0);
        auto* r1 = rendered.getWritePointer (1);
        bool sounding = false;
        if (playing != nullptr && playing->audio.getNumSamples() > 0 && playing->audio.getNumChannels() >= 2
            && (target != 0.0f || previousGain != 0.0f))
        {
            const auto& audio = playing->audio;
            const long long length = audio.getNumSamples();
            const float* in0 = audio.getReadPointer (0);
            const float* in1 = audio.getReadPointer (1);
            // The position follows from engine time alone, so the loop stays in phase through
            // stops, skipped blocks and new versions.
            long long index = wrap (p - loopStart.load(), length);
            for (int i = 0; i < n; ++i)
            {
                // Ramps from the last block's gain to the new one, so level changes and starts
                // from silence don't click.
                const float g = previousGain + (target - previousGain) * (float) i / (float) n;
                r0[i] = in0[index] * g;
                r1[i] = in1[index] * g;
                if (++index >= length)
                    index = 0;
            }
            // The frames that follow, in case the loop is taken away before the next block.
            auto* t0 = tail.getWritePointer (0);
            auto* t1 = tail.getWritePointer (1);
            for (int i = 0; i < n; ++i)
            {
                t0[i] = in0[index];
                t1[i] = in1[index];
                if (++index >= length)
                    index = 0;
            }
            // Stored without gain; the fade applies previousGain itself. The time lets the next
            // block see whether it follows on directly.
            tailTime = p + n;
            tailFrames = n;
            sounding = true;
        }
        else if (playing == nullptr && previousGain != 0.0f && fadeFrom == p)
        {
            // The loop went away since the last block: fade out over the frames it left.
            const int m = std::min (n, tailFrames);
            const float* t0 = tail.getReadPointer (0);
            const float* t1 = tail.getReadPointer (1);
            for (int i = 0; i < n; ++i)
            {
                // Falls in a straight line to zero within this one block: of 512 frames, frame 256
                // plays at half the previous gain.
                const float g = i < m ? previousGain * (1.0f - (float) i / (float) m) : 0.0f;
                r0[i] = t0[std::min (i, m - 1)] * g;
                r1[i] = t1[std::min (i, m - 1)] * g;
            }
            sounding = true;
        }
        if (sounding)
        {
            auto* out0 = info.buffer->getWritePointer (0, info.startSample);
            juce::FloatVectorOperations::add (out0, r0, n);
            if (info.buffer->getNumChannels() > 1)
                juce::FloatVectorOperations::add (info.buffer->getWritePointer (1, info.startSample), r1, n);
            // Lets tap match these frames to the block it is given.
            renderedTime = p;
            renderedFrames = n;
        }
    }
    previousGain = target;
}

// Feeds the master capture and sets the play position for the next render.
void Looper::tap (const juce::AudioBuffer<float>& block, long long time) noexcept
{
    const int n = block.getNumSamples();
    // During an overdub the layer must not hold the loop again: take out exactly what
    // this block's render added to the master.
    if (subtract.load() && renderedFrames == n && renderedTime == time && n > 0 && block.getNumChannels() > 0)
    {
        const int channels = block.getNumChannels();
        auto* s0 = scratch.getWritePointer (0);
        auto* s1 = scratch.getWritePointer (1);
        juce::FloatVectorOperations::subtract (s0, block.getReadPointer (0), rendered.getReadPointer (0), n);
        juce::FloatVectorOperations::subtract (s1, block.getReadPointer (channels > 1 ? 1 : 0), rendered.getReadPointer (1), n);
        // A view of the scratch frames that allocates nothing.
        float* channelsOut[] = { s0, s1 };
        const juce::AudioBuffer<float> view (channelsOut, 2, n);
        masterCapture.process (view, time);
    }
    else
        masterCapture.process (block, time);
    playPosition.store (time + n);
}
}
