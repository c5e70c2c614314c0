// Playing the pads live: presses in the three record modes, arpeggiator notes, the
// pattern's start (with the count-in) and stop, the fill and the XY effect, and writing
// presses into the running pattern. Message thread.
#include "studio/PadPlaying.h"
#include "core/UsageEvents.h"
#include "sampler/PatternTools.h"
#include "sampler_engine/PadEngine.h"
#include "studio/PadEdits.h"
#include "studio/PadSelection.h"
#include "studio/PadsUndo.h"
#include "studio/StudioContext.h"
#include "studio/StudioDecks.h"
#include <cmath>

using namespace ombrex::sampler;

// Only references are kept, so the context, kit, engine, decks, selection, undo and edits must all
// outlive this object.
PadPlaying::PadPlaying (StudioContext& c, Kit& k, PadEngine& e, const StudioDecks& d, PadSelection& s, PadsUndo& u, PadEdits& ed)
    : context (c), kit (k), padEngine (e), decks (d), selection (s), undo (u), edits (ed)
{
}

// Mute mode is tested first and returns early, so a muting press neither sounds, selects nor
// records. Otherwise the press is pushed to the engine before recordPress decides whether it is
// also written.
void PadPlaying::padDown (int pad, float)
{
    if (! selection.validPad (pad))
        return;
    if (muting)
    {
        edits.toggleMute (pad);
        return;
    }
    Event e;
    e.type = Event::press;
    if (chromaticKeys)
    {
        // The keys play the selected pad 0..15 semitones up; a pitch lock reaches only
        // an octave, so the top three keys record an octave lower.
        arpNoteOn (pad);
        e.pad = selection.currentBank() * padsPerBank + selection.selectedPad();
        e.velocity = 1.0f;
        e.value = pad;
        padEngine.push (e);
        // The live event carries the full interval while the recorded pitch is folded: key 14
        // sounds 14 semitones up but is written as 2, within the lock's -12..12.
        recordPress (pad, selection.selectedPad(), 1.0f, pad <= 12 ? pad : pad - 12);
        context.sendChangeMessage();
        return;
    }
    if (velocityKeys)
    {
        // Sixteen equal levels: key 0 gives 0.0625, key 7 gives 0.5 and key 15 gives 1.0, so no
        // key is silent.
        const float v = (float) (pad + 1) * 0.0625f;
        e.pad = selection.currentBank() * padsPerBank + selection.selectedPad();
        e.velocity = v;
        padEngine.push (e);
        recordPress (pad, selection.selectedPad(), v, 0);
        context.sendChangeMessage();
        return;
    }
    // Selecting comes before the push because it publishes the focus: with the solo hold on, the
    // focus mask already names this pad when its press reaches the engine.
    selection.select (pad);
    e.pad = selection.currentBank() * padsPerBank + pad;
    e.velocity = 1.0f;
    padEngine.push (e);
    recordPress (pad, pad, 1.0f, 0);
    context.sendChangeMessage();
}

// The release always goes to the engine; the rest concerns only a key whose press was recorded,
// and sets the length of that step.
void PadPlaying::padUp (int key)
{
    if (! selection.validPad (key))
        return;
    Event e;
    e.velocity = 0;
    if (chromaticKeys)
    {
        e.type = Event::releaseNote;
        e.pad = selection.currentBank() * padsPerBank + selection.selectedPad();
        e.value = key;
        heldKeys = std::max (0, heldKeys - 1);
    }
    else
    {
        e.type = Event::release;
        e.pad = selection.currentBank() * padsPerBank + (velocityKeys ? selection.selectedPad() : key);
    }
    padEngine.push (e);

    // Taking the press out of its slot means one release sets the length once; a second release of
    // the same key finds step -1 and stops below.
    const auto press = std::exchange (presses[(size_t) key], KeyPress());
    auto& b = selectedBank (kit, selection);
    // The step is checked again because the pattern may have changed while the key was down: it
    // may have been stopped, shortened or had this step emptied, where a velocity of 0 means no
    // hit.
    if (press.step < 0 || ! selection.validPad (press.pad) || ! selection.validStep (press.step) || ! padEngine.isPlaying()
        || fixedLength() || b.steps[(size_t) press.pad][(size_t) press.step] == 0)
        return;
    // The recorded hit lasts as long as the key was held, in 24ths of a step.
    const double held = padEngine.stepPosition (context.engineTime()) - press.position;
    auto& lock = b.locks[(size_t) press.pad][(size_t) press.step];
    // A key held for 1.5 steps gives 36 ticks. The clamp keeps a very short tap at 1 tick and ends
    // long holds at 384, which is 16 steps.
    lock.len = juce::jlimit (1, 384, (int) std::lround (held * 24));
    padEngine.setLock (selection.currentBank(), press.pad, press.step, lock);
    context.markChanged();
}

