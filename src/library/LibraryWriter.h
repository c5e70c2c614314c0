#pragma once
#include "library/Track.h"
#include "mix/Mix.h"
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ombrex
{
/** Writes library.json on its own thread from snapshots of the tracks and mixes, so
    that a save never holds up the window. Only the newest snapshot waiting is
    written: saves asked for while one is being written coalesce into one more.

    submit and flush are called on the message thread; `onWritten` is called on the
    writer thread with the outcome of each write (an empty text on success) and the
    snapshot's order. */
class LibraryWriter
{
public:
    struct Snapshot
    {
        std::vector<Track> tracks;
        std::vector<Mix> mixes;
        uint64_t order = 0; ///< handed back with the outcome
    };

    /// Writes a whole library file; returns an empty text or why it failed.
    using WriteFile = std::function<juce::String (const juce::File&, const std::vector<Track>&, const std::vector<Mix>&)>;

    LibraryWriter (juce::File file, WriteFile write, std::function<void (const juce::String& error, uint64_t order)> onWritten);
    /// Writes what is still waiting, then stops the thread.
    ~LibraryWriter();

    /// Queues a snapshot in place of any not yet started.
    void submit (std::shared_ptr<const Snapshot> snapshot);
    /// Returns once nothing is waiting or being written; with the outcome of the last write
    /// (an empty text when it worked or there was none).
    juce::String flush();

private:
    const juce::File file;
    const WriteFile write;
    const std::function<void (const juce::String&, uint64_t)> onWritten;
    std::mutex lock;
    std::condition_variable wake, idle;
    std::shared_ptr<const Snapshot> waiting;
    juce::String lastError;
    bool writing = false, stopping = false;
    std::thread thread;

    void run();
};
}
