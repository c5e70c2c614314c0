#pragma once
#include "broadcast/BroadcastSession.h"
#include "broadcast/BroadcastTarget.h"
#include "broadcast/CameraSource.h"
#include "broadcast/IcecastTitle.h"
#include "broadcast/NowPlayingText.h"
#include "broadcast/OverlayRenderer.h"
#include "core/JuceIncludes.h"
#include "core/Liveness.h"
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class AppState;
class SecretStore;

namespace broadcast
{
/** The end-of-broadcast summary handed to the shell. */
struct Summary
{
    double secondsLive = 0;
    int reconnects = 0;
    int endReason = requested;
    juce::String message;
    juce::String tracklist;
    juce::File tracklistFile;   ///< none when the tracklist was empty or could not be written
    juce::File tracklistFolder; ///< where the tracklist went (or should have gone)
    juce::File recordingFile;
};

/** What the controller reads of the live decks (message thread). */
struct DeckAccess
{
    std::function<int()> liveDeck;                  ///< 0, 1 or -1
    std::function<juce::String (int deck)> trackOn; ///< empty when nothing is loaded
    std::function<double (int deck)> position;      ///< seconds
    std::function<juce::File()> recordingFile;      ///< the set recording while it runs, else none
    std::function<juce::File()> recordingsFolder;   ///< where set recordings and tracklists go
};

/** A question box: title, text, buttons (result 1 is the first, 0 the last) and the
    callback with the result. Tests replace it; the default shows an alert window. */
using Ask = std::function<void (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& text,
                                const juce::StringArray& buttons, std::function<void (int)> done)>;

/** The one live-broadcast controller, owned by the live decks: the go-live flow
    (validation, one-time notices, stop confirmation), starting the overlay, session,
    camera and master tap, the 100 ms poll, now playing, the tracklist and the end
    report. Message thread, except the master tap (audio thread). */
class Controller : private juce::Timer
{
public:
    Controller (AppState& state, DeckAccess decks);
    ~Controller() override;

    /// Opens the broadcast dialog (set by the root component).
    std::function<void()> onOpenDialog;
    /// Called once after a broadcast ended (set by the root component).
    std::function<void (const Summary&)> onEnded;
    /// Called when a broadcast starts (set by the top bar's live pill, which follows it).
    std::function<void()> onStarted;
    /// A picture of the decks at a width (set by the live decks screen while it exists).
    std::function<juce::Image (int width)> onDeckSnapshot;
    /// Replaces what shows the question and warning boxes (an alert window unless replaced).
    void setAsk (Ask shower) { ask = std::move (shower); }

    bool active() const;
    void toggle();
    void goLive();
    void confirmStop();
    void start();
    void startPreview();
    /// The dialog went away: the camera stops unless a broadcast uses it.
    void stopPreview();

    const Settings& getSettings() const { return settings; }
    void setSettings (const Settings& next);
    void ensureSecrets();
    int settingsRevision() const noexcept { return revision; }
    /// Where stream keys are kept, for the dialog.
    juce::String keyStoreText() const;

    void updateNowPlaying();
    juce::String tracklistText() const;
    juce::StringArray licenceCheck() const;
    /// What the dialog's preview shows: the live deck's track, else deck A's, else deck B's.
    NowPlaying previewNowPlaying() const;

    BroadcastSession* session() const { return sessionOwner.get(); }
    CameraSource& camera() { return cameraSource; }
    /// The dialog's preview renderer (640 x 360), created on first use; its thread never runs.
    OverlayRenderer& preview();
    /// Records that the dialog opened; true the first time in this controller's life.
    bool noteDialogOpened() { return ! std::exchange (dialogOpened, true); }

    /// The end handling runs at once (tests; the stop confirmation).
    void poll() { timerCallback(); }

private:
    void timerCallback() override;
    void handleEnd (const Status& status);
    void clearTap();

    Ask ask;
    bool dialogOpened = false;
    bool previewWanted = false;
    AppState& state;
    DeckAccess decks;
    std::unique_ptr<SecretStore> secrets;
    Settings settings;
    bool secretsLoaded = false;
    juce::String cachedKey, cachedPassword;
    int revision = 0;
    CameraSource cameraSource { 1280, 720 };
    std::unique_ptr<OverlayRenderer> overlay, previewOverlay;
    std::unique_ptr<BroadcastSession> sessionOwner;
    std::unique_ptr<IcecastTitle> icecastTitle; ///< the mount's title, for an Icecast broadcast
    int lastState = idle;
    juce::String lastTrackId;
    std::vector<TracklistEntry> tracklist;
    juce::uint32 startMs = 0;
    juce::File recordingFile;
    ombrex::Liveness liveness;
};

/// The text of the end-of-broadcast box.
juce::String summaryText (const Summary& summary);
}
