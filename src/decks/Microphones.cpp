// The microphones' user side: their "mic" settings keys, switching them on and off,
// opening exactly the device inputs they need, and the demo switches. Message thread;
// the engine gets atomics and the parameter block. Delayed and asynchronous calls go
// through the object's liveness flag, so nothing runs after it is gone.
#include "decks/Microphones.h"
#include "app_state/AppState.h"
#include "audio/DeckEngine.h"
#include "core/Log.h"
#include "core/UsageEvents.h"
#include "decks/SetRecording.h"
#include <algorithm>
#include <cmath>
#include <utility>

namespace live
{
namespace
{
/// Device input channel numbers a microphone may name; anything else reads as its default.
constexpr int lastInputChannel = 63;
// Milliseconds between the last microphone going off and its device inputs closing.
constexpr uint32_t closeInputsDelay = 200;
// Sixty lines at one every 500 ms make about 30 seconds of log.
constexpr int demoLogLines = 60, demoLogMilliseconds = 500;

// A missing key gives the fallback, a value out of range the nearest limit: a talkover depth of 50
// reads as 30. The finite check is needed because std::clamp lets NaN through.
double clampedSetting (juce::PropertiesFile& s, const juce::String& key, double fallback, double lo, double hi)
{
    const double v = s.getDoubleValue (key, fallback);
    return std::isfinite (v) ? std::clamp (v, lo, hi) : fallback;
}

// A number out of range gives the fallback, not the nearest limit, which would name some other
// input. -1 is valid and means no channel.
int channelSetting (juce::PropertiesFile& s, const juce::String& key, int fallback)
{
    const int v = s.getIntValue (key, fallback);
    return v >= -1 && v <= lastInputChannel ? v : fallback;
}
}

Microphones::Microphones (DecksModel& m, SetRecording& r) : model (m), recording (r)
{
    // Reads the settings and pushes them to the engine at once, so the model must already have
    // both when this object is built.
    loadMicPrefs();
}

Microphones::~Microphones()
{
    // The delayed calls and the permission callback capture this object, so they are cut off
    // before its members go.
    liveness.revoke();
}

// Keys count microphones from 1, the code from 0: micKey (0, "level") is "mic1.level".
juce::String Microphones::micKey (int mic, const char* name)
{
    return "mic" + juce::String (mic + 1) + "." + name;
}

/// Hands the microphone settings to the engine (atomics and the parameter block)
/// without saving them.
void Microphones::pushMicSettings()
{
    // Sends the whole set whatever changed. The on switch is not part of it: setOn is called where
    // a microphone really goes on or off.
    auto& engine = model.engine();
    for (int m = 0; m < 2; ++m)
    {
        const auto& mic = mics[(size_t) m];
        auto& controls = engine.mic (m);
        controls.setInputLeft (mic.left);
        controls.setInputRight (mic.right);
        controls.setLevel ((float) std::clamp (mic.level, 0.0, 1.0));
        controls.setParams (mic.params);
        controls.setToSpeakers (mic.speakers);
        controls.setToShow (mic.show);
        controls.setToPhones (mic.phones);
    }
    engine.talkover().automatic.exchange (automaticTalkover);
    engine.talkover().depthDb.exchange ((float) depth);
}

void Microphones::loadMicPrefs()
{
    auto& s = *model.state().settings();
    device = s.getValue ("mic.device");
    automaticTalkover = s.getBoolValue ("mic.talkover", true);
    depth = clampedSetting (s, "mic.talkoverDepth", 12.0, 3.0, 30.0);
    secondShown = s.getBoolValue ("mic.showMic2", false);
    loopOffset = clampedSetting (s, "mic.loopOffsetMs", 0.0, -50.0, 50.0);

    for (int m = 0; m < 2; ++m)
    {
        auto& mic = mics[(size_t) m];
        mic.on = false;
        mic.level = clampedSetting (s, micKey (m, "level"), 0.8, 0.0, 1.0);
        // By default MIC 1 listens to input 0 and MIC 2 to input 1, both mono.
        mic.left = channelSetting (s, micKey (m, "left"), m);
        mic.right = channelSetting (s, micKey (m, "right"), -1);
        mic.speakers = s.getBoolValue (micKey (m, "speakers"), false);
        mic.show = s.getBoolValue (micKey (m, "show"), true);
        mic.phones = s.getBoolValue (micKey (m, "phones"), false);
        mic.params.gainDb = (float) clampedSetting (s, micKey (m, "gain"), 0.0, -12.0, 24.0);
        mic.params.lowCut = s.getBoolValue (micKey (m, "highPass"), true);
        mic.params.eqLow = (float) clampedSetting (s, micKey (m, "low"), 0.0, -1.0, 1.0);
        mic.params.eqMid = (float) clampedSetting (s, micKey (m, "mid"), 0.0, -1.0, 1.0);
        mic.params.eqHigh = (float) clampedSetting (s, micKey (m, "high"), 0.0, -1.0, 1.0);
        mic.params.gate = s.getBoolValue (micKey (m, "gate"), true);
        mic.params.gateThresholdDb = (float) clampedSetting (s, micKey (m, "gateThreshold"), -50.0, -70.0, -20.0);
        mic.params.compressor = s.getBoolValue (micKey (m, "compressor"), true);
    }

    // Fresh settings stay unwritten (a start that changes nothing writes nothing);
    // stored values are written back, normalised, so a hand-edited value out of
    // range does not stay in the file.
    bool stored = s.containsKey ("mic.device") || s.containsKey ("mic.talkover") || s.containsKey ("mic.talkoverDepth")
        || s.containsKey ("mic.showMic2") || s.containsKey ("mic.loopOffsetMs");
    // One stored key is enough to end the search, since applyMics then writes the full set,
    // defaults included.
    for (int m = 0; m < 2 && ! stored; ++m)
        for (auto* name : { "level", "left", "right", "speakers", "show", "phones", "gain", "highPass", "low", "mid", "high",
                            "gate", "gateThreshold", "compressor" })
            stored = stored || s.containsKey (micKey (m, name));
    // applyMics ends with pushMicSettings, so the engine gets the loaded values on both paths.
    if (stored)
        applyMics();
    else
        pushMicSettings();

    // Comes last, so that the demo's routes replace the loaded ones.
    if (juce::SystemStats::getEnvironmentVariable ("OMBREX_DEMO_MIC", {}).isNotEmpty())
        runMicDemo();
}

// The setters of saved settings end here, so one change rewrites every key. Whether a microphone
// is on is deliberately not among them.
void Microphones::applyMics()
{
    auto& s = *model.state().settings();
    s.setValue ("mic.device", device);
    s.setValue ("mic.talkover", automaticTalkover);
    s.setValue ("mic.talkoverDepth", depth);
    s.setValue ("mic.showMic2", secondShown);
    s.setValue ("mic.loopOffsetMs", loopOffset);
    for (int m = 0; m < 2; ++m)
    {
        const auto& mic = mics[(size_t) m];
        s.setValue (micKey (m, "level"), mic.level);
        s.setValue (micKey (m, "left"), mic.left);
        s.setValue (micKey (m, "right"), mic.right);
        s.setValue (micKey (m, "speakers"), mic.speakers);
        s.setValue (micKey (m, "show"), mic.show);
        s.setValue (micKey (m, "phones"), mic.phones);
        s.setValue (micKey (m, "gain"), (double) mic.params.gainDb);
        s.setValue (micKey (m, "highPass"), mic.params.lowCut);
        s.setValue (micKey (m, "low"), (double) mic.params.eqLow);
        s.setValue (micKey (m, "mid"), (double) mic.params.eqMid);
        s.setValue (micKey (m, "high"), (double) mic.params.eqHigh);
        s.setValue (micKey (m, "gate"), mic.params.gate);
        s.setValue (micKey (m, "gateThreshold"), (double) mic.params.gateThresholdDb);
        s.setValue (micKey (m, "compressor"), mic.params.compressor);
    }
    pushMicSettings();
}

void Microphones::setMicOn (int m, bool on)
{
    // Asking for the state it already has does nothing, so switching off twice sends one mic_off
    // event.
    if (m < 0 || m > 1 || mics[(size_t) m].on == on)
        return;
    if (on)
    {
        // This only starts the switching. Outside the demo, mic.on turns true in
        // micPermissionAnswered, after the permission and the device are settled.
        switchOn (m, nullptr);
        return;
    }
    auto& mic = mics[(size_t) m];

    // The engine stops using the microphone at once; the device inputs stay open until the delayed
    // check below.
    mic.on = false;
    model.engine().mic (m).setOn (false);
    if (! mics[0].on && ! mics[1].on)
        liveness.postAfter ((int) closeInputsDelay, [this] {
            // Looked at again, because a microphone may have gone on during the delay and needs
            // the inputs kept open.
            if (! mics[0].on && ! mics[1].on)
                model.engine().closeInputs();
        });
    juce::NamedValueSet values;
    // Whole minutes, rounded down: 119 seconds count as 1.
    values.set ("minutes", (int) ((model.now() - micOnTime[(size_t) m]) / 60000u));
    Analytics::event ("mic_off", values);
}

void Microphones::switchOn (int m, std::function<void (MicAnswer)> answered)
{
    if (m < 0 || m > 1)
        return;
    auto& mic = mics[(size_t) m];
    if (mic.on)
    {
        if (answered)
            answered (MicAnswer::on);
        return;
    }
    // Queued before the demo path and the permission request, so whichever settles the matter
    // finds this caller in the list.
    if (answered)
        waiting[(size_t) m].push_back (std::move (answered));
    // The demo switches MIC 1 on directly, without the permission question and without opening
    // device inputs.
    if (m == 0 && juce::SystemStats::getEnvironmentVariable ("OMBREX_DEMO_MIC", {}).isNotEmpty())
    {
        mic.on = true;
        model.engine().mic (0).setOn (true);
        micOnTime[0] = model.now();
        answerWaiting (0, MicAnswer::on);
        return;
    }
    // One question at a time: a press while the answer is on its way waits for it too.
    if (asking[(size_t) m])
        return;
    // Cleared first thing in micPermissionAnswered, so a press after a refusal can ask again.
    asking[(size_t) m] = true;
    // The answer may come on any thread (at once on this platform): it is handled
    // on the message thread, and only while the controller exists.
    auto token = liveness.token();
    // The outer function touches no member and uses just its own copy of the token; the object is
    // first used inside the posted call.
    juce::RuntimePermissions::request (juce::RuntimePermissions::recordAudio, [token, this, m] (bool granted) {
        token.post ([this, m, granted] { micPermissionAnswered (m, granted); });
    });
}

void Microphones::answerWaiting (int m, MicAnswer answer)
{
    // A caller may ask again from its answer: the list is taken first.
    auto callers = std::exchange (waiting[(size_t) m], {});
    for (auto& answered : callers)
        answered (answer);
}

void Microphones::micPermissionAnswered (int m, bool granted)
{
    asking[(size_t) m] = false;
    auto& mic = mics[(size_t) m];
    // Already on when the answer arrives: there is nothing to open, and those waiting are told so.
    if (mic.on)
    {
        answerWaiting (m, MicAnswer::on);
        return;
    }
    if (! granted)
    {
        model.setStatus (
            m, "Microphone access is off: allow Tamberlo to use the microphone in your system's privacy or sound settings");
        answerWaiting (m, MicAnswer::refused);
        return;
    }
    // Set before reopening, because reopenMicInputs collects the channels of the microphones
    // marked as on. It is taken back below if no input opens.
    mic.on = true;
    const bool opened = reopenMicInputs();
    auto& engine = model.engine();
    auto* open = engine.deviceManager().getCurrentAudioDevice();
    // A successful reopen is not enough by itself: the device now open must also name at least one
    // input channel.
    if (opened && open != nullptr && ! open->getInputChannelNames().isEmpty())
    {
        engine.mic (m).setOn (true);
        micOnTime[(size_t) m] = model.now();
        juce::NamedValueSet values;
        values.set ("mic", m + 1);
        values.set ("speakers", mic.speakers ? 1 : 0);
        values.set ("talkover", automaticTalkover ? 1 : 0);
        Analytics::event ("mic_on", values);
        answerWaiting (m, MicAnswer::on);
        return;
    }
    // Taken back before the second reopen, so that one opens just what the other microphone needs,
    // or closes the inputs when that is off too.
    mic.on = false;
    engine.mic (m).setOn (false);
    reopenMicInputs();
    model.setStatus (m, "No microphone input: choose one in Settings > General > Microphone");
    // Callers hear of the failure last, when the inputs and the state are settled, since one of
    // them may switch on again from its answer.
    answerWaiting (m, MicAnswer::noInput);
}

bool Microphones::reopenMicInputs()
{
    auto& engine = model.engine();
    // With no microphone on, closing the inputs counts as success.
    if (! mics[0].on && ! mics[1].on)
    {
        engine.closeInputs();
        return true;
    }
    // Collects the channels of both microphones: MIC 1 on input 0 and MIC 2 on input 1, both mono,
    // open 0 and 1. A shared channel is opened once, and -1 adds nothing.
    juce::BigInteger channels;
    for (auto& mic : mics)
        if (mic.on)
        {
            if (mic.left >= 0)
                channels.setBit (mic.left);
            if (mic.right >= 0)
                channels.setBit (mic.right);
        }
    auto& devices = engine.deviceManager();
    const auto previous = devices.getAudioDeviceSetup();
    // Starts from the current setup, so the output device, sample rate and buffer size are asked
    // for unchanged.
    auto setup = previous;
    setup.inputDeviceName = device.isNotEmpty() ? device : setup.outputDeviceName;
    // While this is true, JUCE ignores the channel mask set on the next line.
    setup.useDefaultInputChannels = false;
    setup.inputChannels = channels;
    const auto error = devices.setAudioDeviceSetup (setup, true);
    // A device that cannot take the input (or no such input device) leaves the device
    // manager without any device: the speakers come back on their previous setup.
    if (error.isNotEmpty() || devices.getCurrentAudioDevice() == nullptr)
        devices.setAudioDeviceSetup (previous, true);
    auto* open = devices.getCurrentAudioDevice();
    // error still holds the result of the first attempt, so a fallback that brings the speakers
    // back reports failure all the same. An open device without an active input fails too.
    const bool ok = error.isEmpty() && open != nullptr && open->getActiveInputChannels().countNumberOfSetBits() > 0;
    applyMics();
    return ok;
}

void Microphones::runMicDemo()
{
    // Only the exact value "1" keeps MIC 1 off; the routes, the log and the recording below still
    // run.
    if (juce::SystemStats::getEnvironmentVariable ("OMBREX_DEMO_MIC_OFF", {}) != "1")
    {
        mics[0].on = true;
        model.engine().mic (0).setOn (true);
    }
    const auto route = juce::SystemStats::getEnvironmentVariable ("OMBREX_DEMO_MIC_ROUTE", {});
    if (route.isNotEmpty())
    {
        // Looks for each name inside the text, and a route not named is switched off: "speakers
        // phones" takes the microphone out of the show. applyMics also saves the result.
        mics[0].speakers = route.contains ("speakers");
        mics[0].show = route.contains ("show");
        mics[0].phones = route.contains ("phones");
        applyMics();
    }
    liveness.postAfter (demoLogMilliseconds, [this] { logDemoMic (1); });

    // An unset variable or one that is not a number reads as 0 and records nothing.
    const double seconds = juce::SystemStats::getEnvironmentVariable ("OMBREX_DEMO_MIC_RECORD", {}).getDoubleValue();
    if (seconds > 0.0)
    {
        liveness.postAfter (1000, [this] {
            // toggleRecording works both ways, so the state is checked first: a recording already
            // running must not be stopped here.
            if (! recording.isRecording())
                recording.toggleRecording();
        });
        // Counted from now, not from the start of the recording, hence the extra second: 5 seconds
        // are stopped at 6000 ms.
        liveness.postAfter ((int) (seconds * 1000.0 + 1000.0), [this] {
            if (! recording.isRecording())
                return;
            recording.toggleRecording();
            ombrex::log ("mic", "recorded " + recording.recordingFile().getFullPathName());
        });
    }
}

void Microphones::logDemoMic (int step)
{
    auto& engine = model.engine();
    const float gain = engine.talkover().gain.load();
    // The floor keeps log10 away from zero. A gain of 0.5 logs as -6.0 dB.
    const double db = gain <= 1e-9f ? -180.0 : 20.0 * std::log10 ((double) gain);
    // The time shown is the step count times half a second, not a clock reading, so the 0.5 has to
    // match demoLogMilliseconds.
    ombrex::log ("mic",
                 juce::String::formatted ("t %.1f on %d meter %.3f talkover %.1f dB", step * 0.5, mics[0].on ? 1 : 0,
                                          (double) engine.mic (0).meter(), db));
    // Each line schedules the next one, and the chain ends after step 60.
    if (step < demoLogLines)
        liveness.postAfter (demoLogMilliseconds, [this, step] { logDemoMic (step + 1); });
}

void Microphones::setMicDevice (const juce::String& name)
{
    device = name;
    applyMics();
    // With both microphones off the name is just saved; the device is opened when one goes on.
    if (anyOn())
        reopenMicInputs();
}

void Microphones::setInput (int m, int left, int right)
{
    auto& mic = mics[(size_t) (m & 1)];
    // The channels go into the record first, because reopenMicInputs reads them from there.
    mic.left = left;
    mic.right = right;
    applyMics();
    if (anyOn())
        reopenMicInputs();
}

void Microphones::setRoute (int m, Route route, bool on)
{
    // The conditional yields the chosen field itself, so the assignment lands in it. A route that
    // is neither speakers nor show means the headphones.
    auto& mic = mics[(size_t) (m & 1)];
    (route == Route::speakers ? mic.speakers : route == Route::show ? mic.show : mic.phones) = on;
    applyMics();
}

void Microphones::setParams (int m, const MicParams& params)
{
    mics[(size_t) (m & 1)].params = params;
    applyMics();
}

void Microphones::setLevel (int m, double level)
{
    // A level that is not finite becomes 0, silence, rather than a default loudness.
    mics[(size_t) (m & 1)].level = std::isfinite (level) ? std::clamp (level, 0.0, 1.0) : 0.0;
    applyMics();
}

void Microphones::setShowMic2 (bool shown)
{
    // Saved with the other keys but not handed to the engine, which has no use for it in
    // pushMicSettings.
    secondShown = shown;
    applyMics();
}

void Microphones::setTalkover (bool on)
{
    automaticTalkover = on;
    applyMics();
}

void Microphones::setTalkoverDepth (double decibels)
{
    depth = decibels;
    applyMics();
}

void Microphones::setLoopOffsetMs (double milliseconds)
{
    // The offset is likewise left out of pushMicSettings; it is read through loopOffsetMs.
    loopOffset = milliseconds;
    applyMics();
}

void Microphones::setTalk (bool held)
{
    // A key being held is a passing state, so it is not saved. It has its own engine flag beside
    // the automatic talkover, and neither overwrites the other.
    talkHeld = held;
    model.engine().talkover().manual.store (held);
}
}
