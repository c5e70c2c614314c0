// Groove takes: arming one, handed to the engine at once with the first seconds of its
// buffer while the worker makes the rest, the timer ending a take early, and completing
// one recorded through its end into phrases (or overdub layers) and a clip on the take's
// lane, its files written on a thread of their own. Message thread, but for the making,
// writing and freeing of take buffers; the audio thread fills the take through
// GrooveEngine::feedInput.
#include "studio/GrooveTakes.h"
#include "core/FileNames.h"
#include "core/Log.h"
#include "core/ThreadStop.h"
#include "core/UsageEvents.h"
#include "sampler/Groove.h"
#include "sampler/SamplerFiles.h"
#include "sampler/TakeJournal.h"
#include "studio/GrooveEdits.h"
#include "studio/GroovePhrases.h"
#include "studio/GroovePlayer.h"
#include "studio/SpooledTakes.h"
#include "studio/StudioContext.h"
#include "studio/StudioDecks.h"
#include <algorithm>
#include <climits>
#include <cmath>

using namespace ombrex::sampler;

GrooveTakes::GrooveTakes (StudioContext& c, Groove& g, GrooveEngine& e, const StudioDecks& d, GrooveEdits& ed, GroovePhrases& ph,
                          GroovePlayer& p)
    : context (c), groove (g), grooveEngine (e), decks (d), edits (ed), phrases (ph), player (p),
      ends ([this] (std::function<void()> reader) {
          // On a later turn of the message loop, outside the placing that let it go.
          context.liveness().token().post (std::move (reader));
      })
{
}

GrooveTakes::~GrooveTakes()
{
    // A buffer being made stops at its next part; the parts made stay with their take.
    closing.store (true);
    // Nothing waiting for the takes runs once the studio has gone.
    ends.dropReaders();
    ombrex::finishPoolPatiently (writer, "the groove takes' writer");
    ombrex::finishPoolPatiently (maker, "the groove takes' buffer maker");
    // The studio lands its takes before it goes; these were never asked to be.
    if (inFlight != nullptr || ! waiting.empty())
        ombrex::log ("groove",
                     juce::String ((int) waiting.size() + (inFlight != nullptr ? 1 : 0))
                         + " completed take(s) not placed in the groove at closing");
    if (! unsaved.empty())
    {
        const auto recorded = std::count_if (unsaved.begin(), unsaved.end(), [] (const Recorded& take) {
            return TakeJournal::spoolFor (take.record).getSize() > 0;
        });
        ombrex::log ("groove",
                     juce::String ((int) unsaved.size()) + " take(s) that couldn't be saved were lost at closing"
                         + (recorded > 0
                                ? " but for " + juce::String ((int) recorded) + " spooled on disk, which the next start places"
                                : juce::String()));
    }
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
    // Its audio goes to disk as it records, under a record that says how to place it: a
    // kill at any moment leaves the take to the next start.
    const auto record = TakeJournal::fileFor (phrases.phrasesFolder(), newPhraseId());
    take->spool = std::make_shared<TakeSpool> (TakeJournal::spoolFor (record));
    TakeJournal armed;
    armed.track = order.track;
    armed.trackName = lane.name;
    armed.bar = timing.bar;
    armed.spool =
        TakeJournal::Spool { take->spool->file().getFileName(), request.rate, request.bpm, timing.perPass, timing.passes,
                             std::max (0, timing.offset),       order.loop };
    spooler.start (take->spool, record, armed);
    setPlan ({ order.track, timing.bar, timing.offset, request.bpm, order.startNow && ! order.loop, order.loop, order.overdub,
               timing.passBars });
    if (timing.startsGroove)
    {
        grooveEngine.setStartAt (timing.start);
        grooveEngine.setPlaying (true);
    }
    // A take armed over is dropped: its End settles it here.
    if (auto replaced = swapEngineTake (std::move (take)); replaced.first != nullptr)
    {
        spooler.drop (replaced.first->spool);
        dispose (std::move (replaced.first->audio));
    }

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
        else if (auto withdrawn = swapEngineTake (nullptr); withdrawn.first != nullptr)
        {
            spooler.drop (withdrawn.first->spool);
            dispose (std::move (withdrawn.first->audio)); // withdrawn: its End settles it here
        }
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
        if (take->fed.load() >= endOf (*take))
            completeTake();
    }
    if (grooveEngine.takeRateChanged())
        player.rebuildArrangement();
}

