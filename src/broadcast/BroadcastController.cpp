/*
 * Takes a broadcast from the user's click to the final report, on the message thread. toggle() and
 * goLive() check the target and show any notice still due, then start() builds the overlay, the
 * session and the master tap and starts a 100 ms timer. Each tick reads the session's status,
 * refreshes the track shown and, on the first sight of an end state, runs handleEnd(). The tap and
 * the session hold raw pointers to objects owned here, so the order of set-up and teardown
 * matters.
 */
#include "broadcast/BroadcastController.h"
#include "audio/DeckEngine.h"
#include "core/Log.h"
#include "core/UsageEvents.h"
#include "app_state/AppState.h"
#include "artwork/ArtworkCache.h"
#include "library/SecretStore.h"

namespace broadcast
{
namespace
{
constexpr int broadcastTap = 1;

void defaultAsk (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& text,
                 const juce::StringArray& buttons, std::function<void (int)> done)
{
    auto options = juce::MessageBoxOptions().withIconType (icon).withTitle (title).withMessage (text);
    for (const auto& b : buttons)
        options = options.withButton (b);
    juce::AlertWindow::showAsync (options, [done] (int result) {
        if (done)
            done (result);
    });
}

// Gives each destination its own entry in the secret store, so switching between services does not
// overwrite another service's key.
juce::String secretKeyName (int destination)
{
    return juce::String ("broadcast.key.") + info (destination).key;
}
}

Controller::Controller (AppState& s, DeckAccess d) : ask (defaultAsk), state (s), decks (std::move (d))
{
    // The store is only created here; the stream key and password are read later by
    // ensureSecrets(), so the settings hold neither until then.
    secrets = std::make_unique<SecretStore> (state.settings());

    auto* p = state.settings();
    auto& t = settings.target;
    const auto dest = p->getValue ("broadcast.dest", "twitch");
    // Twitch stands in when the saved key matches no row of the table.
    t.destination = twitch;
    for (const auto& row : table)
        if (dest == row.key)
            t.destination = row.id;
    t.server = p->getValue (juce::String ("broadcast.server.") + info (t.destination).key);
    t.host = p->getValue ("broadcast.icecast.host");
    t.port = p->getIntValue ("broadcast.icecast.port", 8000);
    t.mount = p->getValue ("broadcast.icecast.mount", "/stream");
    t.user = p->getValue ("broadcast.icecast.user", "source");
    t.stationName = p->getValue ("broadcast.icecast.name");
    t.genre = p->getValue ("broadcast.icecast.genre");
    t.tls = p->getBoolValue ("broadcast.icecast.tls", false);
    settings.scene = sceneFromKey (p->getValue ("broadcast.scene", "card"));
    // Any saved text other than "480p" reads as 0, the 720p setting.
    settings.quality = p->getValue ("broadcast.quality", "720p") == "480p" ? 1 : 0;
    settings.camera = p->getValue ("broadcast.camera");
    settings.cameraName = p->getValue ("broadcast.cameraName");
    settings.djName = p->getValue ("broadcast.djName");
}

Controller::~Controller()
{
    // Revoked first, so that an answer to a question box still on screen finds the token dead and
    // leaves this object alone.
    liveness.revoke();
    stopTimer();
    // The tap's callback holds a plain pointer to the session, so it is removed before the session
    // is stopped and later destroyed.
    clearTap();
    if (sessionOwner != nullptr && sessionOwner->isRunning())
        sessionOwner->stop();
    // The overlay may hold a pointer to the camera source, so its rendering stops before the
    // camera does.
    if (overlay != nullptr)
        overlay->stopRendering();
    cameraSource.stop();
}

void Controller::clearTap()
{
    state.engine().setMasterTap (broadcastTap, {});
}

bool Controller::active() const
{
    if (sessionOwner == nullptr)
        return false;
    // The range test relies on the numeric order of the state constants: a state added between
    // connecting and reconnecting would count as active too.
    const auto s = sessionOwner->status().state;
    return s >= connecting && s <= reconnecting;
}

// Reads the stream key and the Icecast password once, on first need. The cached copies record what
// the store holds, so setSettings() can tell a real edit from an unchanged value and skip the
// write.
void Controller::ensureSecrets()
{
    if (secretsLoaded)
        return;
    secretsLoaded = true;
    cachedKey = secrets->get (secretKeyName (settings.target.destination));
    settings.target.streamKey = cachedKey;
    cachedPassword = secrets->get ("broadcast.icecast.password");
    settings.target.password = cachedPassword;
}

juce::String Controller::keyStoreText() const
{
    // Either sign is enough for the first text. A session bus address alone does not prove that a
    // key ring will answer, which the wording allows for.
    if (secrets->lastStoreUsedSecretService()
        || juce::SystemStats::getEnvironmentVariable ("DBUS_SESSION_BUS_ADDRESS", {}).isNotEmpty())
        return "Keys are kept in the desktop's key ring when it answers, else in a file only you can read.";
    return "This system has no secure key store: the key is kept in a file only you can read, not encrypted.";
}

// Takes over the new settings, saves them and raises the revision. When the destination changes,
// the server and key in next are replaced by the ones stored for the new destination, so a key
// typed for one service is not saved under another.
void Controller::setSettings (const Settings& next)
{
    // Must run before the settings are replaced: a first load after that would overwrite the key
    // and password just passed in.
    ensureSecrets();
    const bool cameraOrSceneChanged = next.camera != settings.camera || next.scene != settings.scene;
    const int before = settings.target.destination;
    settings = next;
    ++revision;
    auto* p = state.settings();
    auto& t = settings.target;
    const auto& row = info (t.destination);
    if (t.destination != before)
    {
        t.server = p->getValue (juce::String ("broadcast.server.") + row.key);
        t.streamKey = secrets->get (secretKeyName (t.destination));
        // The cache follows the destination; otherwise the comparison below would set the new
        // service's key against the old one's.
        cachedKey = t.streamKey;
    }
    p->setValue ("broadcast.dest", row.key);
    if (t.destination == kick || t.destination == mixcloud || t.destination == custom)
        p->setValue (juce::String ("broadcast.server.") + row.key, t.server.trim());
    // Compared after trimming, so blanks pasted around a key cause no write. Icecast is left out
    // because it signs in with a password, handled further down.
    if (t.destination != icecast && t.streamKey.trim() != cachedKey)
    {
        cachedKey = t.streamKey.trim();
        secrets->set (secretKeyName (t.destination), cachedKey);
    }
    p->setValue ("broadcast.icecast.host", t.host.trim());
    p->setValue ("broadcast.icecast.port", t.port);
    p->setValue ("broadcast.icecast.mount", t.mount.trim());
    p->setValue ("broadcast.icecast.user", t.user.trim());
    p->setValue ("broadcast.icecast.name", t.stationName);
    p->setValue ("broadcast.icecast.genre", t.genre);
    p->setValue ("broadcast.icecast.tls", t.tls);
    // The password is compared and stored as typed, without trimming, since blanks can be part of
    // it.
    if (t.destination == icecast && t.password != cachedPassword)
    {
        cachedPassword = t.password;
        secrets->set ("broadcast.icecast.password", cachedPassword);
    }
    p->setValue ("broadcast.scene", sceneKey (settings.scene));
    p->setValue ("broadcast.quality", settings.quality == 1 ? "480p" : "720p");
    p->setValue ("broadcast.camera", settings.camera);
    p->setValue ("broadcast.cameraName", settings.cameraName);
    p->setValue ("broadcast.djName", settings.djName);
    // A running preview is restarted only when the camera or scene changed, so edits to other
    // fields leave the camera alone.
    if (cameraOrSceneChanged && previewWanted)
        startPreview();
}

// One button for both directions: it asks to stop while a broadcast is active, goes live when the
// target is complete, and otherwise opens the dialog so the target can be filled in.
void Controller::toggle()
{
    if (active())
        return confirmStop();
    ensureSecrets();
    if (problem (settings.target).isEmpty())
        goLive();
    else if (onOpenDialog)
        onOpenDialog();
}

void Controller::goLive()
{
    if (active())
        return;
    // The check below looks at the target, whose key and password may not have been loaded yet.
    ensureSecrets();
    const auto p = problem (settings.target);
    if (p.isNotEmpty())
    {
        if (onOpenDialog)
            onOpenDialog();
        ask (juce::MessageBoxIconType::InfoIcon, "Can't go live yet", p, { "OK" }, {});
        return;
    }

    const int d = settings.target.destination;
    juce::String noticeKey, text;
    auto* prefs = state.settings();
    if (d == mixcloud)
    {
        if (! prefs->getBoolValue ("broadcast.noticeSeen.mixcloud", false))
        {
            noticeKey = "broadcast.noticeSeen.mixcloud";
            text = "Mixcloud licenses the music in DJ mixes, so commercial tracks are fine there. Live streaming needs a "
                   "Mixcloud Pro account; the server and stream key are under Go live > Live stream with OBS or other software.";
        }
    }
    else if (d != custom && d != icecast)
    {
        if (! prefs->getBoolValue ("broadcast.noticeSeen.copyright", false))
        {
            noticeKey = "broadcast.noticeSeen.copyright";
            text = juce::String (info (d).name)
                + " can mute a stream or strike a channel for playing commercial music without a licence. Tamberlo Store "
                  "tracks with the Ombrex DJ licence and Creative Commons tracks from Find music are safe to stream; the "
                  "licence check in the broadcast window lists the others in your mix.\n\nMixcloud Live licenses DJ mixes for "
                  "you, if you'd rather play commercial tracks.";
        }
    }
    if (noticeKey.isEmpty())
        return start();

    // The answer arrives later, perhaps after this controller is gone, so the token is checked
    // before any member is used. The notice is marked as seen only on "Go live"; after a cancel it
    // appears again next time.
    ask (juce::MessageBoxIconType::InfoIcon, "Before you go live", text, { "Go live", "Cancel" },
         [this, noticeKey, alive = liveness.token()] (int result) {
             if (result != 1 || ! alive.isAlive())
                 return;
             state.settings()->setValue (noticeKey, true);
             start();
         });
}

void Controller::confirmStop()
{
    if (! active())
        return;
    ask (juce::MessageBoxIconType::QuestionIcon, "End the broadcast?", "Your stream ends for everyone watching.",
         { "End broadcast", "Keep streaming" }, [this, alive = liveness.token()] (int result) {
             // The broadcast may have ended, or the controller gone away, while the question was
             // open.
             if (result != 1 || ! alive.isAlive() || sessionOwner == nullptr)
                 return;
             if (sessionOwner->isRunning())
                 sessionOwner->stop();
             // Handles the end at once instead of on the next tick. If a tick has already reported
             // it, lastState equals the current state and nothing is reported twice.
             timerCallback();
         });
}

// Builds a fresh broadcast from the current settings. The old tap, session and overlay go in that
// order because each uses the next through a raw pointer; the new ones are built in the reverse
// order.
void Controller::start()
{
    previewWanted = false;
    if (! active())
        cameraSource.stop();
    clearTap();
    sessionOwner.reset();
    overlay.reset();

    // Icecast is sent as audio only, so it gets no overlay, and the null pointer passed to the
    // session turns video off there.
    const bool video = settings.target.destination != icecast;
    const bool useCamera = sceneUsesCamera (settings.scene) && settings.camera.isNotEmpty();
    if (video)
    {
        overlay = settings.quality == 1 ? std::make_unique<OverlayRenderer> (854, 480, 30)
                                        : std::make_unique<OverlayRenderer> (1280, 720, 30);
        overlay->setScene (settings.scene);
        overlay->setDjName (settings.djName);
        if (useCamera)
            overlay->setCamera (&cameraSource);
        overlay->startRendering();
    }

    sessionOwner = std::make_unique<BroadcastSession> (overlay.get());
    auto* s = sessionOwner.get();
    s->setTarget (settings.target);
    s->setQuality (settings.quality);
    s->setSampleRate (state.engine().sampleRate());
    state.engine().setMasterTap (broadcastTap,
                                 [s] (const juce::AudioBuffer<float>& buffer, juce::int64) { s->pushAudio (buffer); });
    // Registered before the session thread starts, so the URL, key and password are already masked
    // when the first connection logs anything.
    setLogSecrets ({ url (settings.target), settings.target.streamKey.trim(), settings.target.password });
    s->start();

    if (useCamera && ! cameraSource.isRunning())
        cameraSource.start (settings.camera);

    tracklist.clear();
    lastTrackId.clear();
    startMs = juce::Time::getMillisecondCounter();
    recordingFile = decks.recordingFile ? decks.recordingFile() : juce::File();
    // start() on the session has already published connecting, so beginning from the same state
    // lets the timer see the later change to ended or failed.
    lastState = connecting;
    // The server takes a title only once the source holds the mount: it goes out from the
    // poll, once the session is live.
    icecastTitle = video ? nullptr : std::make_unique<IcecastTitle> (settings.target);
    // Lists the track already playing at about 0 seconds, without waiting for the first tick.
    updateNowPlaying();

    juce::NamedValueSet values;
    values.set ("dest", info (settings.target.destination).key);
    values.set ("scene", video ? sceneKey (settings.scene) : juce::String ("audio"));
    values.set ("quality", video ? juce::String (settings.quality == 1 ? "480p" : "720p") : juce::String ("audio"));
    Analytics::event ("broadcast_start", values);
    ombrex::log ("broadcast", juce::String ("going live to ") + info (settings.target.destination).name);
    startTimer (100);
    if (onStarted)
        onStarted();
}

// Notes that a preview is wanted, then runs the camera only if the scene shows it and one is
// chosen. While a broadcast is active the camera belongs to it and is left untouched.
void Controller::startPreview()
{
    previewWanted = true;
    if (active())
        return;
    if (settings.scene == card || settings.scene == deck || settings.camera.isEmpty())
        return cameraSource.stop();
    if (previewWanted && ! active())
        cameraSource.start (settings.camera);
}

void Controller::stopPreview()
{
    previewWanted = false;
    if (! active())
        cameraSource.stop();
}

// A separate renderer from the broadcast's, so the dialog can draw at its own size without
// touching the frames being sent.
OverlayRenderer& Controller::preview()
{
    if (previewOverlay == nullptr)
        previewOverlay = std::make_unique<OverlayRenderer> (640, 360, 30);
    return *previewOverlay;
}

// The 100 ms poll. The session thread never calls the controller; its progress is picked up here
// through status().
void Controller::timerCallback()
{
    if (sessionOwner == nullptr)
        return stopTimer();
    const auto status = sessionOwner->status();
    if (status.state >= connecting && status.state <= reconnecting)
        updateNowPlaying();
    if (icecastTitle != nullptr)
        icecastTitle->poll (status.state, status.reconnects);
    // Comparing with lastState makes handleEnd() run once per broadcast, although the session
    // stays in its end state afterwards.
    if ((status.state == ended || status.state == failed) && status.state != lastState)
        handleEnd (status);
    lastState = status.state;
}

// Shuts down what fed the session, builds the summary, records the usage events and reports the
// result. The session object itself is kept until the next start(), so its last status stays
// readable.
void Controller::handleEnd (const Status& status)
{
    stopTimer();
    clearTap();
    if (overlay != nullptr)
        overlay->stopRendering();
    cameraSource.stop();

    Summary summary;
    summary.secondsLive = status.secondsLive;
    summary.reconnects = status.reconnects;
    summary.endReason = status.endReason;
    summary.message = status.message;
    summary.tracklist = tracklistText();
    const auto now = decks.recordingFile ? decks.recordingFile() : juce::File();
    // Prefers a recording still running now, then the one noted at the start if its file still
    // exists, else none.
    summary.recordingFile = now != juce::File() ? now : recordingFile.existsAsFile() ? recordingFile : juce::File();
    summary.tracklistFolder = decks.recordingsFolder ? decks.recordingsFolder() : juce::File();
    if (summary.tracklist.isNotEmpty() && summary.tracklistFolder != juce::File())
    {
        summary.tracklistFile = writeTracklist (summary.tracklistFolder, summary.tracklist, juce::Time::getCurrentTime());
        if (summary.tracklistFile == juce::File())
            ombrex::log ("broadcast", "couldn't write the tracklist into " + summary.tracklistFolder.getFullPathName());
    }

    const bool failedState = status.state == failed;
    if (failedState)
    {
        juce::NamedValueSet v;
        v.set ("code", status.code.isNotEmpty() ? status.code : juce::String ("unknown"));
        Analytics::event ("broadcast_error", v);
    }
    // The session publishes the live time only after its first connection, so a failed first
    // attempt has 0 seconds. Such a broadcast logs an error event but no end event. Giving up
    // after reconnect attempts carries another code and logs both.
    const bool neverWentOut = failedState
        && (status.secondsLive <= 0 || status.code == "connect" || status.code == "header" || status.code == "connect_timeout");
    if (! neverWentOut)
    {
        juce::NamedValueSet v;
        // Rounded to the nearest minute: 80 seconds give 1, 100 seconds give 2.
        v.set ("minutes", (int) std::lround (status.secondsLive / 60.0));
        v.set ("reconnects", status.reconnects);
        v.set ("ended", status.endReason == failure ? "error" : "user");
        Analytics::event ("broadcast_end", v);
    }
    ombrex::log ("broadcast",
                 "ended after " + clock (status.secondsLive)
                     + (status.code.isNotEmpty() ? " (" + status.code + ")" : juce::String()));

    // The short failure box needs every one of these conditions: no reconnect, no track listed and
    // under 20 seconds. Any other end goes to onEnded with the full summary.
    if (failedState && status.reconnects == 0 && tracklist.empty() && status.secondsLive < 20)
        ask (juce::MessageBoxIconType::WarningIcon, "Couldn't go live", status.message, { "OK" }, {});
    else if (onEnded)
        onEnded (summary);
}

// Runs from start() and on each tick while active. Text, artwork and title are updated only when
// the live track changes; the deck picture or wave levels are refreshed on every call because they
// move.
void Controller::updateNowPlaying()
{
    const int deckIndex = decks.liveDeck ? decks.liveDeck() : -1;
    const auto id = deckIndex >= 0 && decks.trackOn ? decks.trackOn (deckIndex) : juce::String();
    if (id.isNotEmpty() && id != lastTrackId)
    {
        lastTrackId = id;
        const bool listed =
            std::any_of (tracklist.begin(), tracklist.end(), [&] (const TracklistEntry& e) { return e.trackId == id; });
        // A track that comes back later keeps its first entry and time. The time is unsigned
        // milliseconds since the start, so 90500 ms becomes 90.5 and a wrap of the 32-bit counter
        // does not upset the difference.
        if (! listed)
            tracklist.push_back ({ id, (juce::Time::getMillisecondCounter() - startMs) / 1000.0 });
        if (const auto* track = state.library().track (id))
        {
            NowPlaying np;
            np.title = track->title;
            np.artist = track->artist;
            np.artwork = Artwork::thumbnail (state.artwork().forTrack (id), 512);
            if (overlay != nullptr)
                overlay->setNowPlaying (np);
            // Only notes the title wanted; the timer's poll() sends it.
            if (icecastTitle != nullptr)
                icecastTitle->setWanted (track->artist.isNotEmpty() ? track->artist + " - " + track->title : track->title);
        }
    }

    if (overlay == nullptr)
        return;
    // The scene is read from the settings each time, and just the picture that scene needs is
    // produced.
    const int scene = settings.scene;
    if ((scene == cameraDeck || scene == deckCamera || scene == deck) && onDeckSnapshot)
        overlay->setDeckImage (onDeckSnapshot (overlay->width()));
    else if (scene == cameraWave && deckIndex >= 0 && id.isNotEmpty())
    {
        const auto& waveform = state.library().waveform (id);
        if (! waveform.empty() && decks.position)
            overlay->setLevels (waveLevels (waveform, decks.position (deckIndex)));
    }
}

juce::String Controller::tracklistText() const
{
    // Entries hold only track ids. Names are looked up when the text is built, so later edits in
    // the library show up; false tells the formatter that the track is no longer there.
    return broadcast::tracklistText (tracklist, [this] (const juce::String& id, juce::String& artist, juce::String& title) {
        const auto* track = state.library().track (id);
        if (track == nullptr)
            return false;
        artist = track->artist;
        title = track->title;
        return true;
    });
}

// Lists the tracks on both decks and in the current mix whose licence is not stream safe. Ids are
// collected first without duplicates, so a track that is both loaded and in the mix appears once;
// ids the library doesn't know are skipped.
juce::StringArray Controller::licenceCheck() const
{
    juce::StringArray ids;
    if (decks.trackOn)
        for (int d = 0; d < 2; ++d)
            if (const auto id = decks.trackOn (d); id.isNotEmpty())
                ids.addIfNotAlreadyThere (id);
    if (const auto* mix = state.library().mix (state.currentMix()))
        for (const auto& e : mix->entries)
            ids.addIfNotAlreadyThere (e.track);

    juce::StringArray out;
    for (const auto& id : ids)
        if (const auto* track = state.library().track (id); track != nullptr && ! isStreamSafe (track->license))
        {
            auto text = track->artist.isNotEmpty() ? track->artist + " - " + track->title : track->title;
            if (track->license.isNotEmpty())
                text << " (" << track->license << ")";
            out.add (text);
        }
    return out;
}

NowPlaying Controller::previewNowPlaying() const
{
    NowPlaying np;
    if (! decks.trackOn)
        return np;
    int d = decks.liveDeck ? decks.liveDeck() : -1;
    // With no live deck, the first loaded one stands in, deck 0 before deck 1; -1 leaves the
    // preview empty.
    if (d != 0 && d != 1)
        d = decks.trackOn (0).isNotEmpty() ? 0 : decks.trackOn (1).isNotEmpty() ? 1 : -1;
    if (d < 0)
        return np;
    const auto id = decks.trackOn (d);
    if (const auto* track = state.library().track (id))
    {
        np.title = track->title;
        np.artist = track->artist;
        np.artwork = Artwork::thumbnail (state.artwork().forTrack (id), 256);
    }
    return np;
}

juce::String summaryText (const Summary& summary)
{
    auto text = "You were live for " + clock (summary.secondsLive);
    if (summary.reconnects > 0)
        text << " with " << summary.reconnects << (summary.reconnects == 1 ? " reconnect" : " reconnects");
    text << ".";
    if (summary.endReason == failure && summary.message.isNotEmpty())
        text << "\n\n" << summary.message;
    // Checks the file on disk, so the text claims a saved tracklist only if it is there. An empty
    // tracklist adds neither sentence.
    if (summary.tracklistFile.existsAsFile())
        text << "\n\nTracklist saved as " << summary.tracklistFile.getFileName() << " in "
             << summary.tracklistFolder.getFullPathName() << ".";
    else if (summary.tracklist.isNotEmpty())
        text << "\n\nThe tracklist couldn't be saved in " << summary.tracklistFolder.getFullPathName() << "; copy it instead.";
    return text;
}
}
