// Playing the pads live: presses in the three record modes, arpeggiator notes, the
// pattern's start (with the count-in) and stop, the fill and the XY effect, and writing
// presses into the running pattern. Message thread.
#include "studio/SamplerStudio.h"
#include "core/UsageEvents.h"
#include "sampler/PatternTools.h"
#include <cmath>

using namespace ombrex::sampler;

// Plays a press according to the mode and offers it to the recorder. Mute mode comes first and
// makes no sound; the chromatic and velocity modes play the selected pad, and only a normal press
// moves the selection.
void SamplerStudio::padDown (int pad, float)
{
    if (! validPad (pad))
        return;
    if (muteMode)
    {
        toggleMute (pad);
        return;
    }
    Event e;
    e.type = Event::press;
    if (chromatic)
    {
        // The keys play the selected pad 0..15 semitones up; a pitch lock reaches only
        // an octave, so the top three keys record an octave lower.
        arpNoteOn (pad);
        e.pad = currentBank * padsPerBank + selectedPad;
        e.velocity = 1.0f;
        e.value = pad;
        padEngine->push (e);
        // Keys up to 12 are recorded as played; key 14 sounds 14 semitones up and is written as 2.
        recordPress (pad, selectedPad, 1.0f, pad <= 12 ? pad : pad - 12);
        sendChangeMessage();
        return;
    }
    if (velocities)
    {
        // The pads form a scale of 16 levels: pad 0 plays at 0.0625 and pad 15 at 1.0.
        const float v = (float) (pad + 1) * 0.0625f;
        e.pad = currentBank * padsPerBank + selectedPad;
        e.velocity = v;
        padEngine->push (e);
        recordPress (pad, selectedPad, v, 0);
        sendChangeMessage();
        return;
    }
    selectedPad = pad;
    // One bit per pad: holding solo on pad 3 stores 8, and 0 focuses none.
    padEngine->focusMask.store (soloHold ? (uint16_t) (1u << pad) : (uint16_t) 0);
    e.pad = currentBank * padsPerBank + pad;
    e.velocity = 1.0f;
    padEngine->push (e);
    recordPress (pad, pad, 1.0f, 0);
    sendChangeMessage();
}

// Releases the sound the key started, then gives the hit recordPress wrote for this key its played
// length.
void SamplerStudio::padUp (int key)
{
    if (! validPad (key))
        return;
    Event e;
    e.velocity = 0;
    if (chromatic)
    {
        e.type = Event::releaseNote;
        e.pad = currentBank * padsPerBank + selectedPad;
        e.value = key;
        // Only the count goes down; the held notes stay until arpNoteOn starts a new set. The
        // floor of 0 covers releases that were never counted.
        heldKeyCount = std::max (0, heldKeyCount - 1);
    }
    else
    {
        e.type = Event::release;
        e.pad = currentBank * padsPerBank + (velocities ? selectedPad : key);
    }
    padEngine->push (e);

    // Taking the press out of its slot means a second release of the key can't change the length
    // again.
    const auto press = std::exchange (lastPress[(size_t) key], KeyPress());
    auto& b = bank();
    // The length is left alone if the press wasn't recorded, the pattern has stopped, lengths are
    // fixed or the step has been cleared since.
    if (press.step < 0 || ! validPad (press.pad) || ! validStep (press.step) || ! padEngine->playing.load()
        || settings().getBoolValue ("pads.recFixedLength", false) || b.steps[(size_t) press.pad][(size_t) press.step] == 0)
        return;
    // The recorded hit lasts as long as the key was held, in 24ths of a step.
    const double held = padEngine->stepPosition (engineTime()) - press.position;
    auto& lock = b.locks[(size_t) press.pad][(size_t) press.step];
    // Holding for 1.5 steps gives 36. The limits keep the length between 1/24 of a step and 16
    // steps.
    lock.len = juce::jlimit (1, 384, (int) std::lround (held * 24));
    padEngine->setLock (currentBank, press.pad, press.step, lock);
    markChanged();
}

// Collects the arpeggio's notes. The first key after all were released replaces the old set;
// further keys join it, without duplicates and up to arp::maxHeld.
void SamplerStudio::arpNoteOn (int note)
{
    if (! bank().pads[(size_t) selectedPad].arp.on)
        return;
    if (heldKeyCount <= 0)
    {
        heldNotes.clear();
        heldKeyCount = 1;
        heldNotes.push_back (note);
        return;
    }
    // Counted even when the note isn't added, because padUp takes one off for each key.
    ++heldKeyCount;
    if (heldNotes.size() < (size_t) arp::maxHeld && std::find (heldNotes.begin(), heldNotes.end(), note) == heldNotes.end())
        heldNotes.push_back (note);
}

