#include "studio/SamplerStudio.h"
#include "audio/Deck.h"
#include "audio/DeckEngine.h"
#include "core/Log.h"
#include "core/UsageEvents.h"
#include "generator/DrumRoles.h"
#include "generator/Generate.h"
#include <cmath>
#include <cstdlib>

using namespace ombrex::sampler;

namespace
{
SamplerStudio* currentStudio = nullptr;

bool genLogWanted()
{
    const char* value = std::getenv ("OMBREX_DEMO_GEN_LOG");
    return value != nullptr && *value != 0;
}
}

SamplerStudio::SamplerStudio (StudioHost h) : host (std::move (h))
{
    auto* engine = host.engine;
    // The engines read the live engine's time of the slice being rendered, and before
    // freeing what they replaced wait until the device has run past it.
    auto clock = [engine]() -> long long { return engine != nullptr ? (long long) engine->sliceTime() : 0; };
    auto wait = [engine] {
        if (engine != nullptr && engine->isRunning())
            engine->waitForCallback();
    };
    padEngine = std::make_unique<PadEngine> (clock, wait);
    grooveEngine = std::make_unique<GrooveEngine> (clock, wait);
    padEngine->capture.setWait (wait);
    grooveEngine->capture.setWait (wait);
    genSettings.key = "8A";

    currentStudio = this;
    if (engine != nullptr)
    {
        engine->addSource (padEngine.get());
        engine->addSource (grooveEngine.get());
    }
    load();
    installTaps();
    startTimer (50);
}

SamplerStudio::~SamplerStudio()
{
    stopTimer();
    // The last background results are taken in here, not posted to a studio gone by then.
    finishBackgroundWork();
    alive.revoke();
    if (changed)
        save();
    removeTaps();
    if (auto* engine = host.engine)
    {
        engine->removeSource (padEngine.get());
        engine->removeSource (grooveEngine.get());
    }
    endRecordings();
    if (currentStudio == this)
        currentStudio = nullptr;
}

SamplerStudio* SamplerStudio::current()
{
    return currentStudio;
}

//==============================================================================
uint32_t SamplerStudio::now() const
{
    return host.milliseconds ? host.milliseconds() : juce::Time::getMillisecondCounter();
}

juce::PropertiesFile& SamplerStudio::settings()
{
    if (host.settings != nullptr)
        return *host.settings;
    if (ownSettings == nullptr)
    {
        // Without the application's settings the values live for this run only.
        juce::PropertiesFile::Options options;
        options.applicationName = "studio";
        options.doNotSave = true;
        ownSettings = std::make_unique<juce::PropertiesFile> (juce::File(), options);
    }
    return *ownSettings;
}

long long SamplerStudio::engineTime() const
{
    return host.engine != nullptr ? (long long) host.engine->sampleClock() : 0;
}

void SamplerStudio::waitForAudio() const
{
    if (host.engine != nullptr && host.engine->isRunning())
        host.engine->waitForCallback();
}

void SamplerStudio::markChanged()
{
    changed = true;
    sendChangeMessage();
}

void SamplerStudio::showError (const juce::String& message) const
{
    ombrex::log ("pads", message);
    if (host.showError)
        host.showError (message);
}

void SamplerStudio::showInfo (const juce::String& title, const juce::String& message) const
{
    if (host.showInfo)
        host.showInfo (title, message);
}

bool SamplerStudio::validStep (int step) const noexcept
{
    return step >= 0 && step < maxSteps && step < kit.banks[(size_t) currentBank].length;
}

juce::File SamplerStudio::padsFolder() const
{
    return host.dataFolder.getChildFile ("Sampler");
}

juce::File SamplerStudio::grooveFolder() const
{
    return host.dataFolder.getChildFile ("Groove");
}

//==============================================================================
void SamplerStudio::selectBank (int requested, bool immediately)
{
    const int b = juce::jlimit (0, (int) kit.banks.size() - 1, requested);
    if (padEngine->playing.load() && ! immediately && b != currentBank)
    {
        if (b == queuedBank)
        {
            queuedBank = -1;
            padEngine->pendingLayerMask.store (0);
        }
        else
        {
            queuedBank = b;
            padEngine->pendingLayerMask.store (kit.patternBanks (b));
        }
        padEngine->switchLength.store (std::max (1, bank().length));
        sendChangeMessage();
        return;
    }
    queuedBank = -1;
    padEngine->switchLength.store (16);
    padEngine->pendingLayerMask.store (0);
    currentBank = b;
    padEngine->layerMask.store (kit.patternBanks (b));
    sendChangeMessage();
}

