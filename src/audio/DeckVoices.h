#pragma once
#include "audio/DeckControls.h"
#include "audio/DeckTransport.h"
#include <array>

/** Reads a deck's media around the playhead: the voices, each with a gain ramp
    from the last slice's gain to its control, summed into the dry bus or, for the
    stems in the effects mask, into the effects bus. Only decoded frames sound; a
    loop wraps the reads.

    Audio thread: every method. */
class DeckVoices
{
public:
    DeckVoices (const DeckControls& controls, DeckTransport& transport) noexcept : controls (controls), transport (transport) {}

    /// Takes the decoded length of the playing media for this slice.
    void beginSlice() noexcept;
    /// The transport took other media that sounds the same: the gains the previous media
    /// (of `previousVoices` voices) did not use start at their controls, not from silence.
    void mediaChanged (int previousVoices) noexcept;
    /// Varispeed, output frames s..n: interpolated reads while the playhead moves by step.
    void renderVarispeed (float* const* dry, float* const* fx, int s, int n, double step, uint32_t mask) noexcept;
    /// Scrub, output frames 0..n, gliding to the scrub target (r = media rate ÷ device rate).
    void renderScrub (float* const* dry, int n, double r) noexcept;
    /// Whole frames from cursor on for a stretcher: writes count frames to dry and
    /// (with a mask) to fx, and returns the cursor after them.
    juce::int64 read (juce::int64 cursor, int count, uint32_t mask, float* const* dry, float* const* fx) noexcept;

private:
    static constexpr float fullScale = 32767.0f;

    const DeckControls& controls;
    DeckTransport& transport;
    juce::int64 decodedThisSlice = 0;
    /// The gains the last slice ended on, indexed like DeckControls::voiceGains.
    std::array<float, DeckControls::voiceGainCount> previousGains {};

    float sampleAt (int voice, int channel, juce::int64 frame) const noexcept;
    float interpolatedAt (int voice, int channel, juce::int64 frame, float t) const noexcept;
    float voiceTarget (int voice) const noexcept;
};
