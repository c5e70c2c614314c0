/*
 * Drives one deck from the message thread: loads tracks, changes a playing track over to its stems
 * and turns transport calls into queued commands. load and finishStemChange share a pattern: the
 * replaced media is retired under the sequence number its replacement's command will get, the
 * voice gains are stored, and only then is the command posted. releaseRetired, run before each
 * post, lets go of media the audio thread has passed. As commands take effect later, transport
 * calls also record the position and play state they expect, and position and isPlaying answer
 * with these until the commands are consumed.
 */
#include "audio/Deck.h"
#include "audio/DeckPlayer.h"
#include "core/Log.h"
#include <algorithm>
#include <cmath>

// The player is built on references to continuous, queue and clock, so these must stay declared
// before audio in the class: they are then constructed first and destroyed last.
Deck::Deck (int i, ombrex::WorkerPool& pool, RealtimeHandoff& h, StretcherFactory makeStretcher)
    : deckIndex (i), decodePool (pool), handoff (h),
      audio (std::make_unique<DeckPlayer> (continuous, queue, clock, std::move (makeStretcher)))
{
}

Deck::~Deck()
{
    cancelDecoding();
}

void Deck::cancelDecoding()
{
    // keepAlive holds the current, pending and retired media alike, so one pass reaches every
    // decode. This only raises the flags and does not wait for the jobs to end.
    for (auto& m : keepAlive)
        m->cancel.store (true);
}

void Deck::load (const juce::File& file, const std::optional<std::vector<ombrex::StemFile>>& stemFiles,
                 const std::optional<ombrex::BeatGrid>& newGrid)
{
    releaseRetired();
    // The load must really be queued before the media in use is retired: with a full
    // queue the audio thread keeps playing the old media, so it stays current.
    if (queue.isFull())
    {
        ombrex::log ("deck",
                     "deck " + juce::String (deckIndex) + ": command queue full, load of " + file.getFileName() + " dropped");
        return;
    }

    dropPending();
    // Cleared before applyVoiceGains runs below, so that the new track's full-mix gain is stored
    // at once and not held back for an earlier change-over.
    fullMixUntilChange = false;
    auto media = std::make_shared<Media>();
    std::vector<juce::File> files;
    kinds.clear();
    // A single stem file counts as no stems: the track's own file is then the one voice, and kinds
    // stays empty, which leaves stems false. Otherwise kinds[j] describes files[j], and stems
    // beyond maxVoices are left out.
    if (! stemFiles.has_value() || stemFiles->size() <= 1)
        files.push_back (file);
    else
        for (auto& s : *stemFiles)
            if ((int) files.size() < maxVoices)
            {
                files.push_back (s.file);
                kinds.push_back (s.kind);
            }
    media->voiceCount = (int) files.size();
    stems = ! kinds.empty();
    path = file.getFullPathName();

    // The load posted below will be command number postedCount() + 1: after 9 posts it is the
    // 10th, and the old media is kept until 10 are consumed. Nothing may be posted between here
    // and there, or the number would belong to another command.
    if (current != nullptr)
        retired.push_back ({ current, queue.postedCount() + 1 });
    current = media;
    decode (media, std::move (files));

    muted = {};
    solo = -1;
    gains.clear();
    applyVoiceGains();
    continuous.transitionEchoAmount.store (0.0f);
    continuous.transitionEchoBeats.store (defaultTransitionEchoBeats);
    beatGrid = newGrid;
    continuous.gridTempo.store (beatGrid.has_value() ? beatGrid->bpm : 0.0);

    // The key lock's stretchers are made for the first track, before its load is queued.
    audio->prepareForTrack();
    const double start = beatGrid.has_value() ? beatGrid->firstBeat : 0.0;
    post ({ CommandType::load, start, 0.0, 0, media.get() });
    recordOptimistic (start, false);
}

void Deck::decode (const std::shared_ptr<Media>& media, std::vector<juce::File> files)
{
    keepAlive.push_back (media);
    // The queued job holds only a weak reference, so a media dropped before its turn is not
    // decoded at all; once running, the locked reference keeps it alive to the end of the decode.
    std::weak_ptr<Media> weak = media;
    decodePool.addJob ([weak, files = std::move (files)] {
        if (auto strong = weak.lock())
            strong->decode (files);
    });
}