void SamplerStudio::select (int pad)
{
    selectedPad = juce::jlimit (0, padsPerBank - 1, pad);
    padEngine->focusMask.store (soloHold ? (uint16_t) (1u << selectedPad) : (uint16_t) 0);
    sendChangeMessage();
}

int SamplerStudio::leadDeck() const
{
    if (host.engine == nullptr)
        return -1;
    int candidates[2];
    int count = 0;
    for (int d = 0; d < 2; ++d)
    {
        auto& deck = host.engine->deck (d);
        if (deck.isPlaying() && deck.grid().has_value())
            candidates[count++] = d;
    }
    if (count == 2)
        return host.crossfader && host.crossfader() > 0 ? 1 : 0;
    return count == 1 ? candidates[0] : -1;
}

std::optional<long long> SamplerStudio::nextDeckBar() const
{
    const int d = leadDeck();
    if (d < 0)
        return std::nullopt;
    auto& deck = host.engine->deck (d);
    const auto clock = deck.renderClock();
    const auto& grid = deck.grid();
    if (! clock.has_value() || ! grid.has_value() || clock->rate <= 0)
        return std::nullopt;
    const double beat = std::ceil (grid->beatAt (clock->position) + 0.05);
    const double bar = std::ceil (beat * 0.25);
    const double t = grid->beatTime (bar * 4);
    return (long long) clock->sampleTime
           + std::llround (host.engine->deviceRate() * std::max (t - clock->position, 0.0) / clock->rate);
}

int SamplerStudio::targetPad() const
{
    const auto& b = kit.banks[(size_t) currentBank];
    for (int k = 0; k < padsPerBank; ++k)
    {
        const int p = (selectedPad + k) % padsPerBank;
        const auto& pad = b.pads[(size_t) p];
        if (pad.sample.isEmpty() && ! pad.instrument)
            return p;
    }
    return -1;
}

double SamplerStudio::targetValue (const ModTarget& target) const
{
    const int i = target.index;
    const Pad* pad = nullptr;
    if (i >= 0 && i / padsPerBank < (int) kit.banks.size())
        pad = &kit.banks[(size_t) (i / padsPerBank)].pads[(size_t) (i % padsPerBank)];
    const auto& bus = kit.buses[(size_t) juce::jlimit (0, busCount - 1, i)];
    double value = 0;
    switch (target.kind)
    {
        case ModTargetKind::none: return 0;
        case ModTargetKind::padPitch:
            if (pad == nullptr) return 0.5;
            value = (pad->pitch + 24) / 48;
            break;
        case ModTargetKind::padCutoff: value = pad != nullptr ? pad->shape.cutoff : 0; break;
        case ModTargetKind::padResonance: value = pad != nullptr ? pad->shape.resonance : 0; break;
        case ModTargetKind::padPan:
            if (pad == nullptr) return 0.5;
            value = (pad->pan + 1) / 2;
            break;
        case ModTargetKind::padLevel: value = pad != nullptr ? pad->gain : 0; break;
        case ModTargetKind::busLow: value = (bus.low + 15) / 30; break;
        case ModTargetKind::busMid: value = (bus.mid + 15) / 30; break;
        case ModTargetKind::busHigh: value = (bus.high + 15) / 30; break;
        case ModTargetKind::busLevel: value = bus.level; break;
        case ModTargetKind::busPan: value = (bus.pan + 1) / 2; break;
        case ModTargetKind::effectAmount:
        {
            const int k = std::max (0, i);
            value = kit.buses[(size_t) std::min (k / 3, busCount - 1)].chain[(size_t) (k % 3)].amount;
            break;
        }
        case ModTargetKind::instParam:
        {
            if (i >= 0 && i / 128 < (int) kit.banks.size())
            {
                const auto& p = kit.banks[(size_t) (i / 128)].pads[(size_t) ((i / 8) % 16)];
                value = p.instrument ? p.params[(size_t) (i % 8)] : 0;
            }
            break;
        }
        case ModTargetKind::rackLevel:
            value = kit.master.effects.slots[(size_t) juce::jlimit (0, rackSlotCount - 1, i)].amount;
            break;
    }
    return juce::jlimit (0.0, 1.0, value);
}

void SamplerStudio::labUsed (const juce::String& feature)
{
    if (! reportedLabFeatures.insert (feature).second)
        return;
    juce::NamedValueSet values;
    values.set ("feature", feature);
    Analytics::event ("pads_lab", values);
}

