#pragma once
#include "library/Library.h"
#include "core/Notice.h"
#include "core/Liveness.h"
#include "app_state/AppHost.h"
#include "app_state/Screen.h"
#include "library/SmartCrate.h"
#include "library/StaleFiles.h"
#include "audio/SoundServerProbe.h"
#include <functional>
#include <memory>
#include <vector>

class DeckEngine;
class PreviewPlayer;
class StemService;
class DownloadsWatcher;
class StoreAccount;
class SamplerStudio;
class ArtworkCache;

/** The one application-state object. Built by the root component and handed by
    reference to every screen. Everything here runs on the message thread. */
class AppState : public juce::ChangeBroadcaster
{
public:
    /// Where the boxes of `show` go instead of the screen (tests record them there).
    using Notifier = std::function<void (const ombrex::Notice&)>;

    /// notifier: where boxes go; empty opens them as message boxes over the main window.
    /// host: the window's screens, which must outlive the state; none (tests of a part
    /// alone) leaves the screen operations below doing nothing.
    /// libraryOptions: what the library's saving depends on (tests watch its writes).
    explicit AppState (Notifier notifier = {}, AppHost* host = nullptr, ombrex::Library::Options libraryOptions = {});
    ~AppState() override;

private:
    // First: the members below may report while they are built.
    Notifier notifier;
    // Built before anything that may report (a damaged library.json is reported as the
    // library loads) and revoked first as the state goes: a box's offer of the settings
    // then opens nothing.
    ombrex::Liveness alive;
    AppHost* const appHost;
    DecksHost* decksHost = nullptr;
    ombrex::Library libraryStore;

    // Removes what a killed earlier run left half-written before anything writes.
    int staleFilesRemoved = removeStaleFiles();
    // Owned here but declared elsewhere, so that only the files that use the engine,
    // the preview or the stem service include them.
    std::unique_ptr<DeckEngine> engineOwner;
    std::unique_ptr<PreviewPlayer> previewOwner;
    // Loads library.json and restarts pending analyses once the engine has opened its
    // device, which takes as long as reading a large library: the file is read ahead
    // meanwhile (Library::readAhead). The stem service starts from the loaded library.
    bool libraryLoaded = loadLibrary();
    std::unique_ptr<StemService> stemsOwner;

public:
    /// The services the screens work with: the library, the live engine, the preview
    /// player and the stem service. Each keeps its state behind its own operations; a
    /// const state hands out only their const side.
    ombrex::Library& library() noexcept { return libraryStore; }
    const ombrex::Library& library() const noexcept { return libraryStore; }
    DeckEngine& engine() noexcept { return *engineOwner; }
    const DeckEngine& engine() const noexcept { return *engineOwner; }
    PreviewPlayer& preview() noexcept { return *previewOwner; }
    const PreviewPlayer& preview() const noexcept { return *previewOwner; }
    StemService& stems() noexcept { return *stemsOwner; }
    const StemService& stems() const noexcept { return *stemsOwner; }

    /// The screen the window shows.
    Screen screen() const noexcept { return shownScreen; }
    /// Whether the library screen shows Find music instead of the track list. The library
    /// sidebar keeps the reference to follow it.
    const bool& findMusicShown() const noexcept { return showingFindMusic; }
    /// Switches the library screen between Find music and the track list (its screen
    /// follows and broadcasts).
    void setFindMusicShown (bool shown) noexcept { showingFindMusic = shown; }
    /// The mix the mix editor shows (empty: the library's first).
    const juce::String& currentMix() const noexcept { return shownMix; }
    void setCurrentMix (const juce::String& mixId) { shownMix = mixId; }
    /** Goes straight to the mix editor showing a mix: not a screen the user picked, so
        without a screen event; the preview stops and the state broadcasts. */
    void openMixEditor (const juce::String& mixId);

    /// The smart crates, in the sidebar's order.
    const std::vector<ombrex::SmartCrate>& smartCrates() const noexcept { return crates; }
    /// The crate the library's track list shows (empty: all tracks).
    const juce::String& currentCrate() const noexcept { return selectedCrate; }
    /// Shows a crate's tracks in the library's list (empty: all tracks).
    void selectCrate (const juce::String& crateId) { selectedCrate = crateId; }

    /** The live decks controller attaches itself while it exists (it is built after the
        state, on the state's engine) and detaches before it goes. */
    void attachDecks (DecksHost& decks);
    void detachDecks (DecksHost& decks);

    /** Loads a track (identifier) onto live deck 0 or 1; false, doing nothing, while
        there are no live decks. */
    bool loadOnDeck (const juce::String& trackId, int deck);
    /** Switches MIC 1 of the live decks on and answers on the message thread once it is
        on or can't be (at once with MicAnswer::unavailable while there are no decks). */
    void switchMicOn (std::function<void (MicAnswer)> answered);
    /** The microphones' loop offset in milliseconds (0 while there are no live decks). */
    double micLoopOffsetMs() const;

