// The pad engine's step sequencer and song: due steps become voice starts or pending
// hits on their exact sample. Audio thread.
#include "sampler_engine/PadEngine.h"
#include <algorithm>
#include <cmath>

namespace ombrex::sampler
{
namespace
{
/// Whether a step with chance c plays; the same step of the same pad always decides alike.
bool chancePlays (long long k, int bank, int pad, int chance) noexcept
{
    if (chance >= 100)
        return true;
    if (chance <= 0)
        return false;
    // k counts steps since the start, not within the pattern, so each pass through a loop decides
    // anew while a replay from the start repeats the same choices.
    uint32_t x = (uint32_t) (131 * k + 112 * bank + 7 * pad);
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    // The remainder runs from 0 to 99, so a chance of 70 plays on 0..69.
    return (int) (x % 100) < chance;
}
}

// Moves position and start forward to the entry that contains step; start is that entry's first
// step. It does not search backwards. False means an empty song, an end without looping, or no
// entry found within the limit.
bool PadEngine::songAdvance (long long step, int& position, long long& start) const noexcept
{
    const int length = songLength.load();
    if (length <= 0)
        return false;
    // The limit ends the search when a looping song holds just entries with zero repeats, which
    // cover no steps.
    for (int tries = 0; tries < 256; ++tries)
    {
        if (position >= length)
        {
            if (! songLoop.load())
                return false;
            position = 0;
        }
        const uint32_t word = songWords[(size_t) position].load();
        const int bank = (int) (word & 0xff) % maxBanks;
        const auto repeats = (long long) (word >> 8);
        // The low byte of the word picks the bank, the rest is the repeat count. Two repeats of a
        // 16-step bank cover 32 steps, so step 40 falls in the following entry.
        const long long end = start + repeats * std::clamp ((int) bankLengths[(size_t) bank].load(), 1, maxSteps);
        if (step < end)
            return true;
        start = end;
        ++position;
    }
    return false;
}

// Handles the steps due in frames t0 to t0 + n - 1. It settles the clock first, then a queued
// layer switch, then runs two passes: one ahead of time for hits nudged early, one on time for the
// rest.
void PadEngine::runSequencer (long long t0, int n) noexcept
{
    if (! playing.load())
    {
        pendingCount = 0;
        publishedStep.store (-1);
        songEntry.store (-1);
        // With nothing playing there is no boundary to wait for, so queued layers take effect at
        // once; 0 means none are queued.
        if (const auto p = pendingLayers.exchange (0); p != 0)
            layers.store (p);
        switchStep = -1;
        return;
    }
    fillNow = fill.load();
    const double B = std::clamp (tempo.load(), 40.0, 250.0);
    // Taking the request and writing -1 in one exchange makes a start act once.
    const long long a = startAt.exchange (-1);
    if (a >= 0)
    {
        seqClock.origin = a;
        seqClock.swing = swingAmount.load();
        switchStep = -1;
        pendingCount = 0;
        songPosition = 0;
        songStart = 0;
        seqClock.bpm = B;
        seqClock.rate = rate;
        nextStep = aheadStep = 0;
        songEntryStart.store (0);
    }
    else if (std::abs (B - seqClock.bpm) > 1e-6 || std::abs (seqClock.rate - rate) > 0.5)
    {
        // Keep the straight step position at t0 where it is; later steps take the new spacing.
        const double oldLength = seqClock.stepLength();
        const double newLength = 60.0 / B * 0.25 * rate;
        // The distance to the origin is scaled by the change in step length. Going from 120 to 60
        // BPM at 48 kHz, a step grows from 6000 to 12000 frames, so an origin 18000 frames back
        // moves to 36000 back and the position stays at step 3.
        seqClock.origin = t0 - (long long) std::llround (newLength * (double) (t0 - seqClock.origin) / oldLength);
        seqClock.bpm = B;
        seqClock.rate = rate;
        nextStep = seqClock.firstStepAtOrAfter (t0);
        // aheadStep is not moved back, or early hits that already played would play again.
        aheadStep = std::max (aheadStep, nextStep);
    }
    seqClock.swing = swingAmount.load();
    originOut.store (seqClock.origin);

    // A start time in the past or a change of swing can leave the next step before this slice;
    // such steps are skipped instead of sounding late in a bunch.
    if (seqClock.stepTime (nextStep) < t0)
    {
        nextStep = seqClock.firstStepAtOrAfter (t0);
        aheadStep = std::max (aheadStep, nextStep);
    }

    pendingMaskNow = pendingLayers.load();
    if (pendingMaskNow == 0)
        switchStep = -1;
    else if (switchStep < 0)
    {
        const long long L = std::max (1, (int) switchLength.load());
        // Rounds up to a multiple of the switch length: with L = 16, step 18 waits for 32, while
        // step 16 switches at 16.
        switchStep = (nextStep + L - 1) / L * L;
    }

    const double tick = seqClock.stepLength() / 24.0;
    const auto reach = (long long) std::ceil (11 * tick);
    // A step is looked at early enough for the largest early nudge, 11 ticks of 1/24 step: 2750
    // frames when a step has 6000. The extra frame covers rounding.
    while (seqClock.stepTime (aheadStep) - reach - 1 < t0 + n)
    {
        playStep (aheadStep, seqClock.stepTime (aheadStep), true, t0, n);
        ++aheadStep;
    }

    const bool song = songMode.load() && songLength.load() > 0;
    while (seqClock.stepTime (nextStep) < t0 + n)
    {
        if (song)
        {
            // The song has run out, so playback stops itself; the next call takes the stopped
            // branch and clears the pending hits.
            if (! songAdvance (nextStep, songPosition, songStart))
            {
                playing.store (false);
                songEntry.store (-1);
                publishedStep.store (-1);
                return;
            }
            const uint32_t bankBit = 1u << ((songWords[(size_t) songPosition].load() & 0xff) % maxBanks);
            if (layers.load() != bankBit)
                layers.store (bankBit);
            songEntry.store (songPosition);
            songEntryStart.store (songStart);
        }
        else
        {
            songEntry.store (-1);
            songEntryStart.store (0);
        }
        if (switchStep >= 0 && nextStep >= switchStep)
        {
            layers.store (pendingMaskNow);
            auto expected = pendingMaskNow;
            // The request is cleared only if it is still the mask just applied, so one that
            // arrived in between stays queued.
            pendingLayers.compare_exchange_strong (expected, 0);
            switchStep = -1;
        }
        playStep (nextStep, seqClock.stepTime (nextStep), false, t0, n);
        ++nextStep;
        aheadStep = std::max (aheadStep, nextStep);
    }

    const long long last = t0 + n - 1;
    if (last < seqClock.origin)
        publishedStep.store (-1);
    else
    {
        // Finds the last step that has begun by the slice's final frame: the first step at or
        // after it, or the one before when that step is still to come.
        long long k = seqClock.firstStepAtOrAfter (last);
        if (seqClock.stepTime (k) > last)
            --k;
        publishedStep.store (std::max (0ll, k));
    }
}

// Runs one half of step k at time T: the hits nudged early when negative is true, the others when
// it is false. Between the two calls each hit passes the nudge test once.
void PadEngine::playStep (long long k, long long T, bool negative, long long t0, int n) noexcept
{
    uint32_t mask = (switchStep >= 0 && k >= switchStep) ? pendingMaskNow : layers.load();
    long long h = 0;
    if (songMode.load() && songLength.load() > 0)
    {
        // Works on copies, because the look-ahead may reach into the next entry before
        // runSequencer's own song position gets there.
        int position = songPosition;
        long long start = songStart;
        if (! songAdvance (k, position, start))
            return;
        mask = 1u << ((songWords[(size_t) position].load() & 0xff) % maxBanks);
        h = start;
    }
    const long long r = k - h;
    const double s = seqClock.stepLength();
    const double tick = s / 24.0;
    const auto& state = lab();
    for (int j = 0; j < maxBanks; ++j)
    {
        if ((mask & (1u << j)) == 0)
            continue;
        const int L = std::clamp ((int) bankLengths[(size_t) j].load(), 1, maxSteps);
        // The double modulo keeps the index within 0..L-1 even for a negative r.
        const auto i = (int) (((r % L) + L) % L);
        const int muted = muteMasks[(size_t) j].load();
        for (int q = 0; q < padsPerBank; ++q)
        {
            const int v = steps[wordIndex (j, q, i)].load();
            if (v == 0 || (muted & (1 << q)) != 0)
                continue;
            const uint64_t word = stepLocks[wordIndex (j, q, i)].load();
            const StepLock lock = unpackLock (word);
            if ((lock.nudge < 0) != negative)
                continue;
            if ((lock.when == 1 && ! fillNow) || (lock.when == 2 && fillNow))
                continue;
            if (! chancePlays (k, j, q, lock.chance))
                continue;

            const int p = j * padsPerBank + q;
            const float velocity = (float) v / 127.0f;
            const long long N = T + (long long) std::llround (lock.nudge * tick);
            const int R = lock.ratchet;
            const uint64_t knobBits = knobLocks[wordIndex (j, q, i)].load();
            KnobLock knobs;
            for (int b = 0; b < knobCount; ++b)
                knobs.values[(size_t) b] = (uint8_t) (knobBits >> (8 * b));
            const Sound* sound = sounds[(size_t) p].load();
            int length = -1;
            // A length of -1 leaves a one-shot sample to play to its end. Otherwise ratchets share
            // the length: 24 ticks of 250 frames with two ratchets give 3000 frames each.
            if (sound != nullptr && (sound->instrument || sound->mode != 0))
                length = std::max (1, (int) (lock.len * tick / R));
            if (state.pads[(size_t) p].arp.on)
            {
                // An arpeggiated pad gets one press lasting the whole length, instead of ratcheted
                // voices.
                arpPress (p, velocity, lock.pitch, std::max (N, t0), N + std::max (1ll, (long long) (lock.len * tick)));
                continue;
            }
            for (int rr = 0; rr < R; ++rr)
            {
                // Ratchets divide the step evenly: three in 6000 frames fall at 0, 2000 and 4000.
                // Those beyond this slice wait in pending, and are dropped when it is full.
                const long long Nr = N + (long long) (s * rr / R);
                if (Nr < t0 + n)
                    startVoice (p, velocity, 0, (int) std::max (0ll, Nr - t0), length, lock, knobs, false);
                else if (pendingCount < maxPending)
                    pending[(size_t) pendingCount++] = { Nr, p, velocity, length, word, knobs };
            }
        }
    }
}

void PadEngine::startPending (long long t0, int n) noexcept
{
    for (int i = 0; i < pendingCount;)
    {
        const auto hit = pending[(size_t) i];
        if (hit.time < t0 + n)
        {
            // The last entry fills the gap and i stays put, so the moved entry is examined next.
            // The hit was copied beforehand because its slot is overwritten here.
            pending[(size_t) i] = pending[(size_t) --pendingCount];
            startVoice (hit.pad, hit.velocity, 0, (int) std::max (0ll, hit.time - t0), hit.length, unpackLock (hit.lock),
                        hit.knobs, false);
        }
        else
            ++i;
    }
}
}
