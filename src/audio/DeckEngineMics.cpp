// The microphone chain and the talkover of the live engine (audio thread, except setParams).
#include "audio/DeckEngine.h"
#include <algorithm>
#include <cmath>

// Hands the settings over in pending, guarded by paramLock (0 free, 1 held). This side spins until
// it gets the lock, while renderMics() tries once per slice and never waits.
void DeckEngine::Mic::setParams (const MicParams& params) noexcept
{
    int32_t expected = 0;
    while (! paramLock.compare_exchange_weak (expected, 1, std::memory_order_acquire))
        expected = 0;
    pending = params;
    paramLock.store (0, std::memory_order_release);
    // Raised only after the copy is complete and the lock is free, so a reader that sees the new
    // version finds the matching settings.
    pendingVersion.fetch_add (1);
}

// Renders n frames of both microphones: input, low cut, equaliser, gate, compressor, limiter,
// fader ramp, then the buses. Filter and envelope state carries over between slices, and the
// per-frame steps divide by n, so n must be above zero.
void DeckEngine::renderMics (const float* const* inputs, int numInputs, int offset, int n) noexcept
{
    for (auto* bus : { &micBusAll, &micBusSpeakers, &micBusShow, &micBusPhones })
        bus->clear (0, n);
    // The meter's fall per slice, scaled by its length: 1024 frames keep 0.85 of the reading, 512
    // keep about 0.92.
    const float decay = (float) std::pow (0.85, n / 1024.0);

    for (int index = 0; index < 2; ++index)
    {
        auto& m = mics[(size_t) index];

        // Read before the lock: if settings arrive in between, the newer ones are copied now and
        // merely copied again next slice.
        const int version = m.pendingVersion.load();
        if (version != m.appliedVersion)
        {
            int32_t expected = 0;
            // When the lock is taken, appliedVersion stays behind, so the next slice tries again.
            if (m.paramLock.compare_exchange_strong (expected, 1, std::memory_order_acquire))
            {
                m.staged = m.pending;
                m.stagedFlag = true;
                m.appliedVersion = version;
                m.paramLock.store (0, std::memory_order_release);
            }
        }

        // Turns a device channel into its place among the inputs passed in; -1 marks a channel
        // without one, which valid() rejects.
        auto position = [this] (int channel) { return channel >= 0 && channel < 64 ? inputChannelIndex[(size_t) channel] : -1; };
        const int L = position (m.inputLeft.load());
        const int R = position (m.inputRight.load());
        auto valid = [&] (int p) { return p >= 0 && p < numInputs && inputs != nullptr && inputs[p] != nullptr; };
        // A level of 0.8 is unity gain. Switching off only sets the target to zero, so the ramp
        // below fades the slice out.
        float target = m.on.load() ? 1.25f * m.level.load() : 0.0f;

        auto silentPath = [&] {
            m.meterState *= decay;
            m.meter.store (m.meterState);
        };

        float* l = m.buffer.getWritePointer (0);
        float* r = m.buffer.getWritePointer (1);
        if (index == 0 && demoMic.getNumSamples() > 0)
        {
            m.signal.store (true);
            // Skipped only once the fade has ended too; the meter keeps falling while filters and
            // envelopes stand still.
            if (target == 0.0f && m.currentGain == 0.0f)
            {
                silentPath();
                continue;
            }
            const int total = demoMic.getNumSamples();
            for (int i = 0; i < n; ++i)
            {
                l[i] = demoMic.getSample (0, demoPosition);
                r[i] = demoMic.getSample (1, demoPosition);
                if (++demoPosition >= total)
                    demoPosition = 0;
            }
        }
        else if (valid (L))
        {
            const float* src = inputs[L] + offset;
            bool heard = false;
            // Looks for anything above about -60 dBFS, even with the microphone off, and stops at
            // the first hit.
            for (int i = 0; i < n && ! heard; ++i)
                heard = src[i] > 0.001f || src[i] < -0.001f;
            m.signal.store (heard);
            if (target == 0.0f && m.currentGain == 0.0f)
            {
                silentPath();
                continue;
            }
            // Without a usable right input the left one feeds both sides.
            const float* right = valid (R) ? inputs[R] + offset : src;
            std::copy (src, src + n, l);
            std::copy (right, right + n, r);
        }
        else
        {
            if (m.currentGain == 0.0f)
            {
                silentPath();
                continue;
            }
            // The input went away while the gain was up: one slice of silence runs through the
            // chain as the gain ramps to zero.
            std::fill (l, l + n, 0.0f);
            std::fill (r, r + n, 0.0f);
            target = 0.0f;
        }

        const double fs = m.sampleRate;
        if (m.stagedFlag)
        {
            // Reached only by a microphone that is being processed, so settings staged while it is
            // silent wait here, the latest replacing earlier ones.
            m.active = m.staged;
            m.stagedFlag = false;
            const auto& p = m.active;
            for (int c = 0; c < 2; ++c)
            {
                m.highPass[(size_t) c].highPass (fs, 80.0, 0.707);
                // Equaliser settings run from -1 to 1 and span 12 dB each way: 0.5 gives +6 dB.
                m.lowShelf[(size_t) c].lowShelf (fs, 150.0, 12.0 * std::clamp (p.eqLow, -1.0f, 1.0f));
                m.peak[(size_t) c].peak (fs, 1200.0, 0.9, 12.0 * std::clamp (p.eqMid, -1.0f, 1.0f));
                m.highShelf[(size_t) c].highShelf (fs, 6000.0, 12.0 * std::clamp (p.eqHigh, -1.0f, 1.0f));
            }
        }
        const auto& p = m.active;
        const float gain = (float) std::pow (10.0, std::clamp (p.gainDb, -12.0f, 24.0f) / 20.0);
        const bool eqActive = p.eqLow != 0.0f || p.eqMid != 0.0f || p.eqHigh != 0.0f;
        const float T = (float) std::pow (10.0, p.gateThresholdDb / 20.0);
        // The share of the old value a one-pole smoother keeps per sample, covering about 63% of a
        // step in t seconds: 1 ms at 48000 Hz gives about 0.979.
        auto coef = [fs] (double t) { return (float) std::exp (-1.0 / (t * fs)); };
        const float cGateAttack = coef (0.001), cGateRelease = coef (0.08), cGateOpen = coef (0.002),
                    cGateClose = coef (0.06), cCompAttack = coef (0.005), cCompRelease = coef (0.12),
                    cLimiter = coef (0.06);
        const int holdLength = (int) (fs * 0.15);

        float slicePeak = 0.0f;
        for (int i = 0; i < n; ++i)
        {
            float x[2] = { l[i] * gain, r[i] * gain };
            for (int c = 0; c < 2; ++c)
            {
                if (p.lowCut)
                    x[c] = (float) m.highPass[(size_t) c].process (x[c]);
                if (eqActive)
                {
                    x[c] = (float) m.lowShelf[(size_t) c].process (x[c]);
                    x[c] = (float) m.peak[(size_t) c].process (x[c]);
                    x[c] = (float) m.highShelf[(size_t) c].process (x[c]);
                }
            }
            if (p.gate)
            {
                // The louder channel drives one gain for both, which keeps the stereo balance.
                const float pk = std::max (std::abs (x[0]), std::abs (x[1]));
                const float c = pk > m.gateEnvelope ? cGateAttack : cGateRelease;
                m.gateEnvelope = (1.0f - c) * pk + c * m.gateEnvelope;
                bool open;
                if (m.gateEnvelope > T)
                {
                    // Each sample above the threshold rearms the 150 ms hold (7200 samples at
                    // 48000 Hz), so short pauses in speech don't close the gate.
                    m.gateHold = holdLength;
                    open = m.gateHold > 0;
                }
                else if (m.gateHold > 0)
                {
                    --m.gateHold;
                    open = m.gateHold > 0;
                }
                else
                    open = false;
                const float g = open ? 1.0f : 0.0f;
                // Opens in about 2 ms and closes in about 60 ms, gliding so the gate doesn't
                // click.
                const float cg = m.gateGain < g ? cGateOpen : cGateClose;
                m.gateGain = (1.0f - cg) * g + cg * m.gateGain;
                x[0] *= m.gateGain;
                x[1] *= m.gateGain;
            }
            else
                m.gateGain = 1.0f;

            if (p.compressor)
            {
                const float pk = std::max (std::abs (x[0]), std::abs (x[1]));
                const float c = pk > m.compEnvelope ? cCompAttack : cCompRelease;
                m.compEnvelope = (1.0f - c) * pk + c * m.compEnvelope;
                float exponent = 0.0f;
                if (m.compEnvelope > 1e-9f)
                {
                    const float e = 20.0f * std::log10 (m.compEnvelope);
                    // A 3:1 ratio above -20 dB, then 5 dB of make-up gain: an envelope at -8 dB is
                    // 12 dB over, is cut by 8 and leaves at -11 dB.
                    if (e > -20.0f)
                        exponent = -((e + 20.0f) * 0.6666666f) / 20.0f;
                }
                const float g = std::pow (10.0f, exponent) * 1.7782794f;
                x[0] *= g;
                x[1] *= g;
            }

            // The limiter recovers first and then checks the sample with the recovered
            // gain, so no sample ever leaves it above -1 dBFS.
            const float pk = std::max (std::abs (x[0]), std::abs (x[1]));
            // Recovery closes the gap to 1 with a 60 ms time constant, and pauses while the sample
            // would still exceed the ceiling.
            if (pk * m.limiterGain <= 0.8912509f)
                m.limiterGain = std::min (1.0f, m.limiterGain * cLimiter + (1.0f - cLimiter));
            if (pk * m.limiterGain > 0.8912509f)
                m.limiterGain = pk < 1e-9f ? 1.0f : std::min (1.0f, 0.8912509f / pk);
            x[0] *= m.limiterGain;
            x[1] *= m.limiterGain;
            l[i] = x[0];
            r[i] = x[1];
            slicePeak = std::max (slicePeak, std::max (std::abs (x[0]), std::abs (x[1])));
        }
        // Taken after the limiter but before the fader gain; talkover() compares this peak with
        // its threshold.
        m.blockPeak.store (slicePeak);

        // The last frame stops one step short of the target, where the next slice begins: 0 to 1
        // over four frames gives 0, 0.25, 0.5, 0.75.
        const float stepGain = (target - m.currentGain) / (float) n;
        for (int i = 0; i < n; ++i)
        {
            const float g = m.currentGain + (float) i * stepGain;
            l[i] *= g;
            r[i] *= g;
        }
        m.currentGain = target;
        const float outPeak = std::max (m.buffer.getMagnitude (0, 0, n), m.buffer.getMagnitude (1, 0, n));
        // The meter jumps up to a new peak at once and falls by the decay.
        m.meterState = std::max (decay * m.meterState, outPeak);
        m.meter.store (m.meterState);

        for (int c = 0; c < 2; ++c)
        {
            micBusAll.addFrom (c, 0, m.buffer, c, 0, n);
            if (m.toSpeakers.load())
                micBusSpeakers.addFrom (c, 0, m.buffer, c, 0, n);
            if (m.toShow.load())
                micBusShow.addFrom (c, 0, m.buffer, c, 0, n);
            if (m.toPhones.load())
                micBusPhones.addFrom (c, 0, m.buffer, c, 0, n);
        }
    }
}

