// Offline renders of banks through a private pad engine.
#include "studio/BankRenders.h"
#include "core/Log.h"
#include "core/ThreadNames.h"
#include "sampler/Kit.h"
#include "sampler_engine/PadEngine.h"
#include "studio/PadSelection.h"
#include "studio/PadsUndo.h"
#include "studio/SampleStore.h"
#include "studio/StudioContext.h"
#include <algorithm>
#include <atomic>
#include <thread>

using namespace ombrex::sampler;

namespace
{
constexpr int renderBlock = 512;
// Counted in frames, so its duration depends on the rate: 3 seconds at 48000 Hz, 1.5 seconds at
// 96000 Hz.
constexpr int tailFrames = 144000;
constexpr int maxRenderBars = 64;

/// A bank's automation lane re-aimed at the render engine's bank 0.
ModTarget reaim (ModTarget target)
{
    if (! targetInRange (target))
        return {}; // aimed at nothing in the kit, so at nothing in the render either
    switch (target.kind)
    {
        case ModTargetKind::padPitch:
        case ModTargetKind::padCutoff:
        case ModTargetKind::padResonance:
        case ModTargetKind::padPan:
        case ModTargetKind::padLevel:
            // Pads are numbered through all banks; the remainder is the pad's place in its own
            // bank, so pad 3 of any bank becomes pad 3 of bank 0.
            target.index %= padsPerBank;
            break;
        case ModTargetKind::instParam:
            // The index counts knobs pad after pad through all banks. Dividing by knobCount gives
            // the pad, which is brought into bank 0, and the remainder keeps the knob: knob 2 of
            // pad 5 in the third bank becomes 5 * knobCount + 2.
            target.index = ((target.index / knobCount) % padsPerBank) * knobCount + target.index % knobCount;
            break;
        default:
            break;
    }
    return target;
}
}

/** A bank's pattern set up on a private pad engine, ready to render. Built on the message
    thread (the sounds come from the studio's caches); run() then renders on any one
    thread, the engine being its own and never added to the device. */
struct BankRenders::BankRenderJob
{
    double rate = 48000;
    long long patternFrames = 0, total = 0;
    long long frames = 0; ///< rendered so far; the engine's clock
    // The engine reads its time from frames, so time moves on with the audio rendered and not with
    // the wall clock. The lambda holds this, so a job has to stay where it was built.
    PadEngine engine { [this] { return frames; }, [] {} };
    std::atomic<bool> stop { false };
    std::thread worker;

    BankRenderJob() = default;
    BankRenderJob (const BankRenderJob&) = delete;
    BankRenderJob& operator= (const BankRenderJob&) = delete;

    // The flag is set before the join so that a running render gives up early. A std::thread
    // destroyed while joinable would end the program, and a thread can't join itself, so the last
    // reference must not drop on the worker.
    ~BankRenderJob()
    {
        stop.store (true);
        if (worker.joinable())
            worker.join();
    }

    /// Renders the pattern and its tail block by block, handing each block to `sink`
    /// (frames from `first`, count). False when the sink or stop() ended it early.
    bool run (const std::function<bool (const juce::AudioBuffer<float>&, long long, int)>& sink)
    {
        juce::AudioBuffer<float> scratch (2, renderBlock);
        // frames isn't set back afterwards, so a job can be rendered once; a second run() would
        // return true without handing over a block.
        while (frames < total)
        {
            if (stop.load (std::memory_order_relaxed))
                return false;
            // The pattern stops exactly at its end; only ringing voices and tails follow.
            const long long limit = frames < patternFrames ? patternFrames : total;
            // Cuts the block that would cross the pattern's end: with 96000 pattern frames, 187
            // full blocks reach 95744 and the next has 256 frames. The equality test below relies
            // on this cut.
            const int n = (int) std::min<long long> (renderBlock, limit - frames);
            scratch.clear();
            engine.getNextAudioBlock (juce::AudioSourceChannelInfo (&scratch, 0, n));
            const long long first = frames;
            // Moved on after the engine has rendered, since this is its clock; the sink gets the
            // position from before the step.
            frames += n;
            if (frames == patternFrames)
            {
                engine.setPlaying (false);
                engine.setCountInFrom (-1);
            }
            if (! sink (scratch, first, n))
                return false;
        }
        return true;
    }
};

