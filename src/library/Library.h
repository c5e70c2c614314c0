#pragma once
#include "core/Liveness.h"
#include "core/WorkerPool.h"
#include "library/Identifiers.h"
#include "library/Track.h"
#include "library/TrackList.h"
#include "library/TrackChanges.h"
#include "library/LibraryWriter.h"
#include "analysis/Waveform.h"
#include "mix/Mix.h"
#include "mix/MixTimeline.h"
#include <optional>
#include <atomic>
#include <unordered_set>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

namespace ombrex
{
/** The track and mix collection with its files: library.json, a waveform file and
    an optional cover per track. Everything here runs on the message thread except
    the static file helpers; its analysis pool hands results back through the
    message loop. */
class Library : public juce::ChangeBroadcaster
{
public:
    /** What the library's saving depends on; tests replace parts of it. */
    struct Options
    {
        /// How long a failed write waits before it is tried again, when nothing changes meanwhile.
        int retryDelayMs = 10000;
        /// While analyses run, writes start at most this often (a bulk re-analysis would otherwise
        /// rewrite the whole file after every result); 0 for no limit.
        int bulkWriteIntervalMs = 5000;
        /// Milliseconds of a steady clock for that spacing.
        std::function<double()> clock = [] { return juce::Time::getMillisecondCounterHiRes(); };
        /// Writes library.json whole, on the writer thread or the message thread; empty for
        /// the library file's own writer (tests make the disk fail with another).
        LibraryWriter::WriteFile writeFile;
    };

    Library();
    explicit Library (Options options);
    ~Library() override;

    /** Called by remove with the identifiers asked for (the stem service cancels
        their splits and deletes their stem folders). Only identifiers in the form
        the program writes are passed on, so no path can leave its folder. */
    std::function<void (const juce::StringArray&)> onTracksRemoved;
    /** Called with a track identifier when the track is added to a mix. */
    std::function<void (const juce::String&)> onTrackNeedsStems;
    /** Shows a user-facing failure (a damaged library file, a failed save). */
    std::function<void (const juce::String&)> onError;

    /// The tracks in order, read-only: they change only through the operations below
    /// (and importFiles, remove, load), which keep the look-up by identifier in step.
    const TrackList& tracks() const noexcept { return trackList; }
    /// The mixes in order, read-only: they change through newMix, addMix, setMixes and
    /// the in-place edits of mix (id).
    const std::vector<Mix>& mixes() const noexcept { return mixList; }
    /// How many analyses are queued or running.
    int pendingAnalyses() const noexcept { return analysesInFlight; }
    /// Stands in for analyses in flight, as saving sees them (tests); the program's own
    /// analyses count themselves.
    void setPendingAnalyses (int count) noexcept { analysesInFlight = count; }
    /// A token that stays alive as long as the library: what is posted through it is
    /// dropped once the library is gone.
    Liveness::Token aliveToken() const { return liveness.token(); }

    /** The data folder: OMBREX_DATA, else "Ombrex" in the XDG configuration folder.
        Resolved and created once (again only when OMBREX_DATA is set to another
        folder); any thread. */
    static juce::File dataFolder();
    /** The folder for downloaded music: OMBREX_DOWNLOADS when set, else "Ombrex/Downloads"
        in the user's music folder; it need not exist. */
    static juce::File downloadsRoot();
    /// Whether analyses give a track without hot cues cues 1-4 at the places they found
    /// (on until switched off); message thread.
    void setAutoCues (bool on) noexcept { autoCuesOn = on; }
    bool autoCues() const noexcept { return autoCuesOn; }

    /// The track with that identifier, or null. Uses an index, not a scan; the
    /// pointer is valid until the list of tracks is next changed. Read-only: a track
    /// changes through the operations below, so that every change is saved and announced.
    const Track* track (const juce::String& id) const;
    /// The same for an identifier already read into its bits, without reading text.
    const Track* track (const IdentifierBits& id) const;

    //==============================================================================
    // What changes a track. Each operation keeps its rule, then saves once and announces
    // once naming the tracks it touched, as tracksChanged does (unless it says otherwise);
    // each returns false, changing and announcing nothing, when there is no such track or
    // the change is refused. Message thread.

