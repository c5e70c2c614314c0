/*
 * Turns queued commands and the live controls into one slice of deck audio. The transport owns the
 * playhead and the jump flag, which both playing paths share; render has the voices written to dry
 * and fxBus and hands both to the effects. The stretch mode and mask of the last slice are kept so
 * that a change can be marked as a jump. Trim, fader and meter then work on the buffer the caller
 * passes in.
 */
#include "audio/DeckPlayer.h"
#include <algorithm>

DeckPlayer::DeckPlayer (DeckControls& c, DeckCommandQueue& q, DeckClock& clock, ombrex::TimeStretcherFactory makeStretcher)
    : controls (c), queue (q), transport (clock), stretch (voices, transport, std::move (makeStretcher))
{
}

void DeckPlayer::prepare (double deviceRate)
{
    transport.prepare (deviceRate);
    stretch.prepare (deviceRate);
    effects.prepare (deviceRate);
}

void DeckPlayer::apply (const DeckCommand& c) noexcept
{
    // Taken before the transport applies the command, which may replace the media; the voices need
    // the old voice count.
    const auto* before = transport.media();
    transport.apply (c);
    if (c.type == DeckCommandType::load)
    {
        effects.trackLoaded();
        stretch.trackLoaded();
    }
    else if (c.type == DeckCommandType::changeMedia && before != nullptr)
        voices.mediaChanged (before->voiceCount);
}

void DeckPlayer::drain() noexcept
{
    queue.drain ([this] (const DeckCommand& c) { apply (c); });
    // Settling once after the whole queue means that of several queued seeks only the last one
    // moves the playhead.
    transport.settle();
}

void DeckPlayer::publishClock (juce::int64 sampleTime) noexcept
{
    transport.publish (sampleTime, controls.rate.load());
}

void DeckPlayer::testArmedStart (const DeckPlayer& leader, int n) noexcept
{
    transport.testArmedStart (leader.transport, leader.controls.rate.load(), controls.rate.load(), n);
}

uint32_t DeckPlayer::renderVoices (float* const* dry, int n) noexcept
{
    // Frames before s stay silent when an armed start falls inside the slice. It is taken even
    // when nothing is loaded, so an old offset can't delay a later slice.
    const int s = transport.takeStartOffset (n);
    const int k = n - s;
    std::fill (dry[0], dry[0] + n, 0.0f);
    std::fill (dry[1], dry[1] + n, 0.0f);

    auto* media = transport.media();
    const bool loaded = media != nullptr && media->isPlayable();
    // The brake always runs at varispeed: it slows the pitch down with the tempo.
    const bool wantStretch = controls.keyLock.load() && ! transport.isBraking();
    if (wantStretch != stretchMode)
    {
        stretchMode = wantStretch;
        // Varispeed moves the playhead without feeding the stretchers, so they have to restart on
        // it when the key lock comes back.
        transport.markJump();
    }
    uint32_t mask = 0;
    // Bits beyond the media's voices are dropped: with 4 stems the limit is binary 1111, so 110010
    // becomes 000010. A full mix has no stems to mask.
    if (media != nullptr && media->voiceCount >= 2)
        mask = controls.fxMask.load() & ((1u << media->voiceCount) - 1u);
    if (mask != effectiveMask)
    {
        effectiveMask = mask;
        // The effects stretcher isn't fed while the mask is 0; the jump restarts both stretchers
        // together.
        transport.markJump();
    }
    float* fx[2] = { fxBus[0].data(), fxBus[1].data() };
    if (mask != 0)
    {
        std::fill (fx[0], fx[0] + n, 0.0f);
        std::fill (fx[1], fx[1] + n, 0.0f);
    }
    if (! loaded)
        return mask;

    if (transport.isPlaying() || transport.isScrubbing())
        voices.beginSlice();

    // Media frames per output frame at normal speed: 48000 Hz media on a 44100 Hz device gives
    // about 1.088.
    const double r = media->sampleRate / transport.deviceRate();
    const double step = std::clamp (controls.rate.load(), DeckControls::minRate, DeckControls::maxRate) * r;
    if (transport.isPlaying())
    {
        // An armed start in the last fraction of a slice rounds up to n and leaves no frames to
        // render until the next one.
        if (k > 0)
        {
            if (stretchMode)
                stretch.render (dry, fx, s, n, r, step, mask);
            else
                voices.renderVarispeed (dry, fx, s, n, step, mask);
        }
        transport.stopAtEnd();
    }
    else if (transport.isScrubbing())
        voices.renderScrub (dry, n, r);
    return mask;
}

void DeckPlayer::render (float* const* dry, int n) noexcept
{
    const uint32_t mask = renderVoices (dry, n);
    float* fx[2] = { fxBus[0].data(), fxBus[1].data() };
    effects.process (dry, fx, n, mask != 0, controls);
}

void DeckPlayer::applyTrim (juce::AudioBuffer<float>& buffer, int n) noexcept
{
    gain.applyTrim (buffer, n, controls.trim.load());
}

void DeckPlayer::applyFaderAndMeter (juce::AudioBuffer<float>& buffer, int n) noexcept
{
    gain.applyFader (buffer, n, controls.fader.load() * controls.crossfaderGain.load());
    controls.level.store (gain.meter (buffer, n));
}
