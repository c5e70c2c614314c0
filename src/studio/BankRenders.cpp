// Offline renders of banks through a private pad engine.
#include "studio/BankRenders.h"
#include "core/Log.h"
#include "sampler/Kit.h"
#include "sampler_engine/PadEngine.h"
#include "studio/PadSelection.h"
#include "studio/PadsUndo.h"
#include "studio/SampleStore.h"
#include "studio/StudioContext.h"
#include <atomic>
#include <thread>

using namespace ombrex::sampler;

namespace
{
constexpr int renderBlock = 512;
constexpr int tailFrames = 144000;
constexpr int maxRenderBars = 64;

/// A bank's automation lane re-aimed at the render engine's bank 0.
ModTarget reaim (ModTarget target)
{
    switch (target.kind)
    {
        case ModTargetKind::padPitch:
        case ModTargetKind::padCutoff:
        case ModTargetKind::padResonance:
        case ModTargetKind::padPan:
        case ModTargetKind::padLevel:
            target.index %= padsPerBank;
            break;
        case ModTargetKind::instParam:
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
    PadEngine engine { [this] { return frames; }, [] {} };
    std::atomic<bool> stop { false };
    std::thread worker;

    BankRenderJob() = default;
    BankRenderJob (const BankRenderJob&) = delete;
    BankRenderJob& operator= (const BankRenderJob&) = delete;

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
        while (frames < total)
        {
            if (stop.load (std::memory_order_relaxed))
                return false;
            // The pattern stops exactly at its end; only ringing voices and tails follow.
            const long long limit = frames < patternFrames ? patternFrames : total;
            const int n = (int) std::min<long long> (renderBlock, limit - frames);
            scratch.clear();
            engine.getNextAudioBlock (juce::AudioSourceChannelInfo (&scratch, 0, n));
            const long long first = frames;
            frames += n;
            if (frames == patternFrames)
            {
                engine.playing.store (false);
                engine.countInFrom.store (-1);
            }
            if (! sink (scratch, first, n))
                return false;
        }
        return true;
    }

    /// Streams the render into a 24-bit WAV file through a temporary file beside it that
    /// replaces `file` only when complete. With `loop` the first min(L, T) frames wait in
    /// memory until the tail is added onto them; the rest of the pattern waits in a raw
    /// file, so no buffer of the whole pattern is held. Any one thread.
    juce::String writeTo (const juce::File& file, bool loop, const std::function<bool (double)>& progress)
    {
        if (! file.getParentDirectory().createDirectory())
            return "Couldn't make the folder \"" + file.getParentDirectory().getFullPathName() + "\".";
        const auto stamp = juce::Uuid().toString().substring (0, 8);
        const auto part = file.getSiblingFile (file.getFileName() + ".part-" + stamp);
        const auto body = file.getSiblingFile (file.getFileName() + ".body-" + stamp);
        auto failed = [&] (bool stopped) {
            part.deleteFile();
            body.deleteFile();
            return stopped ? juce::String ("The render was stopped.") : "Couldn't write \"" + file.getFullPathName() + "\".";
        };

        auto stream = std::make_unique<juce::FileOutputStream> (part);
        if (stream->failedToOpen())
            return failed (false);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 24, {}, 0));
        if (writer == nullptr)
            return failed (false);
        stream.release(); // the writer owns it now