BankRenders::BankRenders (StudioContext& c, Kit& k, const PadSelection& s, PadsUndo& u, SampleStore& st)
    : context (c), kit (k), selection (s), undo (u), store (st)
{
}

// Drops the reference to a job still running, whose destructor sets stop and joins, so this can
// block until the work notices the flag.
BankRenders::~BankRenders() = default;

// Reads the live kit and the sample store, so it belongs on the message thread; the job returned
// has its own engine and can be rendered elsewhere. A bus from 0 to busCount - 1 renders that bus
// alone, any other value the whole mix.
std::shared_ptr<BankRenders::BankRenderJob> BankRenders::prepareBankRender (const Bank& source, int bars, double rate, int bus)
{
    auto job = std::make_shared<BankRenderJob>();
    job->rate = rate > 0 ? rate : 48000;
    rate = job->rate;
    const Bank bankCopy = source;
    bars = juce::jlimit (1, maxRenderBars, bars);
    auto& engine = job->engine;
    engine.prepareToPlay (4096, rate);

    std::vector<std::pair<int, std::unique_ptr<Sound>>> sounds;
    for (int p = 0; p < padsPerBank; ++p)
        sounds.emplace_back (p, store.makeSound (bankCopy.pads[(size_t) p], rate));
    engine.setSounds (std::move (sounds));

    Kit one = kit;
    // The kit copy keeps its kit-wide settings but has this bank alone, at index 0. That is why
    // the setters below address bank 0 whichever bank the source came from.
    one.banks = { bankCopy };
    auto lab = std::make_unique<LabState> (LabState::fromKit (one));
    if (bus >= 0 && bus < busCount)
        for (int b = 0; b < busCount; ++b)
            lab->buses[(size_t) b].mute = b != bus;
    engine.publish (*lab);

    engine.setBpm (kit.bpm);
    engine.setSwing (kit.swing);
    engine.setVolume ((float) kit.volume);
    engine.setBankLength (0, bankCopy.length);
    engine.setMuteMask (0, bankCopy.muted);
    engine.setMixMuteMask (0, bankCopy.mixMute);
    engine.setSoloMask (0, bankCopy.solo);
    for (int l = 0; l < maxLanes; ++l)
    {
        // Lane targets are numbered for the whole kit, so they go through reaim(); passed as they
        // are, a lane from a later bank would aim outside bank 0.
        if (l < (int) bankCopy.automation.size())
            engine.setAutomation (0, l, reaim (bankCopy.automation[(size_t) l].target), bankCopy.automation[(size_t) l].values);
    }
    for (int p = 0; p < padsPerBank; ++p)
        for (int s = 0; s < maxSteps; ++s)
        {
            engine.setStep (0, p, s, bankCopy.steps[(size_t) p][(size_t) s]);
            engine.setLock (0, p, s, bankCopy.locks[(size_t) p][(size_t) s]);
            engine.setKnobLock (0, p, s, bankCopy.knobs[(size_t) p][(size_t) s]);
        }
    engine.setLayerMask (1);
    engine.setStartAt (0);
    engine.setPlaying (true);

    // Four beats to a bar: 2 bars at 120 BPM and 48000 Hz are 192000 frames, 336000 with the tail.
    // kit.bpm must be above zero.
    job->patternFrames = std::llround (bars * 4 * 60.0 / kit.bpm * rate);
    job->total = job->patternFrames + tailFrames;
    return job;
}

Audio BankRenders::renderBank (const Bank& source, int bars, double rate, bool loop, int bus,
                               const std::function<bool (double)>& progress)
{
    // Renders on the calling thread and blocks it. The temporary job lives until this statement
    // ends, so the reference passed stays valid.
    return renderPrepared (*prepareBankRender (source, bars, rate, bus), loop, progress);
}