int SamplerStudio::countInBars() const
{
    const auto* s = host.settings != nullptr ? host.settings : ownSettings.get();
    return s != nullptr ? juce::jlimit (0, 2, s->getIntValue ("pads.countIn", 0)) : 0;
}

// Starts the current bank's pattern at the next deck bar if following is on and there is one,
// otherwise 1024 samples ahead. Song mode is switched off first.
void SamplerStudio::playPattern()
{
    padEngine->songMode.store (false);
    padEngine->layerMask.store (kit.patternBanks (currentBank));
    std::optional<long long> start;
    if (settings().getBoolValue ("pads.follow", true))
        start = nextDeckBar();
    long long at = start.value_or (engineTime() + 1024);
    const int bars = countInBars();
    if (record && bars > 0)
    {
        // Step 0 moves back by whole bars; the engine clicks from the requested start.
        padEngine->countInFrom.store (at);
        // Four beats to a bar: one bar at 120 BPM is 2 seconds, or 96000 samples at a rate of
        // 48000.
        at += std::llround (bars * 4 * 60.0 / kit.bpm * padEngine->getRate());
    }
    else
    {
        // Clears the count-in an earlier start may have left.
        padEngine->countInFrom.store (-1);
    }
    const int click = settings().getIntValue ("pads.metronome", 0);
    // 1 clicks whenever the pattern plays, 2 or more only while recording, and 0 not at all.
    padEngine->metronome.store (click == 1 || (click >= 2 && record));
    // The engine takes the start request when it sees `playing`.
    padEngine->startAt.store (at);
    padEngine->playing.store (true);
    juce::NamedValueSet values;
    values.set ("steps", bank().length);
    values.set ("banks", juce::BigInteger ((juce::int64) kit.patternBanks (currentBank)).countNumberOfSetBits());
    Analytics::event ("pads_play", values);
    sendChangeMessage();
}

void SamplerStudio::stopPattern()
{
    padEngine->playing.store (false);
    // A step of -1 also keeps recordPress from writing until the engine reports a step again.
    padEngine->currentStep.store (-1);
    padEngine->songMode.store (false);
    padEngine->layerMask.store (kit.patternBanks (currentBank));
    sendChangeMessage();
}

void SamplerStudio::setFill (bool on)
{
    padEngine->fill.store (on);
    if (on)
        labUsed ("fill");
    sendChangeMessage();
}

void SamplerStudio::setXY (bool on, float x, float y)
{
    padEngine->xyOn.store (on);
    padEngine->xyX.store (x);
    padEngine->xyY.store (y);
    padEngine->xyBus.store (juce::jlimit (-1, busCount - 1, settings().getIntValue ("pads.xyBus", -1)));
    if (on)
        labUsed ("xy");
}

void SamplerStudio::setRecMode (RecMode mode)
{
    // At most one of the two flags is on; normal mode is both off. The names below are indexed by
    // the mode's value, so they must stay in the order of RecMode.
    chromatic = mode == RecMode::chromatic;
    velocities = mode == RecMode::velocities;
    static const char* const names[] = { "normal", "chromatic", "velocities" };
    juce::NamedValueSet values;
    values.set ("mode", names[(int) mode]);
    Analytics::event ("pads_record_mode", values);
    sendChangeMessage();
}