        const long long fold = loop ? std::min (patternFrames, total - patternFrames) : 0;
        juce::AudioBuffer<float> head (2, (int) std::max<long long> (fold, 1));
        head.clear();
        std::unique_ptr<juce::FileOutputStream> bodyOut;
        if (loop && patternFrames > fold)
        {
            bodyOut = std::make_unique<juce::FileOutputStream> (body);
            if (bodyOut->failedToOpen())
                return failed (false);
        }
        std::vector<float> interleaved (2 * renderBlock);
        bool ok = true;
        auto keep = [&] (const juce::AudioBuffer<float>& block, int from, int n) {
            if (! loop)
                return writer->writeFromAudioSampleBuffer (block, from, n);
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < 2; ++c)
                    interleaved[(size_t) (2 * i + c)] = block.getSample (c, from + i);
            return bodyOut->write (interleaved.data(), sizeof (float) * 2 * (size_t) n);
        };
        const bool finished = run ([&] (const juce::AudioBuffer<float>& block, long long first, int n) {
            for (int i = 0; i < n && ok;)
            {
                const long long at = first + i;
                if (loop && at >= patternFrames)
                {
                    // The tail rings into the loop's start.
                    const int count = (int) std::min<long long> (n - i, fold - (at - patternFrames));
                    if (count <= 0)
                        break;
                    for (int c = 0; c < 2; ++c)
                        head.addFrom (c, (int) (at - patternFrames), block, c, i, count);
                    i += count;
                }
                else if (loop && at < fold)
                {
                    const int count = (int) std::min<long long> (n - i, fold - at);
                    for (int c = 0; c < 2; ++c)
                        head.addFrom (c, (int) at, block, c, i, count);
                    i += count;
                }
                else
                {
                    const int count = loop ? (int) std::min<long long> (n - i, patternFrames - at) : n - i;
                    ok = keep (block, i, count);
                    i += count;
                }
            }
            return ok && (! progress || progress ((double) frames / (double) (total + (loop ? patternFrames : 0))));
        });
        if (! ok || ! finished)
            return failed (ok);

        if (loop)
        {
            // The loop: its start with the tail added, then the rest of the pattern.
            bodyOut.reset();
            ok = writer->writeFromAudioSampleBuffer (head, 0, (int) fold);
            juce::FileInputStream in (body);
            juce::AudioBuffer<float> block (2, renderBlock);
            for (long long done = fold; ok && done < patternFrames;)
            {
                if (stop.load (std::memory_order_relaxed))
                    return failed (true);
                const int n = (int) std::min<long long> (renderBlock, patternFrames - done);
                ok = in.read (interleaved.data(), (int) sizeof (float) * 2 * n) == (int) sizeof (float) * 2 * n;
                for (int i = 0; ok && i < n; ++i)
                    for (int c = 0; c < 2; ++c)
                        block.setSample (c, i, interleaved[(size_t) (2 * i + c)]);
                ok = ok && writer->writeFromAudioSampleBuffer (block, 0, n);
                done += n;
                if (ok && progress && ! progress ((double) (total + done) / (double) (total + patternFrames)))
                    return failed (true);
            }
        }
        writer.reset();
        body.deleteFile();
        if (ok && part.getSize() > 0 && part.moveFileTo (file))
            return {};
        return failed (false);
    }
};

BankRenders::BankRenders (StudioContext& c, Kit& k, PadSelection& s, PadsUndo& u, SampleStore& st)
    : context (c), kit (k), selection (s), undo (u), store (st)
{
}

BankRenders::~BankRenders() = default;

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
    one.banks = { bankCopy };
    auto lab = std::make_unique<LabState> (LabState::fromKit (one));
    if (bus >= 0 && bus < busCount)
        for (int b = 0; b < busCount; ++b)
            lab->buses[(size_t) b].mute = b != bus;
    engine.publish (*lab);

    engine.bpm.store (kit.bpm);
    engine.swing.store (kit.swing);
    engine.volume.store ((float) kit.volume);
    engine.bankLength[0].store (bankCopy.length);
    engine.muteMask[0].store (bankCopy.muted);
    engine.mixMuteMask[0].store (bankCopy.mixMute);
    engine.soloMask[0].store (bankCopy.solo);
    for (int l = 0; l < maxLanes; ++l)
    {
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
    engine.layerMask.store (1);
    engine.startAt.store (0);
    engine.playing.store (true);

    job->patternFrames = std::llround (bars * 4 * 60.0 / kit.bpm * rate);
    job->total = job->patternFrames + tailFrames;
    return job;
}