Audio BankRenders::renderPrepared (BankRenderJob& job, bool loop, const std::function<bool (double)>& progress)
{
    Audio result;
    result.rate = job.rate;
    const long long patternFrames = job.patternFrames, total = job.total;
    juce::AudioBuffer<float> out (2, (int) total);
    out.clear();
    const bool finished = job.run ([&] (const juce::AudioBuffer<float>& block, long long first, int n) {
        for (int c = 0; c < 2; ++c)
            out.copyFrom (c, (int) first, block, c, 0, n);
        // An empty progress function lets the render run through; one that returns false ends it
        // after this block.
        return ! progress || progress ((double) (first + n) / (double) total);
    });
    // A render ended early gives the rate and an empty buffer, which soundsSomething() counts as
    // silence.
    if (! finished)
        return result;

    if (! loop)
    {
        result.buffer = std::move (out);
        return result;
    }
    result.buffer.setSize (2, (int) patternFrames);
    // The loop keeps the pattern's exact length, and the tail is added onto its start so that
    // sounds ringing over the end carry on there. A pattern of 96000 frames takes the first 96000
    // of the 144000 tail frames and drops the rest; one of 192000 takes them all.
    const int fold = (int) std::min<long long> (patternFrames, tailFrames);
    for (int c = 0; c < 2; ++c)
    {
        result.buffer.copyFrom (c, 0, out, c, 0, (int) patternFrames);
        result.buffer.addFrom (c, 0, out, c, (int) patternFrames, fold);
    }
    return result;
}

bool BankRenders::runInBackground (Work work, std::function<void (double)> progress, std::function<void (bool)> done)
{
    // One background render at a time. A refused call returns false and its done is not called.
    if (bankRenderJob != nullptr)
        return false;
    // An empty job holds the worker and its stop flag. The worker holds none of it, so the
    // last reference to it never drops on the worker itself.
    bankRenderJob = std::make_shared<BankRenderJob>();
    auto* holder = bankRenderJob.get();
    auto finish = [this, done] (bool finished) {
        // Cleared before done runs, so done can start the next render itself.
        bankRenderJob.reset(); // its worker has handed over its last words; joining is immediate
        if (done)
            done (finished);
    };
    const auto token = context.liveness().token();
    holder->worker = std::thread ([holder, work = std::move (work), token, progress, finish] {
        ombrex::nameThisThread ("bank render");
        // Starting at -1 lets a first report of 0 through. The last report may fall just short of
        // 1, so the end is told by done and not by progress.
        double told = -1;
        work ([holder] { return holder->stop.load (std::memory_order_relaxed); },
              [&] (double p) {
                  // About a hundred reports at most reach the message thread.
                  if (progress && p - told >= 0.01)
                  {
                      told = p;
                      token.post ([progress, p] { progress (p); });
                  }
              });
        // Judged by the stop flag alone: work that returns early for a reason of its own still
        // counts as finished.
        const bool finished = ! holder->stop.load();
        token.post ([finish, finished] { finish (finished); });
    });
    return true;
}

bool BankRenders::renderInBackground (std::vector<Request> requests, std::function<void (double)> progress,
                                      std::function<void (std::vector<Audio>, const juce::String&)> done)
{
    if (bankRenderJob != nullptr || requests.empty())
        return false;
    // Prepared here because the sounds must be made on the message thread; the worker is left with
    // the rendering. These jobs start no thread of their own: runInBackground() supplies the
    // thread and the stop flag.
    std::vector<std::shared_ptr<BankRenderJob>> jobs;
    std::vector<bool> loops;
    for (const auto& r : requests)
    {
        jobs.push_back (prepareBankRender (r.bank, r.bars, 48000, r.bus));
        loops.push_back (r.loop);
    }
    // Filled by the worker and read in the done callback without a lock. That holds because the
    // worker is joined before done is called.
    auto results = std::make_shared<std::vector<Audio>>();
    return runInBackground (
        [jobs, loops, results] (const std::function<bool()>& stopped, const std::function<void (double)>& told) {
            for (size_t i = 0; i < jobs.size() && ! stopped(); ++i)
                results->push_back (renderPrepared (*jobs[i], loops[i], [&] (double p) {
                    // Spreads the progress evenly over the requests: halfway through the second of
                    // three gives (1 + 0.5) / 3 = 0.5.
                    told (((double) i + p) / (double) jobs.size());
                    return ! stopped();
                }));
        },
        std::move (progress),
        [results, done] (bool finished) {
            // A stopped render hands over no audio at all, even if some requests were complete;
            // the message is what tells a stop from a success.
            if (done)
                done (finished ? std::move (*results) : std::vector<Audio>(), finished ? "" : "The render was stopped.");
        });
}

