/*
 * Checks the binary waveform format from both sides. The first test writes a small waveform,
 * compares the raw bytes with values worked out by hand and reads the file back. The second builds
 * files by hand, most of them malformed, and checks how many points the reader accepts. The layout
 * is a double rate, an int count, then the low, mid and high floats band after band,
 * little-endian.
 */
#include "analysis/Waveform.h"
#include "TestSupport.h"
#include <gtest/gtest.h>

using ombrex::Waveform;

TEST (WaveformFile, WritesTheExactLayoutAndReadsItBack)
{
    test::TempDataFolder dir;
    Waveform w;
    w.low = { 0.0f, 0.25f, 1.0f };
    w.mid = { 0.5f, 0.125f, 0.75f };
    w.high = { 1.0f, 0.0f, 0.375f };
    const auto f = dir.file ("Waveforms/A.bin");
    ASSERT_TRUE (w.write (f));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (f.loadFileAsData (bytes));
    // The header is an 8-byte double plus a 4-byte count, 12 bytes. Each band then takes 3 points
    // of 4 bytes, so the file is 12 + 36 = 48 bytes.
    ASSERT_EQ (bytes.getSize(), 12u + 12u * 3u);
    const auto* b = static_cast<const juce::uint8*> (bytes.getData());
    const juce::uint8 fifty[] = { 0, 0, 0, 0, 0, 0, 0x49, 0x40 }; // 50.0, little-endian IEEE double
    EXPECT_EQ (std::memcmp (b, fifty, 8), 0);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (b + 8), 3u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (b + 12 + 4 * 2), 0x3f800000u) << "low[2] = 1.0";
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (b + 12 + 12), 0x3f000000u) << "mid[0] = 0.5";
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (b + 12 + 24 + 4), 0u) << "high[1] = 0";

    const auto back = Waveform::read (f);
    EXPECT_EQ (back.pointsPerSecond, 50.0);
    EXPECT_EQ (back.low, w.low);
    EXPECT_EQ (back.mid, w.mid);
    EXPECT_EQ (back.high, w.high);
}

TEST (WaveformFile, ReaderAcceptanceRules)
{
    test::TempDataFolder dir;
    // The count in the header and the number of floats written are separate arguments, so a row
    // can claim more or fewer points than the file holds.
    auto make = [&] (double pps, int count, int floatsWritten) {
        juce::MemoryOutputStream out;
        out.writeDouble (pps);
        out.writeInt (count);
        for (int i = 0; i < floatsWritten; ++i)
            out.writeFloat (0.5f);
        return out.getMemoryBlock();
    };
    struct Row
    {
        const char* what;
        juce::MemoryBlock bytes;
        size_t points;
    };
    // A count of 4 needs 4 x 3 = 12 floats: 11 are refused, and 20 give 4 points with the rest
    // ignored. For the count 0x7fffffff, 12 bytes a point plus the 12-byte header wraps to exactly
    // 0 in 32 bits, so a size check done in int would let it through.
    const Row rows[] = {
        { "empty file", {}, 0 },
        { "11 bytes", juce::MemoryBlock (11, true), 0 },
        { "header only, no points", make (50.0, 0, 0), 0 },
        { "negative count", make (50.0, -5, 30), 0 },
        { "one float short", make (50.0, 4, 11), 0 },
        { "exact", make (50.0, 4, 12), 4 },
        { "longer than needed", make (50.0, 4, 20), 4 },
        { "count far beyond the file", make (50.0, 0x7fffffff, 12), 0 },
        { "rate not a number", make (std::nan (""), 4, 12), 0 },
        { "rate zero", make (0.0, 4, 12), 0 },
    };
    for (const auto& row : rows)
    {
        const auto f = dir.file ("w.bin");
        f.replaceWithData (row.bytes.getData(), row.bytes.getSize());
        const auto w = Waveform::read (f);
        EXPECT_EQ (w.low.size(), row.points) << row.what;
        EXPECT_EQ (w.mid.size(), row.points) << row.what;
        EXPECT_EQ (w.high.size(), row.points) << row.what;
    }
    EXPECT_TRUE (Waveform::read (dir.file ("missing.bin")).empty());
}
