/*
 * Polls one folder on a timer and hands each new audio file to the library once its size holds
 * still. A file name is in known (not to be imported), in pending (waiting) or in neither, which
 * makes it new at the next poll. Starting fills known with what is there, a poll puts new names
 * into pending, and the import moves them on to known.
 */
#include "library/DownloadsWatcher.h"
#include "core/Log.h"
#include <cstdio>

namespace
{
void log (const juce::String& line)
{
    ombrex::log ("downloads", line);
}
}

DownloadsWatcher::DownloadsWatcher (ombrex::Library& l) : library (l) {}

DownloadsWatcher::~DownloadsWatcher()
{
    stopTimer();
}

void DownloadsWatcher::start()
{
    stopTimer();
    pending.clear();
    watching = false;
    sendChangeMessage();

    // Filled afresh at each start, so files that arrived while watching was off count as already
    // there.
    known.clear();
    for (const auto& f : audioFiles())
        known.insert (f.getFileName());

    watching = watchedFolder.isDirectory();
    if (watching)
    {
        startTimer (pollMilliseconds);
        log ("watching " + watchedFolder.getFullPathName() + " (" + juce::String ((int) known.size()) + " files already there)");
    }
    sendChangeMessage();
}

void DownloadsWatcher::stop()
{
    stopTimer();
    pending.clear();
    watching = false;
    sendChangeMessage();
}

juce::Array<juce::File> DownloadsWatcher::audioFiles() const
{
    juce::Array<juce::File> files;
    if (! watchedFolder.isDirectory())
        return files;
    for (const auto& entry :
         juce::RangedDirectoryIterator (watchedFolder, false, "*", juce::File::findFiles | juce::File::ignoreHiddenFiles))
        if (ombrex::Library::isAudioFile (entry.getFile()))
            files.add (entry.getFile());
    return files;
}

void DownloadsWatcher::timerCallback()
{
    for (const auto& f : audioFiles())
    {
        const auto name = f.getFileName();
        // A last size of -1 matches no file, so even a complete file waits for a second poll: 500
        // bytes are noted at the first and found unchanged at the next.
        if (known.count (name) == 0 && pending.count (name) == 0)
            pending.emplace (name, Pending { f, -1, 0 });
    }

    bool imported = false;
    for (auto it = pending.begin(); it != pending.end();)
    {
        auto& entry = it->second;
        if (! entry.file.existsAsFile())
        {
            // Gone before it settled: a file of that name showing up later is new again.
            it = pending.erase (it);
            continue;
        }

        const auto size = entry.file.getSize();
        // An empty file doesn't count as settled, however long it stays empty; it goes on only
        // through the tick limit.
        bool ready = size > 0 && size == entry.lastSize;
        if (! ready)
        {
            entry.lastSize = size;
            ready = ++entry.ticks >= maxTicks;
        }
        if (! ready)
        {
            ++it;
            continue;
        }

        // The call stands before the "or", so it runs even when an earlier file was imported. The
        // entry is erased only afterwards, because the call still uses its file and name.
        imported = importPending (entry, it->first) || imported;
        it = pending.erase (it);
    }

    // The library saved and announced each import and edit itself.
    if (imported)
        sendChangeMessage();
}

bool DownloadsWatcher::importPending (const Pending& entry, const juce::String& name)
{
    // Known before the import, so a file is handed over at most once whatever the import makes of it.
    known.insert (name);
    library.importFiles ({ entry.file });

    // Asked by path, so a file the library held already counts as well.
    const auto* track = library.trackWithFile (entry.file);
    if (track == nullptr)
    {
        log ("the library took nothing from " + entry.file.getFullPathName());
        return false;
    }
    if (track->sourceURL.isEmpty())
        library.edit (track->id, [&entry] (ombrex::Track& t) { t.sourceURL = entry.file.getFullPathName(); });
    recentTitles.insert (0, track->title);
    log ("imported " + entry.file.getFullPathName());
    return true;
}
