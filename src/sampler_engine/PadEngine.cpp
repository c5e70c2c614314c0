/*
 * Plays the pad kit: other threads queue events and store steps, locks, sounds and settings, and
 * the audio callback turns them into sound. Each callback takes the newest settings and the
 * events, lets the sequencer and arpeggiators start voices, then renders in slices. Voices feed
 * pad racks and buses, whose sum passes the master effects, glue and limiter in scratch before it
 * is added to the output. Replaced sounds are retired through handoff instead of being deleted on
 * the spot. Nothing is rendered until prepareNow has sized the buffers and set ready.
 */
#include "sampler_engine/PadEngine.h"
#include <algorithm>
#include <cmath>

namespace ombrex::sampler
{
namespace
{
const uint64_t liveLockWord = StepLock().pack();

// Packs knob i at bit 8 * i, so values 1 and 2 in the first two knobs and 0 in the others give
// 0x0201. The word has room for eight knobs of one byte each.
uint64_t knobWord (const KnobLock& knobs) noexcept
{
    uint64_t word = 0;
    for (int i = 0; i < knobCount; ++i)
        word |= (uint64_t) knobs.values[(size_t) i] << (8 * i);
    return word;
}
}

PadEngine::PadEngine (std::function<long long()> clockFunction, std::function<void()> waitFunction)
    : clock (std::move (clockFunction)), steps ((size_t) padCount * maxSteps), stepLocks ((size_t) padCount * maxSteps),
      knobLocks ((size_t) padCount * maxSteps), automationValues ((size_t) maxBanks * maxLanes * maxSteps)
{
    for (auto& l : labs)
        l = std::make_unique<LabState>();
    for (auto& b : bankLengths)
        b.store (16);
    for (auto& v : voicePads)
        v.store (-1);
    for (auto& w : stepLocks)
        w.store (liveLockWord);
    const uint64_t noKnobs = knobWord (KnobLock());
    for (auto& w : knobLocks)
        w.store (noKnobs);
    seqClock.bpm = 120;
    seqClock.rate = 44100;
    for (auto& bus : buses)
    {
        bus.chainIn.setSize (2, sliceFrames);
        bus.directIn.setSize (2, sliceFrames);
    }
    for (auto& rack : racks)
    {
        rack.chainIn.setSize (2, sliceFrames);
        rack.directIn.setSize (2, sliceFrames);
        rack.effects[0].setDrive (true);
        rack.effects[1].setDrive (true);
    }
    xyScratch.setSize (2, sliceFrames);
    // The effects' delay lines (tens of megabytes) are made by the first prepareToPlay
    // (or the first sound, see waitForFirstSound): a studio built at start-up that never
    // plays costs nothing, and until then a callback renders nothing.
    outputCapture.setWait (waitFunction);
    handoff.setWait (std::move (waitFunction));
}

PadEngine::~PadEngine()
{
    // The slots own their sounds, while voices hold plain pointers to them, so the callback must
    // no longer run when this does.
    for (auto& slot : sounds)
        delete slot.exchange (nullptr);
}

//==============================================================================
void PadEngine::push (const Event& event)
{
    prepareForSound();
    const auto scope = fifo.write (1);
    if (scope.blockSize1 + scope.blockSize2 > 0)
    {
        events[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)] = event;
        return;
    }
    // A full queue: a release must still arrive, or a Gate or Loop voice would sound on.
    const bool isRelease = event.type == Event::release || event.type == Event::releaseNote;
    // Pad 70 sets bit 6 of word 1. The bit holds no note, so a releaseNote that arrives this way
    // releases the whole pad; a press that finds the queue full is dropped.
    if (isRelease && event.pad >= 0 && event.pad < padCount)
        releasePending[(size_t) (event.pad / 64)].fetch_or (1ull << (event.pad % 64));
}

void PadEngine::setStep (int bank, int pad, int step, unsigned char velocity)
{
    if (bank >= 0 && bank < maxBanks && pad >= 0 && pad < padsPerBank && step >= 0 && step < maxSteps)
        steps[wordIndex (bank, pad, step)].store (velocity);
}

void PadEngine::setLock (int bank, int pad, int step, const StepLock& lock)
{
    if (bank >= 0 && bank < maxBanks && pad >= 0 && pad < padsPerBank && step >= 0 && step < maxSteps)
        stepLocks[wordIndex (bank, pad, step)].store (lock.pack());
}

