#pragma once
#include "library/Library.h"
#include <map>
#include <set>

/** Brings audio files that appear in one folder (normally the user's Downloads)
    into the library: it polls the folder, leaves alone whatever was there when
    watching began, waits until a new file's size has stopped changing and then
    hands it to the library's file import. Message thread only. */
class DownloadsWatcher : public juce::ChangeBroadcaster, private juce::Timer
{
public:
    /** A new file waiting for its size to settle. */
    struct Pending
    {
        juce::File file;
        juce::int64 lastSize = -1; ///< size at the previous poll; -1 before the first
        int ticks = 0;             ///< polls that did not find it stable
    };

    static constexpr int pollMilliseconds = 1500;
    /** Polls after which a file is imported even though its size never settled. */
    static constexpr int maxTicks = 40;

    explicit DownloadsWatcher (ombrex::Library& library);
    ~DownloadsWatcher() override;

    /// (Re)starts watching: everything now in the folder becomes known and is never imported.
    void start();
    /// Stops polling and forgets pending files; known names and recent titles stay.
    void stop();
    /// The audio files directly inside the folder, hidden ones left out; empty without the folder.
    juce::Array<juce::File> audioFiles() const;
    /// One poll of the folder.
    void timerCallback() override;

    /// The folder watched, or to be watched at the next start.
    const juce::File& folder() const noexcept { return watchedFolder; }
    /// Takes effect at the next start.
    void setFolder (const juce::File& f) { watchedFolder = f; }
    /// Whether the folder is being polled.
    bool isWatching() const noexcept { return watching; }
    /// File names never (again) imported.
    const std::set<juce::String>& knownNames() const noexcept { return known; }
    /// New files waiting for their size to settle, by file name.
    const std::map<juce::String, Pending>& pendingFiles() const noexcept { return pending; }
    /// Titles of imported tracks, newest first.
    const juce::StringArray& recent() const noexcept { return recentTitles; }

private:
    ombrex::Library& library;
    juce::File watchedFolder;
    bool watching = false;
    std::set<juce::String> known;
    std::map<juce::String, Pending> pending;
    juce::StringArray recentTitles;

    /// Hands one file to the import; true when the library holds a track for it afterwards.
    bool importPending (const Pending& entry, const juce::String& name);

    JUCE_DECLARE_NON_COPYABLE (DownloadsWatcher)
};
