// The controller's object: construction and teardown, the "decks." settings and the
// 16 ms update tick (grid follow, stem reload, mirrors, sync lock, store plays).
#include "decks/LiveDecks.h"
#include "audio/DeckEngine.h"
#include "audio/PreviewPlayer.h"
#include "online/StoreAccount.h"
#include "stems/StemCache.h"
#include "stems/StemService.h"
#include <algorithm>
#include <cmath>

namespace
{
LiveDecks* currentDecks = nullptr;

/// Status texts go away this long after they were set.
constexpr uint32_t statusMilliseconds = 3000;
/// The sync control turns sync lock on when held this long.
constexpr uint32_t syncLongPressMilliseconds = 600;
/// A store track counts as played after this many seconds on a deck.
constexpr double storePlaySeconds = 30.0;

bool reached (uint32_t now, uint32_t at) { return (int32_t) (now - at) >= 0; }

/// The pitch ranges a deck offers, in percent; anything else reads as the first.
double normalisedRange (double stored)
{
    for (double r : { 8.0, 16.0, 50.0 })
        if (stored == r)
            return r;
    return 8.0;
}

/// A headphone pair starts above the master pair (channels 2..62); anything else is none.
int normalisedCueChannel (int stored)
{
    return stored >= 2 && stored <= 62 ? stored : -1;
}
}

LiveDecks::LiveDecks (AppState& s) : LiveDecks (s, Clock {})
{
}

LiveDecks::LiveDecks (AppState& s, Clock c)
    : state (s), engine (s.engine), clock (std::move (c))
{
    currentDecks = this;
    for (int d = 0; d < numDecks; ++d)
        decks[(size_t) d].index = d;

    auto* settings = state.settings();
    for (int d = 0; d < numDecks; ++d)
    {
        auto& deck = decks[(size_t) d];
        deck.pitchRange = normalisedRange (settings->getDoubleValue (deckKey ("pitchRange", d), 8.0));
        deck.keyLock = settings->getBoolValue (deckKey ("keyLock", d), true);
        applyMixer (d);
    }
    quantize = settings->getBoolValue ("decks.quantize", true);
    faderFX = std::clamp (settings->getIntValue ("decks.faderFX", 0), 0, 3);
    tempoBlend = settings->getBoolValue ("decks.tempoBlend", false);
    cueMix = std::clamp (settings->getDoubleValue ("decks.cueMix", 0.0), 0.0, 1.0);
    cueVolume = std::clamp (settings->getDoubleValue ("decks.cueVolume", 0.8), 0.0, 1.0);
    previewInHeadphones = settings->getBoolValue ("decks.previewInHeadphones", true);

    engine.cue().mix.store ((float) cueMix);
    engine.cue().volume.store ((float) cueVolume);
    engine.cue().channel.store (normalisedCueChannel (settings->getIntValue ("decks.cueChannel", -1)));
    engine.setCrossfader ((float) crossfader);
    applyFaderFX();
    applyTempoBlend();

    routePreview();
    loadMicPrefs();

    state.loadOnDeck = [this] (const juce::String& id, int deck) { userLoad (id, deck); };
    installController (std::make_unique<MidiController> (*state.settings(), systemMidiDevices()));
    startTimer (16);
}

LiveDecks::~LiveDecks()
{
    liveness.revoke();
    stopTimer();
    midi.reset();
    state.loadOnDeck = nullptr;
    broadcast.reset();
    engine.mic (0).on.store (false);
    engine.mic (1).on.store (false);
    engine.talkover().manual.store (false);
    // Only a device with open inputs is reopened: a quit without microphones leaves
    // the device alone.
    if (auto* device = engine.deviceManager().getCurrentAudioDevice(); device != nullptr && ! device->getActiveInputChannels().isZero())
        engine.closeInputs();
    if (currentDecks == this)
        currentDecks = nullptr;
}

LiveDecks* LiveDecks::current()
{
    return currentDecks;
}

juce::String LiveDecks::deckKey (const char* name, int deck)
{
    return juce::String ("decks.") + name + (deck == 0 ? "A" : "B");
}

juce::String LiveDecks::micKey (int mic, const char* name)
{
    return "mic" + juce::String (mic + 1) + "." + name;
}

void LiveDecks::savePrefs()
{
    auto* s = state.settings();
    for (int d = 0; d < numDecks; ++d)
    {
        s->setValue (deckKey ("pitchRange", d), decks[(size_t) d].pitchRange);
        s->setValue (deckKey ("keyLock", d), decks[(size_t) d].keyLock);
    }
    s->setValue ("decks.quantize", quantize);
    s->setValue ("decks.faderFX", faderFX);
    s->setValue ("decks.tempoBlend", tempoBlend);
    s->setValue ("decks.cueMix", cueMix);
    s->setValue ("decks.cueVolume", cueVolume);
    s->setValue ("decks.cueChannel", engine.cue().channel.load());
    s->setValue ("decks.previewInHeadphones", previewInHeadphones);
}