Audio BankRenders::renderBank (const Bank& source, int bars, double rate, bool loop, int bus,
                               const std::function<bool (double)>& progress)
{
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
        return ! progress || progress ((double) (first + n) / (double) total);
    });
    if (! finished)
        return result;

    if (! loop)
    {
        result.buffer = std::move (out);
        return result;
    }
    result.buffer.setSize (2, (int) patternFrames);
    const int fold = (int) std::min<long long> (patternFrames, tailFrames);
    for (int c = 0; c < 2; ++c)
    {
        result.buffer.copyFrom (c, 0, out, c, 0, (int) patternFrames);
        result.buffer.addFrom (c, 0, out, c, (int) patternFrames, fold);
    }
    return result;
}

namespace
{
juce::String noBank (int bankIndex)
{
    return "There's no bank " + juce::String::charToString ((juce::juce_wchar) ('A' + juce::jlimit (0, 25, bankIndex)))
        + " in this kit.";
}
}

juce::String BankRenders::renderBankToFile (int bankIndex, int bars, bool loop, int bus, const juce::File& file,
                                            const std::function<bool (double)>& progress)
{
    if (bankIndex < 0 || bankIndex >= (int) kit.banks.size())
        return noBank (bankIndex);
    auto job = prepareBankRender (kit.banks[(size_t) bankIndex], bars, 48000, bus);
    return job->writeTo (file, loop, progress);
}

bool BankRenders::renderBankInBackground (int bankIndex, int bars, bool loop, int bus, const juce::File& file,
                                          std::function<void (double)> progress, std::function<void (const juce::String&)> done)
{
    if (bankRenderJob != nullptr)
        return false;
    auto finish = [this, done] (const juce::String& result) {
        bankRenderJob.reset(); // its worker has handed over its last words; joining is immediate
        if (result.isNotEmpty() && result != "The render was stopped.")
            ombrex::log ("pads", result);
        if (done)
            done (result);
    };
    if (bankIndex < 0 || bankIndex >= (int) kit.banks.size())
    {
        context.liveness().post ([finish, bankIndex] { finish (noBank (bankIndex)); });
        bankRenderJob = std::make_shared<BankRenderJob>();
        return true;
    }
    bankRenderJob = prepareBankRender (kit.banks[(size_t) bankIndex], bars, 48000, bus);
    auto* job = bankRenderJob.get();
    const auto token = context.liveness().token();
    job->worker = std::thread ([job, token, file, loop, progress, finish] {
        double told = -1;
        const auto result = job->writeTo (file, loop, [&] (double p) {
            // About a hundred reports at most reach the message thread.
            if (progress && p - told >= 0.01)
            {
                told = p;
                token.post ([progress, p] { progress (p); });
            }
            return true;
        });
        token.post ([finish, result] { finish (result); });
    });
    return true;
}