void PadEngine::setKnobLock (int bank, int pad, int step, const KnobLock& knobs)
{
    if (bank >= 0 && bank < maxBanks && pad >= 0 && pad < padsPerBank && step >= 0 && step < maxSteps)
        knobLocks[wordIndex (bank, pad, step)].store (knobWord (knobs));
}

void PadEngine::setAutomation (int bank, int lane, const ModTarget& target, const std::array<float, maxSteps>& values)
{
    if (bank < 0 || bank >= maxBanks || lane < 0 || lane >= maxLanes)
        return;
    const auto row = (size_t) (bank * maxLanes + lane);
    // A lane aimed at nothing is no lane; an index past the packed word's 24 bits would
    // otherwise alias a real target.
    if (! targetInRange (target))
    {
        automationTargets[row].store (0);
        return;
    }
    // Values are stored before the target word, so a callback that sees the new target also finds
    // the new values. For a lane already in use, a callback may meet some old and some new values
    // while this loop runs.
    for (int i = 0; i < maxSteps; ++i)
        automationValues[row * maxSteps + (size_t) i].store (values[(size_t) i]);
    automationTargets[row].store ((uint32_t) target.kind << 24 | ((uint32_t) target.index & 0xffffff));
}

void PadEngine::setSong (const std::vector<SongEntry>& song, bool loop)
{
    const int count = std::min ((int) song.size(), maxSongEntries);
    for (int i = 0; i < count; ++i)
    {
        const auto& e = song[(size_t) i];
        // Four repeats of bank 2 become 0x402. Both parts are clamped here, so the stored word
        // always names an existing bank and at least one repeat.
        songWords[(size_t) i].store ((uint32_t) std::clamp (e.repeats, 1, 16) << 8
                                     | (uint32_t) std::clamp (e.bank, 0, maxBanks - 1));
    }
    // Stored after the entries, so a song that grows is not read past its written words. Entries
    // beyond maxSongEntries are dropped.
    songLength.store (count);
    songLoop.store (loop);
}

// Hands a whole LabState to the audio thread without a lock: the copy goes into the spare slot,
// which then trades places with the one in latest. A state not yet taken comes back as the spare.
// Calls must not overlap, because spare is read and written in separate steps.
void PadEngine::publish (const LabState& state)
{
    const int index = spare.load();
    *labs[(size_t) index] = state;
    // Flag 4 marks a state not yet taken. With spare 1 and latest 2, latest becomes 5 and spare
    // becomes 2.
    spare.store (latest.exchange (index | 4) & 3);
}

//==============================================================================
void PadEngine::setSound (int pad, std::unique_ptr<Sound> sound)
{
    std::vector<std::pair<int, std::unique_ptr<Sound>>> batch;
    batch.emplace_back (pad, std::move (sound));
    setSounds (std::move (batch));
}

// Takes ownership of the batch. A null sound empties its pad, a pad outside the range leaves its
// sound in the batch to be freed on return, and a pad listed twice keeps the later sound while the
// earlier one is retired.
void PadEngine::setSounds (std::vector<std::pair<int, std::unique_ptr<Sound>>> batch)
{
    std::vector<std::unique_ptr<Sound>> old;
    for (auto& [pad, sound] : batch)
        if (pad >= 0 && pad < padCount)
            if (auto* previous = sounds[(size_t) pad].exchange (sound.release()))
                old.emplace_back (const_cast<Sound*> (previous));
    handoff.collect();
    if (old.empty())
        return;
    // A voice holding an old sound drops it at the start of the next callback, before
    // reading it (see getNextAudioBlock): one wait covers the whole batch.
    const auto stamp = handoff.stamp();
    handoff.waitPast (stamp);
    for (auto& s : old)
        handoff.defer (std::move (s), stamp); // freed here, off the audio thread, unless a callback stalled
}

bool PadEngine::setRecorder (QueuedAudioWriter* writer, std::shared_ptr<void> owner)
{
    // The pointer is swapped before the old owner is retired, so callbacks from here on load the
    // new writer while one still under way may finish with the old.
    recorder.exchange (writer);
    return handoff.retire (std::exchange (recorderOwner, std::move (owner)));
}

void PadEngine::collectRetired()
{
    handoff.collect();
}

//==============================================================================
void PadEngine::prepareToPlay (int blockSize, double sampleRate)
{
    // The device's callbacks are not running, or this engine is not yet one of its sources.
    rate = sampleRate > 0 ? sampleRate : 44100;
    preparedBlock = blockSize;
    // Only the rate and block size are noted when no sound has been asked for; prepareForSound
    // then makes the buffers on the first one.
    if (waitsForSound && ! soundWanted)
        return;
    prepareNow();
}