// ---- small helpers -------------------------------------------------------------------

Deck& LiveDecks::engineDeck (int deck) const
{
    return engine.deck (deck & 1);
}

void LiveDecks::setStatus (int deck, const juce::String& text)
{
    auto& d = decks[(size_t) (deck & 1)];
    d.status = text;
    d.statusTime = now();
}

double LiveDecks::clampRate (double rate)
{
    if (! std::isfinite (rate))
        return 1.0;
    return std::clamp (rate, DeckControls::minRate, DeckControls::maxRate);
}

std::optional<double> LiveDecks::nativeTempo (int deck) const
{
    auto& d = engineDeck (deck);
    if (d.grid().has_value())
        return 60.0 / d.grid()->secondsPerBeatAt (d.position());
    if (auto* t = track (deck); t != nullptr && t->bpm.has_value() && *t->bpm > 0.0)
        return *t->bpm;
    return std::nullopt;
}

int LiveDecks::splitStemCount() const
{
    int n = state.stems.stemCount;
    if (n == 6 && ! StemService::modelFile (6).existsAsFile() && StemService::modelFile (4).existsAsFile())
        n = 4;
    return n;
}

// ---- the timer and the tick ------------------------------------------------------------

void LiveDecks::timerCallback()
{
    const double t = nowHiRes();
    const double dt = lastTimerTime > 0.0 ? std::clamp ((t - lastTimerTime) / 1000.0, 0.0, 0.1) : 0.0;
    lastTimerTime = t;
    tick (dt);
    if (autoMix.has_value())
        autoMixStep();
}

void LiveDecks::tick (double dt)
{
    dt = std::clamp (dt, 0.0, 0.1);
    const uint32_t time = now();
    const bool secondPass = time - lastSecond > 1000;
    if (secondPass)
        lastSecond = time;

    for (int d = 0; d < numDecks; ++d)
    {
        auto& s = decks[(size_t) d];
        auto& deck = engineDeck (d);
        auto& leader = engineDeck (1 - d);

        followGrid (d);
        if (secondPass)
            reloadStems (d);

        s.position = deck.position();
        s.level = deck.controls().level.load();
        s.playing = deck.isPlaying();

        if (s.armedStart && (deck.isPlaying() || ! leader.isPlaying()))
            s.armedStart = false;

        if (s.playing)
            s.platterAngle += 200.0 * dt * deck.rate();

        auto& nudge = nudges[(size_t) d];
        if (nudge.active && reached (time, nudge.restoreAt))
        {
            deck.setRate (clampRate (nudge.baseRate));
            nudge.active = false;
        }

        if (s.status.isNotEmpty() && time - s.statusTime > statusMilliseconds)
            s.status.clear();

        auto& press = syncPresses[(size_t) d];
        if (press.time != 0 && ! press.longPressHandled && ! s.syncLock && press.held
            && time - press.time >= syncLongPressMilliseconds)
        {
            press.longPressHandled = true;
            setSyncLock (d, true);
        }

        followSyncLock (d, time);

        if (! s.loopStart.has_value())
            s.slipActive = false;

        countStorePlay (d);
    }

    if (blendSyncAt != 0 && reached (time, blendSyncAt))
    {
        blendSyncAt = 0;
        if (engineDeck (0).isPlaying() && engineDeck (1).isPlaying())
        {
            const int follower = crossfader < 0.0 ? 1 : 0;
            if (auto m = engine.sync (follower, 1 - follower, 1000.0))
                decks[(size_t) follower].pitch = (m->ratio - 1.0) * 100.0;
        }
    }

    if (secondPass && isRecording())
        logRecordedTrack();
}

void LiveDecks::followGrid (int d)
{
    auto* t = track (d);
    if (t == nullptr)
        return;
    auto& deck = engineDeck (d);
    const auto grid = t->grid();
    if (grid != deck.grid())
        deck.setGrid (grid);
}

