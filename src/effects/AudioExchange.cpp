/*
 * Hands audio to another process and back through shared memory, one block at a time. One side
 * calls create(), the other attach() on the same descriptor. process() copies a block in, raises
 * requested and waits until a deadline; the other side gets its number from waitForBlock(), reads
 * input(), fills output() and calls finish(), which sets answered. While the two numbers differ,
 * the buffers belong to the answering side. The semaphores only wake the waiters, and the numbers
 * decide.
 */
#include "effects/AudioExchange.h"
#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

/** The memory both processes map. Its atomics are lock-free, so they work across processes. */
struct AudioExchange::Shared
{
    static constexpr juce::uint32 magic = 0x54414d42; // "TAMB"

    // Set when create() constructs the block and checked by attach() before anything else is read.
    juce::uint32 mark = magic;
    sem_t ready, done;
    /// The number of the last block handed over, and of the last one given back.
    std::atomic<juce::uint32> requested { 0 }, answered { 0 };
    /// Whether the block given back last holds processed audio.
    std::atomic<juce::uint32> processed { 0 };
    // A running count that may wrap, so compare it with an earlier reading instead of testing for
    // zero.
    std::atomic<juce::uint32> changes { 0 };
    /// The block's length and rate, written before `requested`.
    std::atomic<juce::int32> frames { 0 };
    std::atomic<double> rate { 0.0 };
    float in[maxChannels][maxFrames];
    float out[maxChannels][maxFrames];
};

static_assert (std::atomic<juce::uint32>::is_always_lock_free && std::atomic<double>::is_always_lock_free,
               "the exchange's atomics are shared between processes");

namespace
{
// Gives an absolute time, so waiting again after an early wake-up doesn't lengthen the wait. The
// nanoseconds carry over: 999,500,000 plus 2,000 µs becomes one more second and 1,500,000.
timespec monotonicIn (int micros) noexcept
{
    timespec t {};
    ::clock_gettime (CLOCK_MONOTONIC, &t);
    t.tv_nsec += (long) micros * 1000L;
    t.tv_sec += t.tv_nsec / 1000000000L;
    t.tv_nsec %= 1000000000L;
    return t;
}
}