long long GrooveTakes::endOf (const Take& take) noexcept
{
    return std::min (take.start + (long long) (take.passes - 1) * take.passLength + take.perPass, take.stopAt.load());
}

std::pair<std::unique_ptr<GrooveTakes::Take>, GrooveTakeEnds::End> GrooveTakes::swapEngineTake (std::unique_ptr<Take> next)
{
    auto out = grooveEngine.swapTake (std::move (next));
    GrooveTakeEnds::End end;
    if (out != nullptr)
        end = ends.left();
    return { std::move (out), std::move (end) };
}

void GrooveTakes::completeTake()
{
    // From here the take is on its way: `settles` settles it on any road out of this
    // function but the one into the writer's queue, which takes it along.
    auto [take, settles] = swapEngineTake (nullptr);
    if (take == nullptr)
        return;
    const long long end = endOf (*take);
    Cut cut;
    while (cut.full < take->passes && take->start + (long long) cut.full * take->passLength + take->perPass <= end)
        ++cut.full;
    cut.partial = cut.full == take->passes
        ? 0
        : (int) juce::jlimit<long long> (0, take->perPass, end - (take->start + (long long) cut.full * take->passLength));
    cut.perPass = take->perPass;
    cut.audio = std::move (take->audio);
    const auto spool = take->spool;
    const int planned = take->passes;
    take.reset();
    context.sendChangeMessage();

    if (takePlan.track < 0 || takePlan.track >= (int) groove.tracks.size())
    {
        spooler.drop (spool);
        dispose (std::move (cut.audio)); // its lane went: dropped
        return;
    }
    const double rate = grooveEngine.sampleRate();
    const double barLength = 240.0 / takePlan.bpm * rate;
    const auto name = groove.tracks[(size_t) takePlan.track].name;

    int basis = cut.perPass;
    if (cut.partial > (int) (0.05 * rate))
    {
        if (cut.full == 0)
            cut.count = 1, basis = cut.partial;
        else
            cut.count = takePlan.loop ? cut.full : cut.full + 1;
    }
    else
    {
        cut.count = cut.full;
    }
    if (cut.count == 0)
    {
        spooler.drop (spool);
        dispose (std::move (cut.audio));
        context.showGuidance ("Take too short", "Nothing was recorded: the take was too short.");
        return;
    }
    cut.offset = std::max (0, takePlan.offset);
    const int bars = std::max (1, (int) std::ceil ((basis + cut.offset) / barLength - 0.000001));
    cut.length = (int) std::llround (bars * barLength);

    auto landing = std::make_shared<Landing>();
    landing->take = { takePlan, {}, name, bars, rate, barLength, {}, {}, {} };
    if (spool != nullptr)
    {
        landing->take.record = spool->file().withFileExtension ("take");
        landing->take.spool = TakeJournal::Spool {
            spool->file().getFileName(), rate, takePlan.bpm, cut.perPass, planned, cut.offset, takePlan.loop
        };
        landing->spooled = spooler.finish (spool);
    }
    landing->cut = std::move (cut);
    landing->end = std::move (settles);
    waiting.push_back (std::move (landing));
    writeNext();
}

std::vector<juce::AudioBuffer<float>> GrooveTakes::cutPasses (const Cut& cut, double rate)
{
    std::vector<juce::AudioBuffer<float>> passes;
    for (int i = 0; i < cut.count; ++i)
    {
        juce::AudioBuffer<float> pass (2, cut.length);
        pass.clear();
        const int available = i < cut.full ? cut.perPass : cut.partial;
        const int offset = cut.offset;
        const int n = std::max (0, std::min (cut.length - offset, available));
        cut.audio.copyTo (pass, offset, i * cut.perPass, n);
        SpooledTakes::fadeEnds (pass, offset, n, rate);
        passes.push_back (std::move (pass));
    }
    return passes;
}