void PadEngine::prepareForSound()
{
    soundWanted = true;
    // Made once; a device that starts again makes them again in its prepareToPlay.
    if (ready.load (std::memory_order_relaxed) || preparedBlock <= 0)
        return;
    prepareNow();
}

void PadEngine::prepareNow()
{
    const int blockSize = preparedBlock;
    // At least 4096 frames, because getNextAudioBlock renders nothing for a block longer than
    // scratch, even if the announced size was smaller.
    scratch.setSize (2, std::max (blockSize, 4096));
    scratch.clear();
    instBuffer.setSize (1, sliceFrames);
    for (auto& bus : buses)
    {
        bus.chainIn.clear();
        bus.directIn.clear();
    }
    glueEnvelope = 0;
    limiter.prepare (rate);
    for (auto& bus : buses)
    {
        bus.eq.prepare (rate);
        for (auto& effect : bus.chain)
            effect.prepare (rate);
    }
    // Only echo slots hold delay lines.
    for (auto& rack : racks)
    {
        for (int slot = 0; slot < rackSlotCount; ++slot)
            rack.effects[(size_t) slot].prepare (rate, slot == 1);
        rack.wasOn.fill (false);
        rack.silence = 0;
    }
    for (int slot = 0; slot < rackSlotCount; ++slot)
        masterEffects[(size_t) slot].prepare (rate, slot == 1);
    masterWasOn.fill (false);
    for (int e = 0; e < 3; ++e)
        xyEffects[(size_t) e].prepare (rate, e == 1);
    // What the audio thread reads from here on is written above.
    ready.store (true, std::memory_order_release);
}

// Finds the step under time t and the fraction of it that has passed. Dividing by the even step
// length gives only a guess, since swing moves step times, so the search starts one step early and
// walks to the right one. With even steps of 6000 samples and origin 0, t 15000 starts at step 1,
// moves to 2 and returns 2.5.
double PadEngine::stepPosition (long long t) const noexcept
{
    StepClock c;
    c.bpm = tempo.load();
    c.rate = rate;
    c.swing = swingAmount.load();
    c.origin = originOut.load();
    if (t < c.origin || c.stepLength() <= 0)
        return 0;
    long long j = std::max (0ll, (long long) std::floor ((double) (t - c.origin) / c.stepLength()) - 1);
    while (c.stepTime (j + 1) <= t)
        ++j;
    while (j > 0 && c.stepTime (j) > t)
        --j;
    const auto a = c.stepTime (j), b = c.stepTime (j + 1);
    return (double) j + (b > a ? (double) (t - a) / (double) (b - a) : 0.0);
}

//==============================================================================
void PadEngine::handleEvents (long long t0) noexcept
{
    const int ready = fifo.getNumReady();
    const auto scope = fifo.read (ready);
    auto apply = [this, t0] (const Event& e) {
        // Matched before the pad check, as it concerns all voices whatever its pad. A fade already
        // under way is not set back to 512.
        if (e.type == Event::fadeAll)
        {
            for (auto& v : voices)
                if (v.sound != nullptr && v.fade < 0)
                    v.fade = 512;
            return;
        }
        if (e.pad < 0 || e.pad >= padCount)
            return;
        // A pad with its arpeggiator on turns events into changes of the held-note set, and
        // runArpeggiators starts the voices. The -1 marks a key without a release time of its own,
        // and NaN releases all held keys.
        if (lab().pads[(size_t) e.pad].arp.on && sounds[(size_t) e.pad].load() != nullptr)
        {
            if (e.type == Event::press)
                arpPress (e.pad, e.velocity, e.value, t0, -1);
            else if (e.type == Event::release)
                arpRelease (e.pad, std::numeric_limits<double>::quiet_NaN());
            else if (e.type == Event::releaseNote)
                arpRelease (e.pad, e.value);
            return;
        }
        if (e.type == Event::press)
            startVoice (e.pad, e.velocity, e.value, 0, -1, StepLock(), KnobLock(), false);
        else if (e.type == Event::release)
            releaseVoices (e.pad, std::numeric_limits<double>::quiet_NaN());
        else if (e.type == Event::releaseNote)
            releaseVoices (e.pad, e.value);
    };
    for (int i = 0; i < scope.blockSize1; ++i)
        apply (events[(size_t) (scope.startIndex1 + i)]);
    for (int i = 0; i < scope.blockSize2; ++i)
        apply (events[(size_t) (scope.startIndex2 + i)]);
    // The scope's destructor marks the events read; releases that found the queue full
    // come after everything that was queued before them.
}

