// The groove's arrangements: the live one, playing and stopping it, offline renders.
#include "studio/GroovePlayer.h"
#include "core/UsageEvents.h"
#include "sampler/Groove.h"
#include "studio/SampleStore.h"
#include "studio/StudioContext.h"
#include "studio/StudioDecks.h"

using namespace ombrex::sampler;

GroovePlayer::GroovePlayer (StudioContext& c, const Groove& g, GrooveEngine& e, const StudioDecks& d, SampleStore& s)
    : context (c), groove (g), grooveEngine (e), decks (d), store (s)
{
}

// Builds an arrangement for an offline render, at the engine's sample rate. It goes to the caller
// and not to the engine, so live playback isn't touched. The result can be null, which the callers
// check.
std::unique_ptr<GrooveEngine::Arrangement> GroovePlayer::buildArrangement (int track, bool unity, bool withMaster)
{
    GrooveArranger::Options options;
    options.track = track;
    options.unity = unity;
    options.live = false;
    auto arrangement = arranger.build (
        groove, grooveEngine.sampleRate(), [this] (const Phrase& p) { return store.cachedPhrase (p.file); }, options);
    if (arrangement != nullptr && ! withMaster)
    {
        // Full volume without the limiter, so the render is free of the groove's master settings.
        arrangement->masterVolume = 1.0f;
        arrangement->limiter = false;
    }
    return arrangement;
}

void GroovePlayer::rebuildArrangement()
{
    GrooveArranger::Options options;
    options.live = true;
    auto arrangement = arranger.build (
        groove, grooveEngine.sampleRate(), [this] (const Phrase& p) { return store.cachedPhrase (p.file); }, options);
    // Read straight after the live build, because buildArrangement uses the same arranger.
    missing = arranger.missingPhrases();
    const auto phrases = context.grooveFolder().getChildFile ("Phrases");
    for (const auto& p : groove.phrases)
        if (p.file.isEmpty() || ! phrases.getChildFile (p.file).existsAsFile())
            missing.insert (p.id);
    publishMaster();
    grooveEngine.setArrangement (std::move (arrangement));
}

// Hands the audio to the arranger and republishes nothing; the live arrangement changes at the
// next rebuildArrangement.
void GroovePlayer::adoptStretched (const Phrase& phrase, double bpm, double rate,
                                   std::shared_ptr<juce::AudioBuffer<float>> stretched)
{
    arranger.adopt (phrase, bpm, rate, std::move (stretched));
}

void GroovePlayer::publishMaster()
{
    grooveEngine.setMasterVolume ((float) groove.masterVolume);
    grooveEngine.setLimiter (groove.limiter);
}

void GroovePlayer::setXY (bool on, float x, float y)
{
    // The position goes first, so that switching on doesn't start from the old one.
    grooveEngine.setXYPosition (x, y);
    grooveEngine.setXYOn (on);
}

void GroovePlayer::publishLaneGains()
{
    for (int j = 0; j < (int) groove.tracks.size() && j < GrooveEngine::laneCount; ++j)
    {
        const auto& t = groove.tracks[(size_t) j];
        const float v = groove.audible (j) ? (float) t.volume : 0.0f;
        const float p = (float) t.pan;
        // Panning lowers the far side and leaves the near one at full volume. Volume 0.8 with pan
        // 0.25 gives left 0.6 and right 0.8; pan -0.5 gives left 0.8 and right 0.4. An inaudible
        // lane has v = 0, so both sides are silent.
        grooveEngine.setLaneLeft (j, p > 0 ? v * (1 - p) : v);
        grooveEngine.setLaneRight (j, p < 0 ? v * (1 + p) : v);
    }
}

void GroovePlayer::playGroove()
{
    std::optional<long long> start;
    if (context.settings().getBoolValue ("groove.follow", true))
        start = decks.nextDeckBar();
    // Without following, or when the decks offer no next bar, the groove starts 1024 after the
    // current engine time: at 48000 that is 49024. The start is set before playing is switched on,
    // so the engine has it by then.
    grooveEngine.setStartAt (start.value_or (context.engineTime() + 1024));
    grooveEngine.setPlaying (true);
    juce::NamedValueSet values;
    values.set ("bars", groove.bars);
    values.set ("tracks", (int) groove.tracks.size());
    Analytics::event ("groove_play", values);
    context.sendChangeMessage();
}

void GroovePlayer::stopGroove()
{
    grooveEngine.setPlaying (false);
    context.sendChangeMessage();
}

juce::AudioBuffer<float> GroovePlayer::renderGroove (int track, bool unity, bool withMaster)
{
    auto arrangement = buildArrangement (track, unity, withMaster);
    // Read before the call below, which moves the arrangement away.
    const long long length = arrangement != nullptr ? arrangement->length : 1;
    return GrooveEngine::renderOffline (std::move (arrangement), length);
}

// Returns an empty string on success, otherwise a message to show. An existing target stays as it
// is until the finished render is moved over it.
juce::String GroovePlayer::renderGrooveToFile (const juce::File& file, int track, bool unity, bool withMaster,
                                               const std::function<bool (double)>& progress, float gain)
{
    auto arrangement = buildArrangement (track, unity, withMaster);
    if (arrangement == nullptr || arrangement->length <= 0)
        return "There's nothing in the groove to render.";
    const long long length = arrangement->length;
    const double rate = arrangement->rate;
    if (! file.getParentDirectory().createDirectory())
        return "Couldn't make the folder \"" + file.getParentDirectory().getFullPathName() + "\".";

    // Block by block into a file beside the target, which replaces it only when complete.
    const auto part = file.getSiblingFile (file.getFileName() + ".part-" + juce::Uuid().toString().substring (0, 8));
    bool written = false, stopped = false;
    {
        // The inner block makes sure the stream is closed before the part file is moved or
        // deleted.
        auto stream = std::make_unique<juce::FileOutputStream> (part);
        if (stream->failedToOpen())
            return "Couldn't write \"" + file.getFullPathName() + "\".";
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 24, {}, 0));
        if (writer != nullptr)
        {
            stream.release(); // the writer owns it now
            long long done = 0;
            bool ok = true;
            juce::AudioBuffer<float> scaled;
            const bool finished = GrooveEngine::renderOfflineBlocks (
                std::move (arrangement), length, [&] (const juce::AudioBuffer<float>& block, int n) {
                    // The block is const, so gain is applied to a copy; at a gain of 1 the block
                    // is written directly.
                    if (gain != 1.0f)
                    {
                        scaled.makeCopyOf (block, true);
                        scaled.applyGain (0, n, gain);
                    }
                    ok = writer->writeFromAudioSampleBuffer (gain != 1.0f ? scaled : block, 0, n);
                    done += n;
                    // Returning false ends the render. A failed write is tested first, so progress
                    // isn't asked after one; it gets the share done, 0.5 after 48000 of 96000
                    // samples.
                    return ok && (! progress || progress ((double) done / (double) length));
                });
            // Tells a stop from a failure: progress returning false leaves ok true with finished
            // false, while a failed write makes ok false and ends in the "Couldn't write" message.
            stopped = ok && ! finished;
            written = ok && finished;
            // Destroying the writer completes the WAV header and closes the file, which has to
            // happen before its size is read and it is moved.
            writer.reset();
        }
    }
    if (written && part.getSize() > 0 && part.moveFileTo (file))
        return {};
    part.deleteFile();
    return stopped ? juce::String ("The render was stopped.") : "Couldn't write \"" + file.getFullPathName() + "\".";
}
