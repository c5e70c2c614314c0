// The pad engine's per-pad arpeggiators: held-note sets played as patterns on the pad's
// sound, on the sequencer's grid. Audio thread.
#include "sampler_engine/PadEngine.h"
#include <algorithm>
#include <cmath>

namespace ombrex::sampler
{
// A negative releaseAt means a key that stays down until arpRelease; otherwise the note carries
// its own release time. a.next below zero means the pattern is idle, and only then does a press
// choose a start time, so later notes join the running pattern.
void PadEngine::arpPress (int pad, float velocity, double note, long long time, long long releaseAt) noexcept
{
    auto& a = arps[(size_t) pad];
    const auto& settings = lab().pads[(size_t) pad].arp;
    const bool key = releaseAt < 0;
    if (settings.hold && key)
    {
        bool anyLive = false;
        for (int i = 0; i < a.count; ++i)
            anyLive = anyLive || a.keyDown[(size_t) i] || a.releaseAt[(size_t) i] >= 0;
        if (! anyLive)
            a.count = 0; // a new chord replaces the latched one
    }
    const auto n = (int) std::lround (note);
    int index = -1;
    for (int i = 0; i < a.count; ++i)
        if (a.notes[(size_t) i] == n)
            index = i;
    if (index < 0)
    {
        // With the set full, a new note is dropped and the velocity stays as it was.
        if (a.count >= arp::maxHeld)
            return;
        index = a.count++;
        a.notes[(size_t) index] = n;
        a.releaseAt[(size_t) index] = -2; // marks a new entry for the rule below
    }
    a.keyDown[(size_t) index] = key;
    auto& at = a.releaseAt[(size_t) index];
    // A repeated scheduled note keeps the later release: 1000 then 800 stays at 1000.
    if (key)
        at = -1;
    else
        at = at >= 0 ? std::max (at, releaseAt) : releaseAt;
    a.velocity = std::clamp (velocity, 0.05f, 1.0f);

    if (a.next < 0)
    {
        a.step = 0;
        a.next = time;
        if (playing.load())
        {
            const double L = seqClock.stepLength() * arp::rateFactor (settings.rate);
            if (L > 1)
            {
                const long long origin = seqClock.origin;
                // The 0.02 lets a slightly late press start at once: with L 6000 and origin 0,
                // time 6100 gives grid 6000 and plays at 6100, while 6200 waits for 12000.
                const auto grid = origin + (long long) std::llround (L * std::ceil ((double) (time - origin) / L - 0.02));
                a.next = std::max (time, grid);
            }
        }
    }
}

// A NaN note matches every held key. Entries with a release time of their own are left for
// runArpeggiators.
void PadEngine::arpRelease (int pad, double note) noexcept
{
    auto& a = arps[(size_t) pad];
    const bool hold = lab().pads[(size_t) pad].arp.hold;
    for (int i = 0; i < a.count;)
    {
        const bool matches = std::isnan (note) || a.notes[(size_t) i] == (int) std::lround (note);
        if (a.releaseAt[(size_t) i] == -1 && a.keyDown[(size_t) i] && matches)
        {
            a.keyDown[(size_t) i] = false;
            if (! hold)
            {
                a.remove (i);
                // i stays, as another entry may now sit there.
                continue;
            }
        }
        ++i;
    }
}

void PadEngine::runArpeggiators (long long t0, int n) noexcept
{
    // At 120 bpm and 48000 Hz a stopped sequencer gives 6000 samples.
    const double S = playing.load() ? seqClock.stepLength() : 60.0 / tempo.load() * 0.25 * rate;
    for (int pad = 0; pad < padCount; ++pad)
    {
        auto& a = arps[(size_t) pad];
        if (a.count == 0 && a.next < 0)
            continue;
        const auto& settings = lab().pads[(size_t) pad].arp;
        const Sound* sound = sounds[(size_t) pad].load();
        if (! settings.on || sound == nullptr)
        {
            a.reset();
            continue;
        }
        // At least 16 samples a step bounds the loop below.
        const double step = std::max (16.0, S * arp::rateFactor (settings.rate));
        const auto seed = (unsigned) (pad * 7919 + 1);
        // A gate of 50 on a 6000-sample step sounds for 3000 samples.
        const int gate = std::max (1, (int) (std::clamp (settings.gate, 1, 100) * step / 100));
        const int base = (int) std::lround (sound->pitch) + 48;
        while (a.next >= 0 && a.next < t0 + n)
        {
            for (int i = 0; i < a.count;)
            {
                const auto at = a.releaseAt[(size_t) i];
                // Releases due at this step are taken before notes are picked, so such a note is
                // not played again; with hold it stays latched.
                if (at >= 0 && at <= a.next)
                {
                    if (! settings.hold)
                    {
                        a.remove (i);
                        continue;
                    }
                    a.releaseAt[(size_t) i] = -1;
                }
                ++i;
            }
            if (a.count == 0)
            {
                a.next = -1;
                a.step = 0;
                break;
            }
            std::array<int, arp::maxHeld> notes {};
            const int count =
                arp::notesAt (a.notes.data(), a.count, settings.pattern, settings.octaves, a.step, seed, notes.data());
            for (int i = 0; i < count; ++i)
            {
                const int x = arp::snapToScale (notes[(size_t) i], base, settings.scale, settings.root);
                // A step time before this block starts at offset 0.
                startVoice (pad, a.velocity, x, (int) std::max (0ll, a.next - t0), gate, StepLock(), KnobLock(), true);
            }
            ++a.step;
            a.next += (long long) std::llround (step);
        }
    }
}
}
