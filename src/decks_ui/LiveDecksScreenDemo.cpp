// The live decks screen's demonstration hooks and scripted controller events: the
// OMBREX_DEMO_ variables drive the decks without a person and report in tagged
// lines on standard output, so a script outside the program can check what happened.
// Message thread, except the demo tap, which runs on the audio thread.
#include "decks_ui/LiveDecksScreen.h"
#include "app_state/AppState.h"
#include "audio/Deck.h"
#include "audio/DeckEngine.h"
#include "ui_script/DemoKeys.h"
#include "broadcast/BroadcastController.h"
#include "decks/AutoMix.h"
#include "decks/ControllerDispatch.h"
#include "decks/HeadphoneCue.h"
#include "decks/LiveDecks.h"
#include "decks/Loader.h"
#include "decks/Loops.h"
#include "decks/Mixer.h"
#include "decks/StemPads.h"
#include "decks/Tempo.h"
#include "decks/Transport.h"
#include "midi/EventScript.h"
#include "core/FileReplace.h"
#include "core/JsonVar.h"
#include "core/LeadingNumber.h"
#include "decks_ui/DecksDemo.h"
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{
// An unset variable comes back as an empty string, so the helpers below can't tell it from one set
// to nothing.
juce::String env (const char* name)
{
    return juce::SystemStats::getEnvironmentVariable (name, {});
}

// Set means not empty, whatever the text says: a variable holding "0" counts as set.
bool isSet (const char* name)
{
    return env (name).isNotEmpty();
}

// Where zero is a meaningful value, as for the pitch or the crossfader, the caller asks isSet
// first, so that an unset variable leaves the control alone.
double number (const char* name)
{
    return ombrex::leadingNumber (env (name));
}

int integer (const char* name)
{
    return ombrex::leadingInteger (env (name));
}

// Each character of separator splits on its own, and no character counts as a quote. Two
// separators in a row give an empty item, so positions hold: "1,,0" has three items.
juce::StringArray split (const juce::String& text, const char* separator)
{
    juce::StringArray items;
    items.addTokens (text, separator, {});
    return items;
}

// Counts from an arbitrary start, not from a calendar time. The demo's stage, log and skip times
// all come from here, so only differences between them mean anything.
double nowSeconds()
{
    return juce::Time::getMillisecondCounterHiRes() / 1000.0;
}

/// A delay in whole milliseconds from a number of seconds, held to what a timer takes.
int delayMs (double seconds)
{
    // The upper limit stays under the largest 32-bit int (2147483647), so the cast can't overflow.
    // 2.5 s becomes 2500 ms, and a negative number of seconds becomes 0.
    return (int) juce::jlimit (0.0, 2.0e9, seconds * 1000.0);
}

// Standard output is usually buffered in blocks when it goes to a pipe or a file. Without this a
// script waiting for a tagged line could see it much later, or only when the program ends.
void flush()
{
    std::fflush (stdout);
}

/// The variables that open the demonstration; with none of them set it stays off.
constexpr const char* openingVariables[] = {
    "OMBREX_DEMO_DECKS",    "OMBREX_DEMO_LOAD_A",      "OMBREX_DEMO_LOAD_B",      "OMBREX_DEMO_AUTOMIX",    "OMBREX_DEMO_TAB",
    "OMBREX_DEMO_MIDI_MAP", "OMBREX_DEMO_MIDI_PRESET", "OMBREX_DEMO_MIDI_EVENTS", "OMBREX_DEMO_MIDI_LEARN", "OMBREX_DEMO_LOG",
    "OMBREX_DEMO_QUIT",     "OMBREX_DEMO_TAP",         "OMBREX_DEMO_BROADCAST",
};

// The demo tap counts what the master sends. Master tap slot 0 is the looper's and
// slot 1 the broadcast's, so the demo takes a slot nothing else owns. The audio
// thread writes these three; the report reads them on the message thread.
constexpr int demoTapSlot = 3;
// Fails the build, rather than the demo at run time, if the engine ever has too few tap slots for
// this one.
static_assert (demoTapSlot < DeckEngine::numMasterTaps);
// A first time of -1 means that no block has arrived since demoTap reset the counters.
std::atomic<juce::int64> tapFirstTime { -1 }, tapFrames { 0 };
std::atomic<float> tapPeak { 0.0f };

/// Audio thread: one block of the master.
void demoTapBlock (const juce::AudioBuffer<float>& buffer, juce::int64 time) noexcept
{
    // The exchange succeeds only while the stored time is still -1, so the first block after a
    // reset sets it and later blocks leave it. A failed exchange writes the stored time into
    // unset, which is why that is a fresh local for each block.
    juce::int64 unset = -1;
    tapFirstTime.compare_exchange_strong (unset, time);
    // Counts sample frames once per block, not once per channel, and before the early return
    // below, so silent blocks count too.
    tapFrames.fetch_add (buffer.getNumSamples());
    // JUCE flags a buffer it knows to be all zeros. Such a block can't raise the peak, so the scan
    // is skipped.
    if (buffer.hasBeenCleared())
        return;
    float peak = 0.0f;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        peak = std::max (peak, buffer.getMagnitude (ch, 0, buffer.getNumSamples()));
    // Raises the shared peak without a lock. A failed exchange reloads seen, and the loop ends
    // when the new peak is stored or the stored one is already as high: 0.5 replaces 0.3, while
    // 0.2 never enters the exchange. The empty body is intended, as the work is in the condition.
    for (float seen = tapPeak.load(); peak > seen && ! tapPeak.compare_exchange_weak (seen, peak);)
    {
    }
}

/// Prints the broadcast's status every second while it connects, runs or reconnects.
void printBroadcastStatus (juce::Component::SafePointer<LiveDecksScreen> screen)
{
    // The pointer turns null when the screen is deleted, which ends the chain of delayed calls.
    if (screen == nullptr)
        return;
    // With no session the line still prints, from a default-constructed status.
    broadcast::Status st;
    if (auto* session = screen->controller().broadcaster().session())
        st = session->status();
    std::printf ("[broadcast] state %d  %.1f s  %.0f kbps  reconnects %d  video %s  audio in %lld level %.2f  dropped video %lld "
                 "audio %lld  %s\n",
                 st.state, st.secondsLive, st.kbps, st.reconnects, st.videoEncoder.toRawUTF8(), (long long) st.audioFramesPushed,
                 (double) st.peak, (long long) st.videoFramesSkipped, (long long) st.audioFramesDropped, st.message.toRawUTF8());
    flush();
    // Each call arms the next one, so the first status outside these three states ends the
    // reports. Nothing but demoBroadcast starts them again.
    if (st.state == broadcast::connecting || st.state == broadcast::live || st.state == broadcast::reconnecting)
        juce::Timer::callAfterDelay (1000, [screen] { printBroadcastStatus (screen); });
}

/// Where a deck is in its bar while it plays on a grid, else -1.
double barPhaseOf (const Deck& deck)
{
    // The clock is read once, so the test below and the position used after it belong to the same
    // reading.
    const auto clock = deck.renderClock();
    if (! deck.grid() || ! clock)
        return -1.0;
    return DecksDemo::barPhase (*deck.grid(), clock->position);
}
}