void PadEngine::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    const RealtimeHandoff::Pass pass (handoff);
    const long long t0 = clock ? clock() : 0;
    if (! ready.load (std::memory_order_acquire))
        return;
    const int n = info.numSamples;
    // A block longer than scratch is left out completely, and the output keeps what it had.
    if (n <= scratch.getNumSamples() && n > 0)
    {
        // Swaps only when publish has left something new: with latest 5 and active 0, slot 1
        // becomes active and latest holds 0 without the flag, so the same state is not taken
        // twice.
        if ((latest.load() & 4) != 0)
            active = latest.exchange (active) & 3;

        // Voices whose pad got another sound stop now, before anything reads their sound.
        for (auto& v : voices)
            if (v.sound != nullptr && v.sound != sounds[(size_t) v.pad].load())
                v.sound = nullptr;

        // Releases that found the queue full are taken before the queue is read: the press
        // each one follows was queued before it, so it is in this read and the release comes
        // after it. Taken after, a release could overtake a press queued just before it.
        std::array<uint64_t, releaseWords> released {};
        for (int w = 0; w < releaseWords; ++w)
            released[(size_t) w] = releasePending[(size_t) w].exchange (0);
        handleEvents (t0);
        for (int w = 0; w < releaseWords; ++w)
            if (const auto bits = released[(size_t) w])
                for (int b = 0; b < 64; ++b)
                    if ((bits >> b) & 1)
                    {
                        const int pad = w * 64 + b;
                        if (lab().pads[(size_t) pad].arp.on && sounds[(size_t) pad].load() != nullptr)
                            arpRelease (pad, std::numeric_limits<double>::quiet_NaN());
                        else
                            releaseVoices (pad, std::numeric_limits<double>::quiet_NaN());
                    }

        runSequencer (t0, n);
        startPending (t0, n);
        // After the events, so a press taken in this callback, whose first step is set to t0 while
        // the sequencer is stopped, sounds from offset 0 of this block.
        runArpeggiators (t0, n);

        scratch.clear (0, n);
        for (int s = 0; s < n; s += sliceFrames)
            renderSlice (t0 + s, s, std::min (sliceFrames, n - s));

        for (int i = 0; i < maxVoices; ++i)
            voicePads[(size_t) i].store (voices[(size_t) i].sound != nullptr ? voices[(size_t) i].pad : -1);

        // The capture and the recorder get the kit before the click is added.
        float* mixed[2] = { scratch.getWritePointer (0), scratch.getWritePointer (1) };
        const juce::AudioBuffer<float> block (mixed, 2, n); // refers to scratch, allocates nothing
        outputCapture.process (block, t0);
        if (auto* writer = recorder.load())
            writer->write (block.getArrayOfReadPointers(), n);

        // The kit is added, so sound already in the buffer stays. A mono output gets the left
        // channel alone.
        const int channels = std::min (info.buffer->getNumChannels(), 2);
        for (int c = 0; c < channels; ++c)
            info.buffer->addFrom (c, info.startSample, scratch, c, 0, n);
        runClick (t0, n, info);
    }
}

void PadEngine::renderSlice (long long t, int offset, int m) noexcept
{
    runModulators (t, m);
    for (auto& bus : buses)
    {
        bus.chainIn.clear (0, m);
        bus.directIn.clear (0, m);
        bus.active = bus.directUsed = false;
    }
    for (auto& rack : racks)
    {
        rack.chainIn.clear (0, m);
        rack.directIn.clear (0, m);
        rack.hasInput = false;
    }
    std::fill (sideLevels.begin(), sideLevels.end(), 0.0f);
    watchedLevel = 0;
    for (auto& v : voices)
        if (v.sound != nullptr)
            renderVoice (v, m);
    mixBuses (offset, m);

    // Level rings: one value per 5 ms.
    float* left = scratch.getWritePointer (0, offset);
    float peak = 0;
    for (int i = 0; i < m; ++i)
        peak = std::max (peak, std::abs (left[i]));
    ringMaster = std::max (ringMaster, peak);
    // scratch already has the master volume in it and watchedLevel is scaled by it here, so that
    // both rings show levels after the volume.
    ringPad = std::max (ringPad, masterVolume.load() * watchedLevel);
    ringFrames += m;
    if (ringFrames >= (int) (rate * 2 / ringSize))
    {
        const int w = ringWrite.load();
        masterRing[(size_t) w].store (std::min (ringMaster, 1.0f));
        padRing[(size_t) w].store (std::min (ringPad, 1.0f));
        ringWrite.store ((w + 1) % ringSize);
        ringFrames = 0;
        ringMaster = ringPad = 0;
    }
}

