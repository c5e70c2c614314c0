#include "audio/LoopCapture.h"
#include <algorithm>

namespace lumo
{
LoopCapture::~LoopCapture()
{
    delete armed.exchange (nullptr);
}

void LoopCapture::setWait (std::function<void()> function)
{
    wait = std::move (function);
}

bool LoopCapture::safeToFree (long long stamp) const noexcept
{
    // A process call that starts after the exchange reads the new pointer, so the old
    // one is free once none runs now, or two have completed since.
    return ! busy.load() || calls.load() >= stamp + 2;
}

void LoopCapture::collectRetired()
{
    retired.erase (std::remove_if (retired.begin(), retired.end(), [this] (const Retired& r) { return safeToFree (r.stamp); }),
                   retired.end());
}

std::unique_ptr<LoopCapture::Capture> LoopCapture::unpublish()
{
    std::unique_ptr<Capture> old (armed.exchange (nullptr));
    collectRetired();
    if (old == nullptr)
        return nullptr;
    const long long stamp = calls.load();
    if (! safeToFree (stamp) && wait)
        wait();
    if (safeToFree (stamp))
        return old;
    retired.push_back ({ std::move (old), stamp });
    return nullptr;
}

void LoopCapture::arm (long long start, int frames)
{
    auto next = std::make_unique<Capture>();
    next->audio.setSize (2, std::max (1, frames));
    next->audio.clear();
    next->start = start;
    unpublish();
    armed.store (next.release());
}

void LoopCapture::disarm()
{
    unpublish();
}

float LoopCapture::progress() const noexcept
{
    const auto* c = armed.load();
    if (c == nullptr || c->complete.load())
        return 0.0f;
    return (float) c->written.load() / (float) c->audio.getNumSamples();
}

juce::AudioBuffer<float> LoopCapture::takeResult()
{
    if (auto result = takeFinished())
        return std::move (result->buffer);
    return {};
}

bool LoopCapture::isFinished() const noexcept
{
    const auto* c = armed.load();
    return c != nullptr && c->complete.load();
}

std::optional<LoopCapture::Result> LoopCapture::takeFinished()
{
    const auto* c = armed.load();
    if (c == nullptr || ! c->complete.load())
        return std::nullopt;
    const long long end = c->end;
    // Once complete the audio thread no longer writes into it, so even a capture that
    // has to wait on the retire list can be copied out.
    if (auto done = unpublish())
        return Result { std::move (done->audio), end };
    return Result { retired.back().capture->audio, end };
}

void LoopCapture::process (const juce::AudioBuffer<float>& block, long long time) noexcept
{
    busy.store (true);
    auto* c = armed.load();
    const int n = block.getNumSamples();
    if (c != nullptr && ! c->complete.load() && block.getNumChannels() > 0 && n > 0)
    {
        const int length = c->audio.getNumSamples();
        const long long from = std::max (time, c->start);
        const long long to = std::min (time + n, c->start + length);
        if (to > from)
        {
            const int source = (int) (from - time), target = (int) (from - c->start), count = (int) (to - from);
            for (int ch = 0; ch < 2; ++ch)
                c->audio.copyFrom (ch, target, block, std::min (ch, block.getNumChannels() - 1), source, count);
            c->written.store (std::max (c->written.load(), target + count));
        }
        if (time + n >= c->start + length)
        {
            c->end = c->start + length;
            c->complete.store (true);
        }
    }
    calls.fetch_add (1);
    busy.store (false);
}
}
