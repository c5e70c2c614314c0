// Counts heap allocations and lock acquisitions made inside the device callback. The
// global operator new and delete of this test binary, and the POSIX calls that take a
// lock, wait, or wake a waiting thread (mutexes, read-write and spin locks, semaphores,
// condition variables, futex waits through syscall), count while the calling thread is
// marked as the audio thread. The framework's locks, std::mutex and the decoders' all
// end in these calls.
#include "audio/EngineHarness.h"
#include "audio/Deck.h"
#include "analysis/AudioLoader.h"
#include "core/ThreadStop.h"
#include "audio/PreviewPlayer.h"
#include "performance/Looper.h"
#include "performance/SoundPads.h"
#include "sampler_engine/GrooveEngine.h"
#include "sampler_engine/PadEngine.h"
#include <gtest/gtest.h>
#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdlib>
#include <dlfcn.h>
#include <linux/futex.h>
#include <mutex>
#include <new>
#include <pthread.h>
#include <semaphore.h>
#include <shared_mutex>
#include <string>
#include <sys/syscall.h>
#include <thread>

namespace
{
// Each thread has its own copy, which starts false, so decoder, reader and message threads running
// at the same time stay out of the counts. Only a thread that sets its own copy is counted.
thread_local bool onAudioThread = false;
std::atomic<long> audioAllocations { 0 }, audioFrees { 0 };

// The count goes up before malloc runs, so a failed attempt is counted as well. A request for zero
// bytes becomes one byte: operator new must return a non-null pointer, and malloc (0) may return
// null, which would be taken here for an exhausted heap.
void* allocate (std::size_t size)
{
    if (onAudioThread)
        audioAllocations.fetch_add (1);
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

// Deleting a null pointer frees nothing, so it isn't counted. The memory must have come from
// malloc, which holds because the operators below pair allocate with release.
void release (void* p) noexcept
{
    if (p != nullptr && onAudioThread)
        audioFrees.fetch_add (1);
    std::free (p);
}
}

void* operator new (std::size_t size)
{
    return allocate (size);
}
void* operator new[] (std::size_t size)
{
    return allocate (size);
}
// allocate reports failure by throwing, and an exception leaving a noexcept function would end the
// program, so it is turned into the null pointer that nothrow callers test for.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void operator delete (void* p) noexcept
{
    release (p);
}
void operator delete[] (void* p) noexcept
{
    release (p);
}
// The compiler may choose the sized form when it knows the type. The size is ignored because
// std::free needs none, and a delete counts once whichever form is chosen.
void operator delete (void* p, std::size_t) noexcept
{
    release (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    release (p);
}

namespace
{
/** The lock calls counted on the audio thread, each forwarded to the next definition
    (the C library's, or the sanitizer runtime's in front of it). */
enum LockCall
{
    // The values index lockCallNames, audioLockCalls and nextDefinition, so a new entry needs its
    // name at the same position in the table.
    mutexLock,
    mutexTrylock,
    mutexTimedlock,
    rwlockRead,
    rwlockWrite,
    rwlockTryRead,
    rwlockTryWrite,
    rwlockTimedRead,
    rwlockTimedWrite,
    spinLock,
    spinTrylock,
    semWait,
    semTrywait,
    semTimedwait,
    semClockwait,
    semPost,
    condWait,
    condTimedwait,
    condSignal,
    condBroadcast,
    // This kind has no function of its own: syscall() below counts it, and its entry in the name
    // table is only report text, not a symbol to look up.
    futexWait,
    // Besides being the number of kinds, this is the index of the extra slot in nextDefinition
    // that holds the real syscall.
    lockCallKinds
};
// Apart from the last, each entry is both the text shown in a report and the exact symbol that
// forward() hands to dlsym, so the spelling has to match the library's function.
const char* const lockCallNames[lockCallKinds] = { "pthread_mutex_lock",
                                                   "pthread_mutex_trylock",
                                                   "pthread_mutex_timedlock",
                                                   "pthread_rwlock_rdlock",
                                                   "pthread_rwlock_wrlock",
                                                   "pthread_rwlock_tryrdlock",
                                                   "pthread_rwlock_trywrlock",
                                                   "pthread_rwlock_timedrdlock",
                                                   "pthread_rwlock_timedwrlock",
                                                   "pthread_spin_lock",
                                                   "pthread_spin_trylock",
                                                   "sem_wait",
                                                   "sem_trywait",
                                                   "sem_timedwait",
                                                   "sem_clockwait",
                                                   "sem_post",
                                                   "pthread_cond_wait",
                                                   "pthread_cond_timedwait",
                                                   "pthread_cond_signal",
                                                   "pthread_cond_broadcast",
                                                   "a futex wait" };
std::atomic<long> audioLockCalls[lockCallKinds] {};
// Resolved on first use; a plain atomic, not a function-local static, whose guard
// would itself wait on a futex.
std::atomic<void*> nextDefinition[lockCallKinds + 1] {};

// Two threads may find the slot empty at once and both look the symbol up. They store the same
// address, so relaxed ordering is enough and no lock is needed, which matters because this runs
// inside the lock functions themselves.
void* next (int index, const char* name) noexcept
{
    void* f = nextDefinition[index].load (std::memory_order_relaxed);
    if (f == nullptr)
    {
        // RTLD_NEXT searches the objects after this one. A default lookup could find the wrapper
        // defined below, which would then call itself without end.
        f = dlsym (RTLD_NEXT, name);
        nextDefinition[index].store (f, std::memory_order_relaxed);
    }
    return f;
}

// Function is the C signature of the wrapped call, so that the untyped address from dlsym is
// called with the right argument types. The count goes up before the call, so a try-lock that
// finds the lock busy and a wait that times out count like successful ones.
template <typename Function, typename... Args>
int forward (LockCall call, Args... args) noexcept
{
    if (onAudioThread)
        audioLockCalls[call].fetch_add (1);
    return reinterpret_cast<Function*> (next (call, lockCallNames[call])) (args...);
}

// Adds up every kind, including the wakes (semaphore posts, signals and broadcasts). The counters
// are read one after another, so the sum is exact only while no marked thread is running.
long audioLocks()
{
    long sum = 0;
    for (auto& n : audioLockCalls)
        sum += n.load();
    return sum;
}

// Kinds with no calls are left out, so three mutex locks alone read "locks taken on the audio
// thread: pthread_mutex_lock ×3". It builds strings and therefore allocates, so it belongs outside
// the marked section.
std::string lockReport()
{
    std::string text = "locks taken on the audio thread:";
    for (int i = 0; i < lockCallKinds; ++i)
        if (const long n = audioLockCalls[i].load(); n > 0)
            text += std::string (" ") + lockCallNames[i] + " ×" + std::to_string (n);
    return text;
}

// The counters are global to the binary and keep what earlier tests left. A test calls this after
// its setup and before the callbacks it wants to judge; the resolved function addresses stay.
void resetCounts()
{
    audioAllocations.store (0);
    audioFrees.store (0);
    for (auto& n : audioLockCalls)
        n.store (0);
}
}

extern "C"
{
    // C linkage gives these definitions the same symbol names as the library's, so calls are bound
    // here first and then passed on. The signatures must match the system headers exactly.
    int pthread_mutex_lock (pthread_mutex_t* m)
    {
        return forward<int (pthread_mutex_t*)> (mutexLock, m);
    }
    int pthread_mutex_trylock (pthread_mutex_t* m)
    {
        return forward<int (pthread_mutex_t*)> (mutexTrylock, m);
    }
    int pthread_mutex_timedlock (pthread_mutex_t* m, const timespec* t)
    {
        return forward<int (pthread_mutex_t*, const timespec*)> (mutexTimedlock, m, t);
    }
    int pthread_rwlock_rdlock (pthread_rwlock_t* l)
    {
        return forward<int (pthread_rwlock_t*)> (rwlockRead, l);
    }
    int pthread_rwlock_wrlock (pthread_rwlock_t* l)
    {
        return forward<int (pthread_rwlock_t*)> (rwlockWrite, l);
    }
    int pthread_rwlock_tryrdlock (pthread_rwlock_t* l)
    {
        return forward<int (pthread_rwlock_t*)> (rwlockTryRead, l);
    }
    int pthread_rwlock_trywrlock (pthread_rwlock_t* l)
    {
        return forward<int (pthread_rwlock_t*)> (rwlockTryWrite, l);
    }
    int pthread_rwlock_timedrdlock (pthread_rwlock_t* l, const timespec* t)
    {
        return forward<int (pthread_rwlock_t*, const timespec*)> (rwlockTimedRead, l, t);
    }
    int pthread_rwlock_timedwrlock (pthread_rwlock_t* l, const timespec* t)
    {
        return forward<int (pthread_rwlock_t*, const timespec*)> (rwlockTimedWrite, l, t);
    }
    int pthread_spin_lock (pthread_spinlock_t* l)
    {
        return forward<int (pthread_spinlock_t*)> (spinLock, l);
    }
    int pthread_spin_trylock (pthread_spinlock_t* l)
    {
        return forward<int (pthread_spinlock_t*)> (spinTrylock, l);
    }
    int sem_wait (sem_t* s)
    {
        return forward<int (sem_t*)> (semWait, s);
    }
    int sem_trywait (sem_t* s)
    {
        return forward<int (sem_t*)> (semTrywait, s);
    }
    int sem_timedwait (sem_t* s, const timespec* t)
    {
        return forward<int (sem_t*, const timespec*)> (semTimedwait, s, t);
    }
    int sem_clockwait (sem_t* s, clockid_t clock, const timespec* t)
    {
        return forward<int (sem_t*, clockid_t, const timespec*)> (semClockwait, s, clock, t);
    }
    int sem_post (sem_t* s)
    {
        return forward<int (sem_t*)> (semPost, s);
    }
    int pthread_cond_wait (pthread_cond_t* c, pthread_mutex_t* m)
    {
        return forward<int (pthread_cond_t*, pthread_mutex_t*)> (condWait, c, m);
    }
    int pthread_cond_timedwait (pthread_cond_t* c, pthread_mutex_t* m, const timespec* t)
    {
        return forward<int (pthread_cond_t*, pthread_mutex_t*, const timespec*)> (condTimedwait, c, m, t);
    }
    int pthread_cond_signal (pthread_cond_t* c)
    {
        return forward<int (pthread_cond_t*)> (condSignal, c);
    }
    int pthread_cond_broadcast (pthread_cond_t* c)
    {
        return forward<int (pthread_cond_t*)> (condBroadcast, c);
    }

    // std::atomic::wait and hand-written futex waits go through syscall(); a wake does not wait.
    long syscall (long number, ...)
    {
        va_list list;
        va_start (list, number);
        // A system call takes at most six arguments. The wrapper can't tell how many belong to a
        // given number, so it always passes six on, and the kernel uses those the call defines.
        long a[6];
        for (auto& x : a)
            x = va_arg (list, long);
        va_end (list);
        if (number == SYS_futex && onAudioThread)
        {
            // For a futex call a[1] is the operation, which may carry the private and
            // realtime-clock flags. The mask removes them, so FUTEX_WAIT_PRIVATE (128) compares
            // equal to FUTEX_WAIT (0).
            const int op = (int) a[1] & FUTEX_CMD_MASK;
            if (op == FUTEX_WAIT || op == FUTEX_WAIT_BITSET || op == FUTEX_LOCK_PI || op == FUTEX_WAIT_REQUEUE_PI)
                audioLockCalls[futexWait].fetch_add (1);
        }
        using Syscall = long (long, long, long, long, long, long, long);
        // The address is kept in the slot past the last kind. System calls that aren't futex waits
        // pass through here uncounted.
        return reinterpret_cast<Syscall*> (next (lockCallKinds, "syscall")) (number, a[0], a[1], a[2], a[3], a[4], a[5]);
    }
}

namespace
{
/** A harness whose callbacks mark their thread as the audio thread. */
struct MarkedHarness : test::EngineHarness
{
    using EngineHarness::EngineHarness;

    // Calls the engine's callback directly on the test's own thread, so a test can change things
    // between runs with no callback in progress. Only whole blocks are played: 48000 frames in
    // blocks of 512 make 94 callbacks, or 48128 frames. The buffers are built before the thread is
    // marked, so they don't count.
    void runMarked (int frames, int block)
    {
        std::vector<std::vector<float>> out ((size_t) device.outputs, std::vector<float> ((size_t) block));
        std::vector<float*> ptrs;
        for (auto& o : out)
            ptrs.push_back (o.data());
        std::vector<float> in0 ((size_t) block), in1 ((size_t) block);
        for (int i = 0; i < block; ++i)
            in0[(size_t) i] = in1[(size_t) i] = 0.1f * (float) std::sin (i * 0.13);
        const float* ins[2] = { in0.data(), in1.data() };
        for (int done = 0; done < frames; done += block)
        {
            // The mark covers the callback alone. Whatever the test allocates or locks between
            // blocks is ordinary work and must stay uncounted.
            onAudioThread = true;
            engine.audioDeviceIOCallbackWithContext (ins, 2, ptrs.data(), device.outputs, block, {});
            onAudioThread = false;
        }
    }
};

// A steady source that allocates nothing itself, so a count during the callback comes from the
// engine around it.
struct Tone : juce::AudioSource
{
    void prepareToPlay (int, double) override {}
    void releaseResources() override {}
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override
    {
        for (int i = 0; i < info.numSamples; ++i)
        {
            // The phase carries over from block to block, so there is no jump at block edges. A
            // step of 0.05 radians per frame is about 382 Hz at 48000 Hz.
            const float v = 0.05f * (float) std::sin (phase += 0.05);
            for (int c = 0; c < info.buffer->getNumChannels(); ++c)
                info.buffer->setSample (c, info.startSample + i, v);
        }
    }
    double phase = 0.0;
};
}

// Everything that may allocate (files, decoding, taps, microphones) is set up first, then the
// counts are cleared, and the controls are moved between marked runs while both decks play.
TEST (AudioThread, AllocatesNothingWithBothDecksPlayingStemsAndEverythingOn)
{
    MarkedHarness h (48000.0, 4, 2);
    std::vector<ombrex::StemFile> stems;
    const auto kinds = ombrex::stemList (6);
    // The stems are harmonics of 110 Hz, the first at 110 and the second at 220. They are written
    // at 44100 Hz while the device runs at 48000, so playing them also involves a change of rate.
    for (size_t s = 0; s < kinds.size(); ++s)
        stems.push_back ({ kinds[s],
                           test::writeSine (h.file ("stem" + juce::String ((int) s) + ".wav"), 44100.0, 110.0 * (double) (s + 1),
                                            6.0, 0.1f) });
    Tone tone;
    PreviewPlayer preview (h.engine);
    h.engine.addSource (&tone);
    preview.play ("p", stems[0].file, 0.2);
    h.engine.setSourceInHeadphones (preview.source(), true);
    h.engine.cue().channel.store (2);
    h.engine.cue().decks[0].store (true);

    // The taps run inside the callback, so they must not allocate either. They write one sample
    // each into this ready-made buffer, going round eight slots 512 apart: the ninth call writes
    // to slot 0 again.
    std::vector<float> sink (512 * 8);
    size_t writes = 0;
    auto tap = [&] (const juce::AudioBuffer<float>& b, juce::int64) {
        sink[(writes++ % 8) * 512] = b.getSample (0, b.getNumSamples() - 1);
    };
    for (int t = 0; t < DeckEngine::numMasterTaps; ++t)
        h.engine.setMasterTap (t, tap);
    h.engine.setMicTap (0, tap);
    h.engine.setMicTap (1, tap);
    h.engine.setInputTap (tap);
    for (int i = 0; i < 2; ++i)
    {
        auto& m = h.engine.mic (i);
        m.setInputLeft (0);
        m.setInputRight (1);
        m.setToSpeakers (true);
        m.setToPhones (true);
        m.setOn (true);
    }

    for (int d = 0; d < 2; ++d)
    {
        auto& deck = h.engine.deck (d);
        deck.load (stems[0].file, stems, ombrex::BeatGrid { 124.0, 0.05, {} });
        // Decoding happens away from the callback. Waiting for it here means the counted blocks
        // have deck audio to play.
        ASSERT_TRUE (h.waitDecoded (deck));
        // One deck runs faster and the other slower than normal, both with key lock on, so both
        // directions of stretching are exercised.
        deck.controls().rate.store (d == 0 ? 1.07 : 0.93);
        deck.controls().keyLock.store (true);
        deck.controls().fxMask.store (0b000101);
        deck.controls().echoOn.store (true);
        deck.controls().reverbOn.store (true);
        deck.controls().crushOn.store (true);
        deck.controls().filter.store (-0.4f);
        deck.controls().eqLowDb.store (-6.0f);
        deck.controls().eqHighDb.store (3.0f);
        deck.controls().transitionEchoAmount.store (40.0f);
        deck.controls().trim.store (0.9f);
        deck.play();
    }
    h.engine.setCrossfader (0.3f);

    resetCounts();
    h.runMarked (48000 * 2, 512);
    // Change things while playing: seeks restart the stretchers, loops and a mask change.
    h.engine.deck (0).seek (2.0);
    h.engine.deck (1).post ({ Deck::CommandType::setLoop, 1.0, 1.5, 0, nullptr });
    h.engine.deck (1).controls().fxMask.store (0b110000);
    h.engine.talkover().manual.store (true);
    // A block of 700 is neither a power of two nor the size used before: 48000 frames become 69
    // callbacks, or 48300 frames.
    h.runMarked (48000, 700);
    h.engine.deck (0).controls().rate.store (1.21);
    h.engine.deck (1).controls().rate.store (0.82);
    h.runMarked (24576, 512);
    h.engine.deck (0).controls().keyLock.store (false);
    h.engine.deck (1).post ({ Deck::CommandType::brake, 0.5, 0.0, 0, nullptr });
    // 1024 is larger than the blocks of 512 and 700 used so far, so a work buffer that grew on
    // demand inside the callback would show up as an allocation.
    h.runMarked (48000, 1024);

    EXPECT_EQ (audioAllocations.load(), 0);
    EXPECT_EQ (audioFrees.load(), 0);
    EXPECT_EQ (audioLocks(), 0) << lockReport();
    // Guards against an empty pass, where nothing is allocated because nothing plays. After the
    // seek to 2.0 the deck covers about 1.08, 0.62 and 1.21 seconds at its changing rates and ends
    // near 4.9, inside the six-second file.
    EXPECT_TRUE (h.engine.deck (0).isPlaying());
    EXPECT_GT (writes, 0u);
    // The engine belongs to the harness, which was declared first and is destroyed last, so the
    // preview is stopped and the tone taken out before these locals disappear.
    preview.stop();
    h.engine.removeSource (&tone);
}

// The counter itself: the locks and waits the callback could reach through the framework
// or the standard library are seen, on the marked thread only.
TEST (AudioThread, TheLockCounterSeesLocksWaitsAndWakesOnTheMarkedThreadOnly)
{
    juce::CriticalSection section;
    std::mutex mutex;
    std::shared_mutex shared;
    juce::WaitableEvent event;
    std::condition_variable condition;
    sem_t semaphore;
    sem_init (&semaphore, 0, 0);
    // The futex case waits for the value 0 while the word holds 1, so the kernel returns at once
    // instead of putting the test to sleep. The case that increments the word comes after it for
    // the same reason: the value is never 0.
    std::atomic<uint32_t> word { 1 };
    struct Case
    {
        const char* name;
        std::function<void()> run;
        int call; ///< the LockCall counted, or -1 for none
    };
    const Case cases[] = {
        { "the framework's critical section", [&] { const juce::ScopedLock sl (section); }, mutexLock },
        { "the framework's try-lock", [&] { const juce::ScopedTryLock sl (section); }, mutexTrylock },
        { "std::mutex", [&] { const std::lock_guard<std::mutex> l (mutex); }, mutexLock },
        { "a shared lock", [&] { const std::shared_lock<std::shared_mutex> l (shared); }, rwlockRead },
        { "waking a thread through the framework's event", [&] { event.signal(); }, mutexLock },
        { "waking a thread through a condition variable", [&] { condition.notify_one(); }, condSignal },
        { "posting a semaphore", [&] { sem_post (&semaphore); }, semPost },
        { "a bounded wait on a semaphore",
          [&] {
              // The deadline is the present moment, so the wait can't hang even on an empty
              // semaphore. In this order the post case has already raised the value to 2, and the
              // two runs of this case take it back to 0.
              timespec now {};
              clock_gettime (CLOCK_MONOTONIC, &now);
              sem_clockwait (&semaphore, CLOCK_MONOTONIC, &now);
          },
          semClockwait },
        { "a futex wait (std::atomic::wait sleeps in one)",
          [&] { syscall (SYS_futex, reinterpret_cast<uint32_t*> (&word), FUTEX_WAIT_PRIVATE, 0, nullptr, nullptr, 0); },
          futexWait },
        { "a futex wake is no wait",
          [&] { syscall (SYS_futex, reinterpret_cast<uint32_t*> (&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0); }, -1 },
        { "atomics", [&] { word.fetch_add (1); }, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        resetCounts();
        // The unmarked run must count nothing. It also looks up the real functions, so the dlsym
        // of a first use doesn't fall into the marked run that follows.
        c.run();
        EXPECT_EQ (audioLocks(), 0) << "unmarked threads are not counted";
        onAudioThread = true;
        c.run();
        onAudioThread = false;
        // A named call is checked on its own counter only, so a case may also cause calls of
        // another kind, such as a wake besides the mutex. A case with -1 must leave the whole sum
        // at zero.
        if (c.call < 0)
            EXPECT_EQ (audioLocks(), 0) << lockReport();
        else
            EXPECT_EQ (audioLockCalls[c.call].load(), 1) << lockReport();
    }
    sem_destroy (&semaphore);
}

// The headphone preview reads its file on its own thread: playing, seeking, pausing and
// running into the end of a file whose rate is not the device's take no lock in the
// callback. (Its earlier form, the framework's transport source with read-ahead, locked
// in every callback.)
TEST (AudioThread, ThePreviewTakesNoLockThroughSeeksPausesAndTheEndOfItsFile)
{
    MarkedHarness h (48000.0, 4, 0);
    const auto file = test::writeSine (h.file ("preview.wav"), 44100.0, 330.0, 2.0, 0.4f);
    PreviewPlayer preview (h.engine);
    std::atomic<float> loudest { 0.0f };
    // The tap holds a reference to a local variable, so it is removed at the end of the test while
    // that variable still exists. The loudest value only ever rises, which lets it be polled
    // between callbacks.
    h.engine.setMasterTap (1, [&loudest] (const juce::AudioBuffer<float>& b, juce::int64) {
        loudest.store (std::max (loudest.load(), b.getMagnitude (0, 0, b.getNumSamples())));
    });
    // Bounded waits on the preview's reader thread, which fills its ring meanwhile.
    auto runUntil = [&h] (const std::function<bool()>& done) {
        // A reader that never delivers makes the test fail after 30 seconds instead of hanging it.
        // The condition is asked once more on the way out, so one met by the last block still
        // counts as success.
        const auto deadline = juce::Time::getMillisecondCounter() + 30000;
        while (! done() && juce::Time::getMillisecondCounter() < deadline)
        {
            h.runMarked (512, 512);
            std::this_thread::yield();
        }
        return done();
    };

    resetCounts();
    preview.play ("p", file, 0.1);
    // The file's peak is 0.4, so a level above 0.3 shows that the file itself has reached the
    // master output and not just silence from a ring still being filled.
    ASSERT_TRUE (runUntil ([&] { return loudest.load() > 0.3f; }));
    preview.seek (1.0);
    ASSERT_TRUE (runUntil ([&] { return preview.positionSeconds() > 1.2; }));
    h.engine.setSourceInHeadphones (preview.source(), true);
    h.engine.cue().channel.store (2);
    // The same key and file toggle the preview twice, with six blocks of 700 in between, so the
    // callback also runs in the state between the two calls.
    preview.toggle ("p", file);
    h.runMarked (4096, 700);
    preview.toggle ("p", file);
    h.engine.setSourceInHeadphones (preview.source(), false);
    preview.play ("p", file, 0.9);
    ASSERT_TRUE (runUntil ([&] { return ! preview.isPlaying(); }));

    EXPECT_EQ (audioLocks(), 0) << lockReport();
    EXPECT_EQ (audioAllocations.load(), 0);
    EXPECT_EQ (audioFrees.load(), 0);
    // The preview stopped by itself at the end of its two-second file. One frame at 44100 Hz lasts
    // about 0.00002 seconds, so this tolerance catches an end that is a single frame off.
    EXPECT_NEAR (preview.positionSeconds(), 2.0, 1e-6);
    h.engine.setMasterTap (1, nullptr);
}

namespace
{
/// A pad sound: a decaying sine of n frames, or an instrument of the given engine.
std::unique_ptr<ombrex::sampler::Sound> padSound (int pad)
{
    auto s = std::make_unique<ombrex::sampler::Sound>();
    // Every third pad (2, 5, 8 and so on) is an instrument, and the engine is chosen by the pad
    // number modulo the number of engines, so a larger kit cycles through them.
    if (pad % 3 == 2)
    {
        s->instrument = true;
        s->engine = (ombrex::inst::Engine) (pad % ombrex::inst::engineCount);
    }
    else
    {
        // The length depends on the pad's place in its bank: pad 0 has 6000 frames and pad 15 has
        // 13500. Sounds therefore end at different times while others are still playing.
        const int n = 6000 + 500 * (pad % 16);
        s->audio.setSize (2, n);
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < 2; ++c)
                s->audio.setSample (c, i, 0.3f * (float) std::exp (-i / 3000.0) * (float) std::sin (i * 0.02 * (1 + pad % 7)));
        // Only 0 and 1 occur here, because pads with a remainder of 2 took the instrument branch.
        s->mode = pad % 3;
        s->choke = pad % 5 == 0 ? 1 : 0;
    }
    return s;
}

/// Twelve lanes of four clips each over an 8-bar loop at 120 BPM, every clip with fades.
std::unique_ptr<ombrex::sampler::GrooveEngine::Arrangement> grooveArrangement (int seed)
{
    using namespace ombrex::sampler;
    auto a = std::make_unique<GrooveEngine::Arrangement>();
    a->rate = 48000;
    a->bpm = 120;
    // At 120 BPM a bar of four beats lasts two seconds, or 96000 frames at 48000 Hz, so the loop
    // is 768000 frames long.
    a->length = 8 * 96000;
    auto audio = std::make_shared<juce::AudioBuffer<float>> (2, 96000);
    for (int i = 0; i < 96000; ++i)
        for (int c = 0; c < 2; ++c)
            audio->setSample (c, i, 0.1f * (float) std::sin (i * 0.01 * (1 + seed + c)));
    // The clips below keep only a raw pointer to the samples. This shared pointer keeps the buffer
    // alive as long as the arrangement exists.
    a->holders.push_back (audio);
    for (int j = 0; j < GrooveEngine::laneCount; ++j)
    {
        GrooveEngine::Lane lane;
        lane.left = 0.9f - 0.05f * (float) j;
        lane.right = 0.5f + 0.03f * (float) j;
        for (int k = 0; k < 4; ++k)
        {
            GrooveEngine::ClipPlay clip;
            // Even lanes start their clips at bars 0, 2, 4 and 6, odd lanes at 1, 3, 5 and 7, so
            // neighbouring lanes alternate.
            clip.start = (k * 2 + j % 2) * 96000;
            // The lengths are 1, 1.25 or 1.5 bars. With starts two bars apart, clips in one lane
            // never overlap, but the last clip of some odd lanes runs past the loop's end: in lane
            // 5 it spans 672000 to 816000 of 768000.
            clip.length = 96000 + 24000 * (j % 3);
            clip.audio = audio.get();
            clip.gain = 0.7f;
            clip.offset = 100 * j;
            clip.trimStart = 2000 * (k % 2);
            clip.fadeIn = 96;
            clip.fadeOut = 500;
            lane.clips.push_back (clip);
        }
        a->lanes.push_back (std::move (lane));
    }
    return a;
}

// The sounds are all built first and handed over in a single call that moves their ownership into
// the engine, so the allocating is done here, on the caller's thread.
void loadKit (ombrex::sampler::PadEngine& pads, int banks)
{
    std::vector<std::pair<int, std::unique_ptr<ombrex::sampler::Sound>>> batch;
    for (int pad = 0; pad < banks * 16; ++pad)
        batch.emplace_back (pad, padSound (pad));
    pads.setSounds (std::move (batch));
}
}

TEST (AudioThread, AllocatesNothingWithBothSamplerEnginesPlayingADenseKitAndAGrooveThroughLoadsAndEdits)
{
    using namespace ombrex::sampler;
    MarkedHarness h (48000.0, 2, 2);
    // The engines receive the clock and the wait for the callback as functions that refer to the
    // harness, so the harness has to be declared before them and outlive them.
    PadEngine pads ([&h] { return (long long) h.engine.sliceTime(); }, [&h] { h.engine.waitForCallback(); });
    h.engine.addSource (&pads);
    GrooveEngine groove ([&h] { return (long long) h.engine.sliceTime(); }, [&h] { h.engine.waitForCallback(); });
    h.engine.addSource (&groove);
    // The studio's taps: the microphones and the line input feed takes and monitoring.
    h.engine.setMicTap (1, [&groove] (const juce::AudioBuffer<float>& b, juce::int64 t) { groove.feedInput (b, t, 0); });
    h.engine.setInputTap ([&groove] (const juce::AudioBuffer<float>& b, juce::int64 t) { groove.feedInput (b, t, 1); });
    auto& mic = h.engine.mic (0);
    mic.setInputLeft (0);
    mic.setInputRight (1);
    mic.setOn (true);
    groove.setArrangement (grooveArrangement (0));
    groove.setStartAt (300);
    groove.setPlaying (true);
    groove.setMonitor (9, 1, false);
    groove.swapTake (GrooveEngine::Take::make (1000, 96000, 96000, 2, 1, true));
    groove.armCapture (5000, 48000);
    // The studio's recorders: the kit's and the groove's output queued for their files.
    juce::TimeSliceThread recorderThread ("pads recorder");
    recorderThread.startThread();
    // The writer takes over the released stream. The queue is given 4 * 48000 = 192000, more than
    // the 120756 frames this test plays, so a slow disk thread doesn't make the recording lose
    // frames.
    auto recorder = [&h, &recorderThread] (const juce::String& name) {
        auto stream = h.file (name).createOutputStream();
        auto* writer = juce::WavAudioFormat().createWriterFor (stream.release(), 48000.0, 2, 24, {}, 0);
        return std::make_unique<QueuedAudioWriter> (writer, recorderThread, 4 * 48000);
    };
    std::shared_ptr<QueuedAudioWriter> padsRecording = recorder ("pads.wav");
    std::shared_ptr<QueuedAudioWriter> grooveRecording = recorder ("groove.wav");
    pads.setRecorder (padsRecording.get(), padsRecording);
    groove.setRecorder (grooveRecording.get(), grooveRecording);
    // Read after both recorders are attached and before any callback, so the difference to the
    // clock at the end is exactly the number of frames each file should hold.
    const auto recordedFrom = h.engine.sampleClock();

    auto lab = LabState();
    lab.master.glue = true;
    for (int p = 0; p < padCount; ++p)
    {
        auto& pad = lab.pads[(size_t) p];
        pad.bus = p % busCount;
        pad.filter = p % 4;
        pad.cutoff = 0.6;
        pad.eq.low = p % 2 == 0 ? 4.0 : 0.0;
        pad.eq.mid = -3.0;
        pad.patch = ombrex::inst::defaultPatch ((ombrex::inst::Engine) (p % ombrex::inst::engineCount));
    }
    pads.publish (lab);
    loadKit (pads, 4);
    for (int bank = 0; bank < 4; ++bank)
        for (int pad = 0; pad < 16; ++pad)
            for (int step = 0; step < 16; ++step)
            {
                pads.setStep (bank, pad, step, 100);
                StepLock lock;
                // The locks vary over the pattern: ratchet 1 to 4, nudge -2 to 2, and filter -40,
                // 0 or 40. Pad 3 at step 7 gets ratchet 3, nudge 0 and filter 0.
                lock.ratchet = 1 + (pad + step) % 4;
                lock.nudge = (step % 5) - 2;
                lock.filter = (step % 3 - 1) * 40;
                pads.setLock (bank, pad, step, lock);
            }
    pads.setLayerMask (0b1111);
    pads.setMetronome (true);
    pads.setStartAt (256);
    pads.setPlaying (true);

    resetCounts();
    h.runMarked (48000, 512);
    // A kit load, live presses, parameter edits and a song while playing.
    loadKit (pads, 26);
    for (int i = 0; i < 40; ++i)
        pads.push ({ Event::press, i * 7 % padCount, 0.8f, (double) (i % 12) });
    lab.buses[1].pan = 0.7;
    for (int b = 0; b < busCount; ++b)
        for (int j = 0; j < chainLength; ++j)
        {
            auto& e = lab.buses[(size_t) b].chain[(size_t) j];
            // The 1 added keeps the value between 1 and 10, so no slot of a chain is set to kind
            // 0, and neighbouring slots differ.
            e.kind = (EffectKind) (1 + (b * chainLength + j) % 10);
            e.amount = 0.7;
            e.tone = 0.4;
            e.mix = 0.6;
        }
    pads.publish (lab);
    // Groove edits: a new arrangement of another length, gains, XY, another take.
    groove.setArrangement (grooveArrangement (1));
    groove.setLaneLeft (2, 0.1f);
    groove.setXYPosition (0.5f, 0.8f);
    groove.setXYOn (true);
    groove.swapTake (GrooveEngine::Take::make (40000, 48000, 24000, 3, 0, false));
    h.runMarked (24000, 700);
    groove.setXYOn (false);
    groove.armCapture (80000, 10000);
    // 25 is the last of the 26 banks filled by the second loadKit, so the song depends on that
    // load.
    pads.setSong ({ { 0, 1 }, { 3, 2 }, { 25, 1 } }, true);
    pads.setSongMode (true);
    pads.push ({ Event::fadeAll, 0, 1.0f, 0 });
    // All 300 events are pushed while no callback is running, so they are already waiting when the
    // next block begins.
    for (int i = 0; i < 300; ++i)
        pads.push ({ i % 2 == 0 ? Event::press : Event::release, i % 64, 1.0f, 0 });
    h.runMarked (48000, 1024);

    EXPECT_EQ (audioAllocations.load(), 0);
    EXPECT_EQ (audioFrees.load(), 0);
    EXPECT_EQ (audioLocks(), 0) << lockReport();
    // Silent engines would also allocate nothing, so the levels are checked to show that the kit
    // and the groove were really rendered.
    float loudest = 0;
    for (int bus = 0; bus < busCount; ++bus)
        loudest = std::max (loudest, pads.busPeak (bus));
    EXPECT_GT (loudest, 0.01f) << "the kit was heard";
    EXPECT_GT (pads.currentStep(), 16);
    EXPECT_GT (groove.masterMeter(), 0.01f) << "the groove was heard";
    EXPECT_GT (groove.armedTake()->fed.load(), 40000);
    // The capture armed second asked for 10000 frames and replaces the first of 48000. The three
    // runs play 48128, 24500 and 48128 frames, so there is time for it to fill up.
    EXPECT_EQ (groove.takeCapture().getNumSamples(), 10000);
    h.engine.setMicTap (1, nullptr);
    h.engine.setInputTap (nullptr);
    // From here the order matters: the sources leave the engine, then they let go of the
    // recorders, then the last references are dropped while the recorder thread still exists, and
    // only then is that thread stopped and the files read.
    h.engine.removeSource (&groove);
    h.engine.removeSource (&pads);
    pads.setRecorder (nullptr, nullptr);
    groove.setRecorder (nullptr, nullptr);
    padsRecording.reset();
    grooveRecording.reset();
    ombrex::stopThreadPatiently (recorderThread, "the test's recorder");
    for (auto name : { "pads.wav", "groove.wav" })
    {
        SCOPED_TRACE (name);
        const auto reader = ombrex::AudioLoader::openReader (h.file (name));
        ASSERT_NE (reader, nullptr);
        // Exact equality catches a single block dropped by the queue as well as a tail that was
        // not written when the recorder was closed.
        EXPECT_EQ (reader->lengthInSamples, h.engine.sampleClock() - recordedFrom) << "every frame played was written";
    }
}

#include "effects/BuiltinEffects.h"
#include "effects/PluginHost.h"
#include "app_state/AppState.h"

// Deck insert effects: every built-in effect and a real LV2 effect, installed,
// swapped, bypassed and removed between callbacks, run without the callback
// allocating or freeing.
TEST (AudioThread, AllocatesNothingWithInsertEffectsLoadedAndSwapped)
{
    MarkedHarness h (48000.0, 2, 0);
    juce::PropertiesFile settings (h.data.file ("settings.xml"), AppState::settingsOptions());
    // The real program plays the LV2 effect in a process of its own (a test program can't).
    PluginHost::ScanSettings scanning;
    scanning.program = juce::File (TAMBERLO_EXECUTABLE);
    PluginHost host (h.engine, settings, scanning);
    // Loading finishes through messages, so the loop has to pump them rather than sleep. The limit
    // of 12000 rounds keeps a load that never answers from hanging the test.
    auto waitFor = [] (const std::function<bool()>& done) {
        for (int i = 0; i < 12000 && ! done(); ++i)
            test::pumpMessages (5);
        return done();
    };
    auto loadAndWait = [&] (const juce::PluginDescription& d, int deck) {
        bool installed = false;
        host.load (d, deck, [&installed] { installed = true; });
        // An error ends the wait early, and the final check of installed then makes the result
        // false, so only a load that really completed counts as success.
        return waitFor ([&] { return installed || host.lastError().isNotEmpty(); }) && installed;
    };

    for (int d = 0; d < 2; ++d)
    {
        auto& deck = h.engine.deck (d);
        deck.load (test::writeSine (h.file ("tone" + juce::String (d) + ".wav"), 48000.0, 330.0 * (d + 1), 6.0, 0.4f), {},
                   std::nullopt);
        ASSERT_TRUE (h.waitDecoded (deck));
        test::unity (deck);
        deck.play();
    }
    const auto builtins = builtin::descriptions();
    ASSERT_TRUE (loadAndWait (builtins[4], 0));

    // A real LV2 effect from Debian's mda-lv2, when installed (the setup script does).
    juce::OwnedArray<juce::PluginDescription> lv2;
    for (auto* format : host.pluginFormats().getFormats())
        if (format->getName() == "LV2")
            format->findAllTypesForFile (lv2, "http://drobilla.net/plugins/mda/Overdrive");
    // The effect must be found exactly when its directory exists. Without this check, a broken LV2
    // scan on a machine that has the effect would quietly fall through to the built-in one below.
    ASSERT_EQ (lv2.isEmpty(), ! juce::File ("/usr/lib/lv2/mda.lv2").isDirectory());
    if (! lv2.isEmpty())
        ASSERT_TRUE (loadAndWait (*lv2[0], 1)) << host.lastError();
    else
        ASSERT_TRUE (loadAndWait (builtins[5], 1));

    resetCounts();
    h.runMarked (48000, 512);
    // Each effect replaces the previous one on deck 0 while the deck plays, with its parameters
    // moved to 0.8. Then 19 blocks of 512 and 16 blocks of 300 run through it.
    for (auto& d : builtins)
    {
        ASSERT_TRUE (loadAndWait (d, 0));
        for (auto* p : host.insert (0)->plugin().getParameters())
            p->setValueNotifyingHost (0.8f);
        h.runMarked (9600, 512);
        h.runMarked (4800, 300);
    }
    host.toggleBypass (1);
    h.runMarked (4800, 512);
    host.toggleBypass (1);
    // The callback first runs with the slot empty, then an effect is installed into the empty
    // slot, which is a different change from the swaps above.
    host.remove (0);
    h.runMarked (4800, 512);
    ASSERT_TRUE (loadAndWait (builtins[3], 0));
    h.runMarked (9600, 512);

    EXPECT_EQ (audioAllocations.load(), 0);
    EXPECT_EQ (audioFrees.load(), 0);
    // The LV2 effect plays in its process: the one wake and bounded wait allowed are the
    // exchange's, a wake for each block handed over and a wait for its answer.
    const auto handed = host.remote (1) != nullptr ? (long) host.remote (1)->audio()->blocksSent() : 0L;
    EXPECT_EQ (audioLockCalls[semPost].load(), handed) << lockReport();
    EXPECT_GE (audioLockCalls[semClockwait].load(), handed > 0 ? 1L : 0L) << lockReport();
    EXPECT_LE (audioLockCalls[semClockwait].load(), 2 * handed) << lockReport();
    EXPECT_EQ (audioLocks() - audioLockCalls[semPost].load() - audioLockCalls[semClockwait].load(), 0) << lockReport();
    // Confirms that the last install, builtins[3], is the one in place. The check depends on the
    // order in which the descriptions are listed.
    EXPECT_EQ (host.name (0), "Resonant filter");
}

#include "decks/DecksHarness.h"

// Every command of the live decks controller reaches the audio thread through queues
// and atomics: none of them makes the callback allocate or free.
TEST (AudioThread, AllocatesNothingWhileTheLiveDecksControllerDrivesBothDecks)
{
    test::DecksHarness h (48000.0, 4, 2);
    // This is the address of the flag belonging to the thread that runs the test, so the harness
    // has to run its callbacks on this same thread for them to be counted.
    h.audioThreadMark = &onAudioThread;
    std::array<juce::String, 3> ids;
    for (size_t i = 0; i < ids.size(); ++i)
    {
        test::ClickTrack spec;
        // The three tracks run at 120, 124 and 128 BPM, so sync and the tempo ramp have real
        // differences to bridge.
        spec.bpm = 120.0 + 4.0 * (double) i;
        ids[i] = h.addTrack ("t" + juce::String ((int) i), spec);
        h.writeStems (ids[i], 6, 20.0, { 0.02f, 0.03f, 0.05f, 0.07f, 0.11f, 0.13f });
        h.state->library().edit (ids[i], [&] (ombrex::Track& t) { t.stemStatus = ombrex::StemStatus::ready; });
    }
    auto& decks = *h.decks;
    decks.loader().load (ids[0], 0, false);
    decks.loader().load (ids[1], 1, false);
    ASSERT_TRUE (h.waitDecoded (0) && h.waitDecoded (1));
    decks.microphones().setMicOn (0, true);
    // Switching the microphone on completes later, through messages. It has to be on before the
    // counts are cleared, so that the counted blocks include it.
    for (int i = 0; i < 6000 && ! decks.microphones().mic (0).on; ++i)
        test::pumpMessages (5);
    ASSERT_TRUE (decks.microphones().mic (0).on);
    h.inputSignal = [] (int, juce::int64 frame) { return 0.1f * (float) std::sin ((double) frame * 0.03); };
    decks.headphones().setCueChannel (2);
    decks.headphones().toggleCue (0);
    // Recording starts before the counts are cleared and stops during the counted part, so the
    // callbacks run both with and without it.
    decks.recording().toggleRecording();
    ASSERT_TRUE (decks.recording().isRecording());

    resetCounts();
    decks.transport().togglePlay (0);
    decks.transport().togglePlay (1);
    h.play (500.0);
    decks.tempo().sync (1);
    decks.tempo().setSyncLock (1, true);
    decks.loops().toggleLoop (0, 4);
    decks.mixer().toggleEffect (0, Deck::Effect::echo);
    decks.mixer().toggleEffect (1, Deck::Effect::crush);
    decks.mixer().stepEchoBeats (0, 1);
    decks.mixer().setFaderFX (2);
    decks.mixer().setCrossfader (0.05);
    h.play (700.0);
    decks.transport().hotCue (0, 1);
    decks.loops().beatJump (0, 4);
    decks.transport().jog (1, 40.0);
    decks.tempo().setPitch (0, 3.0);
    decks.stemPads().stemPad (1, 2);
    h.play (400.0);
    decks.loops().leaveLoop (0);
    decks.loops().reloop (0);
    decks.transport().cue (1);
    decks.tempo().setTempoBlend (true);
    decks.mixer().setCrossfader (-0.3);
    decks.tempo().setKeyLock (0, false);
    h.play (600.0);
    decks.transport().togglePlay (1);
    // One run of the callback separates the toggle from the armed start, so the audio thread sees
    // two changes and not just their final result.
    h.run (512);
    decks.transport().playOnNextBeat (1, true);
    decks.microphones().setTalk (true);
    h.play (2500.0);
    decks.recording().toggleRecording();

    // A stored mix: loads, armed start and hand-over run on the same decks.
    ombrex::Mix mix;
    mix.id = ombrex::newMixIdentifier();
    for (auto& id : ids)
        mix.entries.push_back (ombrex::MixEntry::forTrack (id));
    mix.entries[0].transition =
        ombrex::TransitionSpec (ombrex::TransitionPreset::echoOut, 2, ombrex::TempoMatcher::RampMode::ramp);
    h.state->library().addMix (mix);
    decks.autoMix().startAutoMix (mix.id, 0);
    // The mix loads its own tracks. The counters are not cleared again, so these loads onto decks
    // already in use are covered by the checks at the end.
    ASSERT_TRUE (h.waitDecoded (0) && h.waitDecoded (1));
    h.deck (0).seek (13.0); // bar 6.4 of the mix: the echo-out runs from bar 7 to 9
    // At 120 BPM a bar lasts two seconds, so 6000 ms take the deck about three bars on, from 6.4
    // to roughly 9.4. That is just past the end of the transition, which is why entry 1 is
    // expected to be current.
    h.play (6000.0, true);
    EXPECT_EQ (decks.autoMix().run()->currentEntry, 1);

    EXPECT_EQ (audioAllocations.load(), 0);
    EXPECT_EQ (audioFrees.load(), 0);
    EXPECT_EQ (audioLocks(), 0) << lockReport();
    EXPECT_TRUE (h.deck (0).isPlaying() || h.deck (1).isPlaying());
}

// Stems that arrive for a playing deck reach the audio thread as one command: taking
// them allocates and frees nothing there (the track they replace goes on the message thread).
TEST (AudioThread, AllocatesNothingWhenAPlayingDeckChangesOverToItsStems)
{
    test::DecksHarness h;
    h.audioThreadMark = &onAudioThread;
    const auto id = h.addTrack ("t");
    h.decks->loader().load (id, 0, false);
    ASSERT_TRUE (h.waitDecoded (0));
    h.decks->mixer().setFaderFX (1);

    resetCounts();
    h.decks->transport().togglePlay (0);
    h.play (300.0);
    // The files are written only now, with the deck already playing without stems, so the
    // change-over happens in the middle of playback and inside the counted section.
    h.writeStems (id, 4, 20.0, { 0.1f });
    h.state->library().edit (id, [] (ombrex::Track& t) { t.stemStatus = ombrex::StemStatus::ready; });
    h.advance (1001.0);
    ASSERT_TRUE (h.waitStemChange (0));
    // Without this the counts could be zero simply because the deck never changed over.
    ASSERT_TRUE (h.deck (0).stemMode());
    h.play (1200.0);

    EXPECT_EQ (audioAllocations.load(), 0);
    EXPECT_EQ (audioFrees.load(), 0);
    EXPECT_EQ (audioLocks(), 0) << lockReport();
    EXPECT_TRUE (h.deck (0).isPlaying());
}

// The looper records from the master and microphone taps, which run inside the callback, while
// update() does its share between runs on the unmarked thread. Both the recording and the overdub
// are driven by that alternation.
TEST (AudioThread, AllocatesNothingWhileTheLooperRecordsOverdubsAndPadsPlay)
{
    MarkedHarness h (48000.0, 2, 2);
    Tone tone;
    lumo::SoundPads pads (48000.0);
    lumo::Looper looper ([&] { return (long long) h.engine.sampleClock(); });
    looper.prepareToPlay (512, 48000.0);
    for (int p = 0; p < lumo::SoundPads::numPads; ++p)
        pads.setBuiltIn (lumo::allBuiltInSounds[(size_t) p], p);
    h.engine.addSource (&tone);
    h.engine.addSource (&pads);
    h.engine.addSource (&looper);
    h.engine.setMasterTap (0, [&looper] (const juce::AudioBuffer<float>& b, juce::int64 t) { looper.tap (b, t); });
    h.engine.setMicTap (0, [&looper] (const juce::AudioBuffer<float>& b, juce::int64 t) { looper.micTap (b, t); });
    for (int p = 0; p < 6; ++p)
        pads.press (p);

    lumo::RecordRequest r;
    r.engineRate = r.looperRate = 48000.0;
    r.bars = 1;
    r.source = 2;
    r.micOn = true;
    // No deck is loaded in this test. The request merely describes one as playing on a 120 BPM
    // grid, which gives the plan a bar length of 96000 frames at 48000 Hz.
    r.decks[0].playing = true;
    r.decks[0].grid = ombrex::BeatGrid { 120.0, 0.0, {} };
    r.decks[0].clock = std::make_tuple (0.0, (long long) h.engine.sampleClock(), 1.0);
    const auto plan = lumo::planRecording (r);
    ASSERT_TRUE (plan.error.isEmpty());
    looper.armRecording (plan);

    resetCounts();
    // Eighty rounds of 4096 frames are about 6.8 seconds, ample for one two-second bar. The limit
    // makes a looper that never reaches playing fail the assertion below instead of looping
    // forever.
    for (int i = 0; i < 80 && looper.state() != lumo::Looper::playing; ++i)
    {
        h.runMarked (4096, 512);
        looper.update();
    }
    ASSERT_EQ (looper.state(), lumo::Looper::playing);
    ASSERT_TRUE (looper.armOverdub (100));
    // Pads 0, 2 and 4 are released while 1, 3 and 5 stay pressed, so the overdub is recorded while
    // some sounds end and others go on.
    for (int p = 0; p < 6; p += 2)
        pads.release (p);
    pads.setLevel (0.3);
    for (int i = 0; i < 80 && looper.overdubPending(); ++i)
    {
        h.runMarked (4096, 700);
        looper.update();
    }
    EXPECT_FALSE (looper.overdubPending());
    looper.stop();
    h.runMarked (4096, 512);

    EXPECT_EQ (audioAllocations.load(), 0);
    EXPECT_EQ (audioFrees.load(), 0);
    EXPECT_EQ (audioLocks(), 0) << lockReport();
    // Shows that the overdub became a layer; a looper that discarded it would also leave the
    // counters at zero.
    EXPECT_EQ (looper.layerCount(), 1);
    // The taps and the engine's source list refer to these locals, so they are detached before the
    // looper, pads and tone are destroyed.
    h.engine.setMasterTap (0, nullptr);
    h.engine.setMicTap (0, nullptr);
    h.engine.removeSource (&looper);
    h.engine.removeSource (&pads);
    h.engine.removeSource (&tone);
}
