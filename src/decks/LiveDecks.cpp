// The controller's object: making and wiring the feature objects, teardown, the
// "decks." settings and the 16 ms update tick while something moves (grid follow, stem
// reload and change-over, mirrors, transport and sync followers, store plays).
#include "decks/LiveDecks.h"
#include "app_state/AppState.h"
#include "audio/Deck.h"
#include "audio/DeckEngine.h"
#include "broadcast/BroadcastController.h"
#include "decks/AutoMix.h"
#include "decks/ControllerDispatch.h"
#include "decks/DeckLibrary.h"
#include "decks/HeadphoneCue.h"
#include "decks/Loader.h"
#include "decks/Loops.h"
#include "decks/Microphones.h"
#include "decks/Mixer.h"
#include "decks/SetRecording.h"
#include "decks/StemPads.h"
#include "decks/StorePlays.h"
#include "decks/Tempo.h"
#include "decks/Transport.h"
#include "studio/SamplerStudio.h"
#include "studio/StudioTempo.h"
#include <algorithm>
#include <cmath>

LiveDecks::LiveDecks (AppState& s) : LiveDecks (s, Clock {}) {}

LiveDecks::LiveDecks (AppState& s, Clock c) : shared (s, std::move (c))
{
    loopsPart = std::make_unique<live::Loops> (shared);
    tempoPart = std::make_unique<live::Tempo> (shared);
    transportPart = std::make_unique<live::Transport> (shared, *loopsPart, *tempoPart);
    mixerPart = std::make_unique<live::Mixer> (shared, *tempoPart);
    headphonesPart = std::make_unique<live::HeadphoneCue> (shared);
    stemPadsPart = std::make_unique<live::StemPads> (shared);
    recordingPart = std::make_unique<live::SetRecording> (shared, *mixerPart);
    loaderPart = std::make_unique<live::Loader> (shared, *transportPart, *loopsPart, *tempoPart, *mixerPart, *stemPadsPart,
                                                 *recordingPart);
    microphonesPart = std::make_unique<live::Microphones> (shared, *recordingPart);
    autoMixPart = std::make_unique<live::AutoMix> (shared, *loaderPart, *mixerPart, *tempoPart);
    live::ControllerDispatch::Targets targets { *transportPart,
                                                *loopsPart,
                                                *tempoPart,
                                                *mixerPart,
                                                *headphonesPart,
                                                *stemPadsPart,
                                                *loaderPart,
                                                *microphonesPart,
                                                *recordingPart,
                                                [this]() -> broadcast::Controller& { return broadcaster(); },
                                                [this] { return broadcast != nullptr && broadcast->active(); } };
    dispatchPart = std::make_unique<live::ControllerDispatch> (shared, std::move (targets));
    storePlaysPart = std::make_unique<live::StorePlays> (shared);
    libraryPart = std::make_unique<live::DeckLibrary> (s);
    shared.setPrefsWriter ([this] { savePrefs(); });
    tempoPart->applyTempoBlend();

    s.attachDecks (*this);
    dispatchPart->installController (std::make_unique<MidiController> (*s.settings(), systemMidiDevices()));
    shared.setWaker ([this] { wake(); });
    dispatchPart->onEventHandled = [this] {
        wake();
        // A controller also plays the pads and the groove.
        shared.state().sampler().wake();
    };
    // An edited grid, new stems or a removed track of a loaded deck reach the engine on a tick.
    s.library().addChangeListener (this);
    wake();
}

void LiveDecks::loadOnDeck (const juce::String& trackId, int deck)
{
    loaderPart->userLoad (trackId, deck);
}

void LiveDecks::switchMicOn (std::function<void (MicAnswer)> answered)
{
    microphonesPart->switchOn (0, std::move (answered));
}

double LiveDecks::micLoopOffsetMs() const
{
    return microphonesPart->loopOffsetMs();
}

LiveDecks::~LiveDecks()
{
    shared.state().library().removeChangeListener (this);
    shared.setWaker (nullptr);
    dispatchPart->onEventHandled = nullptr;
    stopTimer();
    dispatchPart.reset();
    shared.state().detachDecks (*this);
    broadcast.reset();
    auto& engine = shared.engine();
    engine.mic (0).setOn (false);
    engine.mic (1).setOn (false);
    engine.talkover().manual.store (false);
    // Only a device with open inputs is reopened: a quit without microphones leaves
    // the device alone.
    if (auto* device = engine.deviceManager().getCurrentAudioDevice();
        device != nullptr && ! device->getActiveInputChannels().isZero())
        engine.closeInputs();
    shared.setPrefsWriter (nullptr);
}