// Gathers notes for the arpeggiator as a latch: releases lower only the count, so the list stays
// after the last key is up, and the next first key starts a new one.
void PadPlaying::arpNoteOn (int note)
{
    if (! selectedBank (kit, selection).pads[(size_t) selection.selectedPad()].arp.on)
        return;
    if (heldKeys <= 0)
    {
        notes.clear();
        heldKeys = 1;
        notes.push_back (note);
        return;
    }
    // The count rises even when the note is a repeat or the list is full, so that each key's later
    // release has a press to balance it.
    ++heldKeys;
    if (notes.size() < (size_t) arp::maxHeld && std::find (notes.begin(), notes.end(), note) == notes.end())
        notes.push_back (note);
}

void PadPlaying::releaseKey() noexcept
{
    // Stopping at 0 matters because keys pressed while the arpeggiator is off are never counted,
    // yet their releases still arrive here or in padUp.
    heldKeys = std::max (0, heldKeys - 1);
}

void PadPlaying::send (const Event& event)
{
    padEngine.push (event);
}

int PadPlaying::countInBars() const
{
    return juce::jlimit (0, 2, context.settings().getIntValue ("pads.countIn", 0));
}

void PadPlaying::setCountInBars (int bars)
{
    context.settings().setValue ("pads.countIn", juce::jlimit (0, 2, bars));
    context.sendChangeMessage();
}

int PadPlaying::recordQuantise() const
{
    return juce::jlimit (0, 4, context.settings().getIntValue ("pads.recQuantise", 1));
}

void PadPlaying::setRecordQuantise (int grid)
{
    context.settings().setValue ("pads.recQuantise", juce::jlimit (0, 4, grid));
    context.sendChangeMessage();
}

bool PadPlaying::fixedVelocity() const
{
    return context.settings().getBoolValue ("pads.recFixedVelocity", false);
}

void PadPlaying::setFixedVelocity (bool on)
{
    context.settings().setValue ("pads.recFixedVelocity", on);
    context.sendChangeMessage();
}

bool PadPlaying::fixedLength() const
{
    return context.settings().getBoolValue ("pads.recFixedLength", true);
}

void PadPlaying::setFixedLength (bool on)
{
    context.settings().setValue ("pads.recFixedLength", on);
    context.sendChangeMessage();
}

void PadPlaying::setRecord (bool on)
{
    // The flag must change before the metronome is set, since choice 2 clicks only while recording
    // and reads this flag. No usage event is sent, as the user's choice has not changed.
    recording = on;
    setMetronomeMode (metronomeChoice(), false);
    context.sendChangeMessage();
}

int PadPlaying::metronomeChoice() const
{
    return juce::jlimit (0, 2, context.settings().getIntValue ("pads.metronome", 0));
}

void PadPlaying::chooseMetronome (int mode)
{
    context.settings().setValue ("pads.metronome", juce::jlimit (0, 2, mode));
    setMetronomeMode (mode, true);
    context.sendChangeMessage();
}

