#pragma once
#include "library_ui/FindMusicPanels.h"
#include "library_ui/FindMusicResults.h"
#include "app_state/AppState.h"
#include "core/WebDeadline.h"
#include "core/WorkerPool.h"
#include "online/OnlineMusic.h"
#include "online/StoreAccount.h"
#include "performance_ui/OnlineSoundPads.h"
#include "store_ui/StoreFilterBar.h"
#include "store_ui/StoreSignInPanel.h"
#include "ui/Buttons.h"
#include "ui/SettingsForm.h"
#include "ui/ValueControls.h"
#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <vector>

/** The Find music page of the library screen: a source picker (the store, the Internet
    Archive, Jamendo, Apple Music, Deezer, BBC Sound Effects, the Free Music Archive), a
    search field and the scrolling result list, with the provider and store panels in
    place of the list where a source needs them first.

    Message thread. Catalogue searches, item openings, downloads, cover and preview
    fetches and store download links run on the page's pool of three threads; each job
    works on copies and hands its answer back through `alive`, which the destructor clears
    first; the destructor then asks `stop`, which cuts the jobs' exchanges, so that they
    end within a moment however the servers behave. Searches and item openings also carry the `generation` they began under, so
    the answers of an older search change nothing. */
class FindMusicView : public juce::Component, private juce::ChangeListener, private juce::Timer
{
public:
    /// soundPads: the live decks' sound pads that results can be sent to (null: none).
    explicit FindMusicView (AppState& state, OnlineSoundPads* soundPads = nullptr);
    ~FindMusicView() override;

    /// Selects a source (clamped to 0..6); `save` stores it in "findMusicSource".
    void setPicker (int index, bool save);
    /// Shows the panels the current source and state need and lays the results out again.
    void updatePanels();
    /// Opens (only while the store is selected) or closes the store sign-in panel.
    void showSignIn (bool show);

    /// True starts a new search of the field's text; false asks for the next page.
    void search (bool fresh);
    /// Opens an Internet Archive item into its files, or closes it when open.
    void expand (const ombrex::OnlineTrack& item);
    /// Downloads a result into the downloads folder and adds it to the library, tagged.
    void importTrack (const ombrex::OnlineTrack& track);
    /// Adds a result's 30-second preview to the library as a track of its own.
    void importPreview (const ombrex::OnlineTrack& track);
    /// Plays a result's preview, or stops it when it plays or loads.
    void toggleStream (const ombrex::OnlineTrack& track);
    /// Fetches the preview into the cache (unless there) and plays it.
    void startStream (const ombrex::OnlineTrack& track, const juce::String& cacheKey);
    /// A store row's button: get free, buy, reopen a checkout (or show its link when the
    /// browser didn't open it) or download again.
    void storeAction (const ombrex::OnlineTrack& track);
    /// The box with a checkout page's link to copy, for a browser that didn't open it.
    void showCheckoutLink (const StoreAccount::Purchase& purchase);
    /// Fetches a store download link and imports the track; `event` is the usage event, if any.
    void importStore (const ombrex::OnlineTrack& track, const juce::String& event);
    /// Stops the download (or the store's link request) of a result alone; the row becomes
    /// importable again and the status line says it stopped. Nothing when none runs.
    void stopImport (const juce::String& id);
    /// Sends a short sound to a sound pad of the live decks (0..5) when the page has them; false otherwise.
    bool sendToSoundPad (const ombrex::OnlineTrack& track, int pad);
    /// The sound-pad menu for a result; nothing when the page has no sound pads.
    void showSoundPadMenu (const ombrex::OnlineTrack& track);
    /// Advances the scripted demonstration after an accepted answer.
    void demoStep();

    /// The folder below which imports are stored (by source).
    static juce::File downloadsRoot();
    /// Whether a library track with that store id still has its file.
    bool storeInLibrary (const juce::String& storeId) const;

    /// The picker-to-source table; store for an index outside 0..5.
    static ombrex::OnlineTrack::Source sourceOf (int picker);
    /// The picker index a remembered "findMusicSource" value selects.
    static int pickerFor (const juce::String& storedSource);
    /// The picker index of a demonstration's source key.
    static int pickerForDemoKey (const juce::String& key);
    /// Appends the tracks whose ids are not listed yet, in order.
    static void merge (std::vector<ombrex::OnlineTrack>& into, const std::vector<ombrex::OnlineTrack>& more);
    /// The preview cache's folder (PreviewCache::folder).
    static juce::File previewCacheFolder();
    /// The preview cache's file for a key and a preview address.
    static juce::File previewCacheFile (const juce::String& cacheKey, const juce::String& previewURL);
    /// The most a preview fetch keeps of a file, and what the cache holds across runs.
    static constexpr juce::int64 previewByteLimit = 8388608, previewCacheCap = juce::int64 (256) << 20;

