// Instrument pads and the built-in drum kits.
#include "studio/SamplerStudio.h"
#include "core/UsageEvents.h"
#include "sampler/DrumKits.h"

using namespace ombrex::sampler;
using ombrex::inst::Engine;

// Turns a pad into an instrument with the engine's default knobs. The pad is reset to its
// defaults, so whatever should survive, its bus and a name the user gave, is read before that.
void SamplerStudio::setInstrument (int pad, Engine engine)
{
    if (! validPad (pad) || (int) engine < 0 || (int) engine >= ombrex::inst::engineCount)
        return;
    checkpoint ({});
    auto& p = bank().pads[(size_t) pad];
    const bool wasEmpty = p.sample.isEmpty() && ! p.instrument;
    const int oldBus = p.bus;
    const auto oldName = p.name;
    // Only an instrument pad's name that differs from its engine's own counts as the user's. The
    // name of a sample pad is replaced along with the sound.
    const bool namedByUser = p.instrument && p.name.isNotEmpty() && p.name != ombrex::inst::engineName (p.engine);

    p = Pad();
    if (wasEmpty)
    {
        // Only a pad that was empty gets its bus from the engine; one already in use stays on the
        // bus it was routed to.
        switch (engine)
        {
            case Engine::bass: p.bus = 1; break;
            case Engine::poly: case Engine::fm: case Engine::wave: case Engine::mallet: case Engine::bell: p.bus = 2; break;
            default: p.bus = 0; break;
        }
    }
    else
        p.bus = oldBus;
    p.engine = engine;
    p.params = ombrex::inst::defaultPatch (engine).knobs;
    p.instrument = true;
    p.name = namedByUser ? oldName : ombrex::inst::engineName (engine);
    p.mode = 0;

    rebuildSound (currentBank, pad);
    pushLab();
    markChanged();
    juce::NamedValueSet values;
    values.set ("engine", ombrex::inst::engineName (engine).toLowerCase());
    Analytics::event ("pads_instrument", values);
}

// Writes the kit onto the current bank from pad 0 as one undo step. Pads beyond the kit's count
// keep their sounds, and kit pads beyond the bank's size are ignored.
void SamplerStudio::loadDrumKit (int index)
{
    const auto& all = kits::all();
    if (index < 0 || index >= (int) all.size())
        return;
    checkpoint ({});
    const auto& drumKit = all[(size_t) index];
    std::vector<std::pair<int, std::unique_ptr<Sound>>> sounds;
    const int count = std::min ((int) drumKit.pads.size(), padsPerBank);
    for (int i = 0; i < count; ++i)
    {
        const auto& source = drumKit.pads[(size_t) i];
        Pad p;
        p.name = source.name;
        p.engine = source.engine;
        p.params = source.knobs;
        p.choke = source.choke;
        p.gain = source.gain;
        p.pan = source.pan;
        p.instrument = true;
        p.bus = 0;
        p.mode = 0;
        bank().pads[(size_t) i] = p;
        // Sounds are numbered across all banks: with 16 pads to a bank, pad 3 of bank 2 is 35.
        // They are collected here and installed together after the loop.
        sounds.emplace_back (currentBank * padsPerBank + i, makeSound (p, padEngine->getRate()));
    }
    installSounds (std::move (sounds));
    applyPattern();
    pushLab();
    markChanged();
    juce::NamedValueSet values;
    values.set ("kit", drumKit.key);
    Analytics::event ("pads_kit", values);
}
