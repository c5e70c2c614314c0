// Take recording from the groove screen: the options, the take button's order (the
// studio plans the take and has its buffer made), stopping or cancelling it, and its status.
#include "audio/DeckEngine.h"
#include "sampler_engine/GrooveEngine.h"
#include "sampler_ui/GrooveScreen.h"
#include "studio/GrooveTakeTiming.h"
#include "studio/GrooveEdits.h"
#include "studio/GrooveTakes.h"
#include "studio/SamplerStudio.h"
#include "studio/StudioMicrophone.h"

namespace sm = ombrex::sampler;

void GrooveScreen::buildTakeControls()
{
    // All of these are children of the tracks panel, so resized() places them in that panel's
    // coordinates.
    for (auto* c : std::initializer_list<juce::Component*> { &takeButton, &takeStartChoice, &loopToggle, &loopBarsChoice,
                                                             &overdubToggle, &takeLabel, &missingLabel })
        tracksPanel.addAndMakeVisible (c);
    takeStartChoice.setKeyTooltips ("Start the take on the next bar, or at once");
    loopBarsChoice.setKeyTooltips ("Bars a loop pass records");
    loopToggle.setTooltip (
        "Loop recording: record the bars from the next bar over and over, each pass a take (or a layer with Overdub)");
    overdubToggle.setTooltip (
        "Overdub: add layers to the recording already on the lane (right-click its clip to undo the last layer)");
    takeButton.setTooltip (
        "Record onto the armed lane (R) at the playhead: on the next bar, or now. Starts the groove when it's stopped.");

    // Each control change goes through setTakeOptions, which rewrites all four options together.
    takeStartChoice.onChange = [this] (int) { setTakeOptions(); };
    loopBarsChoice.onChange = [this] (int) { setTakeOptions(); };
    loopToggle.onClick = [this] {
        // The key has to flip before the options are stored, because setTakeOptions reads its
        // state back.
        loopToggle.setLit (! loopToggle.isOn());
        setTakeOptions();
    };
    overdubToggle.onClick = [this] {
        overdubToggle.setLit (! overdubToggle.isOn());
        setTakeOptions();
    };
    takeButton.onClick = [this] { takeClicked(); };
}

void GrooveScreen::setTakeOptions()
{
    // The settings are the only link between these controls and armTake, which reads the same keys
    // when it builds the order. A renamed key has to change in both places.
    auto& s = settings();
    s.setValue ("groove.rec.now", takeStartChoice.selected() == 1);
    s.setValue ("groove.rec.loop", loopToggle.isOn());
    s.setValue ("groove.rec.overdub", overdubToggle.isOn());
    // Stores the number of bars, not the position in the list. The clamp keeps the index within 0
    // to 3, so a selection of -1 falls back to the first choice.
    s.setValue ("groove.rec.loopBars", loopChoices[juce::jlimit (0, 3, loopBarsChoice.selected())]);
    refresh();
}

void GrooveScreen::takeClicked()
{
    auto& takes = studio.takes();
    // One button does both jobs: with a take active the click ends it, and nothing below runs.
    if (takes.takeActive())
    {
        takes.stopOrCancelTake (state.engine().sampleClock());
        return;
    }

    // Checked before the microphone is asked for, so a click without an armed lane never switches
    // it on.
    if (! armedLaneValid())
    {
        state.showGuidance ("No track armed", "Arm a track first: its R key (or add a recording track).");
        return;
    }
    // The take is planned once MIC 1 is on: switching it on may reopen the device, which
    // changes the latencies the order carries.
    juce::Component::SafePointer<GrooveScreen> safe (this);
    // The callback may come after the screen is gone, hence the SafePointer. Arming happens inside
    // it and not after this call, so that armTake reads the device's final latencies.
    studio.microphone().whenOn (StudioMicrophone::Use::recordOrHear, [safe] {
        if (safe != nullptr)
            safe->armTake();
    });
}

