#pragma once
#include "audio/DeckEngine.h"
#include <functional>

/** Previews one library track or audio file at a time through one of the engine's
    source slots. Message thread, except the transport's audio callback. */
class PreviewPlayer
{
public:
    explicit PreviewPlayer (DeckEngine& engine);
    ~PreviewPlayer();

    /// Starts previewing `file` under `id` from `fraction` (0..1) of its length.
    void play (const juce::String& id, const juce::File& file, double fraction);
    /// Starts `file` when another id is loaded; otherwise pauses or resumes it.
    void toggle (const juce::String& id, const juce::File& file);
    /// Stops and forgets the preview.
    void stop();
    /// Moves the loaded file to seconds (clamped to its length), playing or paused as it
    /// was; nothing when no file is loaded. Does not call onChange.
    void seek (double seconds);

    bool isPlaying() const { return transport.isPlaying(); }
    /// Whether a file is loaded, playing or paused.
    bool hasSource() const noexcept { return reader != nullptr; }
    const juce::String& previewedId() const noexcept { return id; }
    double positionSeconds() const { return transport.getCurrentPosition(); }
    double lengthSeconds() const { return transport.getLengthInSeconds(); }

    juce::AudioSource* source() noexcept { return &transport; }

    /// Called at the end of every play, toggle and stop.
    std::function<void()> onChange;

private:
    DeckEngine* engine;
    juce::TimeSliceThread thread { "Ombrex preview" };
    std::unique_ptr<juce::AudioFormatReaderSource> reader;
    juce::AudioTransportSource transport;
    juce::String id;

    void unload();
};