std::unique_ptr<AudioExchange> AudioExchange::create (juce::String& error)
{
    // The descriptor closes on exec, so handing it to a child process takes a deliberate step.
    const int fd = ::memfd_create ("tamberlo-plugin-audio", MFD_CLOEXEC);
    if (fd < 0 || ::ftruncate (fd, (off_t) sizeof (Shared)) != 0)
    {
        // The message is built before close(), which could overwrite errno.
        error = "no shared memory: " + juce::String (std::strerror (errno));
        if (fd >= 0)
            ::close (fd);
        return {};
    }
    void* memory = ::mmap (nullptr, sizeof (Shared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED)
    {
        error = "no shared memory: " + juce::String (std::strerror (errno));
        ::close (fd);
        return {};
    }
    auto* shared = new (memory) Shared();
    // The second argument, 1, shares the semaphore between processes.
    if (::sem_init (&shared->ready, 1, 0) != 0 || ::sem_init (&shared->done, 1, 0) != 0)
    {
        error = "no shared semaphore: " + juce::String (std::strerror (errno));
        ::munmap (memory, sizeof (Shared));
        ::close (fd);
        return {};
    }
    return std::unique_ptr<AudioExchange> (new AudioExchange (fd, shared));
}

// On failure the descriptor stays the caller's; on success the returned object closes it.
std::unique_ptr<AudioExchange> AudioExchange::attach (int fd, juce::String& error)
{
    struct stat state
    {
    };
    // Touching a mapping beyond the end of its file raises SIGBUS, so the size is checked first.
    if (::fstat (fd, &state) != 0 || (size_t) state.st_size < sizeof (Shared))
    {
        error = "the shared memory isn't there";
        return {};
    }
    void* memory = ::mmap (nullptr, sizeof (Shared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED)
    {
        error = "the shared memory can't be mapped: " + juce::String (std::strerror (errno));
        return {};
    }
    auto* shared = static_cast<Shared*> (memory);
    if (shared->mark != Shared::magic)
    {
        error = "the shared memory isn't an exchange";
        ::munmap (memory, sizeof (Shared));
        return {};
    }
    return std::unique_ptr<AudioExchange> (new AudioExchange (fd, shared));
}

AudioExchange::AudioExchange (int descriptor, Shared* memory) : fd (descriptor), shared (memory)
{
    lastSent = shared->requested.load();
}

AudioExchange::~AudioExchange()
{
    // The semaphores stay as they are: the other process may still hold them, and the
    // memory goes with the last mapping.
    ::munmap (shared, sizeof (Shared));
    ::close (fd);
}

// Returns true only if channels now hold processed audio; otherwise they are untouched. Calls must
// not overlap, as they would write the same buffers.
bool AudioExchange::process (float* const* channels, int numChannels, int n, double rate, int deadlineMicros) noexcept
{
    if (n <= 0 || n > maxFrames || numChannels <= 0)
        return false;
    // Still busy with an earlier block (late, or stuck): this one passes without it.
    if (shared->answered.load (std::memory_order_acquire) != lastSent)
    {
        missed.fetch_add (1, std::memory_order_relaxed);
        return false;
    }
    const int used = std::min (numChannels, (int) maxChannels);
    // Spare inputs repeat the last channel, so mono fills them all.
    for (int c = 0; c < maxChannels; ++c)
        std::memcpy (shared->in[c], channels[std::min (c, used - 1)], sizeof (float) * (size_t) n);
    shared->frames.store (n, std::memory_order_relaxed);
    shared->rate.store (rate, std::memory_order_relaxed);
    // Zero is skipped on wrap-around, because waitForBlock() returns 0 for a timeout.
    const auto number = lastSent + 1 == 0 ? 1u : lastSent + 1;
    lastSent = number;
    // At least 1, since 0 means that nothing is owed.
    sentAt.store (std::max<juce::uint32> (1, juce::Time::getMillisecondCounter()), std::memory_order_relaxed);
    // The release makes the samples, length and rate visible to whoever acquires this number.
    shared->requested.store (number, std::memory_order_release);
    sent.fetch_add (1, std::memory_order_relaxed);
    ::sem_post (&shared->ready);

    const auto deadline = monotonicIn (std::max (1, deadlineMicros));
    for (;;)
    {
        // A post that belongs to an earlier, late block is passed over.
        if (shared->answered.load (std::memory_order_acquire) == number)
            break;
        if (::sem_clockwait (&shared->done, CLOCK_MONOTONIC, &deadline) != 0 && errno == ETIMEDOUT)
        {
            // The answer may have arrived just as time ran out. If not, sentAt stays set for
            // owedSince(), and later calls are turned away until the block is answered.
            if (shared->answered.load (std::memory_order_acquire) == number)
                break;
            missed.fetch_add (1, std::memory_order_relaxed);
            return false;
        }
    }
    sentAt.store (0, std::memory_order_relaxed);
    if (shared->processed.load (std::memory_order_relaxed) == 0)
        return false;
    for (int c = 0; c < used; ++c)
        std::memcpy (channels[c], shared->out[c], sizeof (float) * (size_t) n);
    return true;
}

// Gives the millisecond counter at sending, or 0. sentAt isn't in the shared memory, so only the
// sending side can ask.
juce::uint32 AudioExchange::owedSince() const noexcept
{
    if (shared->answered.load (std::memory_order_acquire) == shared->requested.load (std::memory_order_acquire))
        return 0;
    return sentAt.load (std::memory_order_relaxed);
}

// Until finish() is called with the returned number, the same block is returned again.
juce::uint32 AudioExchange::waitForBlock (int timeoutMs) noexcept
{
    const auto deadline = monotonicIn (timeoutMs * 1000);
    for (;;)
    {
        const auto asked = shared->requested.load (std::memory_order_acquire);
        if (asked != shared->answered.load (std::memory_order_relaxed))
            return asked;
        if (::sem_clockwait (&shared->ready, CLOCK_MONOTONIC, &deadline) != 0 && errno == ETIMEDOUT)
            return 0;
    }
}

int AudioExchange::frames() const noexcept
{
    // Clamped because the other process writes this value and loops over the buffers rely on it.
    return juce::jlimit (0, (int) maxFrames, (int) shared->frames.load (std::memory_order_relaxed));
}

double AudioExchange::sampleRate() const noexcept
{
    return shared->rate.load (std::memory_order_relaxed);
}

const float* AudioExchange::input (int channel) const noexcept
{
    return shared->in[juce::jlimit (0, maxChannels - 1, channel)];
}

float* AudioExchange::output (int channel) noexcept
{
    return shared->out[juce::jlimit (0, maxChannels - 1, channel)];
}

void AudioExchange::finish (juce::uint32 block, bool processed) noexcept
{
    shared->processed.store (processed ? 1u : 0u, std::memory_order_relaxed);
    // Must come after the output and the processed flag are written, and before the post, so that
    // a woken process() finds its number.
    shared->answered.store (block, std::memory_order_release);
    ::sem_post (&shared->done);
}

void AudioExchange::noteChange() noexcept
{
    shared->changes.fetch_add (1, std::memory_order_relaxed);
}

juce::uint32 AudioExchange::changes() const noexcept
{
    return shared->changes.load (std::memory_order_relaxed);
}