bool GrooveScreen::armedLaneValid() const
{
    // The armed lane is simply the selected track. Both ends are checked because a negative index
    // means no lane and an index can be past the end once the groove has fewer tracks.
    const int track = studio.grooveEdits().selectedTrack();
    return track >= 0 && track < (int) studio.groove().tracks.size();
}

void GrooveScreen::armTake()
{
    // A take started meanwhile, or a lane no longer armed, leaves nothing to arm.
    auto& takes = studio.takes();
    if (takes.takeActive() || ! armedLaneValid())
        return;
    // Read again here instead of being carried over from the click, as the selection may have
    // changed while the microphone was switched on.
    const int track = studio.grooveEdits().selectedTrack();
    auto& s = settings();
    GrooveTakes::TakeOrder order;
    order.track = track;
    order.startNow = s.getBoolValue ("groove.rec.now", false);
    order.loop = s.getBoolValue ("groove.rec.loop", false);
    order.overdub = s.getBoolValue ("groove.rec.overdub", false);
    order.loopBars = s.getIntValue ("groove.rec.loopBars", 4);
    order.followDecks = s.getBoolValue ("groove.follow", true);
    // Stays 0 when there is no current device, leaving only the user's offset.
    long long latency = 0;
    if (auto* device = state.engine().deviceManager().getCurrentAudioDevice())
        latency = device->getInputLatencyInSamples() + device->getOutputLatencyInSamples();
    const double offsetMs = state.micLoopOffsetMs();
    // All in samples at the device rate: at 48000 Hz, 256 in and 256 out plus an offset of 5 ms
    // give 512 + 240 = 752.
    order.latency = latency + sm::nearestSample (state.engine().deviceRate() * offsetMs / 1000.0);
    takes.armTake (order);
}

juce::String GrooveScreen::takeStatus() const
{
    const auto& groove = studio.groove();
    // Gives an empty name for an index out of range, so a status line about a lane that has gone
    // still reads safely.
    auto laneName = [&groove] (int track) {
        return track >= 0 && track < (int) groove.tracks.size() ? groove.tracks[(size_t) track].name : juce::String();
    };
    const auto ellipsis = juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
    const auto* take = studio.grooveEngine().armedTake();
    // Without an armed take the status falls through in order: a take being saved, then the armed
    // lane, then the prompt to arm one.
    if (take == nullptr)
    {
        if (const auto saving = studio.takes().savingTake(); saving.has_value())
        {
            // What waits for it (an export, a bounce) comes once it is in.
            const auto waiting = studio.takes().waitingReaders();
            return "Saving the take on " + laneName (saving->track) + ellipsis
                + (waiting.isEmpty() ? juce::String() : " then " + waiting.joinIntoString (", "));
        }
        const int armed = studio.grooveEdits().selectedTrack();
        if (armed < 0 || armed >= (int) groove.tracks.size())
            return "Arm a lane (R) to record onto it";
        return "Armed: " + groove.tracks[(size_t) armed].name;
    }
    const auto& plan = studio.takes().plan();
    const auto name = laneName (plan.track);
    // Loaded once, so the waiting test and the figures below work from the same count even if
    // recording moves on meanwhile.
    const long long fed = take->fed.load();
    // Nothing has been recorded until the count passes the start. Bars are counted from 0 inside
    // and shown from 1.
    if (fed <= take->start)
        return "Waiting for bar " + juce::String (plan.bar + 1) + " to record " + name + ellipsis;
    // Whole passes done plus one: with passes of 96000 samples, 200000 recorded shows pass 3. The
    // jmax keeps a pass length of 0 from dividing by zero.
    if (plan.loop)
        return "Recording " + name + "  pass " + juce::String ((fed - take->start) / juce::jmax (1LL, take->passLength) + 1);
    const double rate = studio.grooveEngine().sampleRate();
    // Whole seconds, rounded down: 3120000 samples at 48000 Hz are 65 seconds, shown as 1:05.
    const long long secs = rate > 1 ? (long long) ((double) (fed - take->start) / rate) : fed - take->start;
    return "Recording " + name + "  " + juce::String (secs / 60) + ":" + juce::String (secs % 60).paddedLeft ('0', 2);
}
