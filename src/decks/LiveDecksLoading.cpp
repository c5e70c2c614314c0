// Getting tracks onto the decks: a library track with its stems, grid and cues, a
// user's choice, a file (imported first), the stem pads and the broadcast controller.
// Message thread; Deck::load hands the decoding to the engine's decode pool.
#include "decks/LiveDecks.h"
#include "analysis/AudioLoader.h"
#include "audio/DeckEngine.h"
#include "stems/StemCache.h"
#include "stems/StemService.h"

// Puts a library track on a deck, stopped at its cue point if it has one. All checks that can
// refuse the track come before the deck or its state is touched, so a refused load leaves both as
// they were. The engine deck is loaded before the state is reset, as the position is read back
// from it.
void LiveDecks::load (const juce::String& id, int d, bool showScreen)
{
    // Keeps only the lowest bit, so 2 becomes deck 0 and 3 becomes deck 1.
    d &= 1;
    auto* t = state.library.track (id);
    if (t == nullptr)
        return;
    if (! juce::File (t->path).existsAsFile())
    {
        state.showError ("Couldn't load " + t->title + ": the file is missing.");
        return;
    }
    // The deck drops its media when it takes a new one: a file that cannot be decoded
    // is refused here, so the deck keeps playing what it had.
    if (ombrex::AudioLoader::openReader (juce::File (t->path)) == nullptr)
    {
        state.showError ("Couldn't load " + t->title + ": the file can't be read as audio.");
        return;
    }
    // A split is started only when stems can be made, and the load goes on without waiting for it.
    // The track is looked up again afterwards so that no pointer from before the split is used.
    if (t->stemStatus == ombrex::StemStatus::notSplit && StemService::unavailableReason (splitStemCount()).isEmpty())
    {
        state.stems.split (juce::StringArray (id));
        t = state.library.track (id);
        if (t == nullptr)
            return;
    }

    auto& deck = engineDeck (d);
    const auto grid = t->grid();
    deck.load (juce::File (t->path), ombrex::StemCache::files (id), grid);
    // Matches the pitch of 0 set below; leaving either out would let the shown tempo and the real
    // one differ.
    deck.setRate (1.0);
    if (t->cuePoint.has_value())
        deck.seek (*t->cuePoint);

    auto& s = decks[(size_t) d];
    s.trackId = id;
    s.stemMuted = {};
    s.soloStem = -1;
    s.playing = false;
    s.pitch = 0.0;
    s.synced = false;
    s.beatLoop = false;
    s.loopStart.reset();
    s.loopEnd.reset();
    s.loopIn.reset();
    s.lastLoop.reset();
    s.slipActive = false;
    s.mixGainsShown = false;
    s.status.clear();
    s.hotCues = t->hotCues;
    s.hotCueLoops = t->hotCueLoops;
    s.position = deck.position();
    deck.controls().fxMask.store (0);
    nudges[(size_t) d].active = false;

    // syncLock is not among the fields reset above, so a locked deck stays locked from one track
    // to the next.
    if (s.syncLock)
        phaseSyncAt[(size_t) d] = 1;
    // Equaliser, filter, fader, trim and effect switches are kept across a load, so they are
    // written to the engine again. Logging for a running recording comes after trackId is set.
    applyMixer (d);
    applyFaderFX();
    if (isRecording())
        logRecordedTrack();
    if (showScreen)
        state.setScreen (Screen::liveDecks);
}

// A load asked for by the user. While a stored mix runs it takes a separate route, and the deck
// number is masked here because only load does that itself.
void LiveDecks::userLoad (const juce::String& id, int d)
{
    if (autoMix.has_value())
        userLoadDuringMix (id, d & 1);
    else
        load (id, d, true);
}

// A file the library already knows is loaded through its existing entry, without another import.
// Otherwise it is imported and looked up again; if it is still not found, the import failed and
// the deck's status says so.
void LiveDecks::loadFile (const juce::File& file, int d)
{
    if (auto* t = state.library.trackWithFile (file))
    {
        userLoad (t->id, d);
        return;
    }
    state.library.importFiles ({ file });
    if (auto* t = state.library.trackWithFile (file))
    {
        userLoad (t->id, d);
        return;
    }
    setStatus (d, "Couldn't open " + file.getFileName());
}

// Does one of two things: with stems on the deck it toggles the mute of one, without them it asks
// for the track to be split. An empty deck ignores the pad.
void LiveDecks::stemPad (int d, int stem)
{
    auto* t = track (d);
    if (t == nullptr)
        return;
    auto& s = decks[(size_t) d];
    auto& deck = engineDeck (d);
    if (deck.stemMode())
    {
        if (stem < 0 || stem >= (int) deck.voiceKinds().size() || stem >= maxStems)
            return;
        s.stemMuted[(size_t) stem] = ! s.stemMuted[(size_t) stem];
        deck.setMuted (stem, s.stemMuted[(size_t) stem]);
        deck.applyVoiceGains();
        return;
    }
    if (! state.stems.isQueued (t->id))
    {
        // The reason is read before the split is requested. The request is made even if there is
        // one, but the status promising the stems is then left out.
        const auto reason = StemService::unavailableReason (splitStemCount());
        state.stems.split (juce::StringArray (t->id));
        if (reason.isNotEmpty())
            return;
    }
    setStatus (d, utf8 ("Splitting stems\xe2\x80\xa6 the pads light up when it's done"));
}

// The callbacks given to the controller capture this and read the deck state when called, so
// answers are current and not a snapshot from creation. A deck number out of range gives an empty
// id or position 0.
broadcast::Controller& LiveDecks::broadcaster()
{
    if (broadcast == nullptr)
    {
        broadcast::DeckAccess access;
        access.liveDeck = [this] { return liveDeck(); };
        access.trackOn = [this] (int d) { return d >= 0 && d < numDecks ? decks[(size_t) d].trackId : juce::String(); };
        access.position = [this] (int d) { return d >= 0 && d < numDecks ? decks[(size_t) d].position : 0.0; };
        access.recordingFile = [this] { return isRecording() ? recordingFile : juce::File(); };
        access.recordingsFolder = [] { return recordingsFolder(); };
        broadcast = std::make_unique<broadcast::Controller> (state, std::move (access));
    }
    return *broadcast;
}
