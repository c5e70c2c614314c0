// The Pioneer and AlphaTheta presets: deck A on channel 0, deck B on 1, the shared
// mixer on 6, the effect section on 4 and 5, each deck's pads on channels of their own.
#include "midi/ControllerPresets.h"

namespace ombrex::midi::presets_detail
{
using A = Action;
using E = Encoding;

// Appends to the caller's Builder the bindings that pioneer200, flx2, sb3 and rev1 share.
// pioneer() doesn't call it and lists its own, so a change meant for all of these presets has to
// be made in both places.
void pioneerCommon (Builder& b, bool withHeadphoneLevel)
{
    for (int d = 0; d < 2; ++d)
    {
        b.add (note (d, 11), A::play, d);
        b.add (note (d, 12), A::cue, d);
        b.add (note (d, 72), A::setCue, d);
        b.add (note (d, 88), A::sync, d);
        b.add (cc (d, 0), A::pitch, d);
        for (int n : { 33, 34, 35 })
            b.add (cc (d, n), A::jog, d, 0, E::relativeOffset64);
        b.add (cc (d, 7), A::eqHigh, d);
        b.add (cc (d, 11), A::eqMid, d);
        b.add (cc (d, 15), A::eqLow, d);
        b.add (cc (d, 19), A::volume, d);
        b.add (note (d, 84), A::headphoneCue, d);
        // Both filters sit on the mixer channel, so the CC number tells the decks apart: 23 for
        // deck 0, 24 for deck 1.
        b.add (cc (6, 23 + d), A::filter, d);
    }
    b.add (cc (6, 31), A::crossfader);
    if (withHeadphoneLevel)
        b.add (cc (6, 13), A::headphoneVolume);
}

// Binds hot cues to notes 0 to 3, stems to 4 to 7, and deletion to four notes from deleteOffset.
// When both channels are the same, as in sb3, the offset must be at least 8, or the delete notes
// would land on the other pads.
void pioneerHotCuePads (Builder& b, int deck, int padChannel, int shiftChannel, int deleteOffset)
{
    for (int j = 0; j < 4; ++j)
    {
        b.add (note (padChannel, j), A::hotCue, deck, j);
        b.add (note (padChannel, 4 + j), A::stem, deck, j);
        b.add (note (shiftChannel, deleteOffset + j), A::hotCueDelete, deck, j);
    }
}

// Takes five notes from loopBase and six from stemBase on one channel. The two ranges must not
// meet each other or notes 0 to 7, which the callers also fill on that channel: bases 98 and 48
// give 98 to 102 and 48 to 53.
void loopAndStemPads (Builder& b, int deck, int padChannel, int loopBase, int stemBase)
{
    for (int i = 0; i < 5; ++i)
        b.add (note (padChannel, loopBase + i), A::loop, deck, A::loopLengths[(size_t) i]);
    for (int i = 0; i < 6; ++i)
        b.add (note (padChannel, stemBase + i), A::stem, deck, A::stemPadOrder[(size_t) i]);
}

Mapping pioneer (const juce::String& name, bool isFlx4)
{
    Builder b (name);
    for (int d = 0; d < 2; ++d)
    {
        // Deck 0 gets its pads on channel 7 and the shifted pads on 8, deck 1 gets 9 and 10.
        const int p = 7 + 2 * d;
        b.add (note (d, 11), A::play, d);
        b.add (note (d, 12), A::cue, d);
        b.add (note (d, 72), A::setCue, d);
        b.add (note (d, 88), A::sync, d);
        b.add (note (d, 92), A::syncLock, d);
        b.add (note (d, 96), A::syncLock, d);
        b.add (cc (d, 0), A::pitch, d);
        for (int n : { 33, 34, 35 })
            b.add (cc (d, n), A::jog, d, 0, E::relativeOffset64);
        b.add (cc (d, 4), A::gain, d);
        b.add (cc (d, 7), A::eqHigh, d);
        b.add (cc (d, 11), A::eqMid, d);
        b.add (cc (d, 15), A::eqLow, d);
        b.add (cc (d, 19), A::volume, d);
        b.add (note (d, 84), A::headphoneCue, d);
        b.add (note (d, 63), A::shift);
        b.add (note (d, 20), A::loop, d, 4);
        b.add (note (d, 77), A::loop, d, 4);
        b.add (cc (6, 23 + d), A::filter, d);
        b.add (note (6, 70 + d), A::load, d);
        for (int j = 0; j < 4; ++j)
        {
            b.add (note (p, j), A::hotCue, d, j);
            b.add (note (p + 1, j), A::hotCueDelete, d, j);
            b.add (note (p, 4 + j), A::stem, d, j);
        }
        loopAndStemPads (b, d, p, 98, 48);
    }
    b.add (cc (6, 31), A::crossfader);
    b.add (cc (6, 64), A::browse, 0, 0, E::relativeTwosComplement);
    b.add (cc (6, 12), A::cueMix);
    b.add (cc (6, 13), A::headphoneVolume);
    b.add (note (4, 16), A::beatFxDeck, 0, 0);
    // The beat effect's target is the last argument, with the deck argument left at 0. With isFlx4
    // the second choice moves to channel 5 and the third is not bound.
    if (! isFlx4)
    {
        b.add (note (4, 17), A::beatFxDeck, 0, 1);
        b.add (note (4, 20), A::beatFxDeck, 0, 2);
    }
    else
    {
        b.add (note (5, 17), A::beatFxDeck, 0, 1);
    }
    // Deck argument 2 is neither of the two decks; the effect, echo and amount bindings here all
    // use it, so they address the same target.
    b.add (note (4, 71), A::effect, 2, 3);
    if (isFlx4)
        b.add (note (5, 71), A::effect, 2, 3);
    b.add (note (4, 99), A::fxSelect);
    b.add (note (4, 74), A::echoShorter, 2);
    b.add (note (4, 75), A::echoLonger, 2);
    b.add (cc (4, 2), A::effectAmount, 2);
    return b.mapping;
}

Mapping pioneer200()
{
    Builder b ("Pioneer DDJ-200");
    pioneerCommon (b, false);
    for (int d = 0; d < 2; ++d)
    {
        b.add (note (d, 92), A::syncLock, d);
        b.add (note (d, 96), A::syncLock, d);
        b.add (note (d, 63), A::shift);
        pioneerHotCuePads (b, d, 7 + 2 * d, 8 + 2 * d, 0);
    }
    return b.mapping;
}

Mapping flx2()
{
    Builder b ("AlphaTheta DDJ-FLX2");
    pioneerCommon (b, true);
    for (int d = 0; d < 2; ++d)
    {
        const int p = 7 + 2 * d;
        b.add (note (d, 42), A::syncLock, d);
        b.add (note (d, 63), A::shift);
        pioneerHotCuePads (b, d, p, p + 1, 0);
        loopAndStemPads (b, d, p, 96, 48);
    }
    return b.mapping;
}

Mapping sb3()
{
    Builder b ("Pioneer DDJ-SB3");
    pioneerCommon (b, true);
    for (int d = 0; d < 2; ++d)
    {
        // Pad channels are adjacent here: 7 for deck 0 and 8 for deck 1. Channel 8 is therefore
        // not free for deck 0's shifted pads, and deletion goes to notes 8 to 11 of the deck's own
        // channel instead.
        const int p = 7 + d, f = 4 + d;
        b.add (note (d, 92), A::syncLock, d);
        b.add (note (d, 26), A::keyLock, d);
        b.add (note (d, 63), A::shift);
        b.add (note (d, 20), A::loop, d, 4);
        b.add (cc (d, 4), A::gain, d);
        b.add (note (6, 70 + d), A::load, d);
        pioneerHotCuePads (b, d, p, p, 8);
        loopAndStemPads (b, d, p, 80, 48);
        for (int j = 0; j < 3; ++j)
        {
            b.add (note (f, 71 + j), A::effect, d, j);
            b.add (cc (f, 2 + 2 * j), A::effectAmount, d);
        }
    }
    b.add (cc (6, 64), A::browse, 0, 0, E::relativeTwosComplement);
    return b.mapping;
}

Mapping rev1()
{
    Builder b ("Pioneer DDJ-REV1");
    pioneerCommon (b, true);
    b.add (note (6, 63), A::shift);
    for (int d = 0; d < 2; ++d)
    {
        const int p = 7 + 2 * d, f = 4 + d;
        b.add (note (d, 92), A::syncLock, d);
        b.add (note (d, 20), A::loop, d, 4);
        b.add (cc (d, 4), A::gain, d);
        b.add (note (6, 70 + d), A::load, d);
        pioneerHotCuePads (b, d, p, p + 1, 0);
        // Loops take notes 16 to 20. Note 20 is also bound above, but on the deck channel, so the
        // two don't clash.
        loopAndStemPads (b, d, p, 16, 48);
        // All four notes bind the same effect parameter 3, where sb3 gives its three notes
        // parameters 0 to 2.
        for (int n : { 80, 71, 72, 73 })
            b.add (note (f, n), A::effect, d, 3);
        for (int n : { 2, 4, 6 })
            b.add (cc (f, n), A::effectAmount, d);
    }
    b.add (cc (6, 64), A::browse, 0, 0, E::relativeTwosComplement);
    return b.mapping;
}
}
