#pragma once
#include "decks/DecksModel.h"

namespace live
{
/** The headphone cue of the live decks: which decks are cued, the headphone pair, the
    mix between the cued decks and the master, the headphone level and whether library
    previews play in the headphones only. Message thread; the engine's cue atomics. */
class HeadphoneCue
{
public:
    explicit HeadphoneCue (DecksModel& model);
    ~HeadphoneCue();

    HeadphoneCue (const HeadphoneCue&) = delete;
    HeadphoneCue& operator= (const HeadphoneCue&) = delete;

    /// Whether the engine runs a headphone pair (the cue keys work only then).
    bool available() const;
    bool cueOn (int deck) const noexcept { return cued[(size_t) (deck & 1)]; }
    /// 0 cued decks only .. 1 master.
    double cueMix() const noexcept { return mix; }
    double cueVolume() const noexcept { return volume; }
    bool previewInHeadphones() const noexcept { return preview; }

    void toggleCue (int deck);
    /// The first output channel of the headphone pair, -1 for none.
    void setCueChannel (int channel);
    void setCueMix (double mix);
    void setCueVolume (double volume);
    void setPreviewInHeadphones (bool on);

private:
    DecksModel& model;
    std::array<bool, DecksModel::numDecks> cued {};
    double mix = 0.0;
    double volume = 0.8;
    bool preview = true;

    void routePreview();
};
}
