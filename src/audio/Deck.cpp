#include "audio/Deck.h"
#include "analysis/AudioLoader.h"
#include "audio/CatmullRom.h"
#include "audio/DeckEngine.h"
#include "core/Log.h"
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
bool before (uint32_t a, uint32_t b) noexcept { return (int32_t) (a - b) < 0; }
}

// ---- Media -------------------------------------------------------------------

void Deck::Media::decode (const std::vector<juce::File>& files)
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
    // A header that claims more than three hours would ask for gigabytes per voice.
    if (longest < 0 || (double) longest > sampleRate * 3.0 * 3600.0)
    {
        ombrex::log ("deck", files.front().getFileName() + ": implausible length, not loaded");
        failed.store (true);
        return;
    }
    try
    {
        for (int v = 0; v < voiceCount; ++v)
            voices[(size_t) v].assign ((size_t) longest * 2, 0);
    }
    catch (const std::bad_alloc&)
    {
        for (auto& v : voices)
            std::vector<int16_t>().swap (v);
        failed.store (true);
        return;
    }
    length = longest;
    ready.store (true, std::memory_order_release);

    constexpr int block = 32768;
    juce::AudioBuffer<float> buffer (2, block);
    for (juce::int64 start = 0; start < length; start += block)
    {
        if (cancel.load())
            return;
        const int n = (int) std::min<juce::int64> (block, length - start);
        for (int v = 0; v < voiceCount; ++v)
        {
            auto* reader = readers[v];
            buffer.clear();
            reader->read (&buffer, 0, n, start, true, true);
            if (reader->numChannels == 1)
                buffer.copyFrom (1, 0, buffer, 0, 0, n);
            auto& out = voices[(size_t) v];
            const float* l = buffer.getReadPointer (0);
            const float* r = buffer.getReadPointer (1);
            for (int i = 0; i < n; ++i)
            {
                auto toSample = [] (float x) -> int16_t {
                    if (! std::isfinite (x))
                        return 0;
                    return (int16_t) std::clamp (x * 32767.0f, -32767.0f, 32767.0f);
                };
                out[(size_t) (start + i) * 2] = toSample (l[i]);
                out[(size_t) (start + i) * 2 + 1] = toSample (r[i]);
            }
        }
        decodedFrames.store (start + n, std::memory_order_release);
    }
}

// ---- message thread ------------------------------------------------------------

Deck::Deck (DeckEngine& e, int i) : index (i), engine (e)
{
    fxOutput.setSize (2, ombrex::sliceFrames);
}

Deck::~Deck()
{
    for (auto& m : keepAlive)
        m->cancel.store (true);
}

void Deck::load (const juce::File& file, const std::optional<std::vector<ombrex::StemFile>>& stems,
                 const std::optional<ombrex::BeatGrid>& newGrid)
{
    releaseRetired();
    // The load must really be queued before the media in use is retired: with a full
    // queue the audio thread keeps playing the old media, so it stays current.
    if ((writeIndex.load() + 1) % queueSize == readIndex.load (std::memory_order_acquire))
    {
        ombrex::log ("deck", "deck " + juce::String (index) + ": command queue full, load of " + file.getFileName() + " dropped");
        return;
    }

    auto media = std::make_shared<Media>();
    std::vector<juce::File> files;
    voiceKinds.clear();
    if (! stems.has_value() || stems->size() <= 1)
        files.push_back (file);
    else
        for (auto& s : *stems)
            if ((int) files.size() < maxVoices)
            {
                files.push_back (s.file);
                voiceKinds.push_back (s.kind);
            }
    media->voiceCount = (int) files.size();
    stemMode = ! voiceKinds.empty();
    loadedPath = file.getFullPathName();

    if (current != nullptr)
        retired.push_back ({ current, postedCount.load() + 1 });
    current = media;
    keepAlive.push_back (media);

    std::weak_ptr<Media> weak = media;
    engine.decodePool.addJob ([weak, files] {
        juce::Thread::setCurrentThreadName ("Ombrex deck decode");
        if (auto strong = weak.lock())
            strong->decode (files);
    });

    muted = {};
    soloVoice = -1;
    stemGains.clear();
    applyVoiceGains();
    controls.transitionEchoAmount.store (0.0f);
    controls.transitionEchoBeats.store (0.75f);
    grid = newGrid;
    controls.gridTempo.store (grid.has_value() ? grid->bpm : 0.0);

    const double start = grid.has_value() ? grid->firstBeat : 0.0;
    post ({ CommandType::load, start, 0.0, 0, media.get() });
    recordOptimistic (start, false);
}