void PadEngine::mixBuses (int offset, int m) noexcept
{
    const auto& state = lab();
    float* outL = scratch.getWritePointer (0, offset);
    float* outR = scratch.getWritePointer (1, offset);
    // Racks write pad sound into the bus inputs and the sidechains measure those inputs, so this
    // order must stay.
    renderPadRacks (state, m);
    runSidechains (state, m);
    const int xy = xyTarget.load();
    const BeatClock chainClock { std::clamp (tempo.load(), 40.0, 250.0), sliceBeat };
    for (int b = 0; b < busCount; ++b)
    {
        auto& bus = buses[(size_t) b];
        const auto& settings = state.buses[(size_t) b];
        bus.silence = bus.active ? 0 : std::min (bus.silence + m, 1 << 30);
        // Effect tails get five seconds, 240000 samples at 48000 Hz, before an idle bus is
        // skipped. The bus that xyTarget names keeps running while xyOn is set.
        if (bus.silence > (int) (5 * rate) && ! (xyOn.load() && xy == b))
            continue;
        float* l = bus.chainIn.getWritePointer (0);
        float* r = bus.chainIn.getWritePointer (1);
        // A slot switched off is not run, so its tail waits for it to come back.
        for (int j = 0; j < chainLength; ++j)
        {
            auto effect = settings.chain[(size_t) j];
            if (! effect.on || effect.kind == EffectKind::none)
                continue;
            const int target = b * chainLength + j;
            effect.amount =
                std::clamp (effect.amount + modulation (ModTargetKind::effectAmount, target, effect.amount), 0.0, 1.0);
            bus.chain[(size_t) j].process (l, r, m, effect, chainClock);
        }
        // Direct sound skips the chain but shares the equaliser, level, pan and mute from here on.
        if (bus.directUsed)
        {
            juce::FloatVectorOperations::add (l, bus.directIn.getReadPointer (0), m);
            juce::FloatVectorOperations::add (r, bus.directIn.getReadPointer (1), m);
        }
        bus.eq.process (l, r, m, settings, modulation (ModTargetKind::busLow, b, settings.low),
                        modulation (ModTargetKind::busMid, b, settings.mid),
                        modulation (ModTargetKind::busHigh, b, settings.high));
        float gl = 0, gr = 0;
        if (! settings.mute)
        {
            const auto v = (float) std::clamp (settings.level + modulation (ModTargetKind::busLevel, b, settings.level), 0.0, 1.5)
                * bus.duckGain;
            const auto q = (float) (settings.pan + modulation (ModTargetKind::busPan, b, settings.pan));
            // A balance control: q 0.5 halves the left and leaves the right at v, and q at or past
            // 1 silences the left.
            gl = q > 0 ? v * std::max (0.0f, 1 - q) : v;
            gr = q < 0 ? v * std::max (0.0f, 1 + q) : v;
        }
        float peak = 0;
        for (int i = 0; i < m; ++i)
        {
            // k reaches 1 on the last sample, so the slice ends on the new gain and the next
            // starts from there without a jump; a mute fades out the same way.
            const float k = (float) (i + 1) / (float) m;
            l[i] *= bus.prevGain[0] + (gl - bus.prevGain[0]) * k;
            r[i] *= bus.prevGain[1] + (gr - bus.prevGain[1]) * k;
            peak = std::max (peak, std::max (std::abs (l[i]), std::abs (r[i])));
        }
        bus.prevGain[0] = gl;
        bus.prevGain[1] = gr;
        raiseBusPeak (b, peak);
        if (xy == b)
            applyXY (l, r, m);
        juce::FloatVectorOperations::add (outL, l, m);
        juce::FloatVectorOperations::add (outR, r, m);
    }

    if (xy < 0)
        applyXY (outL, outR, m);
    applyRack (outL, outR, m);

    const auto& master = state.master;
    if (master.glue)
    {
        const double a = master.glueAmount;
        double slope, threshold, makeUp;
        // Amounts outside 0..1 take the end values of the curve in the last branch: 0 gives 0.5,
        // -6 and 1.2, while 1 gives 0.75, -24 and 7.2.
        if (a < 0)
            slope = 0.5, threshold = -6, makeUp = 1.2;
        else if (a > 1)
            slope = 0.75, threshold = -24, makeUp = 7.2;
        else
        {
            // The ratio runs from 2 to 4. An amount of 0.5 gives ratio 3, slope 0.667, threshold
            // -15 and 4 dB of make-up, which is 40 percent of what the slope takes off at 0 dB.
            slope = 1 - 1 / (2 * a + 2);
            threshold = -6 - 18 * a;
            makeUp = -threshold * slope * 0.4;
        }
        const auto attack = (float) std::exp (-1 / (0.01 * rate));
        const auto release = (float) std::exp (-1 / (0.2 * rate));
        for (int i = 0; i < m; ++i)
        {
            // The louder channel steers both, so the stereo balance stays put.
            const float x = std::max (std::abs (outL[i]), std::abs (outR[i]));
            const float c = glueEnvelope < x ? attack : release;
            glueEnvelope = (1 - c) * x + c * glueEnvelope;
            const double level = glueEnvelope > 1e-9f ? 20 * std::log10 ((double) glueEnvelope) : -180.0;
            // With an amount of 0.5, a level of -6 is 9 dB over: 4 - 9 * 0.667 gives -2 dB, a
            // factor of about 0.79.
            const double gain = level > threshold ? makeUp - (level - threshold) * slope : makeUp;
            const auto g = (float) std::pow (10.0, gain / 20);
            outL[i] *= g;
            outR[i] *= g;
        }
    }
    // Volume comes before the limiter, so turning it up cannot push the limited output past the
    // ceiling.
    const float v = masterVolume.load();
    juce::FloatVectorOperations::multiply (outL, v, m);
    juce::FloatVectorOperations::multiply (outR, v, m);
    if (master.limiter)
        limiter.process (outL, outR, m);
}

