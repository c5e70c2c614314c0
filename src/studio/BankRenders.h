#pragma once
#include "core/JuceBase.h"
#include "sampler/SampleAudio.h"
#include <functional>
#include <memory>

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
    BankRenders (StudioContext& context, ombrex::sampler::Kit& kit, PadSelection& selection, PadsUndo& undo, SampleStore& store);
    ~BankRenders();

    /// Plays one bank's pattern for `bars` bars at the kit's tempo through a private pad
    /// engine at `rate`. `bus` -1 renders every bus, 0..3 only that one. `loop` folds the
    /// 3 s tail onto the start and returns exactly the pattern's length; otherwise the
    /// tail follows it. `progress` (0..1) is told after every block; returning false from
    /// it stops the render (an empty result).
    ombrex::sampler::Audio renderBank (const ombrex::sampler::Bank& bank, int bars, double rate, bool loop, int bus,
                                       const std::function<bool (double)>& progress = {});
    /// Renders bank `bankIndex` of the kit (as renderBank) into a 24-bit WAV file; the
    /// kit and bank are copied first. "" when written, else why not (nothing is left
    /// at `file` then, and an earlier file there stays as it was).
    juce::String renderBankToFile (int bankIndex, int bars, bool loop, int bus, const juce::File& file,
                                   const std::function<bool (double)>& progress = {});
    /// Renders a bank as a loop onto an empty pad of the current bank; that pad, or -1.
    int renderToPad (int bankIndex, int bars, const juce::String& name);

    /// Starts renderBankToFile's work on a worker thread: the sounds and the pattern are
    /// taken here, the engine runs there and streams the file in blocks. `progress` (0..1)
    /// and then `done` ("" or why not) arrive on the message thread; `done` is told once,
    /// also after stopBankRender (nothing is left at `file` then). False, with `done`
    /// not called, while another render runs.
    bool renderBankInBackground (int bankIndex, int bars, bool loop, int bus, const juce::File& file,
                                 std::function<void (double)> progress, std::function<void (const juce::String&)> done);
    /// Asks the background render to stop; its `done` follows on the message thread.
    void stopBankRender();
    bool isRenderingBank() const noexcept { return bankRenderJob != nullptr; }

private:
    StudioContext& context;
    ombrex::sampler::Kit& kit;
    PadSelection& selection;
    PadsUndo& undo;
    SampleStore& store;
    struct BankRenderJob;
    std::shared_ptr<BankRenderJob> bankRenderJob; ///< the running background bank render, or null
    /// A bank's pattern set up on a private engine (sounds made here), ready to render.
    std::shared_ptr<BankRenderJob> prepareBankRender (const ombrex::sampler::Bank& bank, int bars, double rate, int bus);
};
