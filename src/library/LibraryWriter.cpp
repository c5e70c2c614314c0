#include "library/LibraryWriter.h"
#include "library/LibraryFile.h"

namespace ombrex
{
LibraryWriter::LibraryWriter (juce::File target, std::function<void (const juce::String&)> written)
    : file (std::move (target)), onWritten (std::move (written)), thread ([this] { run(); })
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

void LibraryWriter::flush()
{
    std::unique_lock<std::mutex> g (lock);
    idle.wait (g, [this] { return waiting == nullptr && ! writing; });
}

void LibraryWriter::run()
{
    juce::Thread::setCurrentThreadName ("Ombrex library writer");
    std::unique_lock<std::mutex> g (lock);
    for (;;)
    {
        wake.wait (g, [this] { return waiting != nullptr || stopping; });
        if (waiting == nullptr)
            break; // stopping, and everything asked for is written
        auto snapshot = std::move (waiting);
        writing = true;
        g.unlock();
        const auto error = LibraryFile::save (file, snapshot->tracks, snapshot->mixes);
        snapshot.reset();
        if (onWritten)
            onWritten (error);
        g.lock();
        writing = false;
        idle.notify_all();
    }
    idle.notify_all();
}
}