//==============================================================================
void SamplerStudio::timerCallback()
{
    takeBackgroundResults();
    padEngine->collectRetired();
    grooveEngine->collectRetired();

    // A touched control keeps writing into its automation lane as the pattern moves on.
    if (automation.armed && touch.touched)
        recordAutomation();

    // A queued bank switch lands once the engine has taken it.
    if (queuedBank >= 0 && padEngine->pendingLayerMask.load() == 0)
    {
        currentBank = juce::jlimit (0, (int) kit.banks.size() - 1, queuedBank);
        queuedBank = -1;
        sendChangeMessage();
    }

    followDecks();
    tickGroove();
    if (tempoChangedAt != 0 && (uint32_t) (now() - tempoChangedAt) > 500)
        settleTempo();

    if (! landCapture())
        return;

    // Autosave about once a second, on the saver thread; a failed save sets the flag
    // again and is tried again.
    if (changed && (uint32_t) (now() - lastSaveTime) > 1000)
        saveSoon();
}

void SamplerStudio::followDecks()
{
    const int d = leadDeck();
    if (d < 0)
        return;
    auto& deck = host.engine->deck (d);
    const auto clock = deck.renderClock();
    const auto& grid = deck.grid();
    if (! clock.has_value() || ! grid.has_value())
        return;
    const double secondsPerBeat = grid->secondsPerBeatAt (clock->position);
    if (secondsPerBeat <= 0)
        return;
    const double deckTempo = 60.0 / secondsPerBeat * clock->rate;
    if (settings().getBoolValue ("pads.follow", false) && std::abs (deckTempo - kit.bpm) > 0.01)
    {
        kit.bpm = juce::jlimit (40.0, 250.0, deckTempo);
        padEngine->bpm.store (kit.bpm);
        padEngine->swing.store (kit.swing);
        tempoChangedAt = std::max<uint32_t> (1, now());
        sendChangeMessage();
    }
    if (settings().getBoolValue ("groove.follow", false) && std::abs (deckTempo - groove.bpm) > 0.01)
    {
        groove.bpm = juce::jlimit (40.0, 250.0, deckTempo);
        tempoChangedAt = std::max<uint32_t> (1, now());
        sendChangeMessage();
    }
}

//==============================================================================
void SamplerStudio::generate()
{
    auto settings = genSettings;
    settings.pad = selectedPad;
    if (currentBank < 0 || currentBank >= (int) kit.banks.size())
        currentBank = 0;

    if (settings.mode == ombrex::gen::Mode::drums)
    {
        const auto& b = kit.banks[(size_t) currentBank];
        for (int p = 0; p < padsPerBank; ++p)
        {
            settings.roles[(size_t) p] = ombrex::gen::Role::none;
            const auto& pad = b.pads[(size_t) p];
            if (! ombrex::gen::hasSound (pad) || pad.sample.isEmpty())
                continue;
            const auto* audio = cachedSample (pad.sample);
            if (audio == nullptr)
                continue;
            const auto sound = crop (audio->buffer, pad.start, pad.end, pad.reverse);
            const auto f = ombrex::gen::measureSound (sound.getReadPointer (0), sound.getNumSamples(), audio->rate);
            settings.roles[(size_t) p] = ombrex::gen::roleFromSound (f.lowShare, f.crossRate, f.decaySeconds);
        }
    }

    const auto result = ombrex::gen::generate (kit, currentBank, settings);

    if (genLogWanted())
    {
        const auto roles = ombrex::gen::drumRoles (kit.banks[(size_t) currentBank], settings.roles);
        juce::StringArray numbers;
        for (auto r : roles)
            numbers.add (juce::String ((int) r));
        ombrex::log ("gen", ombrex::gen::modeKey (settings.mode) + " seed " + juce::String (settings.seed) + ": "
                                + result.summary + "; roles " + numbers.joinIntoString (" "));
        for (int p = 0; p < padsPerBank; ++p)
        {
            juce::String row;
            bool any = false;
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
    checkpoint ({});
    int further = 0;
    generatorUndo.push (ombrex::gen::applyResult (kit, currentBank, result, further));
    variationCount = further;
    // Variation banks and new voice pads change sounds and the bank count.
    applyPattern();
    pushLab();
    rebuildAllSounds();
    markChanged();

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
    const auto entry = std::move (generatorUndo.entries.back());
    generatorUndo.entries.pop_back();
    ombrex::gen::undoEntry (kit, entry, currentBank);
    currentBank = juce::jlimit (0, (int) kit.banks.size() - 1, currentBank);
    applyPattern();
    pushLab();
    rebuildAllSounds();
    markChanged();
    return true;
}