live::Transport& LiveDecks::transport() noexcept
{
    return *transportPart;
}
live::Loops& LiveDecks::loops() noexcept
{
    return *loopsPart;
}
live::Tempo& LiveDecks::tempo() noexcept
{
    return *tempoPart;
}
live::Mixer& LiveDecks::mixer() noexcept
{
    return *mixerPart;
}
live::HeadphoneCue& LiveDecks::headphones() noexcept
{
    return *headphonesPart;
}
live::StemPads& LiveDecks::stemPads() noexcept
{
    return *stemPadsPart;
}
live::Loader& LiveDecks::loader() noexcept
{
    return *loaderPart;
}
live::SetRecording& LiveDecks::recording() noexcept
{
    return *recordingPart;
}
live::Microphones& LiveDecks::microphones() noexcept
{
    return *microphonesPart;
}
live::AutoMix& LiveDecks::autoMix() noexcept
{
    return *autoMixPart;
}
live::ControllerDispatch& LiveDecks::controllers() noexcept
{
    return *dispatchPart;
}
live::StorePlays& LiveDecks::storePlays() noexcept
{
    return *storePlaysPart;
}
live::DeckLibrary& LiveDecks::library() noexcept
{
    return *libraryPart;
}

broadcast::Controller& LiveDecks::broadcaster()
{
    if (broadcast == nullptr)
    {
        broadcast::DeckAccess access;
        access.liveDeck = [this] { return mixerPart->liveDeck(); };
        access.trackOn = [this] (int d) { return d >= 0 && d < numDecks ? shared.deck (d).trackId : juce::String(); };
        access.position = [this] (int d) { return d >= 0 && d < numDecks ? shared.deck (d).position : 0.0; };
        access.recordingFile = [this] { return recordingPart->isRecording() ? recordingPart->recordingFile() : juce::File(); };
        access.recordingsFolder = [] { return live::SetRecording::recordingsFolder(); };
        broadcast = std::make_unique<broadcast::Controller> (shared.state(), std::move (access));
    }
    return *broadcast;
}

void LiveDecks::savePrefs()
{
    auto* s = shared.state().settings();
    for (int d = 0; d < numDecks; ++d)
    {
        s->setValue (live::DecksModel::deckKey ("pitchRange", d), tempoPart->state (d).pitchRange);
        s->setValue (live::DecksModel::deckKey ("keyLock", d), tempoPart->state (d).keyLock);
    }
    s->setValue ("decks.quantize", shared.quantize());
    s->setValue ("decks.faderFX", mixerPart->faderFX());
    s->setValue ("decks.tempoBlend", tempoPart->tempoBlend());
    s->setValue ("decks.cueMix", headphonesPart->cueMix());
    s->setValue ("decks.cueVolume", headphonesPart->cueVolume());
    s->setValue ("decks.cueChannel", shared.engine().cue().channel.load());
    s->setValue ("decks.previewInHeadphones", headphonesPart->previewInHeadphones());
}

// ---- the timer and the tick ------------------------------------------------------------

void LiveDecks::wake()
{
    if (isTimerRunning())
        return;
    // The first tick after a pause measures no time: nothing turned while nothing moved.
    lastTimerTime = 0.0;
    startTimer (16);
    // A deck that starts playing leads the studio's tempo.
    shared.state().sampler().wake();
    if (onWake)
        onWake();
}

bool LiveDecks::moving() const
{
    const auto& engine = shared.engine();
    for (int d = 0; d < numDecks; ++d)
    {
        const auto& deck = shared.engineDeck (d);
        const auto& state = shared.deck (d);
        // A meter falls to silence only while the device runs.
        if (deck.isPlaying() || deck.isDecoding() || deck.isChangingStems() || (state.level > 0.0f && engine.isRunning())
            || state.status.isNotEmpty() || transportPart->state (d).armedStart)
            return true;
    }
    return tempoPart->waitsForTicks() || autoMixPart->run().has_value() || shared.mixPlaying() || recordingPart->isRecording();
}

void LiveDecks::timerCallback()
{
    const double t = shared.nowHiRes();
    const double dt = lastTimerTime > 0.0 ? std::clamp ((t - lastTimerTime) / 1000.0, 0.0, 0.1) : 0.0;
    lastTimerTime = t;
    tick (dt);
    if (autoMixPart->run().has_value())
        autoMixPart->autoMixStep();
    // A deck that started while this tick ran (no wake-up then) leads the studio's tempo.
    auto& studio = shared.state().sampler();
    if (! studio.isTicking() && studio.tempo().waitsForTicks())
        studio.wake();
    if (! moving())
        stopTimer();
}

void LiveDecks::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The library changed: a loaded track's stems may have become ready (or gone). The tick
    // looks at once, however short the time since it last did: the tick may then stop, as
    // it does when nothing moves, and paused decks would never look again.
    libraryChanged = true;
    wake();
}

void LiveDecks::tick (double dt)
{
    dt = std::clamp (dt, 0.0, 0.1);
    const uint32_t time = shared.now();
    const bool secondPass = time - lastSecond > 1000;
    if (secondPass)
        lastSecond = time;
    const bool lookAtStems = std::exchange (libraryChanged, false) || secondPass;

    for (int d = 0; d < numDecks; ++d)
    {
        loaderPart->followGrid (d);
        // Before the reload: stems whose decode this pass starts change over at a later tick.
        loaderPart->finishStemChange (d);
        if (lookAtStems)
            loaderPart->reloadStems (d);
        shared.tick (d, time);
        transportPart->tick (d, dt);
        tempoPart->tick (d, time);
        loopsPart->tick (d);
        storePlaysPart->tick (d);
    }

    tempoPart->tickBlend (time);

    if (secondPass && recordingPart->isRecording())
        recordingPart->logRecordedTrack();
}
