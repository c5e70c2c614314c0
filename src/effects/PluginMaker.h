#pragma once
#include "core/JuceIncludes.h"
#include <atomic>
#include <functional>
#include <memory>

/** Makes VST3 and LV2 plug-in instances for the decks away from the message thread: each on
    a thread of its own ("plug-in maker"), with formats no other making uses at the
    same time, so a plug-in that takes long (or never returns) to be made never holds the
    window, nor the next making. The framework would make them on the message thread.

    For the whole process: a making held inside a plug-in outlives the host that asked for
    it. The quit cancels every making and waits for them a short while (finish); a thread
    still inside a plug-in's own code then is the one thread the program ends without.
    Its formats live for the whole process too, since the instances made refer to them.

    Message thread: make, finish. The hand-back runs on the message thread. */
class PluginMaker
{
public:
    /// The message thread: the instance made, or nullptr with the reason; `prepared` when it was
    /// prepared to play at the rate and block size asked for (an LV2 plug-in is made again by
    /// each preparation, so it is prepared where it was made).
    using Arrival =
        std::function<void (std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String& error, bool prepared)>;

    /** One making's cancel: cancelled, its instance is deleted unused when it comes. */
    class Ticket
    {
    public:
        /// Any thread.
        void cancel() noexcept { cancelled.store (true); }
        bool isCancelled() const noexcept { return cancelled.load(); }

    private:
        std::atomic<bool> cancelled { false };
    };

    /// Whether it makes plug-ins of that format (VST3 and LV2; the others are made where they are asked for).
    static bool handles (const juce::String& formatName);

    /// Starts making the plug-in; `arrived` runs on the message thread once it is made, unless
    /// the ticket was cancelled by then.
    static std::shared_ptr<Ticket> make (const juce::PluginDescription& description, double sampleRate, int blockSize,
                                         Arrival arrived);

    /// The quit: cancels every making and waits at most boundMs for them to end. False when a
    /// thread is still inside a plug-in's code: it is left running (and said so in the log),
    /// and the process must end without returning to what might free what it uses.
    static bool finish (int boundMs);
};
