/*
 * Builds the eight built-in kits from one table of style recipes. On its first call all() passes
 * each table row to make(), which lays out the pads in a fixed order, and pad() fills one pad's
 * knobs with the engine's defaults before the recipe's values go over them. The finished list is a
 * function-local static, so later calls hand out the same kits.
 */
#include "sampler/DrumKits.h"
#include <algorithm>
#include <vector>

namespace ombrex::sampler::kits
{
namespace
{
using Knobs = std::vector<float>;

/// What one kit's style sets: knob lists cover the engine's first knobs.
struct Recipe
{
    // Rows in all() fill these members by position, so a member moved or added here must move in
    // all eight rows too; two swapped floats would still compile.
    const char* key;
    const char* name;
    Knobs kick, snare, clap;
    // Both hats use the same hatTone; only their decay and their third knob differ.
    float closedDecay, hatTone, openDecay;
    Knobs rim;
    // These describe the low tom; make() derives the other two from it.
    float tomDecay, tomSweep, tomPitch;
    Knobs perc, bell;
    bool subKick;
};

// Values in `knobs` are matched by position to the engine's list in inst::params(), so for a kick
// they are Pitch, Punch, Decay, Click and Drive.
KitPad pad (const char* name, inst::Engine engine, Knobs knobs, int choke, double gain, double pan)
{
    KitPad p;
    p.name = name;
    p.engine = engine;
    p.knobs = inst::defaultPatch (engine).knobs;
    // Runs after the defaults so the kit's values win; a shorter list leaves the later defaults
    // standing, and the min keeps a longer one inside the array.
    std::copy_n (knobs.begin(), std::min (knobs.size(), p.knobs.size()), p.knobs.begin());
    p.choke = choke;
    p.gain = gain;
    p.pan = pan;
    return p;
}

// The pads have the same order in every kit, so one index means the same drum whichever kit is
// chosen.
DrumKit make (const Recipe& r)
{
    using inst::Engine;
    DrumKit kit { r.name, r.key, {} };
    auto& pads = kit.pads;
    pads.push_back (pad ("Kick", Engine::kick, r.kick, 0, 0.9, 0));
    pads.push_back (pad ("Snare", Engine::snare, r.snare, 0, 0.8, 0));
    pads.push_back (pad ("Clap", Engine::clap, r.clap, 0, 0.75, 0));
    // The third hats knob is "Open", 0 here and 1 for the open hat. The two hats share choke group
    // 1; all other pads have group 0, which is none.
    pads.push_back (pad ("Closed hat", Engine::hats, { r.closedDecay, r.hatTone, 0.0f }, 1, 0.6, 0.15));
    pads.push_back (pad ("Open hat", Engine::hats, { r.openDecay, r.hatTone, 1.0f }, 1, 0.55, 0.15));
    pads.push_back (pad ("Rim", Engine::rim, r.rim, 0, 0.7, -0.1));
    // The toms climb in pitch by 0.2 and shorten to 90% and 80% of the decay. "Boom" gets pitches
    // 0.2, 0.4, 0.6 and decays 0.5, 0.45, 0.4; the highest tomPitch in the table, 0.4, reaches
    // 0.8.
    pads.push_back (pad ("Low tom", Engine::tom, { r.tomPitch, r.tomDecay, r.tomSweep }, 0, 0.75, -0.25));
    pads.push_back (pad ("Mid tom", Engine::tom, { r.tomPitch + 0.2f, 0.9f * r.tomDecay, r.tomSweep }, 0, 0.75, 0));
    pads.push_back (pad ("High tom", Engine::tom, { r.tomPitch + 0.4f, 0.8f * r.tomDecay, r.tomSweep }, 0, 0.75, 0.25));
    pads.push_back (pad ("Perc", Engine::perc, r.perc, 0, 0.7, 0.2));
    pads.push_back (pad ("Bell", Engine::bell, r.bell, 0, 0.5, -0.2));
    // Not part of the recipe: each kit gets this same shaker, the perc engine with its Noise knob
    // at 0.95.
    pads.push_back (pad ("Shaker", Engine::perc, { 0.8f, 0.95f, 0.12f, 0.0f }, 0, 0.5, 0.3));
    // Added last so that the other twelve pads keep their indexes in a kit with a sub kick.
    if (r.subKick)
        pads.push_back (pad ("Sub kick", Engine::kick, { 0.15f, 0.35f, 1.0f, 0.05f, 0.25f }, 0, 0.9, 0));
    return kit;
}
}

const std::vector<DrumKit>& all()
{
    // The language runs this initialiser once even when several threads call at the same time, and
    // the returned reference stays valid until the program's statics are destroyed.
    static const std::vector<DrumKit> list = [] {
        // The order of the rows is the order of the kits in the menu.
        const Recipe recipes[] = {
            { "boom",
              "Boom",
              { 0.38f, 0.5f, 0.5f, 0.25f, 0.35f },
              { 0.38f, 0.55f, 0.45f, 0.35f },
              { 0.55f, 0.4f, 0.4f },
              0.2f,
              0.45f,
              0.55f,
              { 0.4f, 0.35f },
              0.5f,
              0.3f,
              0.2f,
              { 0.45f, 0.1f, 0.35f, 0.3f },
              { 0.45f, 0.5f, 0.4f },
              false },
            { "dust",
              "Dust",
              { 0.45f, 0.4f, 0.35f, 0.2f, 0.8f },
              { 0.32f, 0.6f, 0.35f, 0.15f },
              { 0.65f, 0.3f, 0.2f },
              0.15f,
              0.25f,
              0.45f,
              { 0.3f, 0.4f },
              0.4f,
              0.2f,
              0.25f,
              { 0.35f, 0.3f, 0.3f, 0.2f },
              { 0.35f, 0.4f, 0.2f },
              false },
            { "trap",
              "Trap",
              { 0.22f, 0.55f, 0.9f, 0.15f, 0.45f },
              { 0.6f, 0.75f, 0.3f, 0.7f },
              { 0.75f, 0.45f, 0.65f },
              0.08f,
              0.75f,
              0.5f,
              { 0.6f, 0.25f },
              0.6f,
              0.5f,
              0.15f,
              { 0.7f, 0.05f, 0.25f, 0.9f },
              { 0.6f, 0.6f, 0.7f },
              true },
            { "house",
              "House",
              { 0.4f, 0.7f, 0.5f, 0.45f, 0.3f },
              { 0.5f, 0.6f, 0.35f, 0.5f },
              { 0.5f, 0.45f, 0.5f },
              0.12f,
              0.65f,
              0.6f,
              { 0.55f, 0.3f },
              0.45f,
              0.35f,
              0.3f,
              { 0.5f, 0.15f, 0.3f, 0.4f },
              { 0.55f, 0.6f, 0.6f },
              false },
            { "electro",
              "Electro",
              { 0.5f, 0.85f, 0.3f, 0.6f, 0.5f },
              { 0.65f, 0.8f, 0.25f, 0.8f },
              { 0.35f, 0.3f, 0.75f },
              0.1f,
              0.9f,
              0.4f,
              { 0.75f, 0.2f },
              0.35f,
              0.6f,
              0.35f,
              { 0.8f, 0.05f, 0.2f, 0.95f },
              { 0.7f, 0.4f, 0.85f },
              false },
            { "minimal",
              "Minimal",
              { 0.55f, 0.6f, 0.2f, 0.7f, 0.1f },
              { 0.7f, 0.5f, 0.15f, 0.6f },
              { 0.25f, 0.2f, 0.6f },
              0.05f,
              0.8f,
              0.3f,
              { 0.7f, 0.15f },
              0.25f,
              0.2f,
              0.4f,
              { 0.75f, 0.0f, 0.12f, 0.6f },
              { 0.75f, 0.3f, 0.6f },
              false },
            { "garage",
              "Garage",
              { 0.45f, 0.6f, 0.35f, 0.4f, 0.25f },
              { 0.55f, 0.85f, 0.3f, 0.65f },
              { 0.3f, 0.3f, 0.55f },
              0.1f,
              0.6f,
              0.45f,
              { 0.6f, 0.25f },
              0.4f,
              0.4f,
              0.3f,
              { 0.6f, 0.2f, 0.2f, 0.5f },
              { 0.5f, 0.45f, 0.5f },
              false },
            { "classic",
              "Classic analog",
              { 0.4f, 0.6f, 0.5f, 0.3f, 0.3f },
              { 0.5f, 0.6f, 0.4f, 0.5f },
              { 0.5f, 0.4f, 0.5f },
              0.2f,
              0.6f,
              0.6f,
              { 0.5f, 0.3f },
              0.5f,
              0.4f,
              0.25f,
              { 0.5f, 0.3f, 0.3f, 0.4f },
              { 0.5f, 0.6f, 0.5f },
              false },
        };
        std::vector<DrumKit> kits;
        for (const auto& r : recipes)
            kits.push_back (make (r));
        return kits;
    }();
    return list;
}
}