void GrooveTakes::writeNext()
{
    if (inFlight != nullptr || waiting.empty())
        return;
    auto next = std::move (waiting.front());
    waiting.pop_front();
    send (std::move (next));
}

void GrooveTakes::send (std::shared_ptr<Landing> landing)
{
    auto& l = *landing;
    const auto& plan = l.take.plan;
    l.folder = phrases.phrasesFolder();
    l.bpm = groove.bpm;
    l.rate = grooveEngine.sampleRate();
    l.stretched.reset();
    l.target.reset();
    l.made.clear();
    l.audio.clear();
    l.layers = {};
    l.problem = {};
    if (plan.track >= 0 && plan.track < (int) groove.tracks.size())
    {
        if (plan.overdub)
        {
            // Overdub: the passes become layers of the phrase the lane's clip starts with.
            const auto* clip = groove.clipAt (plan.track, plan.bar);
            if (clip != nullptr && clip->bar == plan.bar)
                for (const auto& p : groove.phrases)
                    if (p.id == clip->phrase && std::abs (p.bpm - plan.bpm) <= 0.01 && p.bars >= l.take.bars
                        && player.missingPhrases().count (p.id) == 0)
                        l.target = p;
        }
        if (! l.target.has_value())
        {
            int n = 1;
            for (const auto& p : groove.phrases)
                n += p.name.startsWith (l.take.name + " take") ? 1 : 0;
            const int count = l.cut.has_value() ? l.cut->count : (int) l.take.passes.size();
            for (int i = 0; i < (plan.loop && plan.overdub ? 1 : count); ++i)
            {
                Phrase phrase;
                phrase.id = GroovePhrases::newPhraseID();
                phrase.name = l.take.name + " take " + juce::String (n + i);
                phrase.bpm = plan.bpm;
                phrase.bars = l.take.bars;
                phrase.gain = 1.0;
                l.made.push_back (std::move (phrase));
            }
        }
    }
    inFlight = landing;
    writer.addJob ([this, landing = std::move (landing), token = context.liveness().token()] {
        write (*landing);
        {
            const std::lock_guard<std::mutex> held (writtenLock);
            written = landing;
        }
        token.post ([this] { takeWritten(); });
    });
}