void Deck::releaseRetired()
{
    const auto consumed = consumedCount.load (std::memory_order_acquire);
    for (auto it = retired.begin(); it != retired.end();)
    {
        if (! before (consumed, it->sequence))
        {
            it->media->cancel.store (true);
            keepAlive.erase (std::remove (keepAlive.begin(), keepAlive.end(), it->media), keepAlive.end());
            it = retired.erase (it);
        }
        else
            ++it;
    }
}

bool Deck::post (const Command& command)
{
    releaseRetired();
    const auto w = writeIndex.load (std::memory_order_relaxed);
    const auto next = (w + 1) % queueSize;
    if (next == readIndex.load (std::memory_order_acquire))
        return false;
    queue[w] = command;
    postedCount.fetch_add (1);
    writeIndex.store (next, std::memory_order_release);
    return true;
}

void Deck::recordOptimistic (std::optional<double> seconds, bool isNowPlaying)
{
    if (seconds.has_value())
    {
        hasOptimistic = true;
        optimisticPosition = *seconds;
    }
    optimisticSnapshot = postedCount.load();
    optimisticPlaying = isNowPlaying;
}

bool Deck::isLoaded() const
{
    return current != nullptr && current->ready.load (std::memory_order_acquire) && ! current->failed.load();
}

double Deck::duration() const
{
    if (current == nullptr || ! current->ready.load (std::memory_order_acquire))
        return 0.0;
    return (double) current->length / current->sampleRate;
}

bool Deck::isPlaying() const
{
    if (before (consumedCount.load (std::memory_order_acquire), optimisticSnapshot))
        return optimisticPlaying;
    return publishedPlaying.load();
}

double Deck::position() const
{
    if (hasOptimistic && before (consumedCount.load (std::memory_order_acquire), optimisticSnapshot))
        return optimisticPosition;
    return publishedPosition.load();
}

void Deck::pause()
{
    // Keep the place where the deck was heard last, not an older optimistic position.
    const double where = position();
    post ({ CommandType::pause, 0.0, 0.0, 0, nullptr });
    recordOptimistic (where, false);
}

void Deck::play()
{
    const double where = position();
    post ({ CommandType::play, 0.0, 0.0, 0, nullptr });
    recordOptimistic (where, current != nullptr);
}

void Deck::seek (double seconds)
{
    if (! std::isfinite (seconds) || seconds < 0.0)
        seconds = 0.0;
    const double d = duration();
    if (d > 0.0)
        seconds = std::clamp (seconds, 0.0, d);
    const bool wasPlaying = isPlaying();
    post ({ CommandType::seek, seconds, 0.0, 0, nullptr });
    recordOptimistic (seconds, wasPlaying);
}

void Deck::scrub (double seconds)
{
    if (! std::isfinite (seconds))
        return;
    if (isPlaying())
    {
        const double where = std::max (0.0, position() + seconds);
        post ({ CommandType::nudge, seconds, 0.0, 0, nullptr });
        recordOptimistic (where, true);
        return;
    }
    const double where = std::clamp (position() + seconds, 0.0, duration());
    post ({ CommandType::scrub, seconds, 0.0, 0, nullptr });
    recordOptimistic (where, false);
}

void Deck::applyVoiceGains()
{
    float full = 1.0f;
    if (stemMode)
        full = 0.0f;
    else if (! stemGains.empty())
    {
        double sum = 0.0;
        for (auto& [kind, gain] : stemGains)
            sum += gain;
        full = (float) (sum / (double) stemGains.size());
    }
    controls.voiceGains[0].store (full);
    for (int j = 0; j < maxVoices; ++j)
    {
        float g = 0.0f;
        if (j < (int) voiceKinds.size() && ! muted[(size_t) j] && stemMode && (soloVoice < 0 || soloVoice == j))
        {
            auto it = stemGains.find ((int) voiceKinds[(size_t) j]);
            g = it != stemGains.end() ? (float) it->second : 1.0f;
        }
        controls.voiceGains[(size_t) j + 1].store (g);
    }
}