void Deck::startStemChange (const std::vector<ombrex::StemFile>& stemFiles)
{
    if (pending != nullptr || stemFiles.size() <= 1)
        return;
    auto media = std::make_shared<Media>();
    std::vector<juce::File> files;
    pendingKinds.clear();
    for (auto& s : stemFiles)
        if ((int) files.size() < maxVoices)
        {
            files.push_back (s.file);
            pendingKinds.push_back (s.kind);
        }
    media->voiceCount = (int) files.size();
    pending = media;
    decode (media, std::move (files));
}

void Deck::dropPending()
{
    if (pending == nullptr)
        return;
    // A running decode holds its own reference and stops at its next block.
    pending->cancel.store (true);
    // pending is the value searched for, so it is reset only after this. The audio thread was
    // never given this media, which is why it can go without the handoff.
    keepAlive.erase (std::remove (keepAlive.begin(), keepAlive.end(), pending), keepAlive.end());
    pending.reset();
    pendingKinds.clear();
}

Deck::StemChange Deck::finishStemChange()
{
    if (pending == nullptr)
    {
        // The media a change-over replaced (a whole track's audio) goes soon after.
        if (! retired.empty())
            releaseRetired();
        return StemChange::none;
    }
    if (pending->failed.load())
    {
        ombrex::log ("deck",
                     "deck " + juce::String (deckIndex) + ": the stems of " + juce::File (path).getFileName()
                         + " could not be read; it plays on without them");
        dropPending();
        return StemChange::failed;
    }
    // Fully decoded: the new media has every frame the playhead can reach, so the
    // change-over can never land on frames that are not there yet.
    if (! pending->ready.load (std::memory_order_acquire)
        || pending->decodedFrames.load (std::memory_order_acquire) < pending->length)
        return StemChange::decoding;
    releaseRetired();
    // The stems stay pending when there is no room, so the caller simply tries again on its next
    // call.
    if (queue.isFull())
        return StemChange::decoding;

    // Must be read while current is still the old media. With changeSequence it tells
    // applyVoiceGains to leave the full mix's gain alone while that mix can still be heard.
    fullMixUntilChange = current != nullptr && current->voiceCount == 1;
    changeSequence = queue.postedCount() + 1;
    if (current != nullptr)
        retired.push_back ({ current, changeSequence });
    current = std::move (pending);
    kinds = std::move (pendingKinds);
    pendingKinds.clear();
    stems = true;
    muted = {};
    // The stems' gains are in place before the audio thread can play them.
    applyVoiceGains();
    post ({ CommandType::changeMedia, 0.0, 0.0, 0, current.get() });
    return StemChange::changed;
}

bool Deck::fullMixMayPlay() const noexcept
{
    return fullMixUntilChange && sequenceBefore (queue.consumedCount(), changeSequence);
}

void Deck::releaseRetired()
{
    // The audio thread stops reading a media when it takes the load that replaces it:
    // from then on the media is unpublished, like a slot's object after its exchange.
    const auto consumed = queue.consumedCount();
    for (auto it = retired.begin(); it != retired.end();)
    {
        // Retired under 10, a media stays while 9 commands are consumed and goes at 10. The signed
        // difference in sequenceBefore keeps this right when the counters wrap.
        if (! sequenceBefore (consumed, it->sequence))
        {
            it->media->cancel.store (true);
            keepAlive.erase (std::remove (keepAlive.begin(), keepAlive.end(), it->media), keepAlive.end());
            handoff.defer (std::move (it->media), handoff.stamp());
            it = retired.erase (it);
        }
        else
            ++it;
    }
    handoff.collect();
}

bool Deck::post (const Command& command)
{
    releaseRetired();
    return queue.push (command);
}

void Deck::recordOptimistic (std::optional<double> seconds, bool isNowPlaying)
{
    if (seconds.has_value())
    {
        hasOptimistic = true;
        optimisticPosition = *seconds;
    }
    // Taken after the post, so the snapshot includes the command just queued, and the recorded
    // values hold until that command is consumed.
    optimisticSnapshot = queue.postedCount();
    optimisticPlaying = isNowPlaying;
}

bool Deck::isLoaded() const
{
    return current != nullptr && current->isPlayable();
}

