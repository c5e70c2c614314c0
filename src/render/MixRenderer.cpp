#include "render/MixRenderer.h"
#include "render/MixVoiceEffects.h"
#include "analysis/AudioLoader.h"
#include <algorithm>
#include <cmath>

using ombrex::AutoParam;
using ombrex::StemKind;

/** One playback voice: the readers of the item it plays, the stretcher and the
    effect chain. Lives on the renderer's thread. */
struct MixRenderer::Voice
{
    int item = -1;
    juce::String path;
    std::unique_ptr<juce::AudioFormatReader> reader;
    bool hasStems = false;
    std::vector<ombrex::StemFile> stemFiles;
    std::array<std::unique_ptr<juce::AudioFormatReader>, maxStems> stemReaders;
    std::array<float, maxStems> stemGains {};
    double sourceRate = 44100.0;
    juce::int64 sourceFrame = 0;
    double carry = 0.0;
    float level = 0.0f;
    /// The item plays at its own tempo and rate: its frames pass unstretched.
    bool bypass = false;
    /// Seconds between handing a frame to the stretcher and hearing it.
    double lead = 0.0;
    juce::AudioBuffer<float> input { 2, 8192 };
    juce::AudioBuffer<float> stemBuffer { 2, 8192 };
    std::unique_ptr<ombrex::TimeStretcher> stretcher;
    MixVoiceEffects effects;
};

namespace
{
bool sameStems (const std::vector<ombrex::StemFile>& a, const std::vector<ombrex::StemFile>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t k = 0; k < a.size(); ++k)
        if (a[k].kind != b[k].kind || a[k].file.getFullPathName() != b[k].file.getFullPathName())
            return false;
    return true;
}

std::unique_ptr<juce::AudioFormatReader> openIfFile (const juce::File& file)
{
    if (! file.existsAsFile())
        return nullptr;
    return ombrex::AudioLoader::openReader (file);
}

double rateOf (const juce::AudioFormatReader* reader, double fallback)
{
    return reader != nullptr && reader->sampleRate > 0.0 ? reader->sampleRate : fallback;
}

void grow (juce::AudioBuffer<float>& buffer, int frames)
{
    if (buffer.getNumSamples() < frames)
        buffer.setSize (2, frames, false, false, true);
}

// Reads frames from a reader into channels 0 and 1 (a mono file on both); silence
// without a reader, past the end, or when the read fails.
void readInto (juce::AudioFormatReader* reader, juce::AudioBuffer<float>& buffer, int frames, juce::int64 at)
{
    if (reader == nullptr || ! reader->read (&buffer, 0, frames, at, true, true))
        buffer.clear (0, frames);
}
}

MixRenderer::MixRenderer (ombrex::MixTimeline t, std::map<std::string, juce::File> f, double rate,
                          ombrex::TimeStretcherFactory factory)
    : timeline (std::move (t)), sampleRate (rate), files (std::move (f)), makeStretcher (std::move (factory))
{
    if (stemLookup)
        for (const auto& [key, file] : files)
            if (auto list = stemLookup (file))
                stems[key] = std::move (*list);

    for (auto& v : voices)
    {
        v = std::make_unique<Voice>();
        v->sourceRate = sampleRate;
        v->stretcher = makeStretcher ? makeStretcher() : nullptr;
        if (v->stretcher != nullptr)
            v->stretcher->configure (sampleRate);
        v->effects.prepare (sampleRate);
    }
    scratch.setSize (2, blockFrames);

    originSeconds = timeline.seconds (timeline.firstBar);
    for (const auto& item : timeline.items)
    {
        const double start = std::max (item.cueInBar - (item.seamIn ? 0.125 : 0.0), item.startBar);
        const double end = std::min (item.cueOutBar + (item.seamOut ? 0.125 : 0.0), item.startBar + item.lengthBars);
        spanStarts.push_back (start);
        spanEnds.push_back (end);
        itemStarts.push_back (timeline.seconds (std::max (timeline.firstBar, start)) - originSeconds);
    }
    seek (0.0);
}