// Writes a press into the running pattern. The key is the pad that was touched, and pad is the one
// that sounded; they can differ in the chromatic and velocity modes. The key remembers where its
// hit went so that padUp can set the length.
void SamplerStudio::recordPress (int key, int pad, float velocity, int note)
{
    if (! validPad (key))
        return;
    // Cleared before any check, so a press that isn't recorded can't leave an older hit for padUp
    // to lengthen.
    lastPress[(size_t) key] = {};
    if (! record || ! padEngine->playing.load() || ! validPad (pad))
        return;
    const auto& sound = bank().pads[(size_t) pad];
    if (sound.sample.isEmpty() && ! sound.instrument)
        return;
    const double position = padEngine->stepPosition (engineTime());
    // Before step 0 (a count-in or a start still ahead) nothing is written.
    if (position < 0 || padEngine->currentStep.load() < 0)
        return;
    checkpoint ("record");

    auto near = [] (double x) { return std::round (x); }; // halves away from zero
    // The grid is one step (1), two steps (2), half a step (3) or two thirds of a step (4 and up);
    // 0 keeps the played position. A press at 5.3 lands on 5, 6, 5.5 or about 5.33.
    const int grid = settings().getIntValue ("pads.recQuantise", 1);
    double q = position;
    if (grid == 1)
        q = near (position);
    else if (grid == 2)
        q = near (position / 2) * 2;
    else if (grid == 3)
        q = near (position * 2) / 2;
    else if (grid >= 4)
        q = near (position / (2.0 / 3.0)) * (2.0 / 3.0);
    auto& b = bank();
    const auto [step, nudge] = tools::placeAt (q, b.length);

    // The lower limit is 1 because a step value of 0 means no hit.
    const auto byte = (uint8_t) (settings().getBoolValue ("pads.recFixedVelocity", false)
                                     ? 100
                                     : juce::jlimit (1, 127, (int) std::lroundf (velocity * 127.0f)));
    b.steps[(size_t) pad][(size_t) step] = byte;
    auto& lock = b.locks[(size_t) pad][(size_t) step];
    lock.nudge = nudge;
    // One step long for now; padUp replaces this with the held time unless lengths are fixed.
    lock.len = 24;
    // Outside chromatic mode a pitch lock already on the step stays.
    if (chromatic)
        lock.pitch = juce::jlimit (-12, 12, note);
    padEngine->setStep (currentBank, pad, step, byte);
    padEngine->setLock (currentBank, pad, step, lock);
    // The played position is kept rather than the quantised one, so the held time is measured from
    // the actual press.
    lastPress[(size_t) key] = { pad, step, position };
    markChanged();
}

void SamplerStudio::touchControl (const ModTarget& target)
{
    if (! (target == touch.target))
        touch.lastStep = -1; // another control starts its own gesture
    touch.target = target;
    touch.touched = true;
    touch.time = now();
    recordAutomation();
}

// Writes the touched control's present value into its automation lane at the playing step, adding
// the lane if there is none. Calls may skip steps, so those passed since the last write are filled
// in too.
void SamplerStudio::recordAutomation()
{
    if (! touch.touched || ! automation.armed || ! padEngine->playing.load())
        return;
    // In overdub a gesture ends 150 ms after its last touch. Otherwise the control keeps
    // overwriting for as long as automation stays armed and the pattern plays.
    if (automation.overdub && (uint32_t) (now() - touch.time) > 150)
    {
        touch.lastStep = -1; // the gesture has ended
        return;
    }
    const double p = padEngine->automationStep.load();
    if (p < 0)
        return;
    auto& b = bank();
    const int length = juce::jlimit (1, maxSteps, b.length);
    // The position is wrapped into the pattern: 35.5 in a pattern of 16 steps is step 3.
    const int i = juce::jlimit (0, length - 1, (int) std::fmod (p, (double) length));

    int lane = -1;
    for (int l = 0; l < (int) b.automation.size(); ++l)
        if (b.automation[(size_t) l].target == touch.target)
            lane = l;
    if (lane < 0 && (int) b.automation.size() >= maxLanes)
    {
        showError ("This bank has 16 automation lanes already: clear one first.");
        // Disarmed so that the message isn't shown again on the next call.
        automation.armed = false;
        touch.touched = false;
        touch.lastStep = -1;
        sendChangeMessage();
        return;
    }
    // The undo step is taken before a new lane is added, so undoing the gesture also
    // takes the lane away.
    if (touch.lastStep < 0)
        checkpoint ({});
    const auto v = (float) targetValue (touch.target);
    if (lane < 0)
    {
        AutomationLane added;
        added.target = touch.target;
        // A new lane starts level at the present value, so steps the gesture never reaches hold it
        // too.
        added.values.fill (v);
        b.automation.push_back (added);
        lane = (int) b.automation.size() - 1;
    }
    auto& values = b.automation[(size_t) lane].values;
    // The fill wraps at the pattern's end: from step 14 to step 1 of 16 it writes 15 and 0.
    // Without the check for an unchanged step it would run round and overwrite the whole lane.
    if (touch.lastStep >= 0 && touch.lastStep != i)
        for (int s = (touch.lastStep + 1) % length; s != i; s = (s + 1) % length)
            values[(size_t) s] = v; // the steps the pattern passed since the last write
    values[(size_t) i] = v;
    touch.lastStep = i;
    automation.lane = lane;
    padEngine->setAutomation (currentBank, lane, touch.target, values);
    if (! touch.reported)
    {
        touch.reported = true;
        juce::NamedValueSet props;
        props.set ("mode", automation.overdub ? "overdub" : "overwrite");
        Analytics::event ("pads_automation", props);
    }
    changed = true;
}
