#pragma once
#include "audio/MicControls.h"
#include "core/Liveness.h"
#include "decks/DecksModel.h"
#include <functional>
#include <vector>

namespace live
{
/** One microphone's stored settings and whether it is switched on. */
struct MicSettings
{
    bool on = false;    ///< never restored at start
    double level = 0.8; ///< fader 0..1
    int left = 0;       ///< device input channel of the left side, -1 none
    int right = -1;     ///< -1 = mono
    bool speakers = false;
    bool show = true; ///< in recordings and broadcasts
    bool phones = false;
    MicParams params; ///< gain, low cut, equaliser, gate, compressor: handed over whole
};

/** The microphones of the live decks: their "mic" settings, switching MIC 1 and MIC 2
    on and off, opening exactly the device inputs they need, talkover and the demo
    switches. Message thread; the engine gets atomics and the parameter block. Delayed
    and asynchronous calls go through the object's liveness flag, so nothing runs after
    it is gone. */
class Microphones
{
public:
    /** Where a microphone is heard. */
    enum class Route
    {
        speakers,
        show,
        phones
    };

    Microphones (DecksModel& model, SetRecording& recording);
    ~Microphones();

    Microphones (const Microphones&) = delete;
    Microphones& operator= (const Microphones&) = delete;

    /// "mic" + (mic + 1) + "." + name.
    static juce::String micKey (int mic, const char* name);

    /// MIC 1 (0) or MIC 2 (1).
    const MicSettings& mic (int mic) const noexcept { return mics[(size_t) (mic & 1)]; }
    bool anyOn() const noexcept { return mics[0].on || mics[1].on; }
    /// Empty: the device that plays the speakers.
    const juce::String& micDevice() const noexcept { return device; }
    bool talkover() const noexcept { return automaticTalkover; }
    double talkoverDepth() const noexcept { return depth; }
    bool showMic2() const noexcept { return secondShown; }
    double loopOffsetMs() const noexcept { return loopOffset; }
    /// Whether a talk key (the mixer's, the keyboard's or a controller's) holds the music down.
    bool isTalkHeld() const noexcept { return talkHeld; }

    /// Switches MIC 1 (0) or MIC 2 (1); switching on completes asynchronously.
    void setMicOn (int mic, bool on);
    /// Switches a microphone on and calls `answered` on the message thread once it is on
    /// or could not be (at once when it is on already); a failure also sets the deck's
    /// status. Dropped, uncalled, when the controller goes first.
    void switchOn (int mic, std::function<void (MicAnswer)> answered);
    /// Saves every microphone key and pushes the settings to the engine.
    void applyMics();
    /// Opens the device inputs the switched-on microphones need (closes them when none is on).
    bool reopenMicInputs();

    // Each setting below is saved and reaches the engine at once.
    /// The input device by name, empty for the speakers' device; reopens the inputs of microphones that are on.
    void setMicDevice (const juce::String& name);
    /// A microphone's input channels (right -1 for mono); reopens the inputs of microphones that are on.
    void setInput (int mic, int left, int right);
    /// In the speakers, in recordings and broadcasts, in the headphones.
    void setRoute (int mic, Route route, bool on);
    /// Gain, low cut, equaliser, gate and compressor, handed over whole.
    void setParams (int mic, const MicParams& params);
    /// A microphone's level fader, held to 0..1.
    void setLevel (int mic, double level);
    void setShowMic2 (bool shown);
    void setTalkover (bool on);
    void setTalkoverDepth (double decibels);
    void setLoopOffsetMs (double milliseconds);
    /// A talk key held down or let go: the music goes down while it is held.
    void setTalk (bool held);

private:
    DecksModel& model;
    SetRecording& recording;
    std::array<MicSettings, 2> mics;
    juce::String device;
    bool automaticTalkover = true;
    double depth = 12.0;
    bool talkHeld = false;
    bool secondShown = false;
    double loopOffset = 0.0;
    std::array<uint32_t, 2> micOnTime {};
    /// Whether a permission answer for a microphone is on its way, and who waits for it.
    std::array<bool, 2> asking {};
    std::array<std::vector<std::function<void (MicAnswer)>>, 2> waiting;
    ombrex::Liveness liveness;

    void loadMicPrefs();
    void pushMicSettings();
    void micPermissionAnswered (int mic, bool granted);
    void answerWaiting (int mic, MicAnswer answer);
    void runMicDemo();
    void logDemoMic (int step);
};
}