void PadEngine::runSidechains (const LabState& state, int m) noexcept
{
    // Source levels first: a bus may duck from one processed before it.
    std::array<float, busCount> busLevels {};
    // Measured on the bus inputs, before chain, level and duck gain, so two buses that duck each
    // other do not feed their own reductions back.
    for (int b = 0; b < busCount; ++b)
    {
        const auto& bus = buses[(size_t) b];
        float peak = 0;
        for (int c = 0; c < 2; ++c)
            peak = std::max ({ peak, bus.chainIn.getMagnitude (c, 0, m), bus.directIn.getMagnitude (c, 0, m) });
        busLevels[(size_t) b] = peak;
    }
    for (int b = 0; b < busCount; ++b)
    {
        auto& bus = buses[(size_t) b];
        const auto& duck = state.buses[(size_t) b].duck;
        const bool fromSelf = duck.fromKind == Duck::fromBus && std::clamp (duck.fromIndex, 0, busCount - 1) == b;
        if ((duck.fromKind != Duck::fromBus && duck.fromKind != Duck::fromPad) || duck.amount <= 0 || fromSelf)
        {
            // Ducking that is off leaves full gain and an empty envelope, so it starts from rest
            // when turned on again.
            bus.duckGain = 1;
            bus.duckEnvelope = 0;
            duckReductions[(size_t) b].exchange (0.0f);
            duckLevels[(size_t) b].exchange (-100.0f);
            continue;
        }
        const float level = duck.fromKind == Duck::fromPad ? sideLevels[(size_t) std::clamp (duck.fromIndex, 0, padCount - 1)]
                                                           : busLevels[(size_t) std::clamp (duck.fromIndex, 0, busCount - 1)];
        const double attack = std::max (duck.attack, 0.1) / 1000 * rate;
        const double release = std::max (duck.release, 10.0) / 1000 * rate;
        // One step for the whole slice, equal to m single-sample steps toward a steady level. An
        // attack of 10 ms at 48000 Hz is 480 samples, so 48 frames give exp(-0.1), about 0.905.
        const auto c = (float) std::exp (-m / (level > bus.duckEnvelope ? attack : release));
        bus.duckEnvelope = level + (bus.duckEnvelope - level) * c;
        const double levelDb = 20 * std::log10 (std::max ((double) bus.duckEnvelope, 1e-5));
        const double over = levelDb - duck.threshold;
        // Threshold -30, level -10 and ratio 4 give 20 dB over and 15 dB of reduction; an amount
        // of 12 caps it at 12 dB, a gain of about 0.25.
        const double reduction = over <= 0 || duck.ratio <= 1 ? 0.0 : std::min ((1 - 1 / duck.ratio) * over, duck.amount);
        bus.duckGain = (float) std::pow (10.0, -reduction / 20);
        duckLevels[(size_t) b].exchange ((float) levelDb);
        duckReductions[(size_t) b].exchange ((float) -reduction);
    }
}

