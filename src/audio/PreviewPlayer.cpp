/*
 * Keeps one stream registered with the engine for the player's lifetime and swaps files in and out
 * of it. The id is set only once a reader has opened, and together with the stream's loaded state
 * it decides whether play and toggle reuse the file or open another.
 */
#include "audio/PreviewPlayer.h"
#include "analysis/AudioLoader.h"

PreviewPlayer::PreviewPlayer (DeckEngine& e) : engine (&e)
{
    engine->addSource (&stream);
}

PreviewPlayer::~PreviewPlayer()
{
    // removeSource waits until no callback can touch the stream and releases it.
    engine->removeSource (&stream);
    stream.load (nullptr, 0.0);
}

void PreviewPlayer::unload()
{
    stream.load (nullptr, 0.0);
    id.clear();
}

void PreviewPlayer::play (const juce::String& newId, const juce::File& file, double fraction)
{
    bool ok = true;
    if (newId != id || ! stream.hasFile())
    {
        // Unloading comes first, so a file that fails to open leaves no source and an empty id;
        // onChange still runs.
        unload();
        if (auto reader = ombrex::AudioLoader::openReader (file))
        {
            stream.load (std::move (reader), 0.0);
            id = newId;
        }
        else
            ok = false;
    }
    if (ok)
    {
        // A fraction that is not finite counts as 0; 0.25 of a 200 s file seeks to 50 s.
        const double f = juce::jlimit (0.0, 1.0, std::isfinite (fraction) ? fraction : 0.0);
        stream.seek (f * stream.lengthSeconds());
        stream.start();
    }
    if (onChange)
        onChange();
}

void PreviewPlayer::toggle (const juce::String& newId, const juce::File& file)
{
    if (newId != id || ! stream.hasFile())
    {
        play (newId, file, 0.0);
        return;
    }
    if (stream.isPlaying())
        stream.pause();
    else
        stream.start();
    if (onChange)
        onChange();
}

void PreviewPlayer::stop()
{
    unload();
    if (onChange)
        onChange();
}

void PreviewPlayer::seek (double seconds)
{
    stream.seek (seconds);
}