void GrooveTakes::write (Landing& l)
{
    // The record is the spool thread's until the take's spool is whole on disk.
    if (l.spooled != nullptr)
        l.spooled->wait();
    if (l.cut.has_value())
    {
        // The take's buffer goes here once cut: a few hundred megabytes take a while to give back.
        l.take.passes = cutPasses (*l.cut, l.take.rate);
        l.cut.reset();
    }
    const auto& passes = l.take.passes;
    const auto& plan = l.take.plan;
    // What placing the take needs goes to disk before its audio, with the audio's file
    // names: a save cut short (the program killed, the power gone) leaves the record
    // behind, and the next start places the take from it.
    TakeJournal journal;
    journal.track = plan.track;
    journal.trackName = l.take.name;
    journal.bar = plan.bar;
    journal.clipBars = l.take.bars;
    if (l.target.has_value())
    {
        // The phrase's mix as its file holds it: what the message thread keeps may change meanwhile.
        const auto base = readRegion (l.folder.getChildFile (l.target->file), 0, 1e9, 600);
        if (base.buffer.getNumSamples() == 0)
        {
            l.problem = "the phrase's audio couldn't be read";
            return;
        }
        const int targetLength = (int) std::llround (l.target->bars * l.take.barLength);
        auto longer = passes;
        for (auto& pass : longer)
            pass.setSize (2, targetLength, true, true, false);
        const auto names = GroovePhrases::layerFileNames (l.folder, *l.target, (int) longer.size());
        journal.target = l.target->id;
        journal.targetName = l.target->name;
        journal.clipBars = l.target->bars;
        journal.layers = juce::StringArray (names.strings.begin(), names.size() - 1);
        journal.mix = names[names.size() - 1];
        if (! writeJournal (l, journal, newPhraseId()))
            return;
        if (GroovePhrases::writeLayerFiles (l.folder, base, longer, names, l.layers, &l.problem))
            stretchPlaced (l, l.layers.audio.back().second, l.target->bars);
        return;
    }
    const size_t count = std::min (l.made.size(), passes.size());
    if (count == 0)
        return;
    juce::StringArray chosen;
    for (size_t i = 0; i < count; ++i)
    {
        auto& phrase = l.made[i];
        do
            phrase.file = GroovePhrases::freshPhraseFile (l.folder, phrase.name);
        while (chosen.contains (phrase.file));
        chosen.add (phrase.file);
        journal.phrases.push_back ({ phrase.id, phrase.name, phrase.file, phrase.bpm, phrase.bars });
    }
    // A loop overdub into a new phrase: its first pass is the phrase, the rest its layers.
    const bool loopOverdub = plan.loop && plan.overdub && passes.size() > 1;
    juce::StringArray layerNames;
    if (loopOverdub)
    {
        auto first = l.made.front();
        first.layers.add (first.file);
        layerNames = GroovePhrases::layerFileNames (l.folder, first, (int) passes.size() - 1);
        journal.layers = juce::StringArray (layerNames.strings.begin(), layerNames.size() - 1);
        journal.mix = layerNames[layerNames.size() - 1];
    }
    if (! writeJournal (l, journal, l.made.front().id))
        return;
    for (size_t i = 0; i < count; ++i)
    {
        auto& phrase = l.made[i];
        if (! GroovePhrases::writePhraseFileAs (l.folder, phrase.file, passes[i], l.take.rate, &l.problem))
        {
            phrase.file.clear(); // not written: nothing of it to trash
            return;
        }
        phrase.layers.add (phrase.file);
        Audio audio;
        audio.buffer.makeCopyOf (passes[i]);
        audio.rate = l.take.rate;
        l.audio.emplace_back (phrase.file, std::move (audio));
    }
    if (loopOverdub)
    {
        if (GroovePhrases::writeLayerFiles (l.folder, l.audio.front().second,
                                            std::vector<juce::AudioBuffer<float>> (passes.begin() + 1, passes.end()), layerNames,
                                            l.layers, &l.problem))
            stretchPlaced (l, l.layers.audio.back().second, l.take.bars);
        return;
    }
    stretchPlaced (l, l.audio.back().second, l.take.bars);
}

bool GrooveTakes::writeJournal (Landing& l, const TakeJournal& written, const juce::String& id)
{
    // Into the take's own record, which goes on naming its spool: should a file of the take
    // not be written, the next start makes the take whole from the spool.
    auto journal = written;
    journal.spool = l.take.spool;
    l.journal = l.take.record != juce::File() ? l.take.record : TakeJournal::fileFor (l.folder, id);
    if (const auto failed = writeJsonFile (l.journal, journal.toVar()); failed.isNotEmpty())
    {
        l.problem = failed;
        l.journal = juce::File();
        return false;
    }
    return true;
}

void GrooveTakes::stretchPlaced (Landing& l, const Audio& audio, int bars)
{
    // Minutes of audio take the arrangement a while to copy or stretch: made here, where
    // the next arrangement at this tempo and rate finds it.
    l.stretched = std::make_shared<juce::AudioBuffer<float>> (
        stretchTo (audio, (int) std::llround (bars * 240.0 / l.bpm * l.rate), l.rate, 0.0));
}

void GrooveTakes::takeWritten()
{
    std::shared_ptr<Landing> landing;
    {
        const std::lock_guard<std::mutex> held (writtenLock);
        landing = std::exchange (written, nullptr);
    }
    if (landing == nullptr)
        return;
    inFlight.reset();
    place (std::move (landing));
    writeNext();
    // A kept take that landed makes way for the next kept one.
    if (inFlight == nullptr && waiting.empty() && ! unsaved.empty() && (int32_t) (context.now() - nextTry) >= 0)
        retryUnsaved();
}