bool BankRenders::soundsSomething (const Audio& audio) noexcept
{
    constexpr float floor = 1.0e-5f; // -100 dBFS
    for (int c = 0; c < audio.buffer.getNumChannels(); ++c)
        if (audio.buffer.getMagnitude (c, 0, audio.buffer.getNumSamples()) > floor)
            return true;
    return false;
}

// Looks at steps within the bank's length, on pads with a sample or an instrument: in a bank of 16
// a hit stored at step 20 doesn't count. Mutes and levels are not looked at; soundsSomething()
// catches those after the render.
bool BankRenders::stepsOnASound (const Bank& bank) noexcept
{
    const int steps = std::clamp (bank.length, 0, maxSteps);
    for (int p = 0; p < padsPerBank; ++p)
    {
        const auto& pad = bank.pads[(size_t) p];
        const auto& row = bank.steps[(size_t) p];
        if ((pad.sample.isNotEmpty() || pad.instrument)
            && std::any_of (row.begin(), row.begin() + steps, [] (uint8_t v) { return v != 0; }))
            return true;
    }
    return false;
}

bool BankRenders::renderToPadsInBackground (std::vector<std::pair<int, juce::String>> banks, int bars,
                                            std::function<void (double)> progress, std::function<void (std::vector<int>)> done)
{
    if (bankRenderJob != nullptr || banks.empty())
        return false;
    // One bad index refuses the whole batch. This has to come before the removal below, which
    // indexes kit.banks unchecked.
    for (const auto& [bank, name] : banks)
        if (bank < 0 || bank >= (int) kit.banks.size())
            return false;
    // A pattern that steps on no sound would render silence: left out before any render.
    banks.erase (std::remove_if (banks.begin(), banks.end(),
                                 [this] (const auto& b) { return ! stepsOnASound (kit.banks[(size_t) b.first]); }),
                 banks.end());
    if (banks.empty())
    {
        context.showGuidance (nothingToRender,
                              "The pattern plays no sound: load sounds on the pads and put steps on "
                              "them, then render it.");
        return false;
    }
    // Asks for one empty pad, not one per bank; landLoop() looks again for each loop, and the
    // batch ends at the first that can't be placed.
    if (selection.targetPad() < 0)
    {
        context.showGuidance ("No empty pad", "No empty pad in this bank: clear one or add a bank.");
        return false;
    }
    std::vector<Request> requests;
    for (const auto& [bank, name] : banks)
        requests.push_back ({ kit.banks[(size_t) bank], juce::jlimit (1, 8, bars), true, -1 });
    // Copies of the banks as rendered, since the kit can be edited meanwhile and landLoop() must
    // judge the steps that were heard. Taken before requests is moved away.
    std::vector<Bank> rendered;
    for (const auto& r : requests)
        rendered.push_back (r.bank);
    return renderInBackground (std::move (requests), std::move (progress),
                               [this, rendered, banks, done] (std::vector<Audio> audio, const juce::String& stopped) {
                                   std::vector<int> pads;
                                   bool silent = false;
                                   for (size_t i = 0; i < audio.size(); ++i)
                                   {
                                       // Muted, silent or turned-down pads: no loop of silence is kept.
                                       if (! soundsSomething (audio[i]))
                                       {
                                           silent = true;
                                           continue;
                                       }
                                       // The last argument is true until a loop has landed, so the
                                       // batch takes one undo step and a single undo removes all
                                       // its loops.
                                       const int pad = landLoop (audio[i], rendered[i], banks[i].second, pads.empty());
                                       if (pad < 0)
                                           break;
                                       pads.push_back (pad);
                                   }
                                   if (pads.empty() && silent && stopped.isEmpty())
                                       context.showGuidance (nothingToRender,
                                                             "The pattern sounded nothing: its pads are muted, silent or "
                                                             "turned down. Make them heard, then render it again.");
                                   if (done)
                                       done (pads);
                               });
}