void PadEngine::renderPadRacks (const LabState& state, int m) noexcept
{
    const int focus = focusedPads.load();
    const double kitBpm = tempo.load();
    for (int r = 0; r < padRackCount; ++r)
    {
        auto& rack = racks[(size_t) r];
        const int p = state.rackPads[(size_t) r];
        // A rack that moves to another pad drops its effects' memory, or the last pad's tail would
        // sound on the new one.
        if (p != rack.pad)
        {
            for (auto& e : rack.effects)
                e.reset();
            rack.wasOn.fill (false);
            rack.silence = 0;
            rack.pad = p;
        }
        if (p < 0 || p >= padCount)
            continue;
        float energyChain = 0, energyDirect = 0;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < m; ++i)
            {
                energyChain += std::abs (rack.chainIn.getSample (c, i));
                energyDirect += std::abs (rack.directIn.getSample (c, i));
            }
        if (energyChain + energyDirect > 1e-5f)
        {
            rack.silence = 0;
            // Chain and direct input are summed for the effects and split again afterwards by this
            // ratio: sums of 3 and 1 give 0.75. It is kept when the input stops, so the tail
            // divides the same way.
            rack.chainRatio = energyChain / (energyChain + energyDirect);
        }
        else if (rack.silence > (int) (4 * rate))
            continue;
        float* l = rack.chainIn.getWritePointer (0);
        float* r2 = rack.chainIn.getWritePointer (1);
        juce::FloatVectorOperations::add (l, rack.directIn.getReadPointer (0), m);
        juce::FloatVectorOperations::add (r2, rack.directIn.getReadPointer (1), m);
        const auto& fx = state.pads[(size_t) p].fxRack;
        for (int position = 0; position < rackSlotCount; ++position)
        {
            const int slot = std::clamp (fx.order[(size_t) position], 0, rackSlotCount - 1);
            const auto& settings = fx.slots[(size_t) slot];
            if (settings.on)
            {
                rack.effects[(size_t) slot].process (l, r2, m, (FxKind) (slot + 1), (float) settings.amount, kitBpm, false);
                rack.wasOn[(size_t) slot] = true;
            }
            else if (rack.wasOn[(size_t) slot])
            {
                // Reset once on being switched off, so an old tail does not come back when the
                // slot is turned on again.
                rack.effects[(size_t) slot].reset();
                rack.wasOn[(size_t) slot] = false;
            }
        }
        // Bits stand for places in a bank, and 0 means no focus. With 16 pads in a bank, pad 18 is
        // heard when bit 2 is set.
        const float g = focus == 0 || (focus & (1 << (p % padsPerBank))) != 0 ? 1.0f : 0.0f;
        auto& bus = buses[(size_t) std::clamp (state.pads[(size_t) p].bus, 0, busCount - 1)];
        float* chainL = bus.chainIn.getWritePointer (0);
        float* chainR = bus.chainIn.getWritePointer (1);
        float* directL = bus.directIn.getWritePointer (0);
        float* directR = bus.directIn.getWritePointer (1);
        float peak = 0;
        for (int i = 0; i < m; ++i)
        {
            const float gain = rack.prevGain + (g - rack.prevGain) * (float) (i + 1) / (float) m;
            const float yl = l[i] * gain, yr = r2[i] * gain;
            chainL[i] += rack.chainRatio * yl;
            chainR[i] += rack.chainRatio * yr;
            directL[i] += (1 - rack.chainRatio) * yl;
            directR[i] += (1 - rack.chainRatio) * yr;
            peak = std::max (peak, std::max (std::abs (yl), std::abs (yr)));
        }
        rack.prevGain = g;
        // Silence is counted on the output, so a long tail keeps the rack running; it is skipped
        // only after four seconds without input or output.
        if (peak > 1e-5f)
        {
            rack.silence = 0;
            bus.active = true;
            bus.directUsed = bus.directUsed || rack.chainRatio < 1;
        }
        else
            rack.silence = std::min (rack.silence + m, 1 << 30);
    }
}

// Works on the mix in place, slot after slot in the saved order, so a slot hears what the ones
// before it made.
void PadEngine::applyRack (float* left, float* right, int m) noexcept
{
    const auto& fx = lab().master.effects;
    const double kitBpm = tempo.load();
    for (int position = 0; position < rackSlotCount; ++position)
    {
        const int slot = std::clamp (fx.order[(size_t) position], 0, rackSlotCount - 1);
        const auto& settings = fx.slots[(size_t) slot];
        if (settings.on)
        {
            const double amount =
                std::clamp (settings.amount + modulation (ModTargetKind::rackLevel, slot, settings.amount), 0.0, 1.0);
            masterEffects[(size_t) slot].process (left, right, m, (FxKind) (slot + 1), (float) amount, kitBpm, false);
            masterWasOn[(size_t) slot] = true;
        }
        else if (masterWasOn[(size_t) slot])
        {
            masterEffects[(size_t) slot].reset();
            masterWasOn[(size_t) slot] = false;
        }
    }
}

