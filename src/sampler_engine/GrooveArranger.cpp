/*
 * Turns a groove, written in bars, beats and decibels, into sample positions, gains and fades for
 * the groove engine. A build finds a clip's audio in the cache by a text key, or stretches,
 * transposes and reverses it and stores the result. Each clip carries only a raw pointer, so the
 * build also collects the buffers it used, hands them to the arrangement as shared owners, and in
 * a live build makes them the new cache. Audio adopted beforehand sits under the same kind of key,
 * which is how a later build finds it without stretching.
 */
#include "sampler_engine/GrooveArranger.h"
#include <algorithm>
#include <cmath>

namespace ombrex::sampler
{
juce::String GrooveArranger::keyOf (const Phrase& phrase, double bpm, double rate, double pitch)
{
    // The file is part of the key: an overdub or a layer undo gives the phrase new audio.
    return phrase.id + "@" + phrase.file + "@" + juce::String (phrase.bars) + "@" + juce::String (bpm, 3) + "@"
        + juce::String (juce::roundToInt (rate)) + "@" + juce::String (pitch, 2);
}

void GrooveArranger::adopt (const Phrase& phrase, double bpm, double rate, Buffer stretched)
{
    // Pitch 0.0 matches a clip without semitones or cents; a transposed clip misses this entry. A
    // null buffer is ignored.
    if (stretched != nullptr)
        cache[keyOf (phrase, bpm, rate, 0.0)] = std::move (stretched);
}

std::unique_ptr<GrooveEngine::Arrangement> GrooveArranger::build (const Groove& groove, double rate,
                                                                  const PhraseAudio& phraseAudio, Options options)
{
    // Four beats per bar: at 120 bpm a bar lasts 2 s, so 88200 samples at 44100 Hz, and a beat
    // 22050.
    const double barSamples = 240.0 / groove.bpm * rate;
    const double beatSamples = 0.25 * barSamples;
    const auto ms2 = (long long) std::llround (rate * 0.002);

    auto a = std::make_unique<GrooveEngine::Arrangement>();
    a->length = std::llround (groove.bars * barSamples);
    a->bpm = groove.bpm;
    a->rate = rate;
    a->masterVolume = (float) groove.masterVolume;
    a->limiter = groove.limiter;
    missing.clear();
    std::map<juce::String, Buffer> used;

    // The stretched (and reversed) audio of a clip, from the cache or made now.
    auto audioOf = [&] (const Phrase& phrase, const Clip& clip) -> Buffer {
        const double pitch = clip.semitones + clip.cents / 100.0;
        const auto key = keyOf (phrase, groove.bpm, rate, pitch);
        Buffer forward;
        if (auto found = cache.find (key); found != cache.end())
            forward = found->second;
        else
        {
            const Audio* source = phraseAudio ? phraseAudio (phrase) : nullptr;
            if (source == nullptr || source->buffer.getNumSamples() == 0)
            {
                // Nothing is cached on failure, so the next build asks for the audio again.
                missing.insert (phrase.id);
                return nullptr;
            }
            forward = std::make_shared<juce::AudioBuffer<float>> (
                stretchTo (*source, (int) std::llround (phrase.bars * barSamples), rate, pitch));
            cache[key] = forward;
        }
        // The forward audio is noted even for a reversed clip, so a live cache keeps it and
        // switching reverse off needs no new stretch.
        used[key] = forward;
        if (! clip.reverse)
            return forward;
        const auto reversedKey = key + "@rev";
        Buffer reversed;
        if (auto found = cache.find (reversedKey); found != cache.end())
            reversed = found->second;
        else
        {
            reversed = std::make_shared<juce::AudioBuffer<float>> (*forward);
            for (int c = 0; c < reversed->getNumChannels(); ++c)
                std::reverse (reversed->getWritePointer (c), reversed->getWritePointer (c) + reversed->getNumSamples());
            cache[reversedKey] = reversed;
        }
        used[reversedKey] = reversed;
        return reversed;
    };

    for (int i = 0; i < (int) groove.tracks.size(); ++i)
    {
        const auto& track = groove.tracks[(size_t) i];
        GrooveEngine::Lane lane;
        if (options.track >= 0 && i != options.track)
        {
            // An empty lane holds the place, so lane numbers keep matching track numbers.
            lane.left = lane.right = 0.0f;
            a->lanes.push_back (std::move (lane));
            continue;
        }
        if (! options.unity)
        {
            const float g = groove.audible (i) ? (float) track.volume : 0.0f;
            const auto p = (float) track.pan;
            // Pan only lowers the opposite side: volume 0.8 at pan 0.5 gives left 0.4 and right
            // 0.8.
            lane.left = p > 0 ? (1 - p) * g : g;
            lane.right = p < 0 ? (1 + p) * g : g;
        }
        for (const auto& clip : track.clips)
        {
            const auto* phrase = groove.phrase (clip.phrase);
            if (phrase == nullptr)
                continue;
            const auto audio = audioOf (*phrase, clip);
            if (audio == nullptr)
                continue;
            const auto total = (long long) audio->getNumSamples();
            GrooveEngine::ClipPlay play;
            play.start = std::llround (clip.bar * barSamples);
            const long long length = std::llround (clip.bars * barSamples);
            play.length = length;
            play.audio = audio.get();
            play.gain = clip.gainDb <= -100 ? 0.0f : (float) (phrase->gain * std::pow (10.0, clip.gainDb / 20));
            const bool unedited = clip.trimStart == 0 && clip.trimEnd == 0 && clip.offset == 0 && clip.gainDb == 0
                && clip.fadeIn == 0 && clip.fadeOut == 0 && ! clip.reverse && clip.semitones == 0 && clip.cents == 0;
            if (unedited)
            {
                // End -1 makes the engine use the clip's whole length; a clip shorter than its
                // audio is cut there with a 2 ms fade.
                play.end = length < total ? length : -1;
                play.fadeOut = length < total ? (int) ms2 : 0;
            }
            else
            {
                play.offset = std::clamp (std::llround (beatSamples * clip.offset), 0ll, std::max (0ll, total - 1));
                const long long ts = std::clamp (std::llround (clip.trimStart * beatSamples), 0ll, length);
                play.trimStart = ts;
                // Overlapping trims leave an empty clip instead of an end before its start.
                const long long e = std::max (ts, std::min (length, length - std::llround (beatSamples * clip.trimEnd)));
                play.end = e;
                long long fadeIn = std::max (0ll, std::llround (beatSamples * clip.fadeIn));
                // A start inside the audio may hit a non-zero sample and click, so it gets at
                // least 2 ms of fade.
                if (ts > 0 || play.offset > 0 || clip.reverse)
                    fadeIn = std::max (fadeIn, ms2);
                long long fadeOut = std::max (0ll, std::llround (beatSamples * clip.fadeOut));
                if (e < length || length + play.offset < total || clip.reverse)
                    fadeOut = std::max (fadeOut, ms2);
                play.fadeIn = (int) fadeIn;
                play.fadeOut = (int) fadeOut;
            }
            lane.clips.push_back (play);
        }
        a->lanes.push_back (std::move (lane));
    }

    for (const auto& entry : used)
        a->holders.push_back (entry.second);
    // Must follow the holders loop, because the move empties the map. Buffers this build did not
    // use leave the cache here.
    if (options.live)
        cache = std::move (used);
    return a;
}
}
