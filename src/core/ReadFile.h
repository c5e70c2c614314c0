#pragma once
#include "core/JuceBase.h"
#include <memory>

/** Reading files the user, another program or a damaged disk may have put in the way.
    Only regular files are read: a FIFO would block the reader forever, a device node
    such as /dev/zero never ends and a folder or socket holds no bytes. The open itself
    never waits on such a node (it is opened without blocking and checked before any
    read), and whole-file reads stop at a limit instead of filling the memory. Any thread. */
namespace ombrex
{
/// Whether a path names a regular file (after following links).
bool isRegularFile (const juce::File& file);

/// A stream over a regular file, or null with the reason in `problem` ("it is not a
/// regular file", or the system's reason such as "Permission denied").
std::unique_ptr<juce::InputStream> openForReading (const juce::File& file, juce::String* problem = nullptr);

/// Reads a whole regular file of at most maxBytes into `bytes`. Returns an empty text on
/// success, else why not (as openForReading, or "it is larger than N MB", or the system's
/// reason a read failed); `bytes` is then empty.
juce::String readWholeFile (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& bytes);

/// The text of a whole regular file of at most maxBytes, decoded as the framework decodes
/// file text (UTF-8, or UTF-16 after a byte-order mark); empty when it can't be read, with
/// the reason in `problem`.
juce::String readWholeText (const juce::File& file, juce::int64 maxBytes, juce::String* problem = nullptr);
}