MixRenderer::~MixRenderer() = default;

double MixRenderer::position() const noexcept
{
    return seekSeconds + (double) framesSinceSeek / sampleRate;
}

double MixRenderer::endSeconds() const noexcept
{
    return timeline.seconds (timeline.totalBars()) - originSeconds + tailSeconds;
}

double MixRenderer::barAt (double secondsFromOrigin) const noexcept
{
    return timeline.bar (originSeconds + secondsFromOrigin);
}

double MixRenderer::fullMixGain (const ombrex::MixTimeline& tl, int item, double bar, const std::vector<StemKind>& kinds)
{
    static const std::vector<StemKind> base { StemKind::vocals, StemKind::drums, StemKind::bass, StemKind::other };
    const auto& list = kinds.empty() ? base : kinds;
    double sum = 0.0;
    for (auto k : list)
        sum += tl.gain (item, k, bar);
    return sum / (double) list.size();
}

std::array<MixRenderer::VoiceStatus, 2> MixRenderer::status() const
{
    const juce::SpinLock::ScopedLockType lock (statusLock);
    return published;
}

void MixRenderer::seek (double seconds)
{
    seekSeconds = seconds > 0.0 ? seconds : 0.0;
    framesSinceSeek = 0;
    itemStartFrames.clear();
    for (double t : itemStarts)
        itemStartFrames.push_back ((juce::int64) std::llround ((t - seekSeconds) * sampleRate));
    for (auto& v : voices)
    {
        v->item = -1;
        v->effects.clear();
    }
}

bool MixRenderer::playsAtUnity (int i) const
{
    // The tempo is steady outside the transition regions and changes only where a
    // region starts or ends; inside a ramp between two different tempos it glides.
    // So the rate is 1 throughout the span when it is 1 at each of those points
    // and no such ramp touches the span.
    const double s = spanStarts[(size_t) i], e = spanEnds[(size_t) i];
    std::vector<double> points { s };
    if (timeline.followTempo)
        for (size_t k = 0; k < timeline.transitions.size(); ++k)
        {
            const auto& r = timeline.transitions[k];
            const double rEnd = r.startBar + r.bars;
            if (rEnd < s || r.startBar >= e)
                continue;
            if (r.bars > 0 && r.spec.tempoMode == ombrex::TempoMatcher::RampMode::ramp
                && timeline.items[k].bpm != timeline.items[k + 1].bpm)
                return false;
            for (double p : { r.startBar, rEnd })
                if (p >= s && p < e)
                    points.push_back (p);
        }
    for (double p : points)
        if (timeline.rate (i, p) != 1.0)
            return false;
    return true;
}