    /// Analyses the tracks again: each shows as analysing at once; saves and announces once.
    void analyseAgain (const juce::StringArray& ids);
    /// The user rates the track: 0 to 5 stars, a number outside taken to the nearer end.
    bool rate (const juce::String& id, int stars);
    /// Puts the cue point at a position; one before the start (or not a number) is the start.
    bool setCuePoint (const juce::String& id, double seconds);
    /// Sets hot cue `slot` (0 to Track::numHotCues - 1) at a position; its name and loop stay.
    bool setHotCue (const juce::String& id, int slot, double seconds);
    /// Clears a hot cue with its name and loop length: set again later, it must not come back
    /// as a loop.
    bool clearHotCue (const juce::String& id, int slot);
    /// Names a hot cue; the name is trimmed.
    bool nameHotCue (const juce::String& id, int slot, const juce::String& name);
    /// A deck's pads as they are: every hot cue's position and loop length; the names stay.
    bool setHotCues (const juce::String& id, const std::array<std::optional<double>, Track::numHotCues>& cues,
                     const std::array<std::optional<double>, Track::numHotCues>& loops);
    /// Puts named cues on the track's sections (intro, drops, breaks, outro, found from its
    /// waveform and grid) into whichever of pads 1-4 are empty, without loops; false without
    /// a grid.
    bool placeAutoCues (const juce::String& id);

    /// Moves the tempo by some BPM, never below 1 BPM; a track without tempo stays as it is.
    bool nudgeTempo (const juce::String& id, double bpm);
    /// Halves (0.5) or doubles (2) the tempo and keeps the grid on the beats (TempoOctave).
    bool changeTempoOctave (const juce::String& id, double factor);
    /// Moves the downbeat by some beats (at the track's tempo; none without one) and some
    /// seconds; the grid's anchors stay where they are.
    bool moveDownbeat (const juce::String& id, double beats, double seconds);
    /// Puts the first beat at a time; the anchors stay. A time that is not finite is refused.
    bool setFirstBeat (const juce::String& id, double seconds);
    /// Slides the whole grid: the first beat and every anchor move by the same time, so the
    /// anchors keep their order; a fixed grid (no anchors) then keeps its first beat within
    /// the first bar.
    bool shiftGrid (const juce::String& id, double seconds);
    /// The grid placed by hand: its first beat and its anchors, kept in beat order. A time
    /// that is not finite is refused.
    bool setGrid (const juce::String& id, double firstBeat, std::vector<BeatGrid::Anchor> anchors);
    /// Takes one anchor (by its place in the grid's list) out of a flexible grid.
    bool removeGridAnchor (const juce::String& id, size_t index);
    /// One tempo for the whole track: the flexible grid's anchors go, the first beat stays.
    bool useFixedGrid (const juce::String& id);
    /// The key as Camelot text ("8A", "12B"), or empty for none; any other text is refused.
    /// The key the track already has changes, saves and announces nothing (still true).
    bool setKey (const juce::String& id, const juce::String& camelot);

    /// What the user typed into the track's information, in one change (see TypedDetails).
    bool setDetails (const juce::String& id, const TypedDetails& typed);
    /// The file's tags read again: what was typed goes in first, then every tag the file has
    /// wins over it, and one it lacks keeps it.
    bool rereadTags (const juce::String& id, const TrackTags& read, const TypedDetails& typedFirst);
    /// What another program's collection knows: its beat grid (kept from then on by the
    /// analysis), its key where the track has none (kept too), its hot cues and loops only
    /// when the track has no hot cue of its own (all or nothing), a memory cue as the cue
    /// point where there is none, and its genre, album and comment where the track's are
    /// empty. True only when anything changed (saved and announced only then).
    bool takeCollection (const juce::String& id, const CollectionTrack& info);
    /// What the catalogue or store the track came from says: its title and licence and where
    /// it came from, its artist when it gives one, its album, genre and year where the file
    /// gave none; a store's track also its store identifier, and its genre and ISRC over the
    /// file's.
    bool takeFetched (const juce::String& id, const FetchedTrack& fetched);
    /// What a track bounced from a stretch of another keeps of it: its artist, album, genre
    /// and key; its grid from the source's first whole beat at or after the stretch's start
    /// (the anchors after it, renumbered, in order; taken as the detected grid too and kept by
    /// the analysis); the hot cues inside the stretch, moved with it, with their names and
    /// loops; and the stems that came with it, ready.
    bool takeFromBounce (const juce::String& id, const Track& source, const BounceCut& cut);