std::optional<Deck::RenderClock> Deck::renderClock() const
{
    for (int tries = 0; tries < 8; ++tries)
    {
        const auto s1 = clockSequence.load (std::memory_order_acquire);
        if (s1 & 1u)
            continue;
        RenderClock clock { publishedPosition.load (std::memory_order_acquire),
                            publishedSampleTime.load (std::memory_order_acquire),
                            publishedRate.load (std::memory_order_acquire) };
        const bool isOn = publishedPlaying.load (std::memory_order_acquire);
        std::atomic_thread_fence (std::memory_order_acquire);
        if (clockSequence.load (std::memory_order_relaxed) != s1)
            continue;
        if (! isOn)
            return std::nullopt;
        return clock;
    }
    return std::nullopt;
}

// ---- audio thread --------------------------------------------------------------

void Deck::prepare (double rate)
{
    deviceRate = rate;
    if (stretcherA == nullptr)
        stretcherA = ombrex::makeTimeStretcher();
    if (stretcherB == nullptr)
        stretcherB = ombrex::makeTimeStretcher();
    stretcherA->configure (rate);
    stretcherB->configure (rate);
    if (dryInput.getNumSamples() != stretchInputFrames)
        dryInput.setSize (2, stretchInputFrames);
    if (fxInput.getNumSamples() != stretchInputFrames)
        fxInput.setSize (2, stretchInputFrames);
    fxOutput.setSize (2, ombrex::sliceFrames);
    effects.prepare (rate);
    positionJump = true;
}

void Deck::apply (const Command& c) noexcept
{
    switch (c.type)
    {
        case CommandType::load:
            position_ = 0.0;
            playing = armed = false;
            scrubTarget = -1.0;
            scrubVelocity = 0.0;
            loopStartSeconds = loopEndSeconds = -1.0;
            loopStartFrame = loopEndFrame = -1;
            media = c.media;
            pendingSeek = c.value;
            seekPending = true;
            effects.trackLoaded();
            readCursor = 0;
            positionJump = true;
            break;
        case CommandType::play:
            if (media != nullptr)
            {
                playing = true;
                positionJump = true;
                brakeRemaining = 0.0;
                scrubTarget = -1.0;
                scrubVelocity = 0.0;
            }
            break;
        case CommandType::pause:
            playing = armed = false;
            brakeRemaining = 0.0;
            break;
        case CommandType::seek:
            pendingSeek = c.value;
            seekPending = true;
            positionJump = true;
            scrubTarget = -1.0;
            scrubVelocity = 0.0;
            break;
        case CommandType::nudge:
            if (mediaReady())
            {
                position_ = std::max (0.0, position_ + c.value * media->sampleRate);
                positionJump = true;
            }
            break;
        case CommandType::scrub:
            if (mediaReady() && ! playing)
            {
                const double from = scrubTarget >= 0.0 ? scrubTarget : position_;
                scrubTarget = std::clamp (from + c.value * media->sampleRate, 0.0, (double) media->length);
                positionJump = true;
            }
            break;
        case CommandType::setLoop:
            loopStartSeconds = c.value;
            loopEndSeconds = c.secondValue;
            loopStartFrame = loopEndFrame = -1;
            break;
        case CommandType::clearLoop:
            loopStartSeconds = loopEndSeconds = -1.0;
            loopStartFrame = loopEndFrame = -1;
            break;
        case CommandType::armStart:
            armLeaderPosition = c.value;
            armOwnStart = c.secondValue;
            armLeader = c.deckIndex;
            armed = true;
            break;
        case CommandType::brake:
            if (playing)
                brakeTotal = brakeRemaining = c.value * deviceRate;
            break;
    }
}

