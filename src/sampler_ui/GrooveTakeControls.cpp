// Take recording from the groove screen: the options, arming a take in time with the
// groove (or starting the groove with it), stopping or cancelling it, and its status.
#include "audio/DeckEngine.h"
#include "core/UsageEvents.h"
#include "sampler_engine/GrooveEngine.h"
#include "sampler_ui/GrooveScreen.h"
#include "studio/GrooveTakeTiming.h"
#include "studio/GrooveEdits.h"
#include "studio/GrooveTakes.h"
#include "studio/SamplerStudio.h"
#include "studio/StudioDecks.h"

namespace sm = ombrex::sampler;

void GrooveScreen::buildTakeControls()
{
    for (auto* c : std::initializer_list<juce::Component*> { &takeButton, &takeStartChoice, &loopToggle, &loopBarsChoice,
                                                             &overdubToggle, &takeLabel, &missingLabel })
        tracksPanel.addAndMakeVisible (c);
    for (auto* key : takeStartChoice.keys)
        key->setTooltip ("Start the take on the next bar, or at once");
    for (auto* key : loopBarsChoice.keys)
        key->setTooltip ("Bars a loop pass records");
    loopToggle.setTooltip (
        "Loop recording: record the bars from the next bar over and over, each pass a take (or a layer with Overdub)");
    overdubToggle.setTooltip (
        "Overdub: add layers to the recording already on the lane (right-click its clip to undo the last layer)");
    takeButton.setTooltip (
        "Record onto the armed lane (R) at the playhead: on the next bar, or now. Starts the groove when it's stopped.");

    takeStartChoice.onChange = [this] (int) { setTakeOptions(); };
    loopBarsChoice.onChange = [this] (int) { setTakeOptions(); };
    loopToggle.onClick = [this] {
        loopToggle.setLit (! loopToggle.on);
        setTakeOptions();
    };
    overdubToggle.onClick = [this] {
        overdubToggle.setLit (! overdubToggle.on);
        setTakeOptions();
    };
    takeButton.onClick = [this] { takeClicked(); };
}

void GrooveScreen::setTakeOptions()
{
    auto& s = settings();
    s.setValue ("groove.rec.now", takeStartChoice.selected == 1);
    s.setValue ("groove.rec.loop", loopToggle.on);
    s.setValue ("groove.rec.overdub", overdubToggle.on);
    s.setValue ("groove.rec.loopBars", loopChoices[juce::jlimit (0, 3, loopBarsChoice.selected)]);
    studio.sendChangeMessage();
}

void GrooveScreen::takeClicked()
{
    auto& engine = studio.grooveEngine();
    auto& edits = studio.grooveEdits();
    const long long now = state.engine.sampleClock();
    if (const auto* take = engine.armedTake())
    {
        if (now > take->start)
            engine.stopTakeAt (now);
        else
            engine.swapTake (nullptr); // freed once the engine is past it
        studio.sendChangeMessage();
        return;
    }

    const auto& groove = studio.groove();
    const int track = edits.selectedTrack();
    if (track < 0 || track >= (int) groove.tracks.size())
    {
        state.showError ("Arm a track first: its R key (or add a recording track).");
        return;
    }
    if (! edits.inputReady())
        return;

    auto& s = settings();
    sm::TakeRequest request;
    request.rate = engine.rate.load();
    request.bpm = groove.bpm;
    request.bars = groove.bars;
    request.now = now;
    request.playing = engine.playing.load();
    request.playOrigin = engine.playOrigin.load();
    request.playLength = engine.playLength.load();
    request.startNow = s.getBoolValue ("groove.rec.now", false);
    request.loop = s.getBoolValue ("groove.rec.loop", false);
    request.loopBars = s.getIntValue ("groove.rec.loopBars", 4);
    if (s.getBoolValue ("groove.follow", true))
        request.deckBar = studio.decks().nextDeckBar();
    long long latency = 0;
    if (auto* device = state.engine.deviceManager().getCurrentAudioDevice())
        latency = device->getInputLatencyInSamples() + device->getOutputLatencyInSamples();
    const double offsetMs = state.micLoopOffsetMs ? state.micLoopOffsetMs() : 0.0;
    request.latency = latency + sm::nearestSample (state.engine.deviceRate() * offsetMs / 1000.0);
    const auto timing = sm::planTake (request);
    if (timing.tooLong)
    {
        state.showError ("A take can last five minutes at most: shorten the groove, or record loop passes.");
        return;
    }

    const bool overdub = s.getBoolValue ("groove.rec.overdub", false);
    const auto& lane = groove.tracks[(size_t) track];
    studio.takes().setPlan ({ track, timing.bar, timing.offset, groove.bpm, request.startNow && ! request.loop, request.loop,
                              overdub, timing.passBars });
    auto take = sm::GrooveEngine::Take::make (timing.start, timing.stride, timing.perPass, timing.passes, lane.input, lane.stereo,
                                              request.latency);
    if (timing.startsGroove)
    {
        engine.startAt.store (timing.start);
        engine.playing.store (true);
    }
    engine.swapTake (std::move (take));

    juce::NamedValueSet values;
    values.set ("mode", request.loop ? "loop" : request.startNow ? "now" : "bar");
    values.set ("overdub", overdub ? 1 : 0);
    values.set ("stereo", lane.stereo ? 1 : 0);
    values.set ("input", lane.input == 1 ? "input" : "mics");
    Analytics::event ("groove_take", values);
    studio.sendChangeMessage();
}

juce::String GrooveScreen::takeStatus() const
{
    const auto& groove = studio.groove();
    const auto* take = studio.grooveEngine().armedTake();
    if (take == nullptr)
    {
        const int armed = studio.grooveEdits().selectedTrack();
        if (armed < 0 || armed >= (int) groove.tracks.size())
            return "Arm a lane (R) to record onto it";
        return "Armed: " + groove.tracks[(size_t) armed].name;
    }
    const auto& plan = studio.takes().plan();
    const auto name =
        plan.track >= 0 && plan.track < (int) groove.tracks.size() ? groove.tracks[(size_t) plan.track].name : juce::String();
    const long long fed = take->fed.load();
    if (fed <= take->start)
        return "Waiting for bar " + juce::String (plan.bar + 1) + " to record " + name
            + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
    if (plan.loop)
        return "Recording " + name + "  pass " + juce::String ((fed - take->start) / juce::jmax (1LL, take->passLength) + 1);
    const double rate = studio.grooveEngine().rate.load();
    const long long secs = rate > 1 ? (long long) ((double) (fed - take->start) / rate) : fed - take->start;
    return "Recording " + name + "  " + juce::String (secs / 60) + ":" + juce::String (secs % 60).paddedLeft ('0', 2);
}