    /// Tracks queued for a stem split: splitting, from the start.
    void splitsQueued (const juce::StringArray& ids);
    /// How far a running split has come: announced, not saved (the progress isn't stored).
    bool splitProgress (const juce::String& id, double fraction);
    /// A split has ended as `status` (ready, failed, or not split when cancelled) with this
    /// many stem files on disk: a ready track's progress is whole, any other's none.
    bool splitEnded (const juce::String& id, StemStatus status, int stemsOnDisk);
    /// The tracks' stem state as their stem files on disk say (`stemsOnDisk` counts them):
    /// ready with their stems, else not split (a failed split stays failed).
    void stemsFound (const juce::StringArray& ids, const std::function<int (const juce::String&)>& stemsOnDisk);
    /// The same for every track; saved and announced (as a change that may have touched
    /// anything) only when a track's state or stem count changed.
    void stemsFoundForEveryTrack (const std::function<int (const juce::String&)>& stemsOnDisk);
    /// Every track's stems are gone: not split, whatever each held; saved and announced.
    void stemsDeleted();
    /// The share of the track's audible time that holds vocals, taken into 0 to 1; a share
    /// that is not a number is refused.
    bool setVocalPresence (const juce::String& id, double share);

    //==============================================================================
    // The library's own ways of changing tracks, for its operations, analyses and imports
    // (and for tests' fixtures). The program's other folders ask for a change through the
    // operations above: tools/check_members.py fails on a call of these from them.

    /// Changes one track in place: `change` gets it, then the library saves (unless told
    /// not to) and announces the change once, as tracksChanged does. The identifier stays
    /// (replaceTrack gives a track another): a change of it is undone and logged. False,
    /// with `change` not called, when there is no such track. saveToo false is only for
    /// fields that are not stored (a split's progress). `change` must not change the list
    /// of tracks itself.
    bool edit (const juce::String& id, const std::function<void (Track&)>& change, bool saveToo = true);
    /// The same for several tracks: `change` gets each one there in turn, then one save and
    /// one announcement name them all. Returns how many were changed.
    int editTracks (const juce::StringArray& ids, const std::function<void (Track&)>& change, bool saveToo = true);
    /// Lets `edit` change every track in turn, in order; it says whether it changed the
    /// track. When any was changed, saves and announces a change that may have touched
    /// anything. Identifiers stay, as with edit.
    void editEachTrack (const std::function<bool (Track&)>& edit);

    /// Changes of the list of tracks that keep the index in step. None of them saves
    /// or notifies: callers follow them with tracksChanged or changed, as after append.
    /// Appends the track and returns it.
    const Track& addTrack (Track track);
    /// Puts the track before the one at `position` (at the end past the last).
    void insertTrack (size_t position, Track track);
    /// Takes the tracks at positions [from, to) out of the list; no file is touched.
    void eraseTracks (size_t from, size_t to);
    /// Moves the track at `from` so that it ends up at `to`, the others closing up.
    void moveTrack (size_t from, size_t to);
    /// Puts the track in place of the one with that identifier (the new one may bear
    /// another); false when there is none.
    bool replaceTrack (const juce::String& id, Track track);
    /// Replaces the whole list.
    void setTracks (std::vector<Track> newTracks);
    /// The first track whose path is exactly the file's full path, or null. Read-only.
    const Track* trackWithFile (const juce::File& file) const;
    /// The mix with that identifier, or null. Its fields may be edited through it; the
    /// pointer is valid until the list of mixes is next changed.
    Mix* mix (const juce::String& id);
    const Mix* mix (const juce::String& id) const;
    /// Appends the mix as it is and returns it. Neither saves nor notifies.
    Mix& addMix (Mix mix);
    /// Replaces the whole list of mixes. Neither saves nor notifies.
    void setMixes (std::vector<Mix> newMixes);

    /// "Waveforms"/id.bin in the data folder; no file for an identifier not in the
    /// form the program writes.
    juce::File waveformFile (const juce::String& id) const;
    /// The track's waveform, read from its file once and then served from memory.
    const Waveform& waveform (const juce::String& id);
    /// Serves this waveform for the track from now on, in place of its file's.
    void setWaveform (const juce::String& id, Waveform waveform);
    /// The track's waveform when it is already in memory, else null (nothing is read).
    const Waveform* waveformInMemory (const juce::String& id) const;
    /// The track's cover, "Artwork"/id.jpg or id.png, or no file.
    static juce::File artworkFile (const juce::String& id);
    /// Stores a JPEG or PNG cover; true when a file was written.
    static bool saveArtwork (const juce::String& id, const juce::MemoryBlock& bytes, bool overwrite);
    /// The bytes of a cover file (at most maxArtworkBytes of a regular file), else empty.
    static juce::MemoryBlock readArtwork (const juce::File& file);
    /// The largest cover read: above the largest picture a tag may carry.
    static constexpr juce::int64 maxArtworkBytes = 48 << 20;
    /// Whether the file's extension is one of the accepted audio extensions.
    static bool isAudioFile (const juce::File& file);

