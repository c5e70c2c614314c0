// The Denon DJ controller and media player presets. Their lights are switched by
// control changes (0x4A on, 0x4B off, the light's code as the value), so most of
// them carry a light table.
#include "midi/ControllerPresets.h"

namespace ombrex::midi::presets_detail
{
using A = Action;
using E = Encoding;

namespace
{
// Indexed by hot cue slot together with hotCueLights, so both tables must keep the same order. The
// notes are not consecutive: slot 3 is note 32 with light code 23, and that 23 has nothing to do
// with note 23, which is slot 0.
constexpr std::array<int, 4> hotCueNotes { 23, 24, 25, 32 };
constexpr std::array<int, 4> hotCueLights { 17, 19, 21, 23 };
}

// Builds one preset from a layout in two passes: first the deck sections, where both decks use the
// same note numbers and only the channel tells them apart, then the mixer, where both decks share
// a channel and the numbers differ instead.
Preset denonClassic (const juce::String& name, juce::StringArray matchNames, juce::StringArray exclusionNames,
                     const DenonClassic& layout)
{
    DenonBuilder b;
    for (int d = 0; d < 2; ++d)
    {
        const int ch = layout.deckChannel[(size_t) d];
        // Play is bound either way; the flag only decides whether it gets a light code.
        if (layout.litPlay)
            b.lit (note (ch, 67), A::play, d, 0, 39);
        else
            b.add (note (ch, 67), A::play, d);
        b.lit (note (ch, 66), A::cue, d, 0, 38);
        b.lit (note (ch, 107), A::sync, d, 0, 9);
        b.lit (note (ch, 6), A::keyLock, d, 0, 8);
        for (int s = 0; s < 4; ++s)
            b.lit (note (ch, hotCueNotes[(size_t) s]), A::hotCue, d, s, hotCueLights[(size_t) s]);
        b.lit (note (ch, 55), A::loopIn, d, 0, 36);
        b.lit (note (ch, 57), A::loopOut, d, 0, 64);
        // The 4 is the action's index argument and 43 the light code; the unlit presets below pass
        // the same 4 for their loop button.
        b.lit (note (ch, 29), A::loop, d, 4, 43);
        for (int n : layout.jogCCs)
            b.add (cc (ch, n), A::jog, d, 0, E::relativeOffset64);
        b.add (bend (ch), A::pitch, d);
        if (layout.requestOnConnect)
            b.request (ch, 57);
    }
    // Both tables are read as [effect][deck]: effect 1 on deck 1 is note 82 with light code 97.
    // The notes do not rise with the effect number (21, 18, 19), so they are looked up, not
    // computed.
    constexpr std::array<std::array<int, 2>, 3> effectNotes { { { 21, 85 }, { 18, 82 }, { 19, 83 } } };
    constexpr std::array<std::array<int, 2>, 3> effectLights { { { 92, 96 }, { 93, 97 }, { 94, 98 } } };
    // The whole mixer is bound again for each channel listed, so a control works on whichever of
    // them it arrives.
    for (int c : layout.mixerChannels)
    {
        for (int d = 0; d < 2; ++d)
        {
            // First of five consecutive controllers: with a base of 10, gain is 10 and volume 14.
            // The two bases must therefore lie at least five apart, and both ranges must stay
            // clear of the shared controllers bound below.
            const int strip = layout.stripCC[(size_t) d];
            b.add (cc (c, strip), A::gain, d);
            b.add (cc (c, strip + 1), A::eqHigh, d);
            b.add (cc (c, strip + 2), A::eqMid, d);
            b.add (cc (c, strip + 3), A::eqLow, d);
            b.add (cc (c, strip + 4), A::volume, d);
            // The only light here that passes two further values, 80 and 81, after its code.
            b.lit (note (c, layout.cueNote[(size_t) d]), A::headphoneCue, d, 0, layout.cueLight[(size_t) d], 80, 81);
            b.add (note (c, 98 + d), A::load, d);
        }
        for (int e = 0; e < 3; ++e)
            for (int d = 0; d < 2; ++d)
                b.lit (note (c, effectNotes[(size_t) e][(size_t) d]), A::effect, d, e, effectLights[(size_t) e][(size_t) d]);
        b.add (cc (c, 22), A::crossfader);
        b.add (cc (c, 84), A::browse, 0, 0, E::relativeTwosComplement);
        if (layout.headphoneKnobs)
        {
            b.add (cc (c, 67), A::cueMix);
            b.add (cc (c, 68), A::headphoneVolume);
        }
        // Every listed note acts as shift; an empty list leaves the preset without one.
        for (int n : layout.shiftNotes)
            b.add (note (c, n), A::shift);
    }
    return b.preset (name, std::move (matchNames), std::move (exclusionNames));
}

// Channels count from 0 and separate the sections: decks on 0 and 1, pads on 4 and 5, effects on 8
// and 9, shared controls on 15. Note numbers repeat between sections, such as 50 for loop on the
// pads and for shift on 15, so the channel is part of what identifies a control. No binding
// carries a light code.
Preset mc4000()
{
    DenonBuilder b;
    for (int d = 0; d < 2; ++d)
    {
        b.add (note (d, 0), A::play, d);
        b.add (note (d, 1), A::cue, d);
        b.add (note (d, 2), A::sync, d);
        b.add (note (d, 13), A::keyLock, d);
        b.add (note (d, 27), A::headphoneCue, d);
        b.add (cc (d, 6), A::jog, d, 0, E::relativeTwosComplement);
        b.add (cc (d, 41), A::pitch, d);
        b.add (cc (d, 22), A::gain, d);
        b.add (cc (d, 23), A::eqHigh, d);
        b.add (cc (d, 24), A::eqMid, d);
        b.add (cc (d, 25), A::eqLow, d);
        b.add (cc (d, 26), A::filter, d);
        b.add (cc (d, 28), A::volume, d);
        b.add (note (4 + d, 50), A::loop, d, 4);
        b.add (note (4 + d, 51), A::reloop, d);
        for (int s = 0; s < 4; ++s)
        {
            // Deck 1, slot 3 is note 23 on channel 5, and its delete is note 31.
            b.add (note (4 + d, 20 + s), A::hotCue, d, s);
            b.add (note (4 + d, 28 + s), A::hotCueDelete, d, s);
        }
        for (int k = 0; k < 3; ++k)
        {
            // Button and knob share the number k and differ only in message type. The button
            // passes k as its effect slot; the knobs all drive the deck's one amount.
            b.add (note (8 + d, k), A::effect, d, k);
            b.add (cc (8 + d, k), A::effectAmount, d);
        }
        b.add (note (15, 2 + d), A::load, d);
    }
    b.add (note (15, 50), A::shift);
    b.add (cc (15, 0), A::browse, 0, 0, E::relativeTwosComplement);
    b.add (cc (15, 8), A::crossfader);
    b.add (cc (15, 12), A::headphoneVolume);
    b.add (cc (15, 13), A::cueMix);
    // Pads belong to no deck, so the deck argument stays 0 and the index picks the pad: notes 33
    // to 36.
    for (int pad = 0; pad < 4; ++pad)
        b.add (note (15, 33 + pad), A::soundPad, 0, pad);
    // The arguments are the preset's name, the names to match and the names to exclude. The name
    // is also what "midi.preset" stores, so after a rename a saved setting no longer finds the
    // preset.
    return b.preset ("Denon DJ MC4000", { "MC4000" }, {});
}

// Uses the same channel sections as mc4000(), but pitch is controller 119 instead of 41.
Preset mcx8000()
{
    DenonBuilder b;
    for (int d = 0; d < 2; ++d)
    {
        b.add (note (d, 0), A::play, d);
        b.add (note (d, 1), A::cue, d);
        b.add (note (d, 2), A::sync, d);
        b.add (note (d, 13), A::keyLock, d);
        b.add (note (d, 15), A::slip, d);
        b.add (note (d, 27), A::headphoneCue, d);
        b.add (cc (d, 119), A::pitch, d);
        b.add (cc (d, 22), A::gain, d);
        b.add (cc (d, 23), A::eqHigh, d);
        b.add (cc (d, 24), A::eqMid, d);
        b.add (cc (d, 25), A::eqLow, d);
        b.add (cc (d, 26), A::filter, d);
        b.add (cc (d, 28), A::volume, d);
        b.add (note (4 + d, 50), A::loop, d, 4);
        b.add (note (4 + d, 51), A::reloop, d);
        b.add (note (4 + d, 56), A::loopIn, d);
        b.add (note (4 + d, 57), A::loopOut, d);
        for (int s = 0; s < 4; ++s)
        {
            b.add (note (4 + d, 20 + s), A::hotCue, d, s);
            b.add (note (4 + d, 28 + s), A::hotCueDelete, d, s);
            // Stems take notes 24 to 27, exactly the gap between the hot cues (20 to 23) and their
            // deletes (28 to 31).
            b.add (note (4 + d, 24 + s), A::stem, d, s);
        }
        for (int k = 0; k < 3; ++k)
        {
            b.add (note (8 + d, k), A::effect, d, k);
            b.add (cc (8 + d, k), A::effectAmount, d);
        }
        b.add (note (15, 2 + d), A::load, d);
    }
    b.add (cc (15, 8), A::crossfader);
    return b.preset ("Denon DJ MCX8000", { "MCX8000" }, {});
}

Preset hc4500()
{
    DenonBuilder b;
    for (int d = 0; d < 2; ++d)
    {
        b.lit (note (d, 67), A::play, d, 0, 39);
        b.lit (note (d, 66), A::cue, d, 0, 38);
        for (int s = 0; s < 4; ++s)
            b.lit (note (d, hotCueNotes[(size_t) s]), A::hotCue, d, s, hotCueLights[(size_t) s]);
        b.lit (note (d, 55), A::loopIn, d, 0, 36);
        b.add (note (d, 57), A::loopOut, d);
        b.add (note (d, 64), A::reloop, d);
        b.add (cc (d, 81), A::jog, d, 0, E::relativeOffset64);
        // The final true is passed by no other binding in these presets; the index and encoding
        // must be written out to reach it.
        b.add (bend (d), A::pitch, d, 0, E::absolute, true);
        // Bound on both deck channels but always with deck 0, so either section's knob moves the
        // same browser.
        b.add (cc (d, 84), A::browse, 0, 0, E::relativeTwosComplement);
        b.request (d, 60);
    }
    return b.preset ("Denon DJ DN-HC4500", { "HC4500" }, {});
}

// Channel 0 drives deck 0 and channel 1 drives deck 1 with identical numbers. Unlike the other
// player presets below, it makes no request.
Preset dnSc2000()
{
    DenonBuilder b;
    for (int d = 0; d < 2; ++d)
    {
        b.lit (note (d, 67), A::play, d, 0, 39);
        b.lit (note (d, 66), A::cue, d, 0, 38);
        b.lit (note (d, 107), A::sync, d, 0, 9);
        b.lit (note (d, 6), A::keyLock, d, 0, 8);
        b.lit (note (d, 55), A::loopIn, d, 0, 36);
        b.lit (note (d, 57), A::loopOut, d, 0, 64);
        b.lit (note (d, 29), A::loop, d, 4, 43);
        for (int s = 0; s < 4; ++s)
            b.lit (note (d, hotCueNotes[(size_t) s]), A::hotCue, d, s, hotCueLights[(size_t) s]);
        b.add (note (d, 96), A::shift);
        // Offset-64 values centre on 64, so 65 is one step forward and 63 one back; in the two's
        // complement form used for browse, one step back is 127.
        b.add (cc (d, 81), A::jog, d, 0, E::relativeOffset64);
        b.add (bend (d), A::pitch, d);
        b.add (cc (d, 84), A::browse, 0, 0, E::relativeTwosComplement);
    }
    return b.preset ("Denon DJ DN-SC2000", { "SC2000" }, {});
}

// Builds two presets that differ in name, slip button and jog controllers; all other bindings are
// common to both, so an edit to them changes both players.
Preset scPlayer (bool sc3900)
{
    DenonBuilder b;
    for (int d = 0; d < 2; ++d)
    {
        b.lit (note (d, 67), A::play, d, 0, 39);
        b.lit (note (d, 66), A::cue, d, 0, 38);
        // The light code is 82 here, although the same note uses 9 in dnSc2000().
        b.lit (note (d, 107), A::sync, d, 0, 82);
        b.lit (note (d, 6), A::keyLock, d, 0, 8);
        b.lit (note (d, 55), A::loopIn, d, 0, 36);
        b.lit (note (d, 57), A::loopOut, d, 0, 64);
        b.add (note (d, 64), A::reloop, d);
        b.lit (note (d, 29), A::loop, d, 4, 43);
        if (! sc3900)
            b.lit (note (d, 69), A::slip, d, 0, 41);
        for (int s = 0; s < 4; ++s)
            b.lit (note (d, hotCueNotes[(size_t) s]), A::hotCue, d, s, hotCueLights[(size_t) s]);
        b.add (note (d, 96), A::shift);
        b.add (cc (d, 122), A::pitch, d);
        // One jog controller when the flag is set, otherwise three that all feed the same deck's
        // jog.
        if (sc3900)
            b.add (cc (d, 81), A::jog, d, 0, E::relativeOffset64);
        else
            for (int n : { 81, 87, 80 })
                b.add (cc (d, n), A::jog, d, 0, E::relativeOffset64);
        b.add (cc (d, 84), A::browse, 0, 0, E::relativeTwosComplement);
        b.request (d, 60);
    }
    return sc3900 ? b.preset ("Denon DJ SC3900", { "SC3900" }, {}) : b.preset ("Denon DJ SC2900", { "SC2900" }, {});
}

// The flag adds key lock, loop, hot cues and their deletes to a common set of transport, jog,
// pitch and browse bindings.
Preset dnSPlayer (bool s3700)
{
    DenonBuilder b;
    for (int d = 0; d < 2; ++d)
    {
        b.lit (note (d, 67), A::play, d, 0, 39);
        b.lit (note (d, 66), A::cue, d, 0, 38);
        b.lit (note (d, 68), A::brake, d, 0, 40);
        b.lit (note (d, 55), A::loopIn, d, 0, 36);
        b.add (note (d, 57), A::loopOut, d);
        b.add (note (d, 64), A::reloop, d);
        if (s3700)
        {
            b.lit (note (d, 6), A::keyLock, d, 0, 8);
            b.lit (note (d, 29), A::loop, d, 4, 43);
            // Stops at three slots, using notes 23 to 25 of the shared table and leaving out its
            // fourth entry, note 32. The deletes follow directly as notes 26 to 28.
            for (int s = 0; s < 3; ++s)
                b.lit (note (d, hotCueNotes[(size_t) s]), A::hotCue, d, s, hotCueLights[(size_t) s]);
            for (int s = 0; s < 3; ++s)
                b.add (note (d, 26 + s), A::hotCueDelete, d, s);
        }
        b.add (cc (d, 81), A::jog, d, 0, E::relativeOffset64);
        b.add (bend (d), A::pitch, d);
        b.add (cc (d, 84), A::browse, 0, 0, E::relativeTwosComplement);
        b.request (d, 60);
    }
    return s3700 ? b.preset ("Denon DJ DN-S3700", { "S3700" }, {}) : b.preset ("Denon DJ DN-S1200", { "S1200" }, {});
}
}
