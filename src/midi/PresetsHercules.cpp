// The Hercules DJControl Inpulse presets (mixer on channel 0, deck channels 1 and 2,
// shift channels 4 and 5, pad channels 6 and 7) and the game-controller layout.
#include "midi/ControllerPresets.h"

namespace ombrex::midi::presets_detail
{
using A = Action;
using E = Encoding;

// The loop body runs once per deck, with d as the deck argument; the bindings that belong to
// neither deck follow it. The result is the mapping collected in the Builder.
Mapping inpulse200()
{
    Builder b ("Hercules DJControl Inpulse 200");
    for (int d = 0; d < 2; ++d)
    {
        // Channels count from 0 here; the settings page adds 1 when it shows them. For d = 1 this
        // gives c = 2, s = 5 and p = 7.
        const int c = d + 1, s = d + 4, p = 6 + d;
        b.add (note (c, 7), A::play, d);
        b.add (note (c, 6), A::cue, d);
        b.add (note (s, 6), A::setCue, d);
        b.add (note (c, 5), A::sync, d);
        b.add (note (s, 5), A::syncLock, d);
        b.add (cc (c, 8), A::pitch, d);
        // The 0 only fills the parameter slot so that the encoding can follow. CC 9 and CC 10 both
        // drive the same deck's jog.
        b.add (cc (c, 9), A::jog, d, 0, E::relativeTwosComplement);
        b.add (cc (c, 10), A::jog, d, 0, E::relativeTwosComplement);
        b.add (cc (c, 0), A::volume, d);
        b.add (cc (c, 1), A::filter, d);
        b.add (cc (c, 2), A::eqLow, d);
        b.add (cc (c, 4), A::eqHigh, d);
        b.add (cc (c, 5), A::gain, d);
        b.add (note (c, 12), A::headphoneCue, d);
        b.add (note (c, 13), A::load, d);
        b.add (note (c, 11), A::loop, d, 4);
        for (int j = 0; j < 4; ++j)
        {
            b.add (note (p, j), A::hotCue, d, j);
            b.add (note (p, 8 + j), A::hotCueDelete, d, j);
            // Shifting turns pads 0 to 3 into loop values 1, 2, 4 and 8, so note 18 binds the same
            // value 4 as note 11 on the deck channel.
            b.add (note (p, 16 + j), A::loop, d, 1 << j);
            b.add (note (p, 48 + j), A::stem, d, j);
        }
        for (int j = 0; j < 3; ++j)
            b.add (note (p, 32 + j), A::effect, d, j);
    }
    b.add (cc (0, 0), A::crossfader);
    b.add (cc (0, 1), A::browse, 0, 0, E::relativeTwosComplement);
    b.add (cc (0, 4), A::headphoneVolume);
    return b.mapping;
}

// One body serves both models; is500 picks the name and the few bindings that differ. A binding
// added outside the is500 tests reaches both.
Mapping inpulse300or500 (bool is500)
{
    Builder b (is500 ? "Hercules DJControl Inpulse 500" : "Hercules DJControl Inpulse 300");
    for (int d = 0; d < 2; ++d)
    {
        const int c = d + 1, s = d + 4, p = 6 + d;
        b.add (note (c, 7), A::play, d);
        b.add (note (c, 6), A::cue, d);
        b.add (note (c, 5), A::sync, d);
        if (is500)
        {
            b.add (note (s, 6), A::setCue, d);
            b.add (note (s, 5), A::syncLock, d);
        }
        b.add (cc (c, 8), A::pitch, d);
        b.add (cc (c, 9), A::jog, d, 0, E::relativeTwosComplement);
        b.add (cc (c, 10), A::jog, d, 0, E::relativeTwosComplement);
        b.add (cc (c, 0), A::volume, d);
        b.add (cc (c, 1), A::filter, d);
        b.add (cc (c, 2), A::eqLow, d);
        b.add (cc (c, 3), A::eqMid, d);
        b.add (cc (c, 4), A::eqHigh, d);
        b.add (cc (c, 5), A::gain, d);
        b.add (note (c, 12), A::headphoneCue, d);
        b.add (note (c, 13), A::load, d);
        b.add (note (c, 11), A::loop, d, 4);
        if (! is500)
        {
            b.add (note (c, 0), A::effect, d, 3);
            b.add (cc (c, 7), A::effectAmount, d);
        }
        for (int j = 0; j < 4; ++j)
        {
            b.add (note (p, j), A::hotCue, d, j);
            b.add (note (p, 8 + j), A::hotCueDelete, d, j);
            b.add (note (p, 16 + j), A::loop, d, 1 << j);
        }
        // Six stem pads on notes 48 to 53. The table decides which stem value a pad gets, so the
        // pad's index is not the parameter, unlike in inpulse200.
        for (int i = 0; i < 6; ++i)
            b.add (note (p, 48 + i), A::stem, d, A::stemPadOrder[(size_t) i]);
    }
    b.add (cc (0, 0), A::crossfader);
    b.add (cc (0, 1), A::browse, 0, 0, E::relativeTwosComplement);
    b.add (cc (0, 4), A::headphoneVolume);
    if (is500)
        b.add (cc (0, 5), A::cueMix);
    return b.mapping;
}

// Everything sits on channel 0, so only kind and number tell the controls apart: note 0 and CC 0
// are two separate bindings here. Keep each number unique within its kind.
Mapping gamepad (const juce::String& name)
{
    Builder b (name);
    b.add (note (0, 20), A::play, 0);
    b.add (note (0, 21), A::play, 1);
    b.add (note (0, 9), A::cue, 0);
    b.add (note (0, 10), A::cue, 1);
    b.add (note (0, 4), A::sync, 0);
    b.add (note (0, 6), A::sync, 1);
    b.add (note (0, 7), A::headphoneCue, 0);
    b.add (note (0, 8), A::headphoneCue, 1);
    b.add (note (0, 2), A::load, 0);
    b.add (note (0, 1), A::load, 1);
    b.add (note (0, 3), A::loop, 0, 4);
    b.add (note (0, 0), A::loop, 1, 4);
    b.add (note (0, 11), A::browseUp);
    b.add (note (0, 12), A::browseDown);
    b.add (note (0, 15), A::record);
    // CC 0 and 2 are read as relative steps, one per deck, while 1 and 3 set the volumes with the
    // default encoding.
    b.add (cc (0, 0), A::jog, 0, 0, E::relativeTwosComplement);
    b.add (cc (0, 2), A::jog, 1, 0, E::relativeTwosComplement);
    b.add (cc (0, 1), A::volume, 0);
    b.add (cc (0, 3), A::volume, 1);
    b.add (cc (0, 10), A::crossfader);
    return b.mapping;
}
}
