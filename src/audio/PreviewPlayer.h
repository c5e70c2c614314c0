#pragma once
#include "audio/DeckEngine.h"
#include "audio/PreviewStream.h"
#include <functional>

/** Previews one library track or audio file at a time through one of the engine's
    source slots, read from disk ahead of the audio thread by its own thread
    ("preview"). Message thread, except the stream's audio callback. */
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

    /// Playing, and not yet at the end of the file.
    bool isPlaying() const { return stream.isPlaying(); }
    /// Whether a file is loaded, playing or paused.
    bool hasSource() const noexcept { return stream.hasFile(); }
    const juce::String& previewedId() const noexcept { return id; }
    double positionSeconds() const { return stream.positionSeconds(); }
    double lengthSeconds() const { return stream.lengthSeconds(); }

    juce::AudioSource* source() noexcept { return &stream; }

    /// Called at the end of every play, toggle and stop.
    std::function<void()> onChange;

private:
    DeckEngine* engine;
    PreviewStream stream;
    juce::String id;

    void unload();
};