// Runs the demonstration as a state machine, one look per tick. Stages fall through: a single tick
// can open the demo, find the library idle and run the first step. That step sets stage 2, whose
// wait ends the tick. From stage 3 on, each tick only serves the skip hook and the status line,
// while the second step's timed actions run from their own timers.
void LiveDecksScreen::runDemoHooks()
{
    if (demoStage < 0)
        return;
    const double now = nowSeconds();
    if (demoStage == 0)
    {
        bool opened = false;
        // Only the listed variables open the demo. Others, such as OMBREX_DEMO_SYNC or
        // OMBREX_DEMO_KEYS, have an effect only next to one of these.
        for (const auto* name : openingVariables)
            opened = opened || isSet (name);
        if (! opened)
        {
            // Final: no code moves the stage on from -1, so later ticks return at once and a
            // variable set afterwards goes unnoticed.
            demoStage = -1;
            return;
        }
        // The delay counts from the tick that opens the demo, so time spent waiting for the
        // library's analyses is part of it. The callback doesn't use the screen and therefore
        // needs no safe pointer.
        if (isSet ("OMBREX_DEMO_QUIT"))
            juce::Timer::callAfterDelay (delayMs (number ("OMBREX_DEMO_QUIT")), [] {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        demoStage = 1;
    }
    if (demoStage == 1)
    {
        // Leaves the stage at 1, so every tick asks again until no analysis is pending.
        if (state.library().pendingAnalyses() > 0)
            return;
        demoFirstStep (now);
    }
    if (demoStage == 2)
    {
        // The second step plays and adjusts the decks that the first step asked to load, so more
        // than a second has to pass between them.
        if (now - demoStart <= 1.0)
            return;
        // Moving the stage on first makes the second step a one-time event.
        demoStage = 3;
        demoSecondStep();
    }
    demoSkip (now);
    demoStatusLine (now);
}

// Loads the decks, opens a panel or dialog, starts the broadcast and the auto-mix, and prepares
// the controller mapping, in that order. It ends by starting the demo's clock and moving to stage
// 2, so it runs once.
void LiveDecksScreen::demoFirstStep (double now)
{
    auto& library = state.library();
    const auto candidates = DecksDemo::candidates (library);
    // With fewer than two candidates neither deck is loaded. Titles named for a deck below are
    // requested after this pair, on the same decks.
    if (env ("OMBREX_DEMO_DECKS") == "1" && candidates.size() >= 2)
    {
        decks.loader().load (candidates[0], 0, true);
        decks.loader().load (candidates[1], 1, true);
    }
    // Setting OMBREX_SCREEN turns this flag off for the loads by title. The pair above passes true
    // regardless.
    const bool showOnLoad = ! isSet ("OMBREX_SCREEN");
    // A title that matches no candidate is passed over, and the deck keeps what it had.
    for (int d = 0; d < 2; ++d)
        if (const auto title = env (d == 0 ? "OMBREX_DEMO_LOAD_A" : "OMBREX_DEMO_LOAD_B"); title.isNotEmpty())
            if (const auto id = DecksDemo::firstWithTitle (library, candidates, title); id.isNotEmpty())
                decks.loader().load (id, d, showOnLoad);

    if (const auto tab = env ("OMBREX_DEMO_TAB"); tab.isNotEmpty())
    {
        // "live" is no view of the side panel: it stands for the broadcast dialog, opened through
        // the controller's callback.
        if (tab == "live")
        {
            auto& b = decks.broadcaster();
            if (isSet ("OMBREX_DEMO_BROADCAST_SCENE"))
            {
                // The settings are copied after this call and written back whole, so the copy
                // carries whatever the call put there and only the scene changes.
                b.ensureSecrets();
                auto settings = b.getSettings();
                settings.scene = broadcast::sceneFromKey (env ("OMBREX_DEMO_BROADCAST_SCENE"));
                b.setSettings (settings);
            }
            if (b.onOpenDialog)
                b.onOpenDialog();
        }
        else
        {
            using View = DeckSidePanel::View;
            // Any name not listed, a misspelt one included, ends up at the mix view.
            side.setView (tab == "library"         ? View::library
                              : tab == "next"      ? View::next
                              : tab == "artists"   ? View::artists
                              : tab == "genres"    ? View::genres
                              : tab == "favorites" ? View::favorites
                                                   : View::mix);
        }
    }

    if (isSet ("OMBREX_DEMO_BROADCAST"))
        demoBroadcast();
    // The number does double duty: above zero it asks for an auto-mix, and it is also the track
    // limit if demoAutoMix has to make a new mix.
    if (integer ("OMBREX_DEMO_AUTOMIX") > 0)
        demoAutoMix (candidates);

    auto& midi = decks.controllers().midi();
    if (const auto path = env ("OMBREX_DEMO_MIDI_MAP"); path.isNotEmpty())
    {
        // A relative path is taken from the working directory, an absolute one as it is. An empty
        // error text means success.
        const auto error = midi.importMapping (juce::File::getCurrentWorkingDirectory().getChildFile (path));
        std::printf ("[midi] import %s: %s (%d bindings)\n", path.toRawUTF8(), error.isEmpty() ? "ok" : error.toRawUTF8(),
                     (int) midi.currentMapping().bindings.size());
    }
    if (const auto name = env ("OMBREX_DEMO_MIDI_PRESET"); name.isNotEmpty())
    {
        // The name has to match exactly. For an unknown one nothing is loaded, and the line below
        // still prints, with the binding count of the mapping already in place.
        for (const auto& preset : ombrex::midi::presets())
            if (preset.name == name)
            {
                midi.loadPreset (preset);
                break;
            }
        std::printf ("[midi] preset %s: %d bindings\n", name.toRawUTF8(), (int) midi.currentMapping().bindings.size());
    }
    // The value is the JSON form of a controller action. Text that doesn't describe one is skipped
    // without a message.
    if (const auto learn = env ("OMBREX_DEMO_MIDI_LEARN"); learn.isNotEmpty())
        if (const auto action = ombrex::midi::Action::fromVar (ombrex::json::valueOf (learn)))
        {
            midi.toggleLearning (*action);
        }
    if (env ("OMBREX_DEMO_TAP") == "1")
        demoTap();

    // This is the time taken at the start of the tick, so the time spent in this step already
    // counts towards the one-second wait and the log period.
    demoStart = now;
    // Status lines run for 12 s unless the variable gives another length. As the first can only
    // come in stage 3, a length of one second or less prints none.
    logUntil = now + (isSet ("OMBREX_DEMO_LOG") ? number ("OMBREX_DEMO_LOG") : 12.0);
    flush();
    demoStage = 2;
}

// Applies the settings in two rounds, reading them back in between: first the custom destination,
// then the address and scene on top of what that left. Setting everything at once would let the
// destination's own server replace the address. Status reports start a second after going live.
void LiveDecksScreen::demoBroadcast()
{
    auto& b = decks.broadcaster();
    b.ensureSecrets();
    auto settings = b.getSettings();
    settings.target.destination = broadcast::custom;
    b.setSettings (settings);
    // Applying the destination loaded its own server and key; the address goes over them.
    b.ensureSecrets();
    settings = b.getSettings();
    settings.target.server = env ("OMBREX_DEMO_BROADCAST");
    // Without a scene variable the broadcast uses the "card" scene.
    settings.scene =
        broadcast::sceneFromKey (isSet ("OMBREX_DEMO_BROADCAST_SCENE") ? env ("OMBREX_DEMO_BROADCAST_SCENE") : "card");
    b.setSettings (settings);
    b.goLive();
    juce::Component::SafePointer<LiveDecksScreen> safe (this);
    juce::Timer::callAfterDelay (1000, [safe] { printBroadcastStatus (safe); });

    if (isSet ("OMBREX_DEMO_BROADCAST_STOP"))
        juce::Timer::callAfterDelay (delayMs (number ("OMBREX_DEMO_BROADCAST_STOP")), [safe] {
            // What confirming the stop question does, without the question.
            if (safe == nullptr)
                return;
            auto& controller = safe->controller().broadcaster();
            // The broadcast may have ended by itself by now, or may have no session at all. poll
            // runs in each of these cases.
            if (auto* session = controller.session(); session != nullptr && session->isRunning())
                session->stop();
            controller.poll();
        });
}

// Plays the first stored mix with at least two entries, or makes one from the candidates if there
// is none. Edits come before the start, so that the auto-mix begins with the reshaped transitions.
void LiveDecksScreen::demoAutoMix (const juce::StringArray& candidates)
{
    auto& library = state.library();
    // The demo changes and saves the library only in a data folder set for it, never
    // in the user's own library.
    const bool mayEdit = isSet ("OMBREX_DATA");
    const ombrex::Mix* found = nullptr;
    for (const auto& m : library.mixes())
        if (m.entries.size() >= 2)
        {
            found = &m;
            break;
        }
    // Only the id is carried on. The lookup below then gives the mix to edit in the same way
    // whether it was found or has just been made.
    juce::String mixId = found != nullptr ? found->id : juce::String();
    if (mixId.isEmpty() && candidates.size() >= 2)
    {
        if (! mayEdit)
        {
            std::printf ("[decks] auto-mix: no stored mix, and a new one is made only with OMBREX_DATA set\n");
            return;
        }
        juce::StringArray first;
        // Takes at most as many tracks as there are: a request for 5 with 3 candidates gives 3.
        for (int i = 0; i < juce::jmin (integer ("OMBREX_DEMO_AUTOMIX"), candidates.size()); ++i)
            first.add (candidates[i]);
        mixId = library.newMix ("Netlabel Night", library.autoOrder (first)).id;
    }
    auto* mix = library.mix (mixId);
    if (mix == nullptr)
        return;

    // Used only to decide on the message below, so that someone who asked for edits learns why the
    // mix plays without them.
    const bool editsAsked = isSet ("OMBREX_DEMO_PRESET") || integer ("OMBREX_DEMO_BARS") > 0 || env ("OMBREX_DEMO_FOLLOW") == "1"
        || number ("OMBREX_DEMO_EDIT_DOTS") > 0.0;
    if (mayEdit)
    {
        DecksDemo::reshapeTransitions (*mix, env ("OMBREX_DEMO_PRESET"), integer ("OMBREX_DEMO_BARS"),
                                       env ("OMBREX_DEMO_FOLLOW") == "1");
        // The transitions were edited directly in the library's own mix, so the library has to be
        // told.
        library.changed();
    }
    else if (editsAsked)
        std::printf ("[decks] auto-mix plays the stored mix unchanged: it is edited only with OMBREX_DATA set\n");

    state.setCurrentMix (mixId);
    decks.autoMix().startAutoMix (mixId, 0);
    std::printf ("[decks] auto-mix \"%s\" %d tracks at %.1f BPM\n", mix->name.toRawUTF8(), (int) mix->entries.size(),
                 mix->masterBPM);

    // Edits the mix while it plays. The state is reached through this only after the safe pointer
    // has shown that the screen still exists, and the mix is looked up again by id because it may
    // be gone by then. If silenceFirstVocals returns false, nothing is reported as changed.
    if (const double after = number ("OMBREX_DEMO_EDIT_DOTS"); after > 0.0 && mayEdit)
        juce::Timer::callAfterDelay (delayMs (after), [this, safe = juce::Component::SafePointer<LiveDecksScreen> (this), mixId] {
            if (safe == nullptr)
                return;
            auto* m = state.library().mix (mixId);
            if (m == nullptr || ! DecksDemo::silenceFirstVocals (*m))
                return;
            state.library().changed();
            std::printf ("[decks] edited the first track's vocal dots to 0\n");
            flush();
        });

    // Puts the first candidate that isn't in the mix onto deck B as a user's load, while the
    // auto-mix runs. With every candidate in the mix, nothing happens.
    if (env ("OMBREX_DEMO_MANUAL_LOAD") == "1")
        for (const auto& id : candidates)
        {
            bool inMix = false;
            for (const auto& e : mix->entries)
                inMix = inMix || e.track == id;
            if (inMix)
                continue;
            decks.loader().userLoad (id, 1);
            if (const auto* t = library.track (id))
                std::printf ("[decks] manual load \"%s\" onto B\n", t->title.toRawUTF8());
            break;
        }
}

// Resets the counters before installing the tap, because the audio thread may write to them as
// soon as it is set. Four seconds later it prints the totals and empties the slot. At 48 kHz a
// steady engine would give about 4 x 48000 = 192000 samples.
void LiveDecksScreen::demoTap()
{
    tapFirstTime = -1;
    tapFrames = 0;
    tapPeak = 0.0f;
    state.engine().setMasterTap (demoTapSlot, demoTapBlock);
    juce::Timer::callAfterDelay (4000, [safe = juce::Component::SafePointer<LiveDecksScreen> (this)] {
        if (safe == nullptr)
            return;
        auto& engine = safe->state.engine();
        std::printf ("[tap] %lld samples from engine time %lld, peak %.3f, engine time now %lld\n", (long long) tapFrames.load(),
                     (long long) tapFirstTime.load(), (double) tapPeak.load(), (long long) engine.sampleClock());
        flush();
        engine.setMasterTap (demoTapSlot, {});
    });
}

// Sets the controls first and starts the decks after them, so playback begins with the pitch,
// effects and EQ in place. The rest is timed from here: sync at 0.5 s, hot cue at 0.6 and 2.6 s,
// loop at 0.7 s, controller events at 0.8 s, keys at 1 s and the next-beat start at 1.5 s.
void LiveDecksScreen::demoSecondStep()
{
    const auto play = env ("OMBREX_DEMO_PLAY");
    if (isSet ("OMBREX_DEMO_PITCH"))
        decks.tempo().setPitch (1, number ("OMBREX_DEMO_PITCH"));
    // "1" turns key lock on for both decks and any other text turns it off. Unset leaves both as
    // they are.
    if (isSet ("OMBREX_DEMO_KEYLOCK"))
        for (int d = 0; d < 2; ++d)
            decks.tempo().setKeyLock (d, env ("OMBREX_DEMO_KEYLOCK") == "1");
    if (const auto fx = env ("OMBREX_DEMO_FX"); fx.isNotEmpty())
    {
        if (isSet ("OMBREX_DEMO_FX_AMOUNT"))
            for (int e = 0; e < 3; ++e)
                decks.mixer().setEffectAmount (0, e, number ("OMBREX_DEMO_FX_AMOUNT"));
        if (isSet ("OMBREX_DEMO_FX_BEATS"))
            decks.mixer().setEchoBeats (0, number ("OMBREX_DEMO_FX_BEATS"));
        for (const auto& item : split (fx, ","))
        {
            // Effects are numbered from 1 here, which leaves 0 to mark an unknown name to skip.
            // The amounts above are indexed from 0. A name listed twice is toggled twice.
            const int effect = item == "echo" ? 1 : item == "reverb" ? 2 : item == "crush" ? 3 : 0;
            if (effect != 0)
                decks.mixer().toggleEffect (0, (Deck::Effect) effect);
        }
    }
    // Needs exactly four values, in the order low, mid, high, filter, else nothing is set.
    // "-1,0,0.5,2" sets the filter to 1, as each value is limited to -1..1.
    if (const auto eq = split (env ("OMBREX_DEMO_EQ"), ","); isSet ("OMBREX_DEMO_EQ") && eq.size() == 4)
    {
        const auto knob = [&eq] (int i) { return juce::jlimit (-1.0, 1.0, ombrex::leadingNumber (eq[i])); };
        using Band = live::Mixer::Band;
        decks.mixer().setEq (0, Band::low, knob (0));
        decks.mixer().setEq (0, Band::mid, knob (1));
        decks.mixer().setEq (0, Band::high, knob (2));
        decks.mixer().setFilter (0, knob (3));
    }
    if (isSet ("OMBREX_DEMO_XFADE"))
        decks.mixer().setCrossfader (number ("OMBREX_DEMO_XFADE"));
    if (isSet ("OMBREX_DEMO_CUE_CHANNEL"))
        decks.headphones().setCueChannel (integer ("OMBREX_DEMO_CUE_CHANNEL"));
    // Only "B" picks deck B. Any other text picks deck A.
    if (isSet ("OMBREX_DEMO_CUE"))
        decks.headphones().toggleCue (env ("OMBREX_DEMO_CUE") == "B" ? 1 : 0);
    // Presses deck A's stem pads by stem name. Names that aren't stems, and stems for which
    // mutePadSlot finds no pad on this deck, are skipped.
    if (const auto mute = env ("OMBREX_DEMO_MUTE"); mute.isNotEmpty())
    {
        const auto& deck = decks.model().engineDeck (0);
        for (const auto& item : split (mute, ","))
            if (const auto kind = ombrex::stemFromRaw (item.toStdString()))
                if (const int slot = DecksDemo::mutePadSlot (*kind, deck.voiceKinds(), deck.stemMode()); slot >= 0)
                    decks.stemPads().stemPad (0, slot);
    }
    // A letter anywhere in the text is enough, so "AB" toggles both decks. Lower case doesn't
    // match.
    if (play.contains ("A"))
        decks.transport().togglePlay (0);
    if (play.contains ("B"))
        decks.transport().togglePlay (1);

    // The delayed actions below can outlive the screen, so each holds this pointer and does
    // nothing once it is null.
    juce::Component::SafePointer<LiveDecksScreen> safe (this);
    if (isSet ("OMBREX_DEMO_KEYS"))
        juce::Timer::callAfterDelay (1000, [safe] {
            if (safe != nullptr)
                safe->demoTypeKeys();
        });
    if (isSet ("OMBREX_DEMO_NEXTBEAT"))
    {
        juce::Timer::callAfterDelay (1500, [safe] {
            if (safe == nullptr)
                return;
            auto& c = safe->decks;
            c.transport().playOnNextBeat (1, env ("OMBREX_DEMO_NEXTBEAT") == "bar");
            std::printf ("[nextbeat] armed at A %.3f s: B armed %d playing %d\n", c.model().engineDeck (0).position(),
                         c.transport().state (1).armedStart ? 1 : 0, c.model().engineDeck (1).isPlaying() ? 1 : 0);
            flush();
        });
        // The reports come 0.8 s and 2 s after arming. At 120 BPM a beat lasts 0.5 s and a
        // four-beat bar 2 s. Rounding keeps a product just under a whole millisecond from losing
        // one in the cast.
        for (const double at : { 2.3, 3.5 })
            juce::Timer::callAfterDelay ((int) std::lround (at * 1000.0), [safe, at] {
                if (safe != nullptr)
                    safe->demoNextBeatReport (at);
            });
    }
    if (env ("OMBREX_DEMO_SYNC") == "1")
        juce::Timer::callAfterDelay (500, [safe] {
            if (safe == nullptr)
                return;
            auto& c = safe->decks;
            c.tempo().sync (1);
            std::printf ("[decks] sync B -> A: pitch %+.2f%% synced %d\n", c.tempo().state (1).pitch,
                         c.tempo().state (1).synced ? 1 : 0);
            flush();
        });
    if (const int beats = integer ("OMBREX_DEMO_LOOP"); beats > 0)
        juce::Timer::callAfterDelay (700, [safe, beats] {
            if (safe == nullptr)
                return;
            auto& c = safe->decks;
            c.loops().toggleLoop (0, beats);
            // Prints -1 if the deck has no loop start after the call.
            std::printf ("[decks] loop %d beats from %.3f s\n", beats, c.loops().state (0).loopStart.value_or (-1.0));
            flush();
        });
    // Presses the same hot cue twice, two seconds apart: the first press sets the empty cue, and
    // the second finds it set and jumps to it.
    if (env ("OMBREX_DEMO_HOTCUE") == "1")
    {
        juce::Timer::callAfterDelay (600, [safe] {
            if (safe == nullptr)
                return;
            auto& c = safe->decks;
            c.transport().hotCue (0, 0);
            std::printf ("[decks] hot cue 1 set at %.3f s\n", c.transport().state (0).hotCues[0].value_or (-1.0));
            flush();
        });
        juce::Timer::callAfterDelay (2600, [safe] {
            if (safe == nullptr)
                return;
            auto& c = safe->decks;
            c.transport().hotCue (0, 0);
            std::printf ("[decks] jump to hot cue 1 from %.3f s\n", c.model().engineDeck (0).position());
            flush();
        });
    }
    if (const auto events = env ("OMBREX_DEMO_MIDI_EVENTS"); events.isNotEmpty())
        juce::Timer::callAfterDelay (800, [safe, items = split (events, ",")] {
            if (safe != nullptr)
                safe->injectMidi (items, 0);
        });
    flush();
}

// Hands the keys straight to keyPressed, one after another, so they take the path of real
// shortcuts but no key release follows. The line printed at the end shows the state after the last
// key, not after each.
void LiveDecksScreen::demoTypeKeys()
{
    // The raw bytes: a malformed sequence types U+FFFD rather than being lost.
    const char* raw = std::getenv ("OMBREX_DEMO_KEYS");
    // getenv gives null for an unset variable, and a std::string must not be built from null.
    const std::string text = raw != nullptr ? raw : "";
    for (const auto& key : uiscript::demoKeys (text))
        keyPressed (key);
    const auto& aStems = decks.stemPads().state (0);
    const auto& bTempo = decks.tempo().state (1);
    std::printf ("[keys] '%s': A playing %d muted %d%d%d%d cue %d | B playing %d synced %d pitch %+.2f%% cue %d | xfade %.1f | "
                 "overlay %d\n",
                 text.c_str(), decks.model().engineDeck (0).isPlaying() ? 1 : 0, aStems.stemMuted[0] ? 1 : 0,
                 aStems.stemMuted[1] ? 1 : 0, aStems.stemMuted[2] ? 1 : 0, aStems.stemMuted[3] ? 1 : 0,
                 decks.headphones().cueOn (0) ? 1 : 0, decks.model().engineDeck (1).isPlaying() ? 1 : 0, bTempo.synced ? 1 : 0,
                 bTempo.pitch, decks.headphones().cueOn (1) ? 1 : 0, decks.model().crossfader(), helpShown ? 1 : 0);
    flush();
}

// Equal phases mean that both decks are at the same place in their bars. A phase of -1 marks a
// deck that isn't playing on a grid.
void LiveDecksScreen::demoNextBeatReport (double at)
{
    auto& b = decks.model().engineDeck (1);
    std::printf ("[nextbeat] t %.1f s: B playing %d armed %d | bar phase A %.3f B %.3f\n", at, b.isPlaying() ? 1 : 0,
                 decks.transport().state (1).armedStart ? 1 : 0, barPhaseOf (decks.model().engineDeck (0)), barPhaseOf (b));
    flush();
}

// Shortens the wait for a transition by moving the playing deck close to it, once per mix entry.
// It holds off until the deck is loaded and the demo has run for 1.5 s, and leaves a transition
// that has begun alone.
void LiveDecksScreen::demoSkip (double now)
{
    if (! decks.autoMix().run().has_value() || ! isSet ("OMBREX_DEMO_SKIP"))
        return;
    const auto& run = *decks.autoMix().run();
    const int index = run.currentEntry;
    const auto& deck = decks.model().engineDeck (run.deck);
    if (index == skippedFor || run.transitionStarted || ! deck.isLoaded() || now - demoStart <= 1.5)
        return;
    // Noted before the range check, so an entry with no transition after it is dropped once
    // instead of being tried on every tick. With 3 tracks and 2 transitions, entry 2 stops here.
    skippedFor = index;
    const auto& timeline = *run.timeline;
    if (index < 0 || index >= (int) timeline.transitions().size() || index >= (int) timeline.items().size())
        return;
    const double lead = number ("OMBREX_DEMO_SKIP");
    // The deck's rate matters because the lead is playing time: at rate 1.05, 10 s use up 10.5 s
    // of the track.
    decks.transport().moveTo (run.deck, DecksDemo::skipTarget (timeline, index, index, lead, deck.rate()));
    std::printf ("[decks] skip to %.1f s before transition %d\n", lead, index);
}

// Builds one line with the state of both decks, their phase offset and the auto-mix. Parts that
// don't apply are left out or shown as a dash.
void LiveDecksScreen::demoStatusLine (double now)
{
    if (! (logUntil > now && now >= nextLogAt))
        return;
    // Counted from this tick rather than from the previous due time, so a late tick doesn't cause
    // a burst of lines. With 16 ms ticks the next line comes after 32 of them, or 512 ms.
    nextLogAt = now + 0.5;
    juce::String line ("[decks] t ");
    line << juce::String (now - demoStart, 1) << " |";
    for (int d = 0; d < 2; ++d)
    {
        const auto& deck = decks.model().engineDeck (d);
        const auto& tempo = decks.tempo().state (d);
        // Zero outside stem mode, which also drops the list of stem names below.
        const int stems = deck.stemMode() ? (int) deck.voiceKinds().size() : 0;
        line << (d == 0 ? " A" : " B") << " pos " << juce::String (deck.position(), 3) << " play " << (deck.isPlaying() ? 1 : 0)
             << " rate " << juce::String (deck.rate(), 4) << " pitch " << juce::String (tempo.pitch, 2) << "% bpm "
             << juce::String (decks.tempo().effectiveBPM (d).value_or (0.0), 2) << " lvl "
             << juce::String ((double) deck.controls().level.load(), 2) << " wraps " << deck.loopPasses() << " stems " << stems;
        if (stems > 0)
        {
            juce::StringArray names, muted;
            for (int i = 0; i < stems; ++i)
            {
                names.add (ombrex::stemRawValue (deck.voiceKinds()[(size_t) i]));
                if (deck.isMuted (i))
                    muted.add (names[i]);
            }
            line << " (" << names.joinIntoString (",") << ")";
            if (! muted.isEmpty())
                line << " muted " << muted.joinIntoString (" ");
        }
        line << " lv ";
        if (const auto& shown = decks.autoMix().gains (d); shown.mixGainsShown)
        {
            juce::StringArray gains;
            // Shows at least four gains even with fewer stems, and at most maxStems: 0 or 2 stems
            // both give four numbers.
            for (int k = 0; k < juce::jlimit (4, (int) LiveDecks::maxStems, stems); ++k)
                gains.add (juce::String (shown.mixGains[(size_t) k], 2));
            line << gains.joinIntoString (",");
        }
        else
            line << "-";
        line << " key " << (deck.keyLock() ? 1 : 0) << " |";
    }

    const auto& a = decks.model().engineDeck (0);
    const auto& b = decks.model().engineDeck (1);
    const auto clockA = a.renderClock(), clockB = b.renderClock();
    // The offset needs a grid and a clock on both decks. Without them the whole field is missing,
    // so a reader can't count on it.
    if (a.grid() && b.grid() && clockA && clockB)
        line << " phase "
             << juce::String (
                    DecksDemo::phaseOffsetMs ({ *a.grid(), *clockA }, { *b.grid(), *clockB }, state.engine().sampleRate()), 1)
             << " ms |";

    if (decks.autoMix().run().has_value())
    {
        const auto& run = *decks.autoMix().run();
        juce::StringArray order;
        // Ids the library no longer knows are dropped, so the printed order can be shorter than
        // the run.
        for (const auto& id : run.trackIds)
            if (const auto* t = state.library().track (id))
                order.add (t->title);
        // The pending entry's number is printed only while a prepare is pending, and a dash stands
        // in for it otherwise.
        line << " automix index " << run.currentEntry << " deck " << run.deck << " next " << (run.transitionStarted ? 1 : 0)
             << " pending " << (run.pendingPrepare ? juce::String (run.pendingEntry) : juce::String ("-")) << " | "
             << decks.autoMix().autoMixDescription (0) << " | " << decks.autoMix().autoMixDescription (1)
             << " | order: " << order.joinIntoString (" > ");
    }
    // puts prints the line as it is and ends it. As a printf format, the percent signs in the line
    // or in a track title would be read as conversions.
    std::puts (line.toRawUTF8());
    flush();
}

// Plays the script up to its next wait and leaves the rest to a delayed call. With an event, a
// wait and another event, the first call handles items 0 and 1 and the second starts at item 2.
void LiveDecksScreen::injectMidi (const juce::StringArray& items, int from)
{
    auto& midi = decks.controllers().midi();
    for (int i = from; i < items.size(); ++i)
    {
        const auto item = ombrex::midi::parseScriptItem (items[i]);
        if (item.kind == ombrex::midi::ScriptItem::Kind::wait)
        {
            // The rest of the script, and the export, belong to the later call.
            juce::Timer::callAfterDelay (item.waitMs, [safe = juce::Component::SafePointer<LiveDecksScreen> (this), items, i] {
                if (safe != nullptr)
                    safe->injectMidi (items, i + 1);
            });
            return;
        }
        // Items that are neither a wait nor an event are skipped without a line.
        if (item.kind != ombrex::midi::ScriptItem::Kind::event)
            continue;
        midi.receive (item.event, "demo");
        std::printf ("[midi] %s -> %s\n", ombrex::midi::describe (item.event).toRawUTF8(),
                     ombrex::midi::scriptResult (midi.currentMapping(), item.event).toRawUTF8());
    }
    // Reached only by the call that gets to the end of the script. If the last item is a wait, the
    // later call finds nothing left to play and exports then.
    if (const auto path = env ("OMBREX_DEMO_MIDI_EXPORT"); path.isNotEmpty())
    {
        // Kept in a named string because the data pointer passed below must stay valid during the
        // call.
        const auto json = midi.currentMapping().toJSON().toStdString();
        const auto error =
            ombrex::replaceFile (juce::File::getCurrentWorkingDirectory().getChildFile (path), json.data(), json.size());
        std::printf ("[midi] export %s: %d\n", path.toRawUTF8(), error.isEmpty() ? 1 : 0);
    }
    flush();
}
