// A take's audio in parts: the parts made later, copies across part edges, the making
// stopped by a take that went, and a recording that races the making of its parts.
#include "sampler_engine/TakeAudio.h"
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using ombrex::sampler::TakeAudio;

namespace
{
constexpr int P = TakeAudio::partFrames;

float left (int frame)
{
    return (float) (frame % 10007 + 1) * 1e-5f;
}

float right (int frame)
{
    return -left (frame) - 0.5f;
}

long long partBytes (long long frames)
{
    return frames * 2 * (long long) sizeof (float);
}
}

TEST (TakeAudio, PartsMadeLaterAreSilentUntilMadeAndCopiesCrossPartEdges)
{
    const long long before = TakeAudio::bytesAlive();
    const int frames = 2 * P + 1000;
    TakeAudio audio (frames, 10); // the first part only
    EXPECT_EQ (audio.getNumSamples(), frames);
    EXPECT_FALSE (audio.isComplete());
    EXPECT_EQ (TakeAudio::bytesAlive() - before, partBytes (P));
    EXPECT_TRUE (audio.write (P - 1, 0.25f, -0.25f));
    EXPECT_FALSE (audio.write (P, 0.25f, -0.25f)) << "its part is not made yet";
    EXPECT_EQ (audio.getSample (0, P - 1), 0.25f);
    EXPECT_EQ (audio.getSample (1, P - 1), -0.25f);
    EXPECT_EQ (audio.getSample (0, P), 0.0f);

    auto rest = audio.remainingMaker();
    rest.make ({});
    rest.release();
    EXPECT_TRUE (audio.isComplete());
    EXPECT_EQ (TakeAudio::bytesAlive() - before, partBytes (frames)) << "the last part is as long as the take needs";
    EXPECT_EQ (audio.getSample (0, P - 1), 0.25f) << "what was written before stays";
    EXPECT_EQ (audio.getSample (0, P + 5), 0.0f) << "a new part is silent";

    for (int i = 0; i < frames; ++i)
        ASSERT_TRUE (audio.write (i, left (i), right (i)));
    struct Span
    {
        int from, count, destStart;
    };
    for (const auto s :
         { Span { 0, 100, 0 }, Span { P - 10, 20, 3 }, Span { 5, 2 * P, 7 }, Span { 2 * P, 1000, 0 }, Span { 0, frames, 1 } })
    {
        SCOPED_TRACE (juce::String (s.from) + " +" + juce::String (s.count));
        juce::AudioBuffer<float> dest (2, s.destStart + s.count + 1);
        dest.clear();
        audio.copyTo (dest, s.destStart, s.from, s.count);
        for (int i = 0; i < s.count; ++i)
        {
            ASSERT_EQ (dest.getSample (0, s.destStart + i), left (s.from + i)) << i;
            ASSERT_EQ (dest.getSample (1, s.destStart + i), right (s.from + i)) << i;
        }
        EXPECT_EQ (dest.getSample (0, s.destStart + s.count), 0.0f) << "nothing past the span";
    }

    // A copy holds the same audio and is its own.
    const auto copy = audio.copy();
    audio.write (3, 1.0f, 1.0f);
    for (const int i : { 0, 3, P, frames - 1 })
        EXPECT_EQ (copy.getSample (1, i), right (i)) << i;
}

TEST (TakeAudio, AGoneTakeStopsTheMakingAndItsPartsGoWithTheLastOwner)
{
    const long long before = TakeAudio::bytesAlive();
    {
        TakeAudio::Maker rest;
        {
            TakeAudio audio (5 * P, 0);
            rest = audio.remainingMaker();
        }
        rest.make ({});
        EXPECT_EQ (TakeAudio::bytesAlive() - before, partBytes (P)) << "nothing more is made for a take that went";
        rest.release();
        EXPECT_EQ (TakeAudio::bytesAlive(), before) << "the maker was the parts' last owner";
    }

    // A stop asked for between parts leaves the rest unmade.
    TakeAudio audio (5 * P, 0);
    auto rest = audio.remainingMaker();
    int asked = 0;
    rest.make ([&asked] { return ++asked > 2; });
    rest.release();
    EXPECT_FALSE (audio.isComplete());
    EXPECT_EQ (TakeAudio::bytesAlive() - before, partBytes (3 * P));
    EXPECT_TRUE (audio.write (3 * P - 1, 0.5f, 0.5f));
    EXPECT_FALSE (audio.write (3 * P, 0.5f, 0.5f));
}

TEST (TakeAudio, ARecordingRacesTheMakingOfItsParts)
{
    // The audio thread's writes run while another thread makes the parts: every frame is
    // either written and kept, or refused because its part was not made yet, and then silent.
    const int frames = 40 * P;
    TakeAudio audio (frames, P);
    std::vector<char> kept ((size_t) frames, 0);
    std::thread making ([rest = audio.remainingMaker()]() mutable {
        rest.make ({});
        rest.release();
    });
    std::thread recording ([&audio, &kept, frames] {
        for (int i = 0; i < frames; ++i)
            kept[(size_t) i] = audio.write (i, left (i), right (i)) ? 1 : 0;
    });
    making.join();
    recording.join();
    EXPECT_TRUE (audio.isComplete());
    for (int i = 0; i < frames; ++i)
    {
        ASSERT_EQ (audio.getSample (0, i), kept[(size_t) i] != 0 ? left (i) : 0.0f) << i;
        ASSERT_EQ (audio.getSample (1, i), kept[(size_t) i] != 0 ? right (i) : 0.0f) << i;
    }
    for (int i = 0; i < P; ++i)
        ASSERT_TRUE (kept[(size_t) i] != 0) << "the first part was made before the recording";
}