    /// Starts the animation timer (spinMilliseconds) unless it runs at that pace.
    void animate();
    /// The timer's pace while something spins, and while only a preview plays (its
    /// progress line moves a few times a second).
    static constexpr int spinMilliseconds = 33, previewStepMilliseconds = 300;
    /// Whether the page's timer runs, and at what pace (milliseconds; 0 when stopped).
    int tickMilliseconds() const noexcept { return isTimerRunning() ? getTimerInterval() : 0; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;

    /// How far one download is: bytes received and the length announced (-1: none yet).
    struct DownloadProgress
    {
        juce::int64 received = 0, announced = -1;
        bool operator== (const DownloadProgress& o) const { return received == o.received && announced == o.announced; }
    };

    /// Timer ticks between two readings of the downloads' progress: about four a second.
    static constexpr int progressTicks = 8;

    /** What the page shows of its answers and jobs: the results, the opened Internet
        Archive items, the running and finished imports and previews, and the status line.
        The result list draws it. `downloads` lists the imports that can be stopped (a
        subset of `importing`) with their progress as last read. */
    struct Shown
    {
        std::vector<ombrex::OnlineTrack> tracks;
        std::map<juce::String, std::vector<ombrex::OnlineTrack>> expanded;
        juce::String expandingId;
        bool hasMore = true;
        bool busy = false;
        juce::String errorText;
        /// A plain status line, no failure (a download the user stopped); errorText wins over it.
        juce::String noteText;
        std::set<juce::String> importing;
        std::set<juce::String> imported;
        std::map<juce::String, DownloadProgress> downloads;
        juce::String streamingId;
        juce::String streamLoadingId;
        float spinAngle = 0.0f;
    };
    const Shown& shown() const noexcept { return now; }
    /// Changes what the page shows as answers and jobs would and lays the list out again:
    /// for benchmarks and the list's tests, which stage rows without a server.
    void stage (const std::function<void (Shown&)>& change);

    /// The number of results the list shows (an Internet Archive item counts once); 0 while
    /// a panel stands in place of the list.
    int resultCount() const;
    /// Called whenever the list is laid out again, so a count beside it can follow.
    std::function<void()> onResultsChanged;

    /// The picked source (0..6).
    int pickedSource() const noexcept { return picker; }
    /// Whether the store's sign-in panel is open.
    bool signInOpen() const noexcept { return signInShown; }
    /// The page the last search answer filled (1 for a fresh search).
    int resultPage() const noexcept { return page; }
    /// Counts the searches begun; an answer from an older one is dropped.
    int searchGeneration() const noexcept { return generation; }
    /// The scripted demonstration's stage; -1 when none runs.
    int demoStageNow() const noexcept { return demoStage; }

    /// Runs one timer tick now (tests).
    void tick() { timerCallback(); }
    /// Whether the page's animation timer runs (tests).
    bool animating() const { return isTimerRunning(); }

    /// The status line as painted: its text, and whether it is a failure (drawn in the
    /// error colour) rather than a plain note. Empty text when there is none.
    std::pair<juce::String, bool> statusLine() const;

private:
    /// The list reads what the page shows and runs its operations.
    friend class FindMusicResults;

    AppState& appState;
    Segmented pickerBar;
    juce::TextEditor searchField;
    ChromeButton searchButton;
    juce::Viewport viewport;
    FindMusicResults results;
    FMAPanel fmaPanel;
    BBCLicencePanel bbcPanel;
    JamendoKeyPanel jamendoPanel;
    StoreSignInPanel signInPanel;
    StoreFilterBar filterBar;
    SettingsLink sellLink;

    Shown now;
    bool signInShown = false;
    int picker = 0;
    int page = 1;
    int generation = 0;
    /// The status line a store action's failure set; the next store success clears it.
    juce::String storeError;
    /// Asked for when the page goes: every exchange of its jobs is cut, whatever the server does.
    ombrex::web::Stop stop;

    /** One import's exchanges: a stop of its own under the page's, and the figures its job
        writes as blocks arrive, which the timer reads into `Shown::downloads`. */
    struct Transfer
    {
        explicit Transfer (ombrex::web::Stop& pageStop) : stop (pageStop) {}
        ombrex::web::Stop stop;
        std::atomic<juce::int64> received { 0 }, announced { -1 };
    };
    /// The running imports that can be stopped, by result id. Message thread.
    std::map<juce::String, std::shared_ptr<Transfer>> transfers;
    int ticksSinceProgress = 0;
    ombrex::WorkerPool pool { "find music", 3 };
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    int demoStage = -1;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;
    void openFreeMusicArchive();
    void startTimerIfIdle();
    void layOutResults();
    void applyAnswer (const std::vector<ombrex::OnlineTrack>& answer, const juce::String& error, const juce::String& query,
                      const juce::String& sourceLabel, bool storeAnswer);
    void finishImport (const ombrex::OnlineTrack& track, const juce::File& file, const juce::String& error,
                       const juce::MemoryBlock& cover, bool stopped);
    /// A stoppable import begins: its transfer, listed with no progress yet.
    std::shared_ptr<Transfer> beginTransfer (const juce::String& id);
    /// An import ends: its transfer goes; when it was stopped the status line says so.
    void endTransfer (const ombrex::OnlineTrack& track, bool stopped);
    /// Reads every transfer's figures into what the page shows.
    void readProgress();
    void fail (const juce::String& sentence);
    void storeFailed (const juce::String& sentence);
    void storeSucceeded();
    void startDemo (int index, const juce::String& query);
    /// The started and finished callbacks of a sound-pad transfer: the row shows its spinner
    /// meanwhile, and a failure becomes the page's status line. Nothing once the page is gone.
    static std::pair<std::function<void()>, std::function<void (juce::String)>> padCallbacks (FindMusicView& page,
                                                                                              const juce::String& id);

    OnlineSoundPads* const soundPads;

    JUCE_DECLARE_WEAK_REFERENCEABLE (FindMusicView)
    JUCE_DECLARE_NON_COPYABLE (FindMusicView)
};
