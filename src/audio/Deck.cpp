#include "audio/Deck.h"

void Deck::pause()
{
    playing.store (false);
}
