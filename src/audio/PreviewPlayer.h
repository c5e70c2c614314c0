#pragma once
#include "audio/DeckEngine.h"

/** Previews one library track or file at a time through one of the engine's
    source slots. Message thread, except the transport source's audio callback. */
class PreviewPlayer
{
public:
    explicit PreviewPlayer (DeckEngine& engine);
    ~PreviewPlayer();

    /** Stops a running preview; nothing happens when none runs. */
    void stop();

    bool isPlaying() const { return transport.isPlaying(); }

    juce::AudioSource* source() noexcept { return &transport; }

private:
    DeckEngine* engine;
    juce::TimeSliceThread thread { "Ombrex preview" };
    juce::AudioTransportSource transport;
    std::unique_ptr<juce::AudioFormatReaderSource> reader;
};
