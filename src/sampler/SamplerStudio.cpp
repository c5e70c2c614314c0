/*
 * Runs the pattern generator on the kit's current bank and caches the decoded samples it measures.
 * generate() and captureRebound() each work on a copy of genSettings, obtain a result and pass it
 * on to applyGenerated() only when it is applicable; otherwise the reason goes to showError().
 * applyGenerated() writes the result into the kit and pushes an entry on generatorUndo, which
 * undoGenerated() later takes back from the same end. Both finish in markChanged(), which flags
 * the session and broadcasts.
 */
#include "sampler/SamplerStudio.h"
#include "core/Log.h"
#include "core/UsageEvents.h"
#include "generator/DrumRoles.h"
#include "generator/Generate.h"
#include <cstdlib>

namespace
{
SamplerStudio* currentStudio = nullptr;

bool genLogWanted()
{
    const char* value = std::getenv ("OMBREX_DEMO_GEN_LOG");
    return value != nullptr && *value != 0;
}
}

SamplerStudio::SamplerStudio (AppState& s) : state (s)
{
    currentStudio = this;
}

SamplerStudio::~SamplerStudio()
{
    // A studio built later may have taken the pointer over, so it is cleared only while it still
    // names this one.
    if (currentStudio == this)
        currentStudio = nullptr;
}

SamplerStudio* SamplerStudio::current()
{
    return currentStudio;
}

const ombrex::sampler::Audio& SamplerStudio::cachedSample (const juce::String& id)
{
    // The reference returned stays valid through later calls, because inserting into a std::map
    // does not move its existing entries.
    auto found = samples.find (id);
    if (found != samples.end())
        return found->second;
    ombrex::sampler::Audio audio;
    // Only a plain file name inside the samples folder is read.
    if (id.isNotEmpty() && ! id.containsAnyOf ("/\\") && id != ".." && samplesFolder != juce::File())
    {
        const auto file = samplesFolder.getChildFile (id);
        if (file.existsAsFile())
            audio = ombrex::sampler::readRegion (file, 0, 1e9, 1e9);
    }
    // A refused id or missing file is stored too, as empty audio, so each id reaches the disk at
    // most once.
    return samples.emplace (id, std::move (audio)).first->second;
}

void SamplerStudio::generate()
{
    // The pad and roles filled in below belong to this run only; genSettings keeps what the page
    // set.
    auto settings = genSettings;
    settings.pad = selectedPad;
    if (currentBank < 0 || currentBank >= (int) kit.banks.size())
        currentBank = 0;

    if (settings.mode == ombrex::gen::Mode::drums)
    {
        const auto& bank = kit.banks[(size_t) currentBank];
        for (int p = 0; p < ombrex::sampler::padsPerBank; ++p)
        {
            // Cleared first, so that a pad skipped by a continue below cannot keep a role copied
            // from genSettings.
            settings.roles[(size_t) p] = ombrex::gen::Role::none;
            const auto& pad = bank.pads[(size_t) p];
            if (! ombrex::gen::hasSound (pad) || pad.sample.isEmpty())
                continue;
            const auto& audio = cachedSample (pad.sample);
            if (audio.buffer.getNumSamples() == 0)
                continue;
            // Measures what the pad plays, the part between start and end in its playing
            // direction, and not the whole file.
            const auto sound = ombrex::sampler::crop (audio.buffer, pad.start, pad.end, pad.reverse);
            const auto f = ombrex::gen::measureSound (sound.getReadPointer (0), sound.getNumSamples(), audio.rate);
            settings.roles[(size_t) p] = ombrex::gen::roleFromSound (f.lowShare, f.crossRate, f.decaySeconds);
        }
    }

    const auto result = ombrex::gen::generate (kit, currentBank, settings);

    // Logged before the applicable() check, so a failed run leaves its summary too.
    if (genLogWanted())
    {
        const auto roles = ombrex::gen::drumRoles (kit.banks[(size_t) currentBank], settings.roles);
        juce::StringArray numbers;
        for (auto r : roles)
            numbers.add (juce::String ((int) r));
        ombrex::log ("gen", ombrex::gen::modeKey (settings.mode) + " seed " + juce::String (settings.seed) + ": "
                                + result.summary + "; roles " + numbers.joinIntoString (" "));
        for (int p = 0; p < ombrex::sampler::padsPerBank; ++p)
        {
            juce::String row;
            bool any = false;
            for (int s = 0; s < result.bank.length && s < ombrex::sampler::maxSteps; ++s)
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
        showError (result.summary.isNotEmpty() ? result.summary
                                               : juce::String ("Nothing to generate: load some sounds on the pads first."));
        return;
    }
    applyGenerated (result, settings);
}

void SamplerStudio::applyGenerated (const ombrex::gen::Result& result, const ombrex::gen::Settings& settings)
{
    if (currentBank < 0 || currentBank >= (int) kit.banks.size())
        return;
    int further = 0;
    // applyResult() sets `further` through the reference, so variationCount can be read from it
    // only after this call.
    generatorUndo.push (ombrex::gen::applyResult (kit, currentBank, result, further));
    variationCount = further;
    markChanged();

    // A bar is 16 steps: a length of 32 gives 2, while 8 divides to 0 and is raised to 1.
    const int bars = std::max (1, kit.banks[(size_t) currentBank].length / 16);
    juce::NamedValueSet values;
    values.set ("mode", ombrex::gen::modeKey (settings.mode));
    values.set ("style", settings.mode == ombrex::gen::Mode::drums ? ombrex::gen::styleKey (settings.style) : juce::String ("-"));
    values.set ("bars", bars);
    Analytics::event ("pads_generate", values);
}

void SamplerStudio::captureRebound (const ombrex::gen::Rebound& rebound, int steps, double thinOut)
{
    auto settings = genSettings;
    settings.mode = ombrex::gen::Mode::rebound;
    // Notes mode plays the pad selected now, not whatever pad the settings last ran with.
    settings.pad = selectedPad;
    // A sixteenth lasts 60 / bpm / 4 = 15 / bpm seconds, 0.125 at 120 bpm. The limits also keep a
    // zero tempo out of the divisor.
    const double stepSeconds = 15.0 / juce::jlimit (40.0, 250.0, kit.bpm);
    const auto result = ombrex::gen::captureRebound (rebound, kit, currentBank, settings, steps, stepSeconds, thinOut);
    if (! result.applicable())
    {
        showError (result.summary.isNotEmpty() ? result.summary
                                               : juce::String ("No hits in that capture: add balls or speed them up."));
        return;
    }
    applyGenerated (result, settings);
}

bool SamplerStudio::undoGenerated()
{
    if (generatorUndo.empty())
        return false;
    // Moved out first, since pop_back() destroys the element.
    const auto entry = std::move (generatorUndo.entries.back());
    generatorUndo.entries.pop_back();
    ombrex::gen::undoEntry (kit, entry, currentBank);
    markChanged();
    return true;
}

void SamplerStudio::markChanged()
{
    changed = true;
    lastChange = juce::Time::getCurrentTime();
    sendChangeMessage();
}

void SamplerStudio::showError (const juce::String& message)
{
    // Calling an empty std::function would throw, so without a handler the message goes to the
    // log.
    if (onError)
        onError (message);
    else
        ombrex::log ("gen", message);
}