bool BankRenders::runInBackground (Work work, std::function<void (double)> progress, std::function<void (bool)> done)
{
    if (bankRenderJob != nullptr)
        return false;
    // An empty job holds the worker and its stop flag. The worker holds none of it, so the
    // last reference to it never drops on the worker itself.
    bankRenderJob = std::make_shared<BankRenderJob>();
    auto* holder = bankRenderJob.get();
    auto finish = [this, done] (bool finished) {
        bankRenderJob.reset(); // its worker has handed over its last words; joining is immediate
        if (done)
            done (finished);
    };
    const auto token = context.liveness().token();
    holder->worker = std::thread ([holder, work = std::move (work), token, progress, finish] {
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
    std::vector<std::shared_ptr<BankRenderJob>> jobs;
    std::vector<bool> loops;
    for (const auto& r : requests)
    {
        jobs.push_back (prepareBankRender (r.bank, r.bars, 48000, r.bus));
        loops.push_back (r.loop);
    }
    auto results = std::make_shared<std::vector<Audio>>();
    return runInBackground (
        [jobs, loops, results] (const std::function<bool()>& stopped, const std::function<void (double)>& told) {
            for (size_t i = 0; i < jobs.size() && ! stopped(); ++i)
                results->push_back (renderPrepared (*jobs[i], loops[i], [&] (double p) {
                    told (((double) i + p) / (double) jobs.size());
                    return ! stopped();
                }));
        },
        std::move (progress),
        [results, done] (bool finished) {
            if (done)
                done (finished ? std::move (*results) : std::vector<Audio>(), finished ? "" : "The render was stopped.");
        });
}

bool BankRenders::renderToPadsInBackground (std::vector<std::pair<int, juce::String>> banks, int bars,
                                            std::function<void (double)> progress, std::function<void (std::vector<int>)> done)
{
    if (bankRenderJob != nullptr || banks.empty())
        return false;
    std::vector<Request> requests;
    for (const auto& [bank, name] : banks)
    {
        if (bank < 0 || bank >= (int) kit.banks.size())
            return false;
        requests.push_back ({ kit.banks[(size_t) bank], juce::jlimit (1, 8, bars), true, -1 });
    }
    if (selection.targetPad() < 0)
    {
        context.showError ("No empty pad in this bank: clear one or add a bank.");
        return false;
    }
    std::vector<Bank> rendered;
    for (const auto& r : requests)
        rendered.push_back (r.bank);
    return renderInBackground (std::move (requests), std::move (progress),
                               [this, rendered, banks, done] (std::vector<Audio> audio, const juce::String&) {
                                   std::vector<int> pads;
                                   for (size_t i = 0; i < audio.size(); ++i)
                                   {
                                       const int pad = landLoop (audio[i], rendered[i], banks[i].second, pads.empty());
                                       if (pad < 0)
                                           break;
                                       pads.push_back (pad);
                                   }
                                   if (done)
                                       done (pads);
                               });
}

void BankRenders::stopBankRender()
{
    if (bankRenderJob != nullptr)
        bankRenderJob->stop.store (true);
}

int BankRenders::renderToPad (int bankIndex, int bars, const juce::String& name)
{
    if (bankIndex < 0 || bankIndex >= (int) kit.banks.size())
        return -1;
    if (selection.targetPad() < 0)
    {
        context.showError ("No empty pad in this bank: clear one or add a bank.");
        return -1;
    }
    const Bank rendered = kit.banks[(size_t) bankIndex];
    return landLoop (renderBank (rendered, juce::jlimit (1, 8, bars), 48000, true, -1), rendered, name, true);
}

int BankRenders::landLoop (const Audio& audio, const Bank& rendered, const juce::String& name, bool checkpoint)
{
    const int target = selection.targetPad();
    if (target < 0)
    {
        context.showError ("No empty pad in this bank: clear one or add a bank.");
        return -1;
    }
    const auto id = store.saveSample (audio, name);
    if (id.isEmpty())
    {
        context.showError ("Couldn't save the rendered pattern.");
        return -1;
    }
    if (checkpoint)
        undo.checkpoint ({});
    Pad pad;
    pad.name = name;
    pad.sample = id;
    pad.mode = 2;
    pad.sync = true;
    pad.sourceBpm = kit.bpm;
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
        if (pad.sourceKey.isEmpty() && source.sourceKey.isNotEmpty())
            pad.sourceKey = source.sourceKey;
        const auto& row = rendered.steps[(size_t) p];
        const bool hits = std::any_of (row.begin(), row.begin() + steps, [] (uint8_t v) { return v != 0; });
        if (source.sampled && (source.sample.isNotEmpty() || source.instrument) && hits)
            pad.sampled = true;
    }
    selection.bank().pads[(size_t) target] = pad;
    store.rebuildSound (selection.currentBank(), target);
    store.pushLab();
    context.markChanged();
    return target;
}