    /// Adds audio files and the audio files inside folders as tracks, starts their
    /// analyses, saves and notifies. Returns how many tracks were added.
    int importFiles (const juce::Array<juce::File>& files);
    /// Removes tracks, their mix entries, waveform and cover files; saves and notifies.
    void remove (const juce::StringArray& ids);

    /// A new mix of the tracks, in automatic order when there are two or more, with
    /// the master tempo from its first track; appended to mixes, saved and notified.
    Mix& newMix (const juce::String& name, const juce::StringArray& trackIds);
    /// Appends one entry for the track (not looked up) and asks for its stems.
    /// Neither saves nor notifies.
    void append (Mix& mix, const juce::String& trackId);
    /// Appends the library's tracks among the identifiers to the mix, then saves and
    /// notifies; does nothing when there is no such mix.
    void addToMix (const juce::String& mixId, const juce::StringArray& trackIds);
    /// The library's tracks among the identifiers in a proposed playing order.
    juce::StringArray autoOrder (const juce::StringArray& trackIds,
                                 const std::optional<juce::String>& firstId = std::nullopt) const;
    /// The mix joined with its tracks, laid out; entries of missing tracks are left out.
    MixTimeline timeline (const Mix& mix) const;

    /** Queues the analysis of one track. */
    void startAnalysis (const juce::String& id);
    /** Once the library is loaded: finds, off the message thread, the tracks to analyse
        again (imports cut short, missing waveforms) whose audio file is there, and
        analyses them a few at a time, behind anything imported meanwhile. */
    void resumeAnalysis();
    /// Starts queued re-analyses while the pool has room (message thread).
    void feedResumeQueue();
    /// How many tracks wait for a re-analysis to start.
    size_t reanalysesWaiting() const noexcept { return resumeQueue.size(); }

    /// Fills the library from library.json (at start, while it is empty). A damaged
    /// file is moved aside under a dated name and kept; returns a text for the user
    /// then, else an empty text.
    juce::String load();
    /** Starts reading library.json on a thread of its own, so the read overlaps the
        rest of start-up; the next load() of this process takes what it read (or
        waits for it). Only for the process that owns the data folder: call it once
        the folder is locked, before anything could write the file. */
    static void readAhead();
    /// Asks for library.json to be rewritten whole. The write happens off the message
    /// thread from a copy of the tracks and mixes, shortly after the last of a burst of
    /// saves (they coalesce into one write); while analyses run, writes start at most every
    /// bulkWriteIntervalMs, and the save after the last one writes at once. A failed write
    /// is reported through onError, once per run of failures, and the previous file stays
    /// whole; it is tried again at the next save, every retryDelayMs while nothing changes,
    /// and by flush and at quit. Returns the reason the last write failed, or an empty text.
    juce::String save();
    /// Writes library.json now and waits for it (after any write in flight). Returns an
    /// empty text on success, else what went wrong (also reported through onError).
    juce::String saveNow();
    /// When a save was asked for and not yet written, or the last write failed, writes it
    /// now; waits for a write in flight either way. Same result as saveNow. For quitting
    /// and for tests.
    juce::String flush();
    /// For quitting: flushes, and when the library still can't be written, returns the
    /// sentence that says what quitting now would lose (else an empty text).
    juce::String unsavedAtQuit();
    /// Saves library.json, then broadcasts a change that may have touched anything.
    void changed();
    /// Saves library.json (unless told not to), then broadcasts a change that touched only
    /// these tracks: their fields edited, or the tracks added or removed. Views that keep
    /// rows of tracks update just those rows (see tracksChangedSince).
    void tracksChanged (const juce::StringArray& ids, bool saveToo = true);
    /// Broadcasts a change without saving. Hides the broadcaster's own, so that every
    /// plain broadcast is noted as one that may have touched anything.
    void sendChangeMessage();
    /// Counts the changes announced so far; a view keeps the count it has taken in.
    uint64_t changeCount() const noexcept { return changeLog.count; }
    /// The tracks the changes after `seen` (a changeCount) touched, each once, in the order
    /// they were first named; nothing when one of those changes may have touched anything
    /// or was forgotten (only the latest changeLogLength are kept).
    std::optional<juce::StringArray> tracksChangedSince (uint64_t seen) const;
    /// How many track changes are kept for tracksChangedSince.
    static constexpr size_t changeLogLength = 4096;