void MixRenderer::startItem (Voice& v, int i, double bar)
{
    const auto& item = timeline.items[(size_t) i];
    v.item = i;
    v.effects.startItem ((float) timeline.param (i, AutoParam::volume, bar));
    v.level = 0.0f;
    v.carry = 0.0;
    v.stemGains.fill (0.0f);

    const auto key = item.entryId.toStdString();
    const auto found = files.find (key);
    const auto file = found != files.end() ? found->second : juce::File();

    if (auto s = stems.find (key); s != stems.end())
    {
        v.hasStems = true;
        if (! (sameStems (v.stemFiles, s->second) && v.stemReaders[0] != nullptr))
        {
            const auto count = std::min (s->second.size(), (size_t) maxStems);
            v.stemFiles.assign (s->second.begin(), s->second.begin() + (long) count);
            for (size_t k = 0; k < (size_t) maxStems; ++k)
                v.stemReaders[k] = k < count ? openIfFile (v.stemFiles[k].file) : nullptr;
        }
        v.sourceRate = rateOf (v.stemReaders[0].get(), sampleRate);
    }
    else
    {
        v.hasStems = false;
        if (v.path != file.getFullPathName() || v.reader == nullptr)
        {
            v.reader = openIfFile (file);
            v.path = file.getFullPathName();
        }
        v.sourceRate = rateOf (v.reader.get(), sampleRate);
    }

    // The file time under the current bar.
    v.sourceFrame = (juce::int64) std::llround ((item.firstBeat + (bar - item.gridBar) * 240.0 / item.bpm) * v.sourceRate);

    v.bypass = v.stretcher == nullptr || (v.sourceRate == sampleRate && playsAtUnity (i));
    v.lead = 0.0;
    if (v.bypass)
        return;

    // Prime the stretcher so that the next block starts at the source position.
    const double ratio = timeline.rate (i, bar) * v.sourceRate / sampleRate;
    v.stretcher->setTransposeFactor (v.sourceRate / sampleRate);
    v.stretcher->setPlaybackRate (ratio);
    const int seekLength = std::max (0, v.stretcher->outputSeekLength (ratio));
    v.lead = (double) seekLength / ratio / sampleRate;
    readSource (v, seekLength, bar);
    const float* in[2] = { v.input.getReadPointer (0), v.input.getReadPointer (1) };
    v.stretcher->outputSeek (in, seekLength);
}

void MixRenderer::readSource (Voice& v, int frames, double gainBar)
{
    if (frames < 1)
        return;
    grow (v.input, frames);

    if (! v.hasStems)
    {
        readInto (v.reader.get(), v.input, frames, v.sourceFrame);
    }
    else
    {
        // Stems are gained and summed here, before the one stretcher of the voice.
        // The gain of a frame is the one at the time it will be heard.
        grow (v.stemBuffer, frames);
        v.input.clear (0, frames);
        float sum = 0.0f;
        for (size_t k = 0; k < v.stemFiles.size(); ++k)
        {
            const float from = v.stemGains[k];
            const float to = (float) timeline.gain (v.item, v.stemFiles[k].kind, gainBar);
            v.stemGains[k] = to;
            sum += to;
            if (v.stemReaders[k] == nullptr || (from == 0.0f && to == 0.0f))
                continue;
            readInto (v.stemReaders[k].get(), v.stemBuffer, frames, v.sourceFrame);
            for (int c = 0; c < 2; ++c)
            {
                const float* src = v.stemBuffer.getReadPointer (c);
                float* dst = v.input.getWritePointer (c);
                if (from == to)
                    juce::FloatVectorOperations::addWithMultiply (dst, src, to, frames);
                else
                    for (int j = 0; j < frames; ++j)
                        dst[j] += src[j] * (from + (float) (j + 1) * (to - from) / (float) frames);
            }
        }
        v.level = v.stemFiles.empty() ? 0.0f : sum / (float) v.stemFiles.size();
    }
    v.sourceFrame += frames;
}

void MixRenderer::renderVoice (Voice& v, int n, double bar)
{
    const int i = v.item;
    const double step = timeline.rate (i, bar) * v.sourceRate / sampleRate;
    const double need = step * n + v.carry;
    const int m = (int) need;
    v.carry = need - m;

    const double gainBar = v.lead > 0.0 ? barAt (position() + v.lead) : bar;
    readSource (v, m, gainBar);

    float* out[2] = { scratch.getWritePointer (0), scratch.getWritePointer (1) };
    if (v.bypass)
    {
        const int copied = std::min (m, n);
        for (int c = 0; c < 2; ++c)
        {
            if (copied > 0)
                std::copy_n (v.input.getReadPointer (c), copied, out[c]);
            std::fill (out[c] + copied, out[c] + n, 0.0f);
        }
    }
    else
    {
        const float* in[2] = { v.input.getReadPointer (0), v.input.getReadPointer (1) };
        v.stretcher->setPlaybackRate (step);
        v.stretcher->process (in, m, out, n);
    }

    if (! v.hasStems)
    {
        const auto g = (float) fullMixGain (timeline, i, bar, {});
        const float from = v.level;
        for (int c = 0; c < 2; ++c)
            for (int j = 0; j < n; ++j)
                out[c][j] *= from + (float) (j + 1) * (g - from) / (float) n;
        v.level = g;
    }
}

