/*
 * Turns a track's files into equally long 16-bit voices while the audio thread may already be
 * playing them. decode opens every file and allocates every voice before it sets ready, then fills
 * all voices block by block. decodedFrames moves on only when a block is complete in each voice,
 * so it is the boundary between writer and reader.
 */
#include "audio/DeckMedia.h"
#include "analysis/AudioLoader.h"
#include "core/Log.h"
#include <algorithm>
#include <cmath>

namespace
{
/// A header that claims more than this would ask for gigabytes per voice.
constexpr double longestPlausibleSeconds = 3.0 * 3600.0;
/// Frames decoded per step: the audio thread sees them in this grain.
constexpr int decodeBlockFrames = 32768;
constexpr float fullScale = 32767.0f;

// Scaling by 32767 both ways keeps the range symmetric: 1.5 is clamped to 32767 and -1.5 to
// -32767.
int16_t toSample (float x) noexcept
{
    // NaN would pass through clamp, and converting it to an integer is undefined.
    if (! std::isfinite (x))
        return 0;
    return (int16_t) std::clamp (x * fullScale, -fullScale, fullScale);
}
}

void DeckMedia::decode (const std::vector<juce::File>& files)
{
    juce::OwnedArray<juce::AudioFormatReader> readers;
    for (auto& f : files)
    {
        auto* reader = ombrex::AudioLoader::formats().createReaderFor (f);
        if (reader == nullptr)
        {
            failed.store (true);
            return;
        }
        readers.add (reader);
    }
    if (readers.isEmpty())
    {
        failed.store (true);
        return;
    }

    sampleRate = readers[0]->sampleRate > 0.0 ? readers[0]->sampleRate : 44100.0;
    juce::int64 longest = 0;
    for (auto* r : readers)
        longest = std::max (longest, r->lengthInSamples);
    if (longest < 0 || (double) longest > sampleRate * longestPlausibleSeconds)
    {
        ombrex::log ("deck", files.front().getFileName() + ": implausible length, not loaded");
        failed.store (true);
        return;
    }
    try
    {
        // Zero-filled to the longest file, so one frame index fits all voices and shorter stems
        // end in silence.
        for (int v = 0; v < voiceCount; ++v)
            voices[(size_t) v].assign ((size_t) longest * 2, 0);
    }
    catch (const std::bad_alloc&)
    {
        // The swap gives the memory back; clear would keep the capacity.
        for (auto& v : voices)
            std::vector<int16_t>().swap (v);
        failed.store (true);
        return;
    }
    length = longest;
    // From here on the vectors must not be resized, as the audio thread may hold pointers into
    // them.
    ready.store (true, std::memory_order_release);

    juce::AudioBuffer<float> buffer (2, decodeBlockFrames);
    for (juce::int64 start = 0; start < length; start += decodeBlockFrames)
    {
        if (cancel.load())
            return;
        const int n = (int) std::min<juce::int64> (decodeBlockFrames, length - start);
        for (int v = 0; v < voiceCount; ++v)
        {
            auto* reader = readers[v];
            buffer.clear();
            reader->read (&buffer, 0, n, start, true, true);
            // A mono file plays on both sides.
            if (reader->numChannels == 1)
                buffer.copyFrom (1, 0, buffer, 0, 0, n);
            auto& out = voices[(size_t) v];
            const float* l = buffer.getReadPointer (0);
            const float* r = buffer.getReadPointer (1);
            for (int i = 0; i < n; ++i)
            {
                out[(size_t) (start + i) * 2] = toSample (l[i]);
                out[(size_t) (start + i) * 2 + 1] = toSample (r[i]);
            }
        }
        // The release store comes after the samples, so a reader that acquires the new count also
        // sees them.
        decodedFrames.store (start + n, std::memory_order_release);
    }
}
