#pragma once
#include "core/JuceBase.h"
#include "sampler/TakeJournal.h"
#include "sampler_engine/TakeSpool.h"
#include <memory>
#include <mutex>
#include <vector>

/** The "take spool" thread: writes the audio of each take being recorded to the take's spool
    file while it records (TakeSpool), every writeMs, and syncs it to the disk at least every
    syncMs; it first writes the take's record, which names the spool, so that the next start
    places a take whatever moment a kill comes at. Once the take leaves the engine the rest
    is written and the file closed; a dropped take's record and spool are deleted.

    Message thread: start, finish, drop and the destructor, which writes what each spool
    holds and closes it (records stay: the next start places their takes). The thread
    sleeps while no take records. */
class TakeSpooler : private juce::Thread
{
public:
    explicit TakeSpooler (int writeMs = 100, int syncMs = 1000);
    ~TakeSpooler() override;

    /// The take's record goes to `record`, then the spool's audio to its file, as it comes.
    void start (std::shared_ptr<ombrex::sampler::TakeSpool> spool, const juce::File& record,
                const ombrex::sampler::TakeJournal& journal);
    /// The take left the engine: the rest of its audio is written and the file closed, after
    /// which the event returned is signalled (the take's writer waits for it before it writes
    /// the record again).
    std::shared_ptr<juce::WaitableEvent> finish (const std::shared_ptr<ombrex::sampler::TakeSpool>& spool);
    /// The take was dropped (withdrawn, armed over, nothing recorded): once its spool is
    /// closed, its record and spool are deleted.
    void drop (const std::shared_ptr<ombrex::sampler::TakeSpool>& spool);

private:
    enum class State
    {
        recording,
        finishing,
        dropping
    };
    struct Entry
    {
        std::shared_ptr<ombrex::sampler::TakeSpool> spool;
        juce::File record;
        ombrex::sampler::TakeJournal journal;
        bool recordWritten = false;
        State state = State::recording;
        std::shared_ptr<juce::WaitableEvent> closed = std::make_shared<juce::WaitableEvent> (true);
        uint32_t lastSync = 0;
    };

    const int writeMs, syncMs;
    std::mutex lock;
    std::vector<std::shared_ptr<Entry>> entries;

    void run() override;
    /// The thread (or the destructor, once it has ended): writes one entry's record and
    /// audio; true when the entry is done with.
    bool serve (Entry& entry, bool closing);
    std::shared_ptr<Entry> find (const std::shared_ptr<ombrex::sampler::TakeSpool>& spool);
};
