/*
 * Keeps a list of takes whose audio one background thread writes to disk. The message thread only
 * adds entries or changes their state under the lock and then wakes the thread, which does the
 * file work without holding the lock. An entry leaves the list once its spool is closed, and its
 * event is signalled then for whoever waits on the file. On destruction the thread ends first and
 * the remaining entries are served one last time on the calling thread.
 */
#include "studio/TakeSpooler.h"
#include "core/Log.h"
#include "core/ThreadStop.h"
#include "sampler/SamplerFiles.h"
#include <algorithm>

using namespace ombrex::sampler;

TakeSpooler::TakeSpooler (int write, int sync) : juce::Thread ("take spool"), writeMs (write), syncMs (sync) {}

TakeSpooler::~TakeSpooler()
{
    // The thread has to end before the list is taken, so that no entry is served from two threads
    // at once.
    ombrex::stopThreadPatiently (*this, "the take spool");
    // Whatever was queued goes to disk; records stay, for the next start to place their takes.
    std::vector<std::shared_ptr<Entry>> left;
    {
        const std::lock_guard<std::mutex> held (lock);
        left.swap (entries);
    }
    // Closing ends even an entry that is still recording, and signals its event.
    for (auto& entry : left)
        serve (*entry, true);
}

void TakeSpooler::start (std::shared_ptr<TakeSpool> spool, const juce::File& record, const TakeJournal& journal)
{
    auto entry = std::make_shared<Entry>();
    entry->spool = std::move (spool);
    entry->record = record;
    entry->journal = journal;
    {
        const std::lock_guard<std::mutex> held (lock);
        entries.push_back (std::move (entry));
    }
    // The thread is started by the first take, not by the constructor.
    if (! isThreadRunning())
        startThread();
    notify();
}

std::shared_ptr<TakeSpooler::Entry> TakeSpooler::find (const std::shared_ptr<TakeSpool>& spool)
{
    const std::lock_guard<std::mutex> held (lock);
    for (auto& entry : entries)
        if (entry->spool == spool)
            return entry;
    return nullptr;
}

std::shared_ptr<juce::WaitableEvent> TakeSpooler::finish (const std::shared_ptr<TakeSpool>& spool)
{
    auto entry = find (spool);
    if (entry == nullptr)
    {
        // A spool that isn't in the list has nothing left to write, so its event comes back
        // already signalled and a waiter doesn't block.
        auto done = std::make_shared<juce::WaitableEvent> (true);
        done->signal();
        return done;
    }
    {
        const std::lock_guard<std::mutex> held (lock);
        entry->state = State::finishing;
    }
    notify();
    return entry->closed;
}

void TakeSpooler::drop (const std::shared_ptr<TakeSpool>& spool)
{
    if (auto entry = find (spool))
    {
        {
            const std::lock_guard<std::mutex> held (lock);
            entry->state = State::dropping;
        }
        notify();
    }
}

void TakeSpooler::run()
{
    while (! threadShouldExit())
    {
        std::vector<std::shared_ptr<Entry>> now;
        {
            const std::lock_guard<std::mutex> held (lock);
            // Works on a copy, so start, finish and drop don't wait for the disk; the shared
            // pointers keep the entries alive meanwhile.
            now = entries;
        }
        for (auto& entry : now)
            if (serve (*entry, false))
            {
                const std::lock_guard<std::mutex> held (lock);
                // Searched for again by pointer, because the list may have grown since the copy
                // was made.
                entries.erase (std::remove (entries.begin(), entries.end(), entry), entries.end());
            }
        bool idle;
        {
            // A take started after this check isn't missed: its notify leaves the thread's event
            // set, and the wait below returns at once.
            const std::lock_guard<std::mutex> held (lock);
            idle = entries.empty();
        }
        // Nothing recording: asleep until a take starts.
        wait (idle ? -1 : writeMs);
    }
}

bool TakeSpooler::serve (Entry& entry, bool closing)
{
    State state;
    {
        const std::lock_guard<std::mutex> held (lock);
        // Read once, so the whole pass acts on one state; a change made during the pass is handled
        // by the next.
        state = entry.state;
    }
    auto& spool = *entry.spool;
    // The flag is set before the attempt, so a failed write is logged once and not tried again on
    // each pass.
    if (! entry.recordWritten)
    {
        // The record first: a spool nothing names would be lost to the next start.
        entry.recordWritten = true;
        if (state != State::dropping)
            if (const auto failed = writeJsonFile (entry.record, entry.journal.toVar()); failed.isNotEmpty())
                ombrex::log ("groove",
                             "the record of a take being recorded couldn't be written to " + entry.record.getFullPathName() + " ("
                                 + failed + "): it is kept in memory only");
    }
    const auto now = juce::Time::getMillisecondCounter();
    const bool sync = (int32_t) (now - entry.lastSync) >= syncMs;
    // Compared with the state after the write, so that a spool's problem is logged only in the
    // pass where it appears.
    const bool wasFine = spool.problem().isEmpty();
    if (state == State::recording && ! closing)
    {
        spool.writeQueued (sync);
        if (sync)
            entry.lastSync = now;
    }
    else
        spool.close();
    if (wasFine && spool.problem().isNotEmpty())
        ombrex::log ("groove",
                     "a take's audio couldn't be spooled to " + spool.file().getFullPathName() + " (" + spool.problem()
                         + "): it is kept in memory only");
    if (state == State::recording && ! closing)
        return false;
    if (state == State::dropping)
    {
        // Both files go after the spool was closed above. The record goes first, so stopping
        // between the two leaves no record that names a deleted spool.
        entry.record.deleteFile();
        spool.file().deleteFile();
    }
    // Comes last, when this thread has finished with the files.
    entry.closed->signal();
    return true;
}
