// Groove takes: arming one, handed to the engine at once with the first seconds of its
// buffer while the worker makes the rest, the timer ending a take early, and completing
// one recorded through its end into phrases (or overdub layers) and a clip on the take's
// lane. Message thread, but for the making and freeing of take buffers; the audio thread
// fills the take through GrooveEngine::feedInput.
#include "studio/GrooveTakes.h"
#include "core/Log.h"
#include "core/ThreadStop.h"
#include "core/UsageEvents.h"
#include "sampler/Groove.h"
#include "studio/GrooveEdits.h"
#include "studio/GroovePhrases.h"
#include "studio/GroovePlayer.h"
#include "studio/StudioContext.h"
#include "studio/StudioDecks.h"
#include "core/ThreadStop.h"
#include <cmath>

using namespace ombrex::sampler;

GrooveTakes::GrooveTakes (StudioContext& c, Groove& g, GrooveEngine& e, const StudioDecks& d, GrooveEdits& ed, GroovePhrases& ph,
                          GroovePlayer& p)
    : context (c), groove (g), grooveEngine (e), decks (d), edits (ed), phrases (ph), player (p)
{
}

GrooveTakes::~GrooveTakes()
{
    // A buffer being made stops at its next part; the parts made stay with their take.
    closing.store (true);
    ombrex::finishPoolPatiently (maker, "the groove takes' buffer maker");
    if (! unsaved.empty())
        ombrex::log ("groove", juce::String ((int) unsaved.size()) + " take(s) that couldn't be saved were lost at closing");
}

//==============================================================================
TakeRequest GrooveTakes::requestNow (const TakeOrder& order) const
{
    TakeRequest r;
    r.rate = grooveEngine.sampleRate();
    r.bpm = groove.bpm;
    r.bars = groove.bars;
    r.now = context.engineTime();
    r.playing = grooveEngine.isPlaying();
    r.playOrigin = grooveEngine.loopOrigin();
    r.playLength = grooveEngine.loopLength();
    r.startNow = order.startNow;
    r.loop = order.loop;
    r.loopBars = order.loopBars;
    if (order.followDecks)
        r.deckBar = decks.nextDeckBar();
    r.latency = order.latency;
    return r;
}

bool GrooveTakes::armTake (const TakeOrder& order)
{
    if (order.track < 0 || order.track >= (int) groove.tracks.size())
        return false;
    const auto request = requestNow (order);
    const auto timing = planTake (request);
    if (timing.tooLong)
    {
        context.showGuidance ("Take too long",
                              "A take can last five minutes at most: shorten the groove, or record loop passes.");
        return false;
    }

    // Minutes of stereo audio take long to allocate and clear: the take gets its first
    // seconds here and starts as planned, and the worker makes the rest well before the
    // recording reaches it.
    const auto& lane = groove.tracks[(size_t) order.track];
    auto take = Take::make (timing.start, timing.stride, timing.perPass, timing.passes, lane.input, lane.stereo, order.latency,
                            firstFrames (request.rate));
    if (! take->audio.isComplete())
        makeRest (take->audio);
    setPlan ({ order.track, timing.bar, timing.offset, request.bpm, order.startNow && ! order.loop, order.loop, order.overdub,
               timing.passBars });
    if (timing.startsGroove)
    {
        grooveEngine.setStartAt (timing.start);
        grooveEngine.setPlaying (true);
    }
    if (auto replaced = grooveEngine.swapTake (std::move (take)))
        dispose (std::move (replaced->audio));

    juce::NamedValueSet values;
    values.set ("mode", order.loop ? "loop" : order.startNow ? "now" : "bar");
    values.set ("overdub", order.overdub ? 1 : 0);
    values.set ("stereo", lane.stereo ? 1 : 0);
    values.set ("input", lane.input == 1 ? "input" : "mics");
    Analytics::event ("groove_take", values);
    context.sendChangeMessage();
    return true;
}

void GrooveTakes::makeRest (const TakeAudio& audio)
{
    maker.addJob ([this, rest = audio.remainingMaker()]() mutable {
        juce::Thread::setCurrentThreadName ("Ombrex groove takes");
        // Stops when the take is dropped (its parts are then freed here) or the studio closes.
        rest.make ([this] { return closing.load(); });
        rest.release();
    });
}