// Sets everything the start depends on (banks, count-in, metronome, start time) and raises the
// playing flag last, so the engine never starts on settings of an earlier run.
void PadPlaying::playPattern()
{
    padEngine.prepareForSound();
    padEngine.setSongMode (false);
    padEngine.setLayerMask (kit.patternBanks (selection.currentBank()));
    std::optional<long long> start;
    if (context.settings().getBoolValue ("pads.follow", true))
        start = decks.nextDeckBar();
    // Without a deck bar to follow, the start lies 1024 samples ahead, about 21 ms at 48 kHz.
    long long at = start.value_or (context.engineTime() + 1024);
    const int bars = countInBars();
    if (recording && bars > 0)
    {
        // Step 0 moves back by whole bars; the engine clicks from the requested start.
        padEngine.setCountInFrom (at);
        // One bar is four beats: at 120 bpm and 48 kHz that is 2 seconds, so step 0 moves 96000
        // samples later for each bar of count-in.
        at += std::llround (bars * 4 * 60.0 / kit.bpm * padEngine.getRate());
    }
    else
    {
        // -1 clears the count-in of an earlier start, which would otherwise stay set in the
        // engine.
        padEngine.setCountInFrom (-1);
    }
    const int click = context.settings().getIntValue ("pads.metronome", 0);
    padEngine.setMetronome (click == 1 || (click >= 2 && recording));
    // The engine takes the start request when it sees `playing`.
    padEngine.setStartAt (at);
    padEngine.setPlaying (true);
    juce::NamedValueSet values;
    values.set ("steps", selectedBank (kit, selection).length);
    // Each set bit of the mask is one sounding bank, so a mask of binary 101 is reported as 2.
    values.set ("banks", juce::BigInteger ((juce::int64) kit.patternBanks (selection.currentBank())).countNumberOfSetBits());
    Analytics::event ("pads_play", values);
    context.sendChangeMessage();
}

void PadPlaying::playSong()
{
    if (kit.song.empty())
    {
        context.showGuidance ("Song is empty", "Add a bank to the song first.");
        return;
    }
    padEngine.prepareForSound();
    // The first entry's bank is clamped because a song entry may name a bank the kit does not
    // have.
    const int first = juce::jlimit (0, (int) kit.banks.size() - 1, kit.song.front().bank);
    selection.selectBank (first, true); // also drops a queued bank switch
    padEngine.setSong (kit.song, kit.songLoop);
    padEngine.setSongMode (true);
    // Must follow selectBank, which publishes the bank with its layers; a song starts with its
    // first bank alone, so bank 2 gives a mask of 4.
    padEngine.setLayerMask (1u << first);
    padEngine.setCountInFrom (-1);
    const int click = context.settings().getIntValue ("pads.metronome", 0);
    padEngine.setMetronome (click == 1 || (click >= 2 && recording));
    std::optional<long long> start;
    if (context.settings().getBoolValue ("pads.follow", true))
        start = decks.nextDeckBar();
    padEngine.setStartAt (start.value_or (context.engineTime() + 1024));
    padEngine.setPlaying (true);
    juce::NamedValueSet values;
    values.set ("entries", (int) kit.song.size());
    Analytics::event ("pads_song", values);
    context.sendChangeMessage();
}

void PadPlaying::stopPattern()
{
    padEngine.setPlaying (false);
    padEngine.clearCurrentStep();
    padEngine.setSongMode (false);
    // A song replaced the layer mask with a single bank, so the current bank's own set of layers
    // is put back for the next start.
    padEngine.setLayerMask (kit.patternBanks (selection.currentBank()));
    context.sendChangeMessage();
}

void PadPlaying::setFill (bool on)
{
    padEngine.setFill (on);
    if (on)
        context.labUsed ("fill");
    context.sendChangeMessage();
}

void PadPlaying::setXY (bool on, float x, float y)
{
    padEngine.setXYOn (on);
    padEngine.setXYPosition (x, y);
    // The bus is read from the settings on each call, so a stored value outside -1..busCount - 1
    // is clamped here before the engine sees it.
    padEngine.setXYBus (juce::jlimit (-1, busCount - 1, context.settings().getIntValue ("pads.xyBus", -1)));
    if (on)
        context.labUsed ("xy");
}

int PadPlaying::xyBus() const
{
    return juce::jlimit (-1, busCount - 1, context.settings().getIntValue ("pads.xyBus", -1));
}

