// The headphone cue's hand-over to the engine: cued decks, the pair, mix, level and
// the preview routing. Message thread; every value reaches the audio thread as an
// atomic store.
#include "decks/HeadphoneCue.h"
#include "app_state/AppState.h"
#include "audio/DeckEngine.h"
#include "audio/PreviewPlayer.h"
#include <algorithm>
#include <cmath>

namespace live
{
namespace
{
// Keeps the cue settings in members for the screens and stores each change in the engine's
// atomics, then has the settings saved. The headphone channel has no member: the engine's atomic
// is its only holder. Cueing a deck needs a running headphone pair, and the preview route depends
// on that pair as well as on the preview switch, so it is set again whenever either changes here.
double clamped (double v, double lo, double hi)
{
    // std::clamp would let NaN through to the audio thread, so NaN and both infinities fall to the
    // low end, which is silence for the level.
    return std::isfinite (v) ? std::clamp (v, lo, hi) : lo;
}

/// A headphone pair starts above the master pair (channels 2..62); anything else is none.
int normalisedCueChannel (int stored)
{
    // 0 and 1 belong to the master pair, so a stored 1 becomes -1 while 2 is kept.
    return stored >= 2 && stored <= 62 ? stored : -1;
}
}

HeadphoneCue::HeadphoneCue (DecksModel& m) : model (m)
{
    auto* settings = model.state().settings();
    mix = std::clamp (settings->getDoubleValue ("decks.cueMix", 0.0), 0.0, 1.0);
    volume = std::clamp (settings->getDoubleValue ("decks.cueVolume", 0.8), 0.0, 1.0);
    preview = settings->getBoolValue ("decks.previewInHeadphones", true);

    auto& engine = model.engine();
    engine.cue().mix.store ((float) mix);
    engine.cue().volume.store ((float) volume);
    engine.cue().channel.store (normalisedCueChannel (settings->getIntValue ("decks.cueChannel", -1)));
    // Comes last because it reads the preview switch and whether the engine runs the pair, which
    // the lines above have set up.
    routePreview();
}

HeadphoneCue::~HeadphoneCue() = default;

bool HeadphoneCue::available() const
{
    return model.engine().cueRunning();
}

void HeadphoneCue::toggleCue (int d)
{
    auto& engine = model.engine();
    // Without a pair the key changes nothing and the deck shows the reason instead.
    if (! engine.cueRunning())
    {
        model.setStatus (d, DecksModel::utf8 ("Choose a headphone output in Settings \xe2\x86\x92 Audio"));
        return;
    }
    auto& on = cued[(size_t) (d & 1)];
    on = ! on;
    engine.cue().decks[(size_t) (d & 1)].store (on);
}

void HeadphoneCue::routePreview()
{
    auto& engine = model.engine();
    engine.setSourceInHeadphones (model.state().preview().source(), engine.cueRunning() && preview);
}

void HeadphoneCue::setCueChannel (int channel)
{
    auto& engine = model.engine();
    engine.cue().channel.store (channel >= 2 && channel <= 62 ? channel : -1);
    // Asked after the new channel is stored. Without a running pair toggleCue refuses every press,
    // so a deck left cued here could not be switched off by its key.
    if (! engine.cueRunning())
        for (int d = 0; d < DecksModel::numDecks; ++d)
        {
            cued[(size_t) d] = false;
            engine.cue().decks[(size_t) d].store (false);
        }
    // Losing the pair sends the preview back to its normal output, and gaining one moves it to the
    // headphones if the switch is on.
    routePreview();
    model.savePrefs();
}

void HeadphoneCue::setCueMix (double value)
{
    mix = clamped (value, 0.0, 1.0);
    model.engine().cue().mix.store ((float) mix);
    model.savePrefs();
}

void HeadphoneCue::setCueVolume (double value)
{
    volume = clamped (value, 0.0, 1.0);
    model.engine().cue().volume.store ((float) volume);
    model.savePrefs();
}

void HeadphoneCue::setPreviewInHeadphones (bool on)
{
    preview = on;
    routePreview();
    model.savePrefs();
}
}
