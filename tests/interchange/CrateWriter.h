/*
 * Builds a crate in memory as nested records: the constructor lays down the version and column
 * records, and chained track() calls append one otrk record apiece to bytes, which a test then
 * hands to the reader.
 */
#pragma once
#include <juce_core/juce_core.h>
#include <cstdint>

namespace test
{
/** Writes crate files in Serato's record layout. */
struct CrateWriter
{
    juce::MemoryBlock bytes;

    /* A four-byte tag, a big-endian 32-bit length that leaves out these eight bytes, then the
       payload. */
    static void record (juce::MemoryBlock& out, const char* tag, const juce::MemoryBlock& payload)
    {
        out.append (tag, 4);
        const auto n = (uint32_t) payload.getSize();
        const uint8_t len[] = { (uint8_t) (n >> 24), (uint8_t) (n >> 16), (uint8_t) (n >> 8), (uint8_t) n };
        out.append (len, 4);
        out.append (payload.getData(), payload.getSize());
    }

    /* Big-endian code units, with no byte order mark and no terminator. */
    static juce::MemoryBlock utf16 (const juce::String& text)
    {
        juce::MemoryBlock out;
        for (auto* p = text.toUTF16().getAddress(); *p != 0; ++p)
        {
            const uint8_t unit[] = { (uint8_t) (*p >> 8), (uint8_t) *p };
            out.append (unit, 2);
        }
        return out;
    }

    CrateWriter()
    {
        record (bytes, "vrsn", utf16 ("1.0/Serato ScratchLive Crate"));
        juce::MemoryBlock column;
        record (column, "tvcn", utf16 ("song"));
        record (bytes, "ovct", column);
    }

    /* The pxyz record makes readers step over a tag beside the path. */
    CrateWriter& track (const juce::String& path)
    {
        juce::MemoryBlock inner;
        record (inner, "ptrk", utf16 (path));
        record (inner, "pxyz", utf16 ("ignored"));
        record (bytes, "otrk", inner);
        return *this;
    }
};
}