void GrooveTakes::dispose (TakeAudio audio)
{
    // The job keeps the parts; `audio` goes here, which stops a making of its rest.
    maker.addJob ([parts = audio.remainingMaker()]() mutable { parts.release(); });
}

void GrooveTakes::stopOrCancelTake (long long now)
{
    if (const auto* take = grooveEngine.armedTake())
    {
        if (now > take->start)
            grooveEngine.stopTakeAt (now);
        else if (auto withdrawn = grooveEngine.swapTake (nullptr))
            dispose (std::move (withdrawn->audio));
    }
    context.sendChangeMessage();
}

bool GrooveTakes::takeActive() const noexcept
{
    return grooveEngine.armedTake() != nullptr;
}

void GrooveTakes::tickGroove()
{
    if (! unsaved.empty() && (int32_t) (context.now() - nextTry) >= 0)
        retryUnsaved();
    if (const auto* take = grooveEngine.armedTake())
    {
        // A take ends where the groove stopped or its tempo moved away from the take's.
        if (! grooveEngine.isPlaying() || std::abs (groove.bpm - takePlan.bpm) > 0.01)
        {
            const long long stop = std::max (context.engineTime(), take->start);
            if (take->stopAt.load() > stop)
                grooveEngine.stopTakeAt (stop);
        }
        const long long end =
            std::min (take->start + (long long) (take->passes - 1) * take->passLength + take->perPass, take->stopAt.load());
        if (take->fed.load() >= end)
            completeTake();
    }
    if (grooveEngine.takeRateChanged())
        player.rebuildArrangement();
}

void GrooveTakes::completeTake()
{
    auto take = grooveEngine.swapTake (nullptr);
    if (take == nullptr)
        return;
    const long long end =
        std::min (take->start + (long long) (take->passes - 1) * take->passLength + take->perPass, take->stopAt.load());
    int full = 0;
    while (full < take->passes && take->start + (long long) full * take->passLength + take->perPass <= end)
        ++full;
    const int partial = full == take->passes
        ? 0
        : (int) juce::jlimit<long long> (0, take->perPass, end - (take->start + (long long) full * take->passLength));
    const int perPass = take->perPass;
    auto audio = std::move (take->audio);
    take.reset();
    context.sendChangeMessage();

    if (takePlan.track < 0 || takePlan.track >= (int) groove.tracks.size())
    {
        dispose (std::move (audio));
        return;
    }
    const double rate = grooveEngine.sampleRate();
    const double barLength = 240.0 / takePlan.bpm * rate;
    const auto name = groove.tracks[(size_t) takePlan.track].name;

    int count = 0, basis = perPass;
    if (partial > (int) (0.05 * rate))
    {
        if (full == 0)
            count = 1, basis = partial;
        else
            count = takePlan.loop ? full : full + 1;
    }
    else
    {
        count = full;
    }
    const int offset = std::max (0, takePlan.offset);
    const int bars = std::max (1, (int) std::ceil ((basis + offset) / barLength - 0.000001));
    const int length = (int) std::llround (bars * barLength);

    std::vector<juce::AudioBuffer<float>> passes;
    for (int i = 0; i < count; ++i)
    {
        juce::AudioBuffer<float> pass (2, length);
        pass.clear();
        const int available = i < full ? perPass : partial;
        const int n = std::max (0, std::min (length - offset, available));
        audio.copyTo (pass, offset, i * perPass, n);
        const int f = std::min ((int) (0.003 * rate), n / 2);
        for (int k = 0; k < f; ++k)
            for (int c = 0; c < 2; ++c)
            {
                const float g = (float) k / (float) f;
                pass.setSample (c, offset + k, pass.getSample (c, offset + k) * g);
                pass.setSample (c, offset + n - 1 - k, pass.getSample (c, offset + n - 1 - k) * g);
            }
        passes.push_back (std::move (pass));
    }
    dispose (std::move (audio));
    if (count == 0)
    {
        context.showGuidance ("Take too short", "Nothing was recorded: the take was too short.");
        return;
    }

    Recorded recorded { takePlan, std::move (passes), name, bars, rate, barLength };
    if (const auto problem = land (recorded); problem.isNotEmpty())
    {
        // Kept to be written again: the timer tries every few seconds.
        context.showError ("Couldn't save the take in \"" + context.grooveFolder().getChildFile ("Phrases").getFullPathName()
                           + "\": " + problem + ". The take is kept while Tamberlo runs and is saved as soon as that works.");
        unsaved.push_back (std::move (recorded));
        nextTry = context.now() + retryMs;
        context.sendChangeMessage();
    }
}

