// The generator's results in the kit: generate, apply with an undo entry, Rebound captures.
#include "studio/GeneratorResults.h"
#include "core/Log.h"
#include "core/UsageEvents.h"
#include "generator/DrumRoles.h"
#include "generator/Generate.h"
#include "generator/Rebound.h"
#include "sampler/Kit.h"
#include "sampler/SampleAudio.h"
#include "studio/PadSelection.h"
#include "studio/PadsUndo.h"
#include "studio/SampleStore.h"
#include "studio/StudioContext.h"
#include <cstdlib>

using namespace ombrex::sampler;

namespace
{
// Runs the pattern generator on the current bank and writes its results into the kit. Generating
// and capturing a Rebound each start from a copy of the page's settings, stop with a message when
// the result isn't applicable, and otherwise meet in applyGenerated, which keeps an undo entry,
// changes the kit and republishes it through the store. undoGenerated pops those entries newest
// first and republishes the same way. The helper here turns on a text log of each generated
// pattern while its environment variable is set and not empty.
bool genLogWanted()
{
    const char* value = std::getenv ("OMBREX_DEMO_GEN_LOG");
    return value != nullptr && *value != 0;
}
}

GeneratorResults::GeneratorResults (StudioContext& c, Kit& k, PadSelection& s, PadsUndo& u, SampleStore& st)
    : context (c), kit (k), selection (s), undo (u), store (st)
{
    genSettings.key = "8A";
}

void GeneratorResults::generate()
{
    auto settings = genSettings;
    // The pad comes from the selection at the moment of the run and goes into the copy, so
    // genSettings keeps what the page last put there.
    settings.pad = selection.selectedPad();
    if (selection.currentBank() < 0 || selection.currentBank() >= (int) kit.banks.size())
        selection.setCurrentBank (0);

    if (settings.mode == ombrex::gen::Mode::drums)
        settings.roles = soundRoles();

    const auto result = ombrex::gen::generate (kit, selection.currentBank(), settings);

    // Logged before the applicable check, so a run that ends in the guidance message leaves its
    // seed and summary in the log too.
    if (genLogWanted())
    {
        const auto roles = ombrex::gen::drumRoles (kit.banks[(size_t) selection.currentBank()], settings.roles);
        juce::StringArray numbers;
        for (auto r : roles)
            numbers.add (juce::String ((int) r));
        ombrex::log ("gen",
                     ombrex::gen::modeKey (settings.mode) + " seed " + juce::String (settings.seed) + ": " + result.summary
                         + "; roles " + numbers.joinIntoString (" "));
        for (int p = 0; p < padsPerBank; ++p)
        {
            juce::String row;
            bool any = false;
            // Both bounds matter: length ends the pattern, maxSteps keeps the index inside the
            // step array.
            for (int s = 0; s < result.bank.length && s < maxSteps; ++s)
            {
                const bool on = result.bank.steps[(size_t) p][(size_t) s] != 0;
                row << (on ? "x" : ".");
                any = any || on;
            }
            if (any)
                ombrex::log ("gen", "  " + juce::String (p + 1).paddedLeft (' ', 2) + " " + row);
        }
    }

    // A failing mode leaves the bank as it was; old steps in it must not pass for a result.
    if (! result.applicable())
    {
        context.showGuidance ("Nothing to generate",
                              result.summary.isNotEmpty()
                                  ? result.summary
                                  : juce::String ("Nothing to generate: load some sounds on the pads first."));
        return;
    }
    applyGenerated (result, settings);
}