void BankRenders::stopBankRender()
{
    // Sets the flag and returns. The done callback still comes later, and a new background render
    // is refused until then.
    if (bankRenderJob != nullptr)
        bankRenderJob->stop.store (true);
}

int BankRenders::renderToPad (int bankIndex, int bars, const juce::String& name)
{
    if (bankIndex < 0 || bankIndex >= (int) kit.banks.size())
        return -1;
    if (selection.targetPad() < 0)
    {
        context.showGuidance ("No empty pad", "No empty pad in this bank: clear one or add a bank.");
        return -1;
    }
    const Bank rendered = kit.banks[(size_t) bankIndex];
    // A pattern that steps on no sound skips the render; the empty audio then fails the test
    // below, so both cases end in the same guidance.
    const auto audio = stepsOnASound (rendered) ? renderBank (rendered, juce::jlimit (1, 8, bars), 48000, true, -1) : Audio();
    if (! soundsSomething (audio))
    {
        context.showGuidance (nothingToRender,
                              "The pattern plays no sound: load sounds on the pads and put steps on them, "
                              "then render it.");
        return -1;
    }
    return landLoop (audio, rendered, name, true);
}

int BankRenders::landLoop (const Audio& audio, const Bank& rendered, const juce::String& name, bool checkpoint)
{
    // Looked up again even though the callers checked, because the selection or the pads may have
    // changed during a background render.
    const int target = selection.targetPad();
    if (target < 0)
    {
        context.showGuidance ("No empty pad", "No empty pad in this bank: clear one or add a bank.");
        return -1;
    }
    const auto id = store.saveSample (audio, name);
    if (id.isEmpty())
    {
        context.showError ("Couldn't save the rendered pattern.");
        return -1;
    }
    // Taken after the save succeeded and before the kit changes, so a failed save leaves no undo
    // step behind.
    if (checkpoint)
        undo.checkpoint ({});
    Pad pad;
    pad.name = name;
    pad.sample = id;
    pad.mode = 2;
    pad.sync = true;
    pad.sourceBpm = kit.bpm;
    // The last bus is the fallback; the loop below picks the first bus with no active effect. With
    // effects on buses 0 and 1 and none on 2, the pad goes to bus 2.
    pad.bus = busCount - 1;
    for (int b = 0; b < busCount; ++b)
    {
        const auto& chain = kit.buses[(size_t) b].chain;
        if (std::none_of (chain.begin(), chain.end(), [] (const Effect& e) { return e.on && e.kind != EffectKind::none; }))
        {
            pad.bus = b;
            break;
        }
    }
    const int steps = std::min (rendered.length, maxSteps);
    for (int p = 0; p < padsPerBank; ++p)
    {
        const auto& source = rendered.pads[(size_t) p];
        // The first pad with a source key gives it to the loop, whether or not the pattern plays
        // that pad.
        if (pad.sourceKey.isEmpty() && source.sourceKey.isNotEmpty())
            pad.sourceKey = source.sourceKey;
        const auto& row = rendered.steps[(size_t) p];
        const bool hits = std::any_of (row.begin(), row.begin() + steps, [] (uint8_t v) { return v != 0; });
        // The loop counts as sampled when a sampled pad that has a sound is hit within the
        // pattern's length; a sampled pad with no steps doesn't mark it.
        if (source.sampled && (source.sample.isNotEmpty() || source.instrument) && hits)
            pad.sampled = true;
    }
    // The pad goes into the kit first: rebuildSound() gets just the bank and pad numbers, so it
    // has to find the new pad there.
    selectedBank (kit, selection).pads[(size_t) target] = pad;
    store.rebuildSound (selection.currentBank(), target);
    store.pushLab();
    context.markChanged();
    return target;
}