    /** Pauses the mix editor's own playback. */
    void pauseMixEditor();
    /** Opens the mix editor's export sheet. */
    void exportMix();
    /** Shows a library track's info sheet. */
    void showTrackInfo (const juce::String& trackId);
    /** Opens the settings sheet at a target (see AppHost::openSettings). */
    void openSettings (const juce::String& target);

    /** settings.xml, opened on the first call; never null. */
    juce::PropertiesFile* settings();
    /** The watched-folder importer, created on the first call and started when
        "watchFolderEnabled" is set; never null. */
    DownloadsWatcher* downloads();
    /// The watched-folder importer if one was made (null otherwise: nothing is made).
    DownloadsWatcher* downloadsIfMade() const noexcept { return watcher.get(); }
    /** The store account, made on the first call with the token kept among the secrets. */
    StoreAccount* store();
    /// Puts another account in the place of the store account (tests: one whose token
    /// keeper stands in for the secrets).
    void replaceStore (std::unique_ptr<StoreAccount> account);
    /** The cover thumbnails the views draw, remote covers fetched by the catalogue client. */
    ArtworkCache& artwork() noexcept { return *artworkCache; }
    /** The sampler studio, built with the application state and living as long. */
    SamplerStudio& sampler();

    void setScreen (Screen s);

    /** Shows a message box over the main window, returning at once (or hands it to the
        notifier). Guidance and success boxes carry the information icon, failures the
        warning icon; a link is shown in a selectable field with a "Copy link" button. */
    void show (const ombrex::Notice& notice);
    /// A failure, titled "Something went wrong".
    void showError (const juce::String& message);
    /// Guidance: what to do before an action can go ahead, under a title naming the situation.
    void showGuidance (const juce::String& title, const juce::String& message);
    /// A finished action's result.
    void showInfo (const juce::String& title, const juce::String& message);

    /** What an import tells the user: a line per playlist, collection or Serato folder,
        and whether any of them brought something in. */
    struct ImportReport
    {
        juce::StringArray lines;
        bool anyImported = false;
    };

    /** Imports chosen files and folders: playlists, rekordbox collections and
        Serato folders become mixes (only of tracks the library took), everything else
        goes to the library's file import; then one box tells what the lists became:
        "Imported", or a failure when nothing came in. */
    void importAny (const juce::Array<juce::File>& files);
    /** Imports one Serato folder, rekordbox XML or M3U/M3U8 playlist and adds a
        line about it to the report; false, doing nothing, for anything else. */
    bool importPlaylistFile (const juce::File& file, ImportReport& report);

    /** Writes the smart crates to "library.smartCrates" as one line of JSON, then
        broadcasts a change of the state and of the library. */
    void saveSmartCrates();
    /** Stores a smart crate's form (what the crate dialog's Save does): updates every
        crate with that id, or appends a new one when the id is empty; starts measuring vocals when the vocals rule is
        set; selects the crate, leaves Find music and saves. Returns the crate's id. */
    juce::String storeSmartCrate (const juce::String& crateId, const ombrex::SmartCrateForm& form);
    /** Adds a crate as it is (an id is made when it has none) and saves. */
    void addSmartCrate (ombrex::SmartCrate crate);
    /** Deletes a crate, showing all tracks if it was shown, and saves. */
    void deleteSmartCrate (const juce::String& crateId);

    /** The options settings.xml is opened with. */
    static juce::PropertiesFile::Options settingsOptions();

    /** The window `show` opens for a box: the kind's icon, the title and text, the link's
        field and "Copy link" (answer 1) when there is one, the button that opens the
        settings it offers (answer 2) when it offers them, and OK (answer 0). */
    static std::unique_ptr<juce::AlertWindow> makeBox (const ombrex::Notice& notice, juce::Component* over);

    /** What the start says when the JACK sound server didn't answer the engine's probe (or
        its check failed): a sentence naming it, what plays meanwhile (`device`, the device
        opened instead, or none) and an offer of the audio settings. Nothing (an empty
        title) for any other answer. */
    static ombrex::Notice soundServerNotice (SoundServerProbe::Answer answer, const juce::String& device, int waitMs);

    /** Hands every box shown from now on to n instead (tests; empty: message boxes again). */
    void setNotifier (Notifier n) { notifier = std::move (n); }

private:
    Screen shownScreen = Screen::library;
    bool showingFindMusic = false;
    juce::String shownMix;
    std::vector<ombrex::SmartCrate> crates;
    juce::String selectedCrate;
    std::unique_ptr<juce::PropertiesFile> settingsFile;
    std::unique_ptr<DownloadsWatcher> watcher;
    std::unique_ptr<StoreAccount> storeAccount;
    std::unique_ptr<ArtworkCache> artworkCache;
    // Built last in the constructor: it adds its engines to the live engine and reads the
    // settings and the library.
    std::unique_ptr<SamplerStudio> samplerStudio;

    bool loadLibrary();
    /// Removes the temporary files a killed earlier run left, sparing what the groove and
    /// its take records name.
    static int removeStaleFiles();
    std::unique_ptr<SamplerStudio> makeSampler();
    void foldInLegacyStemSettings();
    void needsStems (const juce::String& trackId);

    JUCE_DECLARE_NON_COPYABLE (AppState)
};
