#include "audio/PreviewPlayer.h"

PreviewPlayer::PreviewPlayer (DeckEngine& e) : engine (&e)
{
    thread.startThread (juce::Thread::Priority::normal);
    engine->addSource (&transport);
}

PreviewPlayer::~PreviewPlayer()
{
    engine->removeSource (&transport);
    transport.releaseResources();
    transport.setSource (nullptr);
    thread.stopThread (1000);
    reader.reset();
}

void PreviewPlayer::stop()
{
    if (transport.isPlaying())
        transport.stop();
}
