#pragma once
#include "library/Track.h"
#include "mix/Mix.h"
#include <atomic>
#include <string>
#include <vector>

namespace ombrex
{
/** library.json as a whole: {"version": 1, "tracks": [...], "mixes": [...]}.
    Written straight from the tracks and mixes into one buffer; read leniently:
    a missing, null or mistyped member gives its default, never a half-filled
    record. Called on any thread; nothing is shared between calls. */
struct LibraryFile
{
    struct Contents
    {
        std::vector<Track> tracks;
        std::vector<Mix> mixes;
        /// Set when the file exists but could not be read whole; the lists then
        /// hold what could be read, and the file must be kept.
        bool damaged = false;
        juce::String problem;
    };

    /// Reads the file. A missing or blank file gives empty lists; a damaged one
    /// gives what could be read and says so. Never throws. A large library's mixes
    /// are read on a second thread beside its tracks.
    static Contents read (const juce::File& file);
    /// Reads a whole document from UTF-8 text, as read() reads a file's bytes.
    static Contents parse (const void* data, size_t size);

    /// The whole document as text (UTF-8, CR LF line ends).
    static std::string text (const std::vector<Track>& tracks, const std::vector<Mix>& mixes);
    /// Writes text() to the stream.
    static void write (juce::OutputStream& out, const std::vector<Track>& tracks, const std::vector<Mix>& mixes);

    /// Replaces the file whole through a temporary file beside it. Returns an
    /// empty text on success, else why it failed; the old file is then untouched.
    static juce::String save (const juce::File& file, const std::vector<Track>& tracks, const std::vector<Mix>& mixes);

    /** Writes one library's text save after save, into a buffer sized from the last
        text's length plus a margin that grows past it as it writes. A library changes
        little between saves, so each save asks for about the memory the last one gave
        back, which the C library hands out again already touched while it is below its
        mapping threshold (up to 32 MiB); room for the most a library of that size could
        hold went above it, to pages mapped afresh and faulted in on every save. The
        first save is sized from the file it replaces. The bytes are those text()
        writes. Any thread. */
    class Writer
    {
    public:
        /// As LibraryFile::text.
        std::string text (const std::vector<Track>& tracks, const std::vector<Mix>& mixes);
        /// As LibraryFile::save.
        juce::String save (const juce::File& file, const std::vector<Track>& tracks, const std::vector<Mix>& mixes);
        /// Takes a text's length from elsewhere (a file just read) as the next to expect.
        void expect (size_t length) noexcept { lastLength.store (length, std::memory_order_relaxed); }

    private:
        std::atomic<size_t> lastLength { 0 };
    };

    /// Time text: ISO 8601 local time with dividers, milliseconds and offset, as
    /// juce::Time::toISO8601 (true) gives it.
    static juce::String timeText (juce::Time time);
    /// Parses time text as juce::Time::fromISO8601 does; the epoch when it does not parse.
    static juce::Time timeFromText (const juce::String& text);
};
}
