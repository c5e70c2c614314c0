#include "audio/PreviewPlayer.h"
#include "analysis/AudioLoader.h"
#include "core/ThreadStop.h"

PreviewPlayer::PreviewPlayer (DeckEngine& e) : engine (&e)
{
    thread.startThread (juce::Thread::Priority::normal);
    engine->addSource (&transport);
}

PreviewPlayer::~PreviewPlayer()
{
    // removeSource waits until no callback can touch the transport and releases it.
    engine->removeSource (&transport);
    transport.setSource (nullptr);
    ombrex::stopThreadPatiently (thread, "the preview's reader");
    reader.reset();
}

void PreviewPlayer::unload()
{
    if (transport.isPlaying())
        transport.stop();
    transport.setSource (nullptr);
    reader.reset();
    id.clear();
}

void PreviewPlayer::play (const juce::String& newId, const juce::File& file, double fraction)
{
    bool ok = true;
    if (newId != id || reader == nullptr)
    {
        unload();
        if (auto r = ombrex::AudioLoader::openReader (file))
        {
            const double rate = r->sampleRate;
            reader = std::make_unique<juce::AudioFormatReaderSource> (r.release(), true);
            transport.setSource (reader.get(), 32768, &thread, rate);
            id = newId;
        }
        else
            ok = false;
    }
    if (ok)
    {
        const double f = juce::jlimit (0.0, 1.0, std::isfinite (fraction) ? fraction : 0.0);
        transport.setPosition (f * transport.getLengthInSeconds());
        if (! transport.isPlaying() && reader != nullptr)
            transport.start();
    }
    if (onChange)
        onChange();
}

void PreviewPlayer::toggle (const juce::String& newId, const juce::File& file)
{
    if (newId != id || reader == nullptr)
    {
        play (newId, file, 0.0);
        return;
    }
    if (transport.isPlaying())
        transport.stop();
    else if (reader != nullptr)
        transport.start();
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
    if (reader == nullptr)
        return;
    const double length = transport.getLengthInSeconds();
    transport.setPosition (juce::jlimit (0.0, juce::jmax (0.0, length), std::isfinite (seconds) ? seconds : 0.0));
}
