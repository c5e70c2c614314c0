// The stem pads: mutes, the hold-to-solo and the split request. Message thread; the
// hold is timed through the object's liveness flag, so nothing runs after it is gone.
#include "decks/StemPads.h"
#include "audio/Deck.h"
#include "app_state/AppState.h"
#include "audio/DeckEngine.h"
#include "stems/StemService.h"
#include <algorithm>

namespace live
{
namespace
{
/// A stem pad held this long solos its stem.
constexpr int stemSoloMilliseconds = 350;
}

StemPads::StemPads (DecksModel& m) : model (m) {}

StemPads::~StemPads()
{
    liveness.revoke();
}

void StemPads::stemPad (int d, int stem)
{
    auto* t = model.track (d);
    if (t == nullptr)
        return;
    auto& s = at (d);
    auto& deck = model.engineDeck (d);
    if (deck.stemMode())
    {
        if (stem < 0 || stem >= (int) deck.voiceKinds().size() || stem >= DecksModel::maxStems)
            return;
        s.stemMuted[(size_t) stem] = ! s.stemMuted[(size_t) stem];
        deck.setMuted (stem, s.stemMuted[(size_t) stem]);
        deck.applyVoiceGains();
        return;
    }
    auto& stems = model.state().stems();
    if (! stems.isQueued (t->id))
    {
        const auto reason = StemService::unavailableReason (model.splitStemCount());
        stems.split (juce::StringArray (t->id));
        if (reason.isNotEmpty())
            return;
    }
    // A split that falls back to four stems says why where the deck says it splits.
    const auto fallback = StemService::fallbackSentence (stems.stemCount());
    model.setStatus (d,
                     fallback.isEmpty()
                         ? DecksModel::utf8 ("Splitting stems\xe2\x80\xa6 the pads light up when it's done")
                         : DecksModel::utf8 ("Splitting into 4 stems\xe2\x80\xa6 the pads light up when it's done. ") + fallback);
}

void StemPads::stemPadDown (int d, int stem)
{
    if (d < 0 || d >= DecksModel::numDecks || stem < 0 || stem >= DecksModel::maxStems)
        return;
    const int token = (int) std::max<uint32_t> (1, model.now() & 0x7fffffff);
    stemPadTokens[(size_t) d][(size_t) stem] = token;
    liveness.postAfter (stemSoloMilliseconds, [this, d, stem, token] {
        if (stemPadTokens[(size_t) d][(size_t) stem] != token || ! model.engineDeck (d).stemMode())
            return;
        at (d).soloStem = stem;
        model.engineDeck (d).setSoloVoice (stem);
        model.engineDeck (d).applyVoiceGains();
    });
}

void StemPads::stemPadUp (int d, int stem)
{
    if (d < 0 || d >= DecksModel::numDecks || stem < 0 || stem >= DecksModel::maxStems)
        return;
    stemPadTokens[(size_t) d][(size_t) stem] = 0;
    auto& s = at (d);
    if (s.soloStem == stem)
    {
        s.soloStem = -1;
        model.engineDeck (d).setSoloVoice (-1);
        model.engineDeck (d).applyVoiceGains();
        return;
    }
    stemPad (d, stem);
}

void StemPads::trackLoaded (int d)
{
    at (d) = {};
}

void StemPads::stemsReloaded (int d)
{
    at (d).stemMuted = {};
}
}