void MixRenderer::runEffects (Voice& v, int n, double bar)
{
    const int i = v.item;
    MixVoiceEffects::Values values;
    values.volume = (float) timeline.param (i, AutoParam::volume, bar);
    values.filter = timeline.param (i, AutoParam::filter, bar);
    values.crush = (float) timeline.param (i, AutoParam::crush, bar);
    values.reverb = (float) timeline.param (i, AutoParam::reverb, bar);
    values.echo = (float) timeline.param (i, AutoParam::echo, bar);
    values.pan = timeline.param (i, AutoParam::pan, bar);
    values.tempo = timeline.tempo (bar);
    if ((size_t) i < timeline.transitions.size())
    {
        const auto& region = timeline.transitions[(size_t) i];
        values.echoOut = region.spec.preset == ombrex::TransitionPreset::echoOut && bar >= region.startBar;
    }
    v.effects.process (scratch.getWritePointer (0), scratch.getWritePointer (1), n, values);
}

int MixRenderer::render (juce::AudioBuffer<float>& output, int startFrame, int numFrames)
{
    std::array<VoiceStatus, 2> fresh {};
    int done = 0;
    const auto endFrame = (juce::int64) std::ceil ((endSeconds() - seekSeconds) * sampleRate - 1.0e-9);

    while (done < numFrames)
    {
        const auto left = endFrame - framesSinceSeek;
        if (left <= 0)
            break;
        int n = (int) std::min<juce::int64> (
            { (juce::int64) (blockFrames - framesSinceSeek % blockFrames), (juce::int64) (numFrames - done), left });
        // A block never runs across the start of an item.
        for (auto s : itemStartFrames)
        {
            const auto k = s - framesSinceSeek;
            if (k > 0 && k < n)
                n = (int) k;
        }

        const double bar = barAt (position());

        // Each lane plays the latest item that covers this bar.
        std::array<int, 2> wanted { -1, -1 };
        for (size_t i = 0; i < timeline.items.size(); ++i)
            if (itemStartFrames[i] <= framesSinceSeek && bar < spanEnds[i])
                wanted[(size_t) (timeline.items[i].lane & 1)] = (int) i;
        for (size_t lane = 0; lane < 2; ++lane)
            if (wanted[lane] >= 0 && voices[lane]->item != wanted[lane])
                startItem (*voices[lane], wanted[lane], bar);
        for (auto& v : voices)
            if (v->item >= 0 && spanEnds[(size_t) v->item] <= bar)
                v->item = -1;

        for (int c = 0; c < 2; ++c)
            output.clear (c, startFrame + done, n);

        for (size_t lane = 0; lane < 2; ++lane)
        {
            auto& v = *voices[lane];
            scratch.clear (0, n);
            auto& st = fresh[lane];
            if (v.item >= 0)
            {
                renderVoice (v, n, bar);
                runEffects (v, n, bar);
                st.item = v.item;
                st.ratio = timeline.rate (v.item, bar);
                st.gain = v.level;
                st.sourceSeconds = (double) v.sourceFrame / v.sourceRate;
            }
            else
            {
                v.effects.processIdle (scratch.getWritePointer (0), scratch.getWritePointer (1), n);
                st = {};
            }
            st.echo = v.effects.echoShare();
            for (int c = 0; c < 2; ++c)
                output.addFrom (c, startFrame + done, scratch, c, 0, n);
        }

        done += n;
        framesSinceSeek += n;
    }

    const juce::SpinLock::ScopedLockType lock (statusLock);
    published = fresh;
    return done;
}
