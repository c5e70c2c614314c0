/*
 * The message thread publishes a heap-allocated capture through one atomic pointer; process fills
 * it block by block and marks it complete. Taking it back swaps the pointer for null, and the
 * handoff then settles when the capture may be freed, since a process call under way can still
 * hold the old pointer.
 */
#include "audio/LoopCapture.h"
#include <algorithm>

namespace lumo
{
LoopCapture::~LoopCapture()
{
    // Deletes at once, without the handoff, so process must have stopped running by now.
    delete armed.exchange (nullptr);
}

void LoopCapture::setWait (std::function<void()> function)
{
    handoff.setWait (std::move (function));
}

LoopCapture::Unpublished LoopCapture::unpublish()
{
    Unpublished u;
    u.capture.reset (armed.exchange (nullptr));
    handoff.collect();
    // With nothing armed there is nothing to wait for, and inUse stays false.
    if (u.capture != nullptr)
    {
        u.stamp = handoff.stamp();
        u.inUse = ! handoff.waitPast (u.stamp);
    }
    return u;
}

void LoopCapture::arm (long long start, int frames)
{
    auto next = std::make_unique<Capture>();
    next->audio.setSize (2, std::max (1, frames));
    next->audio.clear();
    next->start = start;
    disarm();
    // Published last, so the allocation and clearing are done before the audio thread can see the
    // capture.
    armed.store (next.release());
}

void LoopCapture::disarm()
{
    handoff.retire (std::unique_ptr<Capture> (armed.exchange (nullptr)));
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
    // process writes end before it sets complete, so end is settled here; it is read before
    // unpublish takes the capture away.
    const long long end = c->end;
    auto done = unpublish();
    if (! done.inUse)
        return Result { std::move (done.capture->audio), end };
    // Once complete the audio thread no longer writes into it, so even a capture that
    // has to wait on the retire list can be copied out.
    Result copy { done.capture->audio, end };
    handoff.defer (std::move (done.capture), done.stamp);
    return copy;
}

void LoopCapture::process (const juce::AudioBuffer<float>& block, long long time) noexcept
{
    const RealtimeHandoff::Pass pass (handoff);
    auto* c = armed.load();
    const int n = block.getNumSamples();
    if (c != nullptr && ! c->complete.load() && block.getNumChannels() > 0 && n > 0)
    {
        const int length = c->audio.getNumSamples();
        const long long from = std::max (time, c->start);
        // Both bounds are engine time. With start 1000, length 512 and a block of 256 frames at
        // time 900, from is 1000 and to is 1156: 156 frames go from block frame 100 to capture
        // frame 0.
        const long long to = std::min (time + n, c->start + length);
        if (to > from)
        {
            const int source = (int) (from - time), target = (int) (from - c->start), count = (int) (to - from);
            for (int ch = 0; ch < 2; ++ch)
                c->audio.copyFrom (ch, target, block, std::min (ch, block.getNumChannels() - 1), source, count);
            // The furthest frame reached, not a sum of copied frames: a gap in time stays silent
            // but counts as progress.
            c->written.store (std::max (c->written.load(), target + count));
        }
        // Also true for a block wholly past the range, so a capture whose time was missed still
        // finishes.
        if (time + n >= c->start + length)
        {
            c->end = c->start + length;
            c->complete.store (true);
        }
    }
}
}