void PadPlaying::setXYBus (int bus)
{
    // Stored before setXY runs, because setXY reads the bus back from the settings.
    context.settings().setValue ("pads.xyBus", juce::jlimit (-1, busCount - 1, bus));
    setXY (false, 0.5f, 0.0f);
    context.sendChangeMessage();
}

void PadPlaying::setRecMode (RecMode mode)
{
    // Both flags come from one mode, so at most one is set and normal mode is neither.
    chromaticKeys = mode == RecMode::chromatic;
    velocityKeys = mode == RecMode::velocities;
    static const char* const names[] = { "normal", "chromatic", "velocities" };
    juce::NamedValueSet values;
    values.set ("mode", names[(int) mode]);
    Analytics::event ("pads_record_mode", values);
    context.sendChangeMessage();
}

void PadPlaying::setMetronomeMode (int mode, bool report)
{
    mode = juce::jlimit (0, 2, mode);
    // Mode 2 depends on the recording flag at this moment, which is why setRecord calls here again
    // after each change.
    padEngine.setMetronome (mode == 1 || (mode == 2 && recording));
    if (! report)
        return;
    static const char* const names[] = { "off", "on", "recording" };
    juce::NamedValueSet values;
    values.set ("mode", names[mode]);
    Analytics::event ("pads_metronome", values);
}

void PadPlaying::recordPress (int key, int pad, float velocity, int note)
{
    if (! selection.validPad (key))
        return;
    // Cleared before any early return, so a press that is not recorded cannot leave an older step
    // for padUp to lengthen.
    presses[(size_t) key] = {};
    if (! recording || ! padEngine.isPlaying() || ! selection.validPad (pad))
        return;
    const auto& sound = selectedBank (kit, selection).pads[(size_t) pad];
    // A pad with neither sample nor instrument makes no sound, so its presses leave no steps.
    if (sound.sample.isEmpty() && ! sound.instrument)
        return;
    const double position = padEngine.stepPosition (context.engineTime());
    // Before step 0 (a count-in or a start still ahead) nothing is written.
    if (position < 0 || padEngine.currentStep() < 0)
        return;
    // The undo step is taken before the first write to the bank, so undoing brings back the
    // pattern without this hit.
    undo.checkpoint ("record");

    auto near = [] (double x) { return std::round (x); }; // halves away from zero
    const int grid = context.settings().getIntValue ("pads.recQuantise", 1);
    // Worked cases: 2.5 on grid 1 goes to 3, 3.0 on grid 2 to 4, 2.3 on grid 3 to 2.5, and 1.0 on
    // grid 4 to 4/3. Grid 0 keeps the position as played, and the part that is not a whole step
    // becomes the nudge.
    double q = position;
    if (grid == 1)
        q = near (position);
    else if (grid == 2)
        q = near (position / 2) * 2;
    else if (grid == 3)
        q = near (position * 2) / 2;
    else if (grid >= 4)
        q = near (position / (2.0 / 3.0)) * (2.0 / 3.0);
    auto& b = selectedBank (kit, selection);
    const auto [step, nudge] = tools::placeAt (q, b.length);

    // The lower limit of 1 matters because 0 marks an empty step: the softest velocity key,
    // 0.0625, becomes 8, and full level becomes 127.
    const auto byte = (uint8_t) (fixedVelocity() ? 100 : juce::jlimit (1, 127, (int) std::lroundf (velocity * 127.0f)));
    b.steps[(size_t) pad][(size_t) step] = byte;
    auto& lock = b.locks[(size_t) pad][(size_t) step];
    lock.nudge = nudge;
    // One full step, which stays when lengths are fixed; otherwise padUp replaces it with the time
    // held.
    lock.len = 24;
    if (chromaticKeys)
        lock.pitch = juce::jlimit (-12, 12, note);
    padEngine.setStep (selection.currentBank(), pad, step, byte);
    padEngine.setLock (selection.currentBank(), pad, step, lock);
    // Keeps the unquantised position, so the length padUp works out is the real hold time and not
    // the distance from the grid.
    presses[(size_t) key] = { pad, step, position };
    context.markChanged();
}