void Deck::drain() noexcept
{
    auto r = readIndex.load (std::memory_order_relaxed);
    const auto w = writeIndex.load (std::memory_order_acquire);
    uint32_t count = 0;
    while (r != w)
    {
        apply (queue[r]);
        r = (r + 1) % queueSize;
        ++count;
    }
    readIndex.store (r, std::memory_order_release);
    if (count > 0)
        consumedCount.fetch_add (count, std::memory_order_release);

    if (! mediaReady())
        return;
    const double sr = media->sampleRate;
    if (seekPending)
    {
        position_ = std::clamp (pendingSeek * sr, 0.0, (double) media->length);
        seekPending = false;
        positionJump = true;
    }
    if (loopEndSeconds >= 0.0 && loopStartSeconds >= 0.0 && loopEndFrame < 0)
    {
        const auto start = (juce::int64) std::llround (loopStartSeconds * sr);
        const auto end = (juce::int64) std::llround (loopEndSeconds * sr);
        if (start < end)
        {
            loopStartFrame = start;
            loopEndFrame = end;
            if (position_ >= (double) end)
            {
                position_ = (double) start + std::fmod (position_ - (double) start, (double) (end - start));
                positionJump = true;
            }
        }
    }
}

void Deck::publishClock (juce::int64 sampleTime) noexcept
{
    clockSequence.fetch_add (1, std::memory_order_acq_rel);
    std::atomic_thread_fence (std::memory_order_release);
    double seconds = 0.0;
    if (mediaReady())
        seconds = position_ / media->sampleRate;
    else if (seekPending)
        seconds = pendingSeek;
    publishedPosition.store (seconds, std::memory_order_release);
    publishedSampleTime.store (sampleTime, std::memory_order_release);
    publishedRate.store (controls.rate.load(), std::memory_order_release);
    publishedPlaying.store (playing && mediaReady(), std::memory_order_release);
    clockSequence.fetch_add (1, std::memory_order_release);
}

void Deck::testArmedStart (const Deck& leader, int n) noexcept
{
    if (! armed || ! leader.mediaReady() || ! leader.playing)
        return;
    const double leaderRate = leader.media->sampleRate;
    const double leaderStep = leaderRate * leader.controls.rate.load() / deviceRate;
    if (leaderStep <= 0.0)
        return;
    const double frames = (armLeaderPosition * leaderRate - leader.position_) / leaderStep;
    if (frames >= n)
        return;
    double start = armOwnStart;
    if (frames < 0.0)
        start += (-frames / deviceRate) * controls.rate.load();
    else
        startOffset = (int) std::ceil (frames);
    pendingSeek = std::max (0.0, start);
    seekPending = true;
    playing = true;
    positionJump = true;
    armed = false;
    if (mediaReady())
    {
        position_ = std::clamp (pendingSeek * media->sampleRate, 0.0, (double) media->length);
        seekPending = false;
    }
}

float Deck::voiceTarget (int voice) const noexcept
{
    return media->voiceCount == 1 ? controls.voiceGains[0].load() : controls.voiceGains[(size_t) voice + 1].load();
}

float Deck::sampleAt (int voice, int channel, juce::int64 frame) const noexcept
{
    if (validLoop() && frame >= loopEndFrame)
        frame = loopStartFrame + (frame - loopStartFrame) % (loopEndFrame - loopStartFrame);
    if (frame < 0 || frame >= decodedThisSlice)
        return 0.0f;
    return (float) media->voices[(size_t) voice][(size_t) frame * 2 + (size_t) channel] / 32767.0f;
}

void Deck::readInput (int frames, uint32_t mask) noexcept
{
    const int count = std::min (frames, stretchInputFrames);
    float* dl = dryInput.getWritePointer (0);
    float* dr = dryInput.getWritePointer (1);
    float* fl = fxInput.getWritePointer (0);
    float* fr = fxInput.getWritePointer (1);
    std::fill (dl, dl + count, 0.0f);
    std::fill (dr, dr + count, 0.0f);
    if (mask != 0)
    {
        std::fill (fl, fl + count, 0.0f);
        std::fill (fr, fr + count, 0.0f);
    }
    if (media == nullptr || count <= 0)
        return;

    const int voices = media->voiceCount;
    std::array<float, maxVoices> from {}, to {};
    for (int v = 0; v < voices; ++v)
    {
        const size_t gi = voices == 1 ? 0 : (size_t) v + 1;
        from[(size_t) v] = previousGains[gi];
        to[(size_t) v] = voiceTarget (v);
    }

    juce::int64 cursor = readCursor;
    const float scale = 1.0f / 32767.0f;
    for (int j = 0; j < count; ++j)
    {
        if (cursor >= 0 && cursor < decodedThisSlice)
        {
            const float ramp = (float) (j + 1) / (float) count;
            for (int v = 0; v < voices; ++v)
            {
                const float g = (from[(size_t) v] + (to[(size_t) v] - from[(size_t) v]) * ramp) * scale;
                if (g == 0.0f)
                    continue;
                const int16_t* s = media->voices[(size_t) v].data() + cursor * 2;
                if ((mask >> v) & 1u)
                {
                    fl[j] += s[0] * g;
                    fr[j] += s[1] * g;
                }
                else
                {
                    dl[j] += s[0] * g;
                    dr[j] += s[1] * g;
                }
            }
        }
        if (validLoop() && cursor + 1 >= loopEndFrame)
            cursor = loopStartFrame;
        else
            ++cursor;
    }
    readCursor = cursor;
    for (int v = 0; v < voices; ++v)
        previousGains[voices == 1 ? 0 : (size_t) v + 1] = to[(size_t) v];
}