// Works from the store's cached audio. A pad that is skipped keeps the value-initialised role, so
// the array can be handed on whole whatever the bank holds.
ombrex::gen::Roles GeneratorResults::soundRoles()
{
    ombrex::gen::Roles roles {};
    if (selection.currentBank() < 0 || selection.currentBank() >= (int) kit.banks.size())
        return roles;
    const auto& b = kit.banks[(size_t) selection.currentBank()];
    for (int p = 0; p < padsPerBank; ++p)
    {
        const auto& pad = b.pads[(size_t) p];
        if (! ombrex::gen::hasSound (pad) || pad.sample.isEmpty())
            continue;
        const auto* audio = store.cachedSample (pad.sample);
        if (audio == nullptr)
            continue;
        const auto sound = crop (audio->buffer, pad.start, pad.end, pad.reverse);
        // Only the first channel is measured: what sits only on the right of a stereo sample has
        // no influence on the role.
        const auto f = ombrex::gen::measureSound (sound.getReadPointer (0), sound.getNumSamples(), audio->rate);
        roles[(size_t) p] = ombrex::gen::roleFromSound (f.lowShare, f.crossRate, f.decaySeconds);
    }
    return roles;
}

void GeneratorResults::applyGenerated (const ombrex::gen::Result& result, const ombrex::gen::Settings& settings)
{
    if (selection.currentBank() < 0 || selection.currentBank() >= (int) kit.banks.size())
        return;
    // The pads' own undo step has to be taken before applyResult changes the kit; the generator's
    // entry is kept besides it.
    undo.checkpoint ({});
    int further = 0;
    generatorUndo.push (ombrex::gen::applyResult (kit, selection.currentBank(), result, further));
    variations = further;
    // Variation banks and new voice pads change sounds and the bank count.
    store.applyPattern();
    store.pushLab();
    store.rebuildAllSounds();
    context.markChanged();

    // Sixteen steps count as one bar, rounded down but never below 1: a length of 40 reports 2
    // bars, a length of 8 reports 1.
    const int bars = std::max (1, kit.banks[(size_t) selection.currentBank()].length / 16);
    juce::NamedValueSet values;
    values.set ("mode", ombrex::gen::modeKey (settings.mode));
    values.set ("style", settings.mode == ombrex::gen::Mode::drums ? ombrex::gen::styleKey (settings.style) : juce::String ("-"));
    values.set ("bars", bars);
    Analytics::event ("pads_generate", values);
}

void GeneratorResults::captureRebound (const ombrex::gen::Rebound& rebound, int steps, double thinOut)
{
    auto settings = genSettings;
    settings.mode = ombrex::gen::Mode::rebound;
    // Notes mode plays the pad selected now, not whatever pad the settings last ran with.
    settings.pad = selection.selectedPad();
    // The length of a sixteenth is 60 / bpm / 4 seconds: 0.125 s at 120 BPM. The limits keep the
    // divisor away from zero.
    const double stepSeconds = 15.0 / juce::jlimit (40.0, 250.0, kit.bpm);
    const auto result =
        ombrex::gen::captureRebound (rebound, kit, selection.currentBank(), settings, steps, stepSeconds, thinOut);
    if (! result.applicable())
    {
        context.showGuidance (
            "Nothing captured",
            result.summary.isNotEmpty() ? result.summary : juce::String ("No hits in that capture: add balls or speed them up."));
        return;
    }
    applyGenerated (result, settings);
}

bool GeneratorResults::undoGenerated()
{
    if (generatorUndo.empty())
        return false;
    const auto entry = std::move (generatorUndo.entries.back());
    generatorUndo.entries.pop_back();
    int bank = selection.currentBank();
    ombrex::gen::undoEntry (kit, entry, bank);
    // Undoing can leave fewer banks than before, so the index is held inside the kit: 5 with four
    // banks left becomes 3.
    selection.setCurrentBank (juce::jlimit (0, (int) kit.banks.size() - 1, bank));
    store.applyPattern();
    store.pushLab();
    store.rebuildAllSounds();
    context.markChanged();
    return true;
}

// The entries describe banks of the kit they were taken from, so they must go before undoGenerated
// could apply one to a different kit.
void GeneratorResults::clearUndo()
{
    generatorUndo.entries.clear();
    variations = 0;
}