// Lowers the master bus while a microphone speaks, using the peaks renderMics() stored.
void DeckEngine::talkover (int n) noexcept
{
    float speech = 0.0f;
    for (auto& m : mics)
        if (m.on.load())
            speech = std::max (speech, m.blockPeak.load());
    // The automatic trigger needs a peak above about -38 dBFS from a microphone that is on.
    const bool trigger = talkoverManual.load() || (talkoverAuto.load() && speech > 0.012589254f);
    // The depth's sign is ignored and its size capped at 40 dB: 12 and -12 both give a gain of
    // about 0.25.
    const float duck = (float) std::pow (10.0, -std::min (40.0f, std::abs (talkoverDepthDb.load())) / 20.0);
    float target;
    if (trigger)
    {
        // Keeps the music down for 0.3 s after the last trigger, counted in frames, this slice
        // included.
        duckHold = (int32_t) (talkoverRate * 0.3);
        target = duck;
    }
    else
        target = duckHold - n > 0 ? duck : 1.0f;
    duckHold = std::max (duckHold - n, 0);

    // Ducks quickly and comes back slowly, so the music doesn't leap up after speech.
    const double tau = duckGain > target ? 0.015 : 0.6;
    // Computed from n, so the speed doesn't depend on the slice size: 480 frames at 48000 Hz while
    // ducking keep about 0.51 of the gap.
    const float c = (float) std::exp (-n / (tau * talkoverRate));
    duckGain = (1.0f - c) * target + c * duckGain;
    // The glide alone would only approach its target; landing exactly on 1 lets the ramp below be
    // skipped.
    if (std::abs (duckGain - target) < 1e-4f)
        duckGain = target;
    // Ramps from the previous slice's end gain to avoid a step; testing both gains keeps the final
    // ramp back to 1.
    if ((duckGain != 1.0f || previousDuck != 1.0f) && ! masterBus.hasBeenCleared())
        for (int ch = 0; ch < 2; ++ch)
            masterBus.applyGainRamp (ch, 0, n, previousDuck, duckGain);
    previousDuck = duckGain;
    talkoverGain.store (duckGain);
}