    /// How long a save waits for more changes before the write starts.
    static constexpr int saveDelayMs = 250;
    /// Tracks copied for the writer per turn of the message loop.
    static constexpr size_t snapshotChunk = 1000;

private:
    TrackList trackList;
    std::vector<Mix> mixList;
    std::map<juce::String, Waveform> waveforms;
    // One core left for the window and audio.
    ombrex::WorkerPool pool { "analysis", std::max (1, juce::SystemStats::getNumCpus() - 1) };
    int analysesInFlight = 0;
    ombrex::Liveness liveness;
    std::atomic<bool> quitting { false };      // tells running analyses to stop at their next block
    std::deque<juce::String> resumeQueue;      ///< tracks waiting to be analysed again
    std::unordered_set<juce::String> resuming; ///< of those, the ones in the pool

    const int retryDelayMs;
    const int bulkWriteIntervalMs;
    const std::function<double()> clock;
    const LibraryWriter::WriteFile writeFile;

    /** Mix identifier to position, built again when the list it was built from has
        changed (a mix's identifier may be edited in place); a look-up confirms the
        position by the mix's identifier, which mixes being few costs little. */
    class MixIndex
    {
    public:
        Mix* find (std::vector<Mix>& items, const juce::String& id);
        void rebuild (const std::vector<Mix>& items);
        bool isCurrent (const std::vector<Mix>& items) const { return builtFor == items.data() && builtSize == items.size(); }
        /// Takes in the element just appended, when the index was current before.
        void appended (const std::vector<Mix>& items, bool wasCurrent);

    private:
        IdentifierTable positions;
        std::unordered_map<juce::String, uint32_t> others;
        const Mix* builtFor = nullptr;
        size_t builtSize = 0;

        void add (const juce::String& id, size_t position);
        uint32_t lookUp (const std::optional<IdentifierBits>& bits, const juce::String& id) const;
    };

    /** The changes announced lately, for views that update only what a change touched. */
    struct ChangeLog
    {
        uint64_t count = 0;
        uint64_t wholeAt = 0; ///< the latest change that may have touched anything, or was forgotten
        std::deque<std::pair<uint64_t, juce::String>> tracks;
    } changeLog;

    mutable MixIndex mixIndex;
    bool autoCuesOn = true;
    bool saveBlocked = false; // a damaged library.json could not be set aside
    bool saveFailing = false; // the last save failed and was reported
    juce::String lastSaveError, lastWriteProblem;
    bool unsaved = false;     // changed since the last write was handed over, or that write failed
    double lastWriteAt = 0.0; // clock() when the last write was handed over
    bool everWritten = false;
    uint64_t writeOrder = 0;   // counts writes handed over, in order
    uint64_t lastWriteNow = 0; // the order of the last write made on the message thread

    /** Starts the coalesced write when the changes have settled, a spaced-out write or a retry. */
    class SaveTimer : public juce::Timer
    {
    public:
        enum class Wait
        {
            none,
            settling,
            spacing,
            retry
        };
        /// Called when the wait is over.
        std::function<void()> onFire;
        void start (Wait why, int ms)
        {
            wait = why;
            startTimer (std::max (1, ms));
        }
        /// What the running wait is for; none when the timer is not running.
        Wait waitingFor() const noexcept { return wait; }
        void timerCallback() override
        {
            stopTimer();
            wait = Wait::none;
            onFire();
        }

    private:
        Wait wait = Wait::none;
    } saveTimer;
    std::unique_ptr<LibraryWriter> writer;

    /** The copy for the writer, made a chunk of tracks per message-loop turn so that no
        turn is held up by a large library. Edits between chunks are fine (each asks for
        another save); a change of the list itself (tracks added or removed) starts the
        copy again. */
    struct SnapshotInProgress
    {
        std::shared_ptr<LibraryWriter::Snapshot> copy;
        uint64_t structure = 0;
        const Track* data = nullptr;
        size_t size = 0;
    };
    std::optional<SnapshotInProgress> snapshot;
    uint64_t structureVersion = 0; // counts changes of the track list itself

    /// The track to change for the library's own operations, or null.
    Track* trackToChange (const juce::String& id);
    /// Puts the identifier back when a change altered it; true when it had to.
    static bool keptIdentifier (Track& track, const juce::String& id);
    /// Lets `change` change one track and say whether it did; saves and announces the track
    /// only then. False when there is no such track or nothing changed.
    bool changeIfNeeded (const juce::String& id, const std::function<bool (Track&)>& change);

    void writeInBackground();
    void copyNextChunk();
    void saveFinished (const juce::String& error);
    void report (const juce::String& message);

    JUCE_DECLARE_NON_COPYABLE (Library)
};
}
