/*
 * Passes snapshots to one writer thread through a single slot guarded by a mutex. wake tells the
 * writer that the slot was filled or that it should stop. idle tells flush that the slot is empty
 * and no write is running.
 */
#include "library/LibraryWriter.h"
#include "core/ThreadNames.h"

namespace ombrex
{
// thread is the last member declared, so the mutex, conditions and flags exist before run()
// touches them.
LibraryWriter::LibraryWriter (juce::File target, WriteFile writeFile, std::function<void (const juce::String&, uint64_t)> written)
    : file (std::move (target)), write (std::move (writeFile)), onWritten (std::move (written)), thread ([this] {
          ombrex::nameThisThread ("library writer");
          run();
      })
{
}

LibraryWriter::~LibraryWriter()
{
    {
        std::lock_guard<std::mutex> g (lock);
        stopping = true;
    }
    wake.notify_all();
    thread.join();
}

void LibraryWriter::submit (std::shared_ptr<const Snapshot> snapshot)
{
    {
        std::lock_guard<std::mutex> g (lock);
        waiting = std::move (snapshot);
    }
    wake.notify_all();
}

juce::String LibraryWriter::flush()
{
    std::unique_lock<std::mutex> g (lock);
    idle.wait (g, [this] { return waiting == nullptr && ! writing; });
    return lastError;
}

void LibraryWriter::run()
{
    std::unique_lock<std::mutex> g (lock);
    for (;;)
    {
        wake.wait (g, [this] { return waiting != nullptr || stopping; });
        if (waiting == nullptr)
            break; // stopping, and everything asked for is written
        auto snapshot = std::move (waiting);
        writing = true;
        // The write and the callback run unlocked, so submit can refill the slot meanwhile;
        // writing stays true to keep flush waiting.
        g.unlock();
        const auto error = write (file, snapshot->tracks, snapshot->mixes);
        const auto order = snapshot->order;
        snapshot.reset();
        if (onWritten)
            onWritten (error, order);
        g.lock();
        lastError = error;
        writing = false;
        idle.notify_all();
    }
    idle.notify_all();
}
}