void GrooveTakes::discardFiles (Landing& l, bool dropped)
{
    // Files nobody lists are deleted at the next start. A dropped take's record goes now, so
    // that the start does not place what was let go; a kept one's stays with its spool.
    for (const auto& phrase : l.made)
        phrases.trashPhraseFile (phrase.file);
    for (const auto& f : l.layers.passes)
        phrases.trashPhraseFile (f);
    phrases.trashPhraseFile (l.layers.mix);
    if (dropped)
        forgetRecord (l.take, "its lane went");
    else if (l.journal != juce::File() && l.journal != l.take.record)
        l.journal.deleteFile();
    l.journal = juce::File();
}

void GrooveTakes::forgetRecord (const Recorded& take, const juce::String& why)
{
    if (take.record == juce::File())
        return;
    for (const auto& file : { take.record, TakeJournal::spoolFor (take.record) })
        if (file.existsAsFile() && file.deleteFile())
            ombrex::log ("groove", "deleted " + file.getFileName() + ": " + why);
}

void GrooveTakes::place (std::shared_ptr<Landing> landing)
{
    auto& l = *landing;
    // Whatever becomes of the take here settles it as this returns (placed, kept to try
    // again, or dropped with its lane), but for being planned again, which keeps it on its way.
    auto end = std::move (l.end);
    const auto& plan = l.take.plan;
    const int count = (int) l.take.passes.size();
    if (l.problem.isNotEmpty())
    {
        discardFiles (l, false);
        if (! l.kept)
            // Kept to be written again: the timer tries every few seconds.
            context.showError ("Couldn't save the take in \"" + l.folder.getFullPathName() + "\": " + l.problem
                               + ". The take is kept while Tamberlo runs and is saved as soon as that works.");
        unsaved.insert (l.kept ? unsaved.begin() : unsaved.end(), std::move (l.take));
        unsavedProblem = l.problem;
        nextTry = context.now() + retryMs;
        context.sendChangeMessage();
        return;
    }
    if (plan.track < 0 || plan.track >= (int) groove.tracks.size())
    {
        // Its lane went while it was written.
        discardFiles (l, true);
        return;
    }

    // The undo step is taken just before the groove first changes, and the groove changes
    // only once every file is written: a take whose audio could not be written leaves
    // neither an empty step nor half a take behind, and can be landed again.
    juce::String placed;
    int placedBars = l.take.bars;
    bool layered = false;
    if (l.target.has_value())
    {
        Phrase* target = nullptr;
        for (auto& p : groove.phrases)
            if (p.id == l.target->id)
                target = &p;
        if (target == nullptr || *target != *l.target || player.missingPhrases().count (target->id) != 0)
        {
            // The phrase changed while its layers were written: planned again from the groove as it is now.
            discardFiles (l, false);
            l.end = std::move (end);
            waiting.push_front (std::move (landing));
            return;
        }
        edits.checkpointGroove ({});
        phrases.takeLayers (*target, std::move (l.layers));
        player.adoptStretched (*target, l.bpm, l.rate, std::move (l.stretched));
        placed = target->id;
        placedBars = target->bars;
        layered = true;
    }
    else
    {
        for (auto& [file, audio] : l.audio)
            phrases.replacePhraseAudio (file, std::move (audio));
        if (! l.layers.mix.isEmpty())
        {
            phrases.takeLayers (l.made.front(), std::move (l.layers));
            layered = true;
        }
        edits.checkpointGroove ({});
        for (auto& m : l.made)
            groove.phrases.push_back (std::move (m));
        player.adoptStretched (groove.phrases.back(), l.bpm, l.rate, std::move (l.stretched));
        placed = groove.phrases.back().id;
    }

    Clip clip;
    clip.phrase = placed;
    clip.bar = plan.bar;
    clip.bars = placedBars;
    groove.place (plan.track, clip);
    // Its record goes once the groove that holds the take is saved, and its spool with it.
    context.takePlaced (std::exchange (l.journal, juce::File()));
    // Copies written at a quit that asked about it: the take is in the groove now.
    for (const auto& copy : l.take.keptCopies)
        if (copy.deleteFile())
            ombrex::log ("groove", "deleted " + copy.getFullPathName() + ": a copy of a take now saved in the groove");
    edits.selectPhrase (placed);
    player.rebuildArrangement();
    context.markChanged();
    if (l.kept)
    {
        ombrex::log ("groove", "a kept take was saved");
        context.sendChangeMessage();
    }

    juce::NamedValueSet values;
    values.set ("passes", count);
    values.set ("layered", layered ? 1 : 0);
    Analytics::event ("groove_take_done", values);
}