uint32_t Deck::render (float* const* dry, int n) noexcept
{
    const int s = std::min (startOffset, n);
    startOffset = 0;
    const int k = n - s;
    std::fill (dry[0], dry[0] + n, 0.0f);
    std::fill (dry[1], dry[1] + n, 0.0f);

    const bool loaded = media != nullptr && media->ready.load (std::memory_order_acquire) && ! media->failed.load();
    const bool wantStretch = controls.keyLock.load() && brakeRemaining <= 0.0;
    if (wantStretch != stretchMode)
    {
        stretchMode = wantStretch;
        positionJump = true;
    }
    uint32_t mask = 0;
    if (media != nullptr && media->voiceCount >= 2)
        mask = controls.fxMask.load() & ((1u << media->voiceCount) - 1u);
    if (mask != effectiveMask)
    {
        effectiveMask = mask;
        positionJump = true;
    }
    if (mask != 0)
        fxOutput.clear (0, n);
    if (! loaded)
        return mask;

    if (playing || scrubTarget >= 0.0)
        decodedThisSlice = media->decodedFrames.load (std::memory_order_acquire);

    const double r = media->sampleRate / deviceRate;
    const double step = std::clamp (controls.rate.load(), 0.25, 4.0) * r;
    if (playing)
    {
        if (k > 0)
        {
            if (stretchMode)
                renderStretch (dry, s, n, r, step);
            else
                renderVarispeed (dry, s, n, step);
        }
        if (position_ >= (double) media->length)
        {
            playing = false;
            position_ = (double) media->length;
        }
    }
    else if (scrubTarget >= 0.0)
        renderScrub (dry, n, r);
    return mask;
}

void Deck::renderStretch (float* const* dry, int s, int n, double r, double step) noexcept
{
    const int k = n - s;
    float* fx[2] = { fxOutput.getWritePointer (0) + s, fxOutput.getWritePointer (1) + s };
    if (positionJump)
    {
        positionJump = false;
        const double seekStep = std::clamp (step, 0.25, 4.0);
        stretcherA->setTransposeFactor (r);
        stretcherA->setPlaybackRate (seekStep);
        const int length = std::min (stretcherA->outputSeekLength (seekStep), stretchInputFrames);
        readCursor = (juce::int64) position_;
        readInput (length, effectiveMask);
        stretcherA->outputSeek (dryInput.getArrayOfReadPointers(), length);
        if (effectiveMask != 0)
        {
            stretcherB->setTransposeFactor (r);
            stretcherB->setPlaybackRate (seekStep);
            stretcherB->outputSeek (fxInput.getArrayOfReadPointers(), length);
        }
        inputFraction = 0.0;
    }

    stretcherA->setTransposeFactor (r);
    stretcherA->setPlaybackRate (step);
    const double wanted = k * step + inputFraction;
    const int inputs = (int) std::min<double> (std::trunc (wanted), stretchInputFrames);
    inputFraction = wanted - inputs;
    readInput (inputs, effectiveMask);
    float* out[2] = { dry[0] + s, dry[1] + s };
    stretcherA->process (dryInput.getArrayOfReadPointers(), inputs, out, k);
    if (effectiveMask != 0)
    {
        stretcherB->setTransposeFactor (r);
        stretcherB->setPlaybackRate (step);
        stretcherB->process (fxInput.getArrayOfReadPointers(), inputs, fx, k);
    }

    position_ += k * step;
    while (validLoop() && position_ >= (double) loopEndFrame)
    {
        position_ -= (double) (loopEndFrame - loopStartFrame);
        loopPasses.fetch_add (1, std::memory_order_relaxed);
    }
}