void LiveDecks::reloadStems (int d)
{
    auto* t = track (d);
    if (t == nullptr)
        return;
    auto& deck = engineDeck (d);
    if (t->stemStatus != ombrex::StemStatus::ready && deck.stemMode())
        return;
    const size_t voices = deck.stemMode() ? deck.voiceKinds().size() : 0;
    if (ombrex::StemCache::stemsFor (t->id).size() == voices)
        return;
    const auto files = ombrex::StemCache::files (t->id);
    if (! files.has_value() || files->size() == voices)
        return;

    auto& s = decks[(size_t) d];
    const double position = deck.position();
    const double rate = deck.rate();
    const bool wasPlaying = deck.isPlaying();
    const auto grid = t->grid();
    deck.load (juce::File (t->path), files, grid);
    deck.setRate (clampRate (rate));
    deck.seek (position);
    if (wasPlaying && deck.currentMedia() != nullptr)
        deck.play();
    if (s.loopStart.has_value())
    {
        // Any active loop comes back, not only one of a known length: a manual loop
        // on a track without a grid would otherwise stop looping under the user.
        double end = 0.0;
        if (s.loopEnd.has_value())
            end = *s.loopEnd;
        else if (s.beatLoop)
            end = grid.has_value() ? grid->beatTime (grid->beatAt (*s.loopStart) + s.loopBeats) : *s.loopStart + 0.5 * s.loopBeats;
        if (end > *s.loopStart)
            deck.post ({ Deck::CommandType::setLoop, *s.loopStart, end, 0, nullptr });
    }
    s.stemMuted = {};
    applyMixer (d);
    // The new media starts with an empty gain map: the crossfader stem effect comes back.
    applyFaderFX();
}

void LiveDecks::followSyncLock (int d, uint32_t time)
{
    auto& s = decks[(size_t) d];
    const int l = 1 - d;
    auto& deck = engineDeck (d);
    auto& leader = engineDeck (l);

    if (s.syncLock && ! autoMix.has_value() && ! nudges[(size_t) d].active && leader.grid().has_value())
    {
        auto* t = track (d);
        auto* lt = track (l);
        const auto own = nativeTempo (d);
        if (t != nullptr && t->bpm.has_value() && lt != nullptr && own.has_value())
        {
            const double leaderTempo = 60.0 / leader.grid()->secondsPerBeatAt (leader.position()) * leader.rate();
            auto m = ombrex::TempoMatcher::match (*own, leaderTempo, s.pitchRange, true);
            bool follow = true;
            if (std::abs (m.ratio - deck.rate()) >= 0.00001)
            {
                if (! m.withinRange)
                {
                    const auto wide = ombrex::TempoMatcher::match (*own, leaderTempo, 1000.0, true);
                    const double needed = std::abs ((wide.ratio - 1.0) * 100.0) - 0.000000001;
                    std::optional<double> range;
                    for (double r : { 8.0, 16.0, 50.0 })
                        if (! range.has_value() && r >= needed)
                            range = r;
                    if (range.has_value())
                    {
                        s.pitchRange = *range;
                        savePrefs();
                        setStatus (d, utf8 ("Pitch range widened to \xc2\xb1") + juce::String (juce::roundToInt (*range)) + "% to follow");
                        m = ombrex::TempoMatcher::match (*own, leaderTempo, s.pitchRange, true);
                    }
                    else
                        follow = false;
                }
                if (follow)
                {
                    const double old = deck.rate();
                    const double rate = clampRate (m.ratio);
                    deck.setRate (rate);
                    s.pitch = (m.ratio - 1.0) * 100.0;
                    if (std::abs (rate - old) > 0.002 * old || phaseSyncAt[(size_t) d] == 0)
                        phaseSyncAt[(size_t) d] = time + 250;
                }
            }
        }
    }

    auto& at = phaseSyncAt[(size_t) d];
    if (! s.syncLock)
        at = 0;
    else if (at != 0 && ! autoMix.has_value() && (at == 1 || reached (time, at)) && deck.isPlaying() && leader.isPlaying())
    {
        at = 0;
        if (auto m = engine.sync (d, l, s.pitchRange))
            s.pitch = (m->ratio - 1.0) * 100.0;
    }
}

void LiveDecks::countStorePlay (int d)
{
    auto& record = storePlays[(size_t) d];
    const double t = nowHiRes();
    const double elapsed = record.lastTick > 0.0 ? std::clamp ((t - record.lastTick) / 1000.0, 0.0, 0.5) : 0.0;
    record.lastTick = t;

    auto* tr = track (d);
    if (tr == nullptr || tr->storeId.isEmpty())
    {
        record.trackId.clear();
        record.seconds = 0.0;
        record.reported = false;
        return;
    }
    if (record.trackId != tr->id)
    {
        record.trackId = tr->id;
        record.seconds = 0.0;
        record.reported = false;
    }
    if (! decks[(size_t) d].playing || record.reported)
        return;
    record.seconds += elapsed;
    if (record.seconds >= storePlaySeconds)
    {
        record.reported = true;
        // The store account keeps the day's reports and decides whether anything is sent.
        state.store()->reportDeckPlay (tr->storeId);
    }
}
