/*
 * Writes pitched patterns onto pads, storing a velocity in the step and the pitch in that step's
 * lock. melodyMode draws one 16-step phrase by a random walk over scale degrees and repeats it bar
 * by bar with a changed ending. chordsMode picks a progression, gathers pads that act as the
 * voices, then writes one chord per bar, either across those pads or as an arpeggio on the
 * selected pad alone. Both check the pad before clearing anything, so a refused run leaves the
 * pattern as it was.
 */
#include "generator/GenModes.h"

namespace ombrex::gen
{
namespace
{
struct Note
{
    int step;
    int degree;
    int velocity;
};
}

void melodyMode (sampler::Bank& bank, const Settings& settings, Rng& rng, Result& result)
{
    const int p = settings.pad;
    if (p < 0 || p >= sampler::padsPerBank || ! hasSound (bank.pads[(size_t) p]) || isLocked (settings, p))
    {
        result.summary = "Pick a pad with a sound (not locked) for the melody";
        return;
    }
    clearRow (bank, p);

    const bool bass = settings.bassline;
    const int steps = patternLength (bank);
    const int n = (int) scaleSteps (settings.scale).size();
    const bool wide = settings.octaves >= 2;
    // The range of the walk in degrees, n being one octave: with seven notes a one-octave melody
    // moves in 0..7, a one-octave bassline in -7..0 and two octaves in -7..7.
    const int low = bass || wide ? -n : 0;
    const int high = bass && ! wide ? 0 : n;

    // Only the origin of the walk: a melody moves from here before its first note is stored, so a
    // start of 2 can open on 1 or 3.
    int degree = bass ? 0 : 2 * rng.belowInt (3);
    const double dd = 0.45 + 1.1 * settings.density;
    std::vector<Note> phrase;
    for (int j = 0; j < 16; ++j)
    {
        // At density 0.5 dd is 1 and a melody plays the later beats with 0.6, the steps halfway
        // between with 0.4 and the odd steps with 0.2. Step 0 has probability 1, which anchors the
        // phrase to the bar.
        double probability = 0;
        if (j == 0)
            probability = 1;
        else if (j % 4 == 0)
            probability = (bass ? 0.85 : 0.6) * dd;
        else if (j % 4 == 2)
            probability = (bass ? 0.35 : 0.4) * dd;
        else
            probability = (bass ? 0.15 : 0.2) * dd;
        if (! rng.chance (probability))
            continue;

        int base = 0;
        if (! bass || j % 4 != 0)
        {
            // The first draw picks the size, one degree in 70 % of cases and otherwise two; the
            // second picks the direction. The limit holds the walk at the edge of its range.
            const double a = rng.uniform(), b = rng.uniform();
            const int size = a < 0.7 ? 1 : 2;
            degree = juce::jlimit (low, high, degree + (b < 0.5 ? size : -size));
            base = j % 4 == 0 ? 108 : 92;
        }
        else
        {
            // The bassline's beats: the root, or the fifth or third, possibly an octave down.
            if (j == 0)
                degree = 0;
            else if (rng.uniform() < 0.6)
                degree = 0;
            else
            {
                const double b = rng.uniform(), c = rng.uniform();
                degree = (b < 0.6 ? 4 : 2) - (c < 0.4 ? n : 0);
            }
            base = 108;
        }
        phrase.push_back ({ j, degree, base - 4 + rng.belowInt (9) });
    }

    // Rounded up so that a partial last bar is filled too: 40 steps make 3 bars, the third cut off
    // at step 40.
    const int bars = (steps + 15) / 16;
    for (int k = 0; k < bars; ++k)
        for (size_t i = 0; i < phrase.size(); ++i)
        {
            // Notes are stored in ascending step order, so once one falls past the end the rest of
            // the bar does too.
            const int target = phrase[i].step + 16 * k;
            if (target >= steps)
                break;
            // The change is made on a local value, since the even bars need the phrase as drawn.
            // In a seven-note scale the bassline's 4 - n is -3, the degree 4 moved down an octave.
            int noteDegree = phrase[i].degree;
            if (k % 2 == 1)
            {
                // Odd bars answer the first: the phrase ends on the root.
                if (i + 1 == phrase.size())
                    noteDegree = 0;
                else if (i + 2 == phrase.size())
                    noteDegree = bass ? 4 - n : 1;
            }
            bank.steps[(size_t) p][(size_t) target] = (uint8_t) juce::jlimit (1, 127, phrase[i].velocity);
            bank.locks[(size_t) p][(size_t) target].pitch = foldOctave (degreeSemitones (settings.scale, noteDegree));
        }

    result.written = true;
    result.summary =
        juce::String (bass ? "Bassline" : "Melody") + " in " + settings.key + " " + scaleName (settings.scale).toLowerCase();
}

void chordsMode (sampler::Bank& bank, const Settings& settings, Rng& rng, Result& result)
{
    const int p = settings.pad;
    if (p < 0 || p >= sampler::padsPerBank || ! hasSound (bank.pads[(size_t) p]) || isLocked (settings, p))
    {
        result.summary = "Pick a pad with a sound (not locked) for the chords";
        return;
    }
    const auto& list = progressions (settings.scale);
    // A fixed progression takes no random draw, so the velocities that follow differ from those of
    // a random pick, even when it lands on the same progression.
    const auto& progression = settings.progression >= 0 && settings.progression <= 3 ? list[(size_t) settings.progression]
                                                                                     : list[(size_t) rng.belowInt (4)];

    const int steps = patternLength (bank);
    const int voices = juce::jlimit (2, 4, settings.voices);
    const int rhythm = (int) settings.rhythm;
    const bool arp = rhythm >= 3 && rhythm <= 5;

    std::vector<int> chordPads { p };
    if (! arp)
    {
        const auto& source = bank.pads[(size_t) p];
        const auto prefix = source.name + " v";
        // Voices left by an earlier run are found by their shared sample and name prefix and used
        // again, so repeated runs do not fill up the bank.
        for (int j = 0; j < sampler::padsPerBank && (int) chordPads.size() < voices; ++j)
        {
            const auto& pad = bank.pads[(size_t) j];
            if (j != p && ! isLocked (settings, j) && hasSound (pad) && pad.sample == source.sample
                && pad.name.startsWith (prefix))
                chordPads.push_back (j);
        }
        // Missing voices become copies on pads without a sound. With no voices to reuse, the first
        // copy is named v2 because the source pad itself is voice 1. Only these new pads go into
        // result.added.
        for (int j = 0; j < sampler::padsPerBank && (int) chordPads.size() < voices; ++j)
        {
            if (j == p || hasSound (bank.pads[(size_t) j]) || isLocked (settings, j))
                continue;
            auto copy = source;
            copy.name = prefix + juce::String ((int) chordPads.size() + 1);
            bank.pads[(size_t) j] = copy;
            result.added.push_back (j);
            chordPads.push_back (j);
        }
    }
    for (int pad : chordPads)
        clearRow (bank, pad);

    // Chords stack thirds on the seven-note parent of the scale.
    Scale chordScale = Scale::minor;
    switch (settings.scale)
    {
        case Scale::major:
        case Scale::majorPentatonic:
            chordScale = Scale::major;
            break;
        case Scale::dorian:
            chordScale = Scale::dorian;
            break;
        case Scale::phrygian:
            chordScale = Scale::phrygian;
            break;
        case Scale::minor:
        case Scale::minorPentatonic:
        case Scale::blues:
        default:
            chordScale = Scale::minor;
            break;
    }

    // The base is the lowest velocity of a hit, in steps from the start of the bar: 105 plays as
    // 105 to 111 after the random 0..6.
    struct Hit
    {
        int offset;
        int base;
    };
    std::vector<Hit> pattern;
    if (rhythm == (int) Rhythm::stabs)
        pattern = { { 0, 105 }, { 6, 91 }, { 10, 91 } };
    else if (rhythm == (int) Rhythm::offbeat)
        pattern = { { 2, 93 }, { 6, 93 }, { 10, 93 }, { 14, 93 } };
    else
        pattern = { { 0, 97 } };

    for (int b = 0; 16 * b < steps; ++b)
    {
        const int root = progression.degrees[(size_t) (b % 4)];
        // An arpeggio needs one pad for all its voices, whereas a block chord can only sound as
        // many notes as there are pads.
        const int m = arp ? voices : (int) chordPads.size();
        std::vector<int> notes;
        // Every second degree from the root: root 4 with three voices takes degrees 4, 6 and 8.
        // Folding may then move a note by an octave, which is why the arpeggio sorts them
        // afterwards.
        for (int i = 0; i < m; ++i)
            notes.push_back (foldOctave (degreeSemitones (chordScale, root + 2 * i)));

        if (! arp)
        {
            for (size_t i = 0; i < chordPads.size(); ++i)
                for (const auto& hit : pattern)
                {
                    const int s = 16 * b + hit.offset;
                    if (s >= steps)
                        continue;
                    bank.steps[(size_t) chordPads[i]][(size_t) s] = (uint8_t) (hit.base + rng.belowInt (7));
                    bank.locks[(size_t) chordPads[i]][(size_t) s].pitch = notes[i];
                }
            continue;
        }

        auto sequence = notes;
        std::sort (sequence.begin(), sequence.end());
        // Up-down appends the inner notes backwards and leaves out both ends, so they do not sound
        // twice in a row: 0, 3, 7 becomes 0, 3, 7, 3. Two voices have no inner notes and stay as
        // they are.
        if (rhythm == (int) Rhythm::arpDown)
            std::reverse (sequence.begin(), sequence.end());
        else if (rhythm == (int) Rhythm::arpUpDown)
            for (int i = (int) notes.size() - 2; i >= 1; --i)
                sequence.push_back (sequence[(size_t) i]);

        const int every = settings.density > 0.6 ? 1 : 2;
        for (int k = 0; k * every < 16; ++k)
        {
            const int s = k * every;
            if (16 * b + s >= steps)
                break;
            const int velocity = (s % 4 == 0 ? 104 : 88) - 3 + rng.belowInt (7);
            bank.steps[(size_t) p][(size_t) (16 * b + s)] = (uint8_t) velocity;
            // k starts at 0 in each bar, so every bar opens on the first note of its sequence even
            // if the last round was cut short.
            bank.locks[(size_t) p][(size_t) (16 * b + s)].pitch = sequence[(size_t) k % sequence.size()];
        }
    }

    result.written = true;
    result.summary = "Chords " + juce::String (progression.label) + ", " + rhythmWord (settings.rhythm).toLowerCase();
    if (! arp && voices > (int) chordPads.size())
        result.summary << " (only " << (int) chordPads.size() << " voices: no spare pads; try Render chords)";
}
}