void Deck::renderVarispeed (float* const* dry, int s, int n, double step) noexcept
{
    positionJump = true;
    std::array<float, 7> targets {};
    for (size_t g = 0; g < 7; ++g)
        targets[g] = controls.voiceGains[g].load();
    const int voices = media->voiceCount;
    float* fl = fxOutput.getWritePointer (0);
    float* fr = fxOutput.getWritePointer (1);
    const int span = n - s;

    for (int j = s; j < n; ++j)
    {
        const double fi = std::floor (position_);
        const auto i = (juce::int64) fi;
        const float t = (float) (position_ - fi);
        float sums[2][2] {};
        for (int v = 0; v < voices; ++v)
        {
            const size_t gi = voices == 1 ? 0 : (size_t) v + 1;
            const float g = previousGains[gi] + (targets[gi] - previousGains[gi]) * (float) (j - s + 1) / (float) span;
            if (g == 0.0f)
                continue;
            const int bus = (effectiveMask >> v) & 1u ? 1 : 0;
            for (int c = 0; c < 2; ++c)
                sums[bus][c] += g * ombrex::catmullRom (sampleAt (v, c, i - 1), sampleAt (v, c, i), sampleAt (v, c, i + 1),
                                                sampleAt (v, c, i + 2), t);
        }
        dry[0][j] = sums[0][0];
        dry[1][j] = sums[0][1];
        if (effectiveMask != 0)
        {
            fl[j] = sums[1][0];
            fr[j] = sums[1][1];
        }

        if (brakeRemaining > 0.0)
        {
            brakeRemaining -= 1.0;
            const double f = brakeTotal > 0.0 ? std::max (0.0, brakeRemaining / brakeTotal) : 0.0;
            position_ += step * f * f;
            if (brakeRemaining <= 0.0)
            {
                brakeRemaining = 0.0;
                playing = false;
                break;
            }
        }
        else
        {
            position_ += step;
            if (validLoop() && position_ >= (double) loopEndFrame)
            {
                position_ -= (double) (loopEndFrame - loopStartFrame);
                loopPasses.fetch_add (1, std::memory_order_relaxed);
            }
        }
    }
    previousGains = targets;
}

void Deck::renderScrub (float* const* dry, int n, double r) noexcept
{
    const int voices = media->voiceCount;
    const double limit = 4.0 * r;
    const double last = std::max (0.0, (double) media->length - 1.0);
    for (int j = 0; j < n; ++j)
    {
        const double wantedVelocity = std::clamp ((scrubTarget - position_) / (0.025 * deviceRate), -limit, limit);
        scrubVelocity += (wantedVelocity - scrubVelocity) * 0.004;
        position_ = std::clamp (position_ + scrubVelocity, 0.0, last);
        const float gain = (float) std::min (1.0, 3.0 * std::abs (scrubVelocity) / r);
        const double fi = std::floor (position_);
        const auto i = (juce::int64) fi;
        const float t = (float) (position_ - fi);
        for (int v = 0; v < voices; ++v)
        {
            const float g = voiceTarget (v) * gain;
            if (g == 0.0f)
                continue;
            for (int c = 0; c < 2; ++c)
                dry[c][j] += g * ombrex::catmullRom (sampleAt (v, c, i - 1), sampleAt (v, c, i), sampleAt (v, c, i + 1),
                                             sampleAt (v, c, i + 2), t);
        }
    }
    if (std::abs (scrubTarget - position_) < 2.0 && std::abs (scrubVelocity) < 0.01 * r)
        scrubTarget = -1.0;
}

// ---- effects -------------------------------------------------------------------

void Deck::processEffects (float* const* dry, int n, uint32_t mask) noexcept
{
    float* fx[2] = { fxOutput.getWritePointer (0), fxOutput.getWritePointer (1) };
    effects.process (dry, fx, n, mask != 0, controls);
}