bool Deck::isDecoding() const
{
    if (current == nullptr || current->failed.load() || current->cancel.load())
        return false;
    return ! current->ready.load (std::memory_order_acquire)
        || current->decodedFrames.load (std::memory_order_acquire) < current->length;
}

double Deck::duration() const
{
    if (current == nullptr || ! current->ready.load (std::memory_order_acquire))
        return 0.0;
    return (double) current->length / current->sampleRate;
}

bool Deck::isPlaying() const
{
    if (sequenceBefore (queue.consumedCount(), optimisticSnapshot))
        return optimisticPlaying;
    return clock.isPlaying();
}

double Deck::position() const
{
    if (hasOptimistic && sequenceBefore (queue.consumedCount(), optimisticSnapshot))
        return optimisticPosition;
    return clock.position();
}

void Deck::pause()
{
    // Keep the place where the deck was heard last, not an older optimistic position.
    const double where = position();
    post ({ CommandType::pause, 0.0, 0.0, 0, nullptr });
    recordOptimistic (where, false);
}

void Deck::play()
{
    const double where = position();
    post ({ CommandType::play, 0.0, 0.0, 0, nullptr });
    recordOptimistic (where, current != nullptr);
}

void Deck::seek (double seconds)
{
    if (! std::isfinite (seconds) || seconds < 0.0)
        seconds = 0.0;
    const double d = duration();
    // The duration is 0 until the media is ready; clamping to it then would send every early seek
    // to the start, so only the lower bound applies.
    if (d > 0.0)
        seconds = std::clamp (seconds, 0.0, d);
    const bool wasPlaying = isPlaying();
    post ({ CommandType::seek, seconds, 0.0, 0, nullptr });
    recordOptimistic (seconds, wasPlaying);
}

void Deck::scrub (double seconds)
{
    if (! std::isfinite (seconds))
        return;
    if (isPlaying())
    {
        // Only the start bounds the expected place here: at 10 s, a nudge of -12 s is recorded as
        // 0.
        const double where = std::max (0.0, position() + seconds);
        post ({ CommandType::nudge, seconds, 0.0, 0, nullptr });
        recordOptimistic (where, true);
        return;
    }
    const double where = std::clamp (position() + seconds, 0.0, duration());
    post ({ CommandType::scrub, seconds, 0.0, 0, nullptr });
    recordOptimistic (where, false);
}

void Deck::setGrid (const std::optional<ombrex::BeatGrid>& newGrid)
{
    beatGrid = newGrid;
    continuous.gridTempo.store (beatGrid.has_value() ? beatGrid->bpm : 0.0);
}

void Deck::setRate (double newRate)
{
    playRate = newRate;
    continuous.rate.store (newRate);
}

void Deck::setKeyLock (bool on)
{
    keyLocked = on;
    continuous.keyLock.store (on);
}

void Deck::setMuted (int voice, bool isMuted)
{
    if (voice >= 0 && voice < maxVoices)
        muted[(size_t) voice] = isMuted;
}

bool Deck::isMuted (int voice) const
{
    return voice >= 0 && voice < maxVoices && muted[(size_t) voice];
}

void Deck::setStemGain (ombrex::StemKind kind, double gain)
{
    gains[(int) kind] = gain;
}

void Deck::applyVoiceGains()
{
    float full = 1.0f;
    if (stems)
        full = 0.0f;
    else if (! gains.empty())
    {
        double sum = 0.0;
        for (auto& [kind, gain] : gains)
            sum += gain;
        // Without stems the one full-mix voice takes the average of the stem gains: 1.0 and 0.5
        // give 0.75.
        full = (float) (sum / (double) gains.size());
    }
    // Until the change-over to stems reaches the audio thread, the full mix it still
    // plays keeps its gain.
    if (! fullMixMayPlay())
        continuous.voiceGains[0].store (full);
    for (int j = 0; j < maxVoices; ++j)
    {
        float g = 0.0f;
        // A mute wins over solo, so a voice that is both is silent. With four stems and solo 2,
        // only voiceGains[3] can be above zero, since slot 0 belongs to the full mix.
        if (j < (int) kinds.size() && ! muted[(size_t) j] && stems && (solo < 0 || solo == j))
        {
            auto it = gains.find ((int) kinds[(size_t) j]);
            g = it != gains.end() ? (float) it->second : 1.0f;
        }
        continuous.voiceGains[(size_t) j + 1].store (g);
    }
}
