#pragma once
#include "core/JuceBase.h"
#include "sampler/Kit.h"
#include "sampler/SampleAudio.h"
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace ombrex::sampler
{
struct Kit;
struct Bank;
}
class StudioContext;
class PadSelection;
class PadsUndo;
class SampleStore;

/** Offline renders of banks through a private pad engine: into audio, into a WAV file on
    the message thread or on a worker thread with progress and a stop, and onto an empty
    pad. Message thread, except the background render's worker. */
class BankRenders
{
public:
    BankRenders (StudioContext& context, ombrex::sampler::Kit& kit, const PadSelection& selection, PadsUndo& undo,
                 SampleStore& store);
    ~BankRenders();

    /// Plays one bank's pattern for `bars` bars at the kit's tempo through a private pad
    /// engine at `rate`. `bus` -1 renders every bus, 0..3 only that one. `loop` folds the
    /// 3 s tail onto the start and returns exactly the pattern's length; otherwise the
    /// tail follows it. `progress` (0..1) is told after every block; returning false from
    /// it stops the render (an empty result).
    ombrex::sampler::Audio renderBank (const ombrex::sampler::Bank& bank, int bars, double rate, bool loop, int bus,
                                       const std::function<bool (double)>& progress = {});
    /// Renders a bank as a loop onto an empty pad of the current bank; that pad, or -1.
    int renderToPad (int bankIndex, int bars, const juce::String& name);

    /// One render of renderInBackground: a copy of the bank and renderBank's choices.
    struct Request
    {
        ombrex::sampler::Bank bank;
        int bars = 1;
        bool loop = true;
        int bus = -1;
    };
    /// Renders the requests one after another on a worker thread, each as renderBank at
    /// 48 kHz (the sounds are made here). `progress` (0..1 over them all) and then `done`
    /// arrive on the message thread: every render in order and "", or none and "The
    /// render was stopped." after stopBankRender. False, with `done` not called, while
    /// another render runs or when there is nothing to render.
    bool renderInBackground (std::vector<Request> requests, std::function<void (double)> progress,
                             std::function<void (std::vector<ombrex::sampler::Audio>, const juce::String&)> done);
    /// The work of runInBackground: it asks `stopped` often and tells `progress` (0..1).
    using Work = std::function<void (const std::function<bool()>& stopped, const std::function<void (double)>& progress)>;
    /// Runs `work` on the background render's worker thread, one job at a time with the
    /// bank renders. `progress` and then `done` (true unless stopBankRender came first)
    /// arrive on the message thread; nothing arrives once the studio is gone. False, with
    /// `done` not called, while another job runs.
    bool runInBackground (Work work, std::function<void (double)> progress, std::function<void (bool finished)> done);
    /// renderToPad for several banks (index, pad name) in the background: once every loop
    /// is rendered they land together, with one undo step, on the empty pads of the
    /// current bank, and `done` gets those pads in order (fewer when the empty pads ran
    /// out, the reason shown). A bank whose pattern steps on no sound is left out, and so
    /// is a loop that renders silent: no file is written for it; when that leaves none,
    /// the guidance says why. After stopBankRender `done` gets none and the pads are as
    /// they were. False, with `done` not called, when a bank is missing, when no pad is
    /// empty or no bank steps on a sound (the reason shown) or while another render runs.
    bool renderToPadsInBackground (std::vector<std::pair<int, juce::String>> banks, int bars,
                                   std::function<void (double)> progress, std::function<void (std::vector<int>)> done);

    /// Whether rendered audio holds a sound: louder than -100 dBFS somewhere. Pads that play
    /// nothing, or only silence, render all zeros.
    static bool soundsSomething (const ombrex::sampler::Audio& audio) noexcept;
    /// Whether a bank's pattern has a step, within its length, on a pad with a sound.
    static bool stepsOnASound (const ombrex::sampler::Bank& bank) noexcept;
    /// The guidance given for a pattern that renders no sound: why, and what to do.
    static constexpr const char* nothingToRender = "Nothing to render";

    /// Asks the background render to stop; its `done` follows on the message thread.
    void stopBankRender();
    bool isRenderingBank() const noexcept { return bankRenderJob != nullptr; }

    /// A bank's render made ready on the message thread (the bank copied, its sounds made)
    /// to run later on any one thread with renderPrepared.
    struct BankRenderJob;
    std::shared_ptr<BankRenderJob> prepareBankRender (const ombrex::sampler::Bank& bank, int bars, double rate, int bus);
    /// Runs a prepared render on the calling thread, as renderBank does; once per job.
    static ombrex::sampler::Audio renderPrepared (BankRenderJob& job, bool loop,
                                                  const std::function<bool (double)>& progress = {});

private:
    StudioContext& context;
    ombrex::sampler::Kit& kit;
    const PadSelection& selection;
    PadsUndo& undo;
    SampleStore& store;
    std::shared_ptr<BankRenderJob> bankRenderJob; ///< the running background bank render, or null

    /// Puts a rendered loop of `rendered` on an empty pad of the current bank (an undo
    /// step first when `checkpoint`); that pad, or -1 with the reason shown.
    int landLoop (const ombrex::sampler::Audio& audio, const ombrex::sampler::Bank& rendered, const juce::String& name,
                  bool checkpoint);
};