juce::String GrooveTakes::land (const Recorded& take)
{
    const auto& plan = take.plan;
    if (plan.track < 0 || plan.track >= (int) groove.tracks.size())
        return {};
    const int bars = take.bars;
    const int count = (int) take.passes.size();
    const auto& passes = take.passes;
    juce::String problem;

    // The undo step is taken just before the groove first changes, and the groove changes
    // only once every file is written: a take whose audio could not be written leaves
    // neither an empty step nor half a take behind, and can be landed again.
    Phrase* target = nullptr;
    if (plan.overdub)
    {
        // Overdub: the passes become layers of the phrase the lane's clip starts with.
        const auto* clip = groove.clipAt (plan.track, plan.bar);
        if (clip != nullptr && clip->bar == plan.bar)
            for (auto& p : groove.phrases)
                if (p.id == clip->phrase && std::abs (p.bpm - plan.bpm) <= 0.01 && p.bars >= bars
                    && player.missingPhrases().count (p.id) == 0)
                    target = &p;
    }
    juce::String placed;
    int placedBars = bars;
    bool layered = false;
    if (target != nullptr)
    {
        const int targetLength = (int) std::llround (target->bars * take.barLength);
        auto longer = passes;
        for (auto& pass : longer)
            pass.setSize (2, targetLength, true, true, false);
        auto withPasses = *target;
        if (! phrases.writeLayers (withPasses, longer, &problem))
            return problem;
        edits.checkpointGroove ({});
        *target = withPasses;
        placed = target->id;
        placedBars = target->bars;
        layered = true;
    }
    else
    {
        int n = 1;
        for (const auto& p : groove.phrases)
            n += p.name.startsWith (take.name + " take") ? 1 : 0;
        const bool oneWithLayers = plan.loop && plan.overdub;
        std::vector<Phrase> made;
        auto discard = [&] {
            for (const auto& m : made)
                for (const auto& f : m.layers)
                    phrases.trashPhraseFile (f);
            return problem;
        };
        for (int i = 0; i < (oneWithLayers ? 1 : count); ++i)
        {
            Phrase phrase;
            phrase.id = GroovePhrases::newPhraseID();
            phrase.name = take.name + " take " + juce::String (n + i);
            phrase.file = phrases.writePhraseAudio (passes[(size_t) i], phrase.name, take.rate, &problem);
            if (phrase.file.isEmpty())
                return discard();
            phrase.bpm = plan.bpm;
            phrase.bars = bars;
            phrase.gain = 1.0;
            phrase.layers.add (phrase.file);
            made.push_back (phrase);
        }
        if (oneWithLayers && count > 1)
        {
            auto& phrase = made.front();
            const auto before = phrase.layers;
            if (! phrases.writeLayers (phrase, std::vector<juce::AudioBuffer<float>> (passes.begin() + 1, passes.end()),
                                       &problem))
            {
                phrase.layers = before;
                return discard();
            }
            layered = true;
        }
        edits.checkpointGroove ({});
        for (auto& m : made)
            groove.phrases.push_back (std::move (m));
        placed = groove.phrases.back().id;
    }

    Clip clip;
    clip.phrase = placed;
    clip.bar = plan.bar;
    clip.bars = placedBars;
    groove.place (plan.track, clip);
    edits.selectPhrase (placed);
    player.rebuildArrangement();
    context.markChanged();

    juce::NamedValueSet values;
    values.set ("passes", count);
    values.set ("layered", layered ? 1 : 0);
    Analytics::event ("groove_take_done", values);
    return {};
}

void GrooveTakes::retryUnsaved()
{
    while (! unsaved.empty())
    {
        if (land (unsaved.front()).isNotEmpty())
        {
            nextTry = context.now() + retryMs;
            return;
        }
        unsaved.erase (unsaved.begin());
        ombrex::log ("groove", "a kept take was saved");
        context.sendChangeMessage();
    }
}