void PadEngine::applyXY (float* left, float* right, int m) noexcept
{
    const float target = xyOn.load() ? 1.0f : 0.0f;
    // While off and faded out, the effects do not run at all. The first slice after switching off
    // still has xyWet at 1 and gets past this check to fade out.
    if (target == 0 && xyWet <= 1e-4f)
    {
        xyWet = 0;
        return;
    }
    float* l = xyScratch.getWritePointer (0);
    float* r = xyScratch.getWritePointer (1);
    std::copy (left, left + m, l);
    std::copy (right, right + m, r);
    const float x = xyX.load(), y = xyY.load();
    const double kitBpm = tempo.load();
    // x steers the filter and y both echo and reverb: y 0.5 gives amounts 0.4 and 0.3.
    xyEffects[0].process (l, r, m, FxKind::filter, x, kitBpm, false);
    xyEffects[1].process (l, r, m, FxKind::echo, 0.8f * y, kitBpm, false);
    xyEffects[2].process (l, r, m, FxKind::reverb, 0.6f * y, kitBpm, false);
    for (int i = 0; i < m; ++i)
    {
        const float w = xyWet + (target - xyWet) * (float) (i + 1) / (float) m;
        left[i] += (l[i] - left[i]) * w;
        right[i] += (r[i] - right[i]) * w;
    }
    xyWet = target;
}

void PadEngine::runClick (long long t0, int n, const juce::AudioSourceChannelInfo& info) noexcept
{
    int start = -1;
    double newFrequency = clickFrequency;
    // Samples per beat, four sequencer steps: 120 bpm at 48000 Hz gives 24000.
    const double b = 60.0 / seqClock.bpm * 0.25 * seqClock.rate * 4;
    const long long countIn = countInStart.load();
    const bool click = metronome.load();
    if (playing.load() && b > 1 && (click || countIn >= 0))
    {
        const long long origin = seqClock.origin;
        // k counts beats from the origin, so negative ones lie before it and belong to the
        // count-in.
        for (auto k = (long long) std::ceil ((double) (t0 - origin) / b);; ++k)
        {
            const auto time = origin + (long long) std::llround ((double) k * b);
            if (time >= t0 + n)
                break;
            if (time < t0)
                continue;
            // Count-in beats sound with the metronome off too, from countIn onwards; from beat 0
            // the metronome switch decides.
            const bool qualifies = k < 0 ? (countIn >= 0 && time >= countIn) : click;
            if (qualifies)
            {
                start = (int) (time - t0);
                // Every fourth beat gets the higher tone, before the origin too, since -4 & 3 is
                // 0.
                newFrequency = (k & 3) == 0 ? 1760.0 : 1175.0;
                break;
            }
        }
    }
    const int length = (int) (0.03 * rate);
    int from = 0;
    if (start >= 0)
    {
        // Finish the sounding click up to the new one, then start again.
        from = start;
        // With 900 samples left and a new click at 200, the old one is cut to 200 so that the two
        // do not overlap.
        clickLeft = std::min (clickLeft, start);
    }
    auto write = [&] (int begin, int count) {
        for (int i = 0; i < count; ++i)
        {
            // The decay has a time constant of 6 ms, so at the click's full 30 ms it is down to
            // e^-5, under one percent, and stopping there leaves hardly a step.
            const auto value = (float) (0.3 * std::exp (-clickIndex / (0.006 * rate)) * std::sin (clickPhase));
            clickPhase += juce::MathConstants<double>::twoPi * clickFrequency / rate;
            ++clickIndex;
            for (int c = 0; c < std::min (info.buffer->getNumChannels(), 2); ++c)
                info.buffer->addSample (c, info.startSample + begin + i, value);
        }
    };
    if (clickLeft > 0)
    {
        const int count = std::min (clickLeft, n);
        write (0, count);
        clickLeft -= count;
    }
    if (start >= 0)
    {
        // Changed only now, as the old click above still needed its own frequency and position.
        // Phase 0 makes the new one start from a zero sample.
        clickIndex = 0;
        clickPhase = 0;
        clickFrequency = newFrequency;
        clickLeft = length;
        const int count = std::min (clickLeft, n - from);
        write (from, count);
        clickLeft -= count;
    }
}
}