void GrooveTakes::retryUnsaved()
{
    if (inFlight != nullptr || ! waiting.empty() || unsaved.empty())
        return;
    auto landing = std::make_shared<Landing>();
    landing->take = std::move (unsaved.front());
    landing->kept = true;
    unsaved.erase (unsaved.begin());
    send (std::move (landing));
}

juce::String GrooveTakes::unsavedAtQuit()
{
    finishLanding();
    // Once more each, in order, until one fails: they all go to the same folder.
    for (auto tries = unsaved.size(); tries > 0; --tries)
    {
        const auto before = unsaved.size();
        retryUnsaved();
        finishLanding();
        if (unsaved.size() >= before)
            break;
    }
    if (unsaved.empty())
        return {};
    // Written away before anything is asked: a logout kills the program a while after its
    // quit signal, whatever the question waits for.
    for (auto& take : unsaved)
    {
        if (! take.keptCopies.isEmpty())
            continue;
        juce::Array<juce::File> written;
        if (writeKept (take, keptTakesFolder(), written) || writeKept (take, keptTakesFolderAtHome(), written))
        {
            take.keptCopies = written;
            for (const auto& file : written)
                ombrex::log ("groove", "a take that couldn't be saved was written to " + file.getFullPathName());
        }
        else
            ombrex::log ("groove",
                         "a take on " + take.name + " couldn't be written into \"" + keptTakesFolder().getFullPathName()
                             + "\" nor into \"" + keptTakesFolderAtHome().getFullPathName() + "\"");
    }
    const int n = (int) unsaved.size();
    juce::Array<juce::File> folders;
    for (const auto& take : unsaved)
        if (! take.keptCopies.isEmpty())
            folders.addIfNotAlreadyThere (take.keptCopies[0].getParentDirectory());
    const auto what = unsavedSentence();
    const auto it = n == 1 ? juce::String ("it") : juce::String ("them");
    if (unsavedAllCopied())
    {
        juce::StringArray where;
        for (const auto& f : folders)
            where.add ("\"" + f.getFullPathName() + "\"");
        return what + (n == 1 ? "It was" : "They were") + " written as WAV audio into " + where.joinIntoString (" and ")
            + ": Quit Anyway leaves " + it + " there, out of the groove.";
    }
    return what + (n == 1 ? "It" : "Some of them") + " couldn't be written into \"" + keptTakesFolder().getFullPathName()
        + "\" nor into \"" + keptTakesFolderAtHome().getFullPathName() + "\" either: Quit Anyway loses "
        + (n == 1 ? "it" : "what couldn't be written") + ". Free some space and Try Again, or Cancel and keep working.";
}

juce::String GrooveTakes::unsavedSentence() const
{
    const int n = unsavedTakes();
    if (n == 0)
        return {};
    juce::StringArray lanes;
    for (const auto& take : unsaved)
        lanes.addIfNotAlreadyThere (take.name);
    if (inFlight != nullptr && inFlight->kept)
        lanes.addIfNotAlreadyThere (inFlight->take.name);
    return (n == 1 ? juce::String ("A take") : juce::String (n) + " takes") + " on " + lanes.joinIntoString (", ")
        + " couldn't be saved in \"" + phrases.phrasesFolder().getFullPathName() + "\" (" + unsavedProblem + "). ";
}

