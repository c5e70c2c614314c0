#include "render/MixAudition.h"
#include "audio/Deck.h"
#include "audio/DeckEngine.h"
#include "audio/PreviewPlayer.h"

MixAudition::MixAudition (ombrex::Library& l, DeckEngine& e, PreviewPlayer* p, Source s, ombrex::TimeStretcherFactory factory)
    : library (l), engine (e), preview (p), source (std::move (s)), player (e, std::move (factory))
{
    // A device rate change re-renders from the same place; the state is unchanged
    // but views may want to know.
    player.onRestarted = [this] { changed(); };
}

MixAudition::~MixAudition()
{
    stopTimer();
}

void MixAudition::changed()
{
    if (onChange)
        onChange();
}

ombrex::MixTimeline MixAudition::currentTimeline() const
{
    if (source.timeline)
        return source.timeline();
    const auto* mix = source.currentMix ? source.currentMix() : nullptr;
    return mix != nullptr ? library.timeline (*mix) : ombrex::MixTimeline ({}, ombrex::MixTimeline::defaultMasterBPM, false);
}

void MixAudition::play (double seconds)
{
    const auto* mix = source.currentMix ? source.currentMix() : nullptr;
    if (mix == nullptr || mix->entries.empty())
        return;

    // The audition never plays over the decks or the library preview.
    engine.deck (0).pause();
    engine.deck (1).pause();
    if (preview != nullptr && preview->isPlaying())
        preview->toggle (preview->previewedId(), {}); // pauses, keeping its track

    positionMix = mix->id;
    const double t = seconds > 0.0 ? seconds : 0.0;
    position = t;

    std::map<std::string, juce::File> files;
    for (const auto& entry : mix->entries)
        if (const auto* track = library.track (entry.track))
            files[entry.id.toStdString()] = juce::File (track->path);

    // Taken before the player starts: the mix pointer may not outlive a callback.
    std::map<juce::String, int> stems;
    for (const auto& entry : mix->entries)
        if (const auto* track = library.track (entry.track); track != nullptr && track->stemStatus == ombrex::StemStatus::ready)
            stems[track->id] = track->stemCount;

    player.start (currentTimeline(), files, t);
    playing = true;
    playedStemCounts = std::move (stems);
    changed();
}

void MixAudition::pause()
{
    loop.reset();
    player.pause();
    position = player.positionSeconds();
    playing = false;
    changed();
}

void MixAudition::seek (double seconds)
{
    const auto* mix = source.currentMix ? source.currentMix() : nullptr;
    if (mix == nullptr)
        return;
    const double t = seconds > 0.0 ? seconds : 0.0;
    loop.reset();
    if (playing && positionMix == mix->id)
    {
        play (t);
        return;
    }
    positionMix = mix->id;
    position = t;
    changed();
}

double MixAudition::currentSeconds() const
{
    const auto* mix = source.currentMix ? source.currentMix() : nullptr;
    if (mix == nullptr || positionMix != mix->id)
        return 0.0;
    return playing ? player.positionSeconds() : position;
}

std::vector<std::pair<double, juce::String>> MixAudition::transitionStarts() const
{
    std::vector<std::pair<double, juce::String>> starts;
    const auto* mix = source.currentMix ? source.currentMix() : nullptr;
    if (mix == nullptr || mix->entries.size() < 2)
        return starts;
    const auto tl = currentTimeline();
    const double origin = tl.seconds (tl.firstBar());
    for (const auto& region : tl.transitions())
        starts.emplace_back (tl.seconds (region.startBar) - origin, region.fromId);
    return starts;
}

void MixAudition::jumpTransition (int direction)
{
    const double now = currentSeconds();
    const auto starts = transitionStarts();
    std::optional<std::pair<double, juce::String>> chosen;
    if (direction == -1)
    {
        for (auto it = starts.rbegin(); it != starts.rend() && ! chosen; ++it)
            if (now - 1.0 > it->first)
                chosen = *it;
        if (! chosen)
        {
            seek (0.0);
            return;
        }
    }
    else
    {
        for (const auto& s : starts)
            if (s.first > now + 0.05)
            {
                chosen = s;
                break;
            }
        if (! chosen)
            return;
    }
    if (onSelectTransition)
        onSelectTransition (chosen->second);
    changed();
    seek (chosen->first);
}

void MixAudition::edited()
{
    startTimer (replayDelayMs);
}

void MixAudition::libraryChanged()
{
    const auto* mix = source.currentMix ? source.currentMix() : nullptr;
    if (! playing || mix == nullptr || positionMix != mix->id)
        return;
    for (const auto& entry : mix->entries)
    {
        const auto* track = library.track (entry.track);
        if (track == nullptr || track->stemStatus != ombrex::StemStatus::ready)
            continue;
        const auto found = playedStemCounts.find (track->id);
        if (found == playedStemCounts.end() || found->second != track->stemCount)
        {
            startTimer (replayDelayMs);
            return;
        }
    }
}

void MixAudition::timerCallback()
{
    stopTimer();
    const auto* mix = source.currentMix ? source.currentMix() : nullptr;
    if (playing && mix != nullptr && positionMix == mix->id)
        play (player.positionSeconds());
}

void MixAudition::follow()
{
    if (! playing)
        return;
    const double p = player.positionSeconds();
    position = p;
    if (loop && p >= loop->second)
    {
        const auto keep = loop;
        play (loop->first);
        loop = keep;
        return;
    }
    if (! player.isPlaying())
    {
        playing = false;
        if (player.isFinished())
            position = 0.0;
        changed();
    }
}

void MixAudition::setLoop (double start, double end)
{
    if (end > start + 0.25)
        loop = std::make_pair (start, end);
}