bool GrooveTakes::unsavedAllCopied() const noexcept
{
    return std::all_of (unsaved.begin(), unsaved.end(), [] (const Recorded& take) { return ! take.keptCopies.isEmpty(); });
}

juce::File GrooveTakes::keptTakesFolder() const
{
    return context.host().dataFolder.getChildFile ("Kept takes");
}

juce::File GrooveTakes::keptTakesFolderAtHome()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Tamberlo kept takes");
}

juce::Array<juce::File> GrooveTakes::keepUnsavedElsewhere()
{
    juce::Array<juce::File> written;
    for (auto take = unsaved.begin(); take != unsaved.end();)
    {
        if (take->keptCopies.isEmpty())
        {
            juce::Array<juce::File> copies;
            if (writeKept (*take, keptTakesFolder(), copies) || writeKept (*take, keptTakesFolderAtHome(), copies))
            {
                for (const auto& file : copies)
                    ombrex::log ("groove", "a take that couldn't be saved was written to " + file.getFullPathName());
                take->keptCopies = copies;
            }
        }
        if (! take->keptCopies.isEmpty())
        {
            written.addArray (take->keptCopies);
            // It won't be in the groove: the next start must not place it from its record.
            forgetRecord (*take, "the take went to a kept-takes folder at the quit");
            take = unsaved.erase (take);
        }
        else
        {
            ombrex::log ("groove",
                         "a take on " + take->name + " couldn't be written into \"" + keptTakesFolder().getFullPathName()
                             + "\" nor into \"" + keptTakesFolderAtHome().getFullPathName() + "\"");
            ++take;
        }
    }
    return written;
}

bool GrooveTakes::writeKept (const Recorded& take, const juce::File& folder, juce::Array<juce::File>& written)
{
    if (! folder.createDirectory() || ! folder.isDirectory())
        return false;
    // Named so that a user can tell where they go: lane, bar and tempo.
    const auto name = take.name + " take from bar " + juce::String (take.plan.bar + 1) + " at "
        + juce::String (take.plan.bpm, 2).trimCharactersAtEnd ("0").trimCharactersAtEnd (".") + " BPM";
    juce::Array<juce::File> files;
    for (size_t i = 0; i < take.passes.size(); ++i)
    {
        const auto pass = take.passes.size() > 1 ? " pass " + juce::String ((int) i + 1) : juce::String();
        const auto file = folder.getNonexistentChildFile (ombrex::fileNameFor (name + pass, "Take"), ".wav", true);
        if (writeWavFile (file, take.passes[i], take.rate).isNotEmpty())
        {
            for (const auto& f : files)
                f.deleteFile();
            return false;
        }
        files.add (file);
    }
    written.addArray (files);
    return true;
}

std::optional<GrooveTakes::Saving> GrooveTakes::savingTake() const
{
    auto l = inFlight;
    if (l == nullptr || l->kept)
        l = waiting.empty() ? nullptr : waiting.front();
    if (l == nullptr)
        return {};
    return Saving { l->take.plan.track, l->take.plan.bar, l->take.bars };
}

bool GrooveTakes::endedInEngine() const noexcept
{
    const auto* take = grooveEngine.armedTake();
    return take != nullptr && (take->stopAt.load() != LLONG_MAX || take->fed.load() >= endOf (*take));
}

bool GrooveTakes::takesBeingSaved() const
{
    return endedInEngine() || ends.anyOnTheirWay();
}

void GrooveTakes::afterTakesSaved (const juce::String& what, std::function<void()> then)
{
    // A take that ended in the engine has not left it yet: it is the next to leave.
    if (ends.afterSettled (what, endedInEngine() ? 1 : 0, std::move (then)))
        context.sendChangeMessage(); // the lane tells what waits
}

juce::StringArray GrooveTakes::waitingReaders() const
{
    return ends.waiting();
}

void GrooveTakes::finishLanding()
{
    while (inFlight != nullptr)
    {
        // One thread writes the takes in order, so a marker job ends after the one in flight.
        juce::WaitableEvent done;
        writer.addJob ([&done] { done.signal(); });
        done.wait();
        takeWritten();
    }
}
