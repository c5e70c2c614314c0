// Synth samples: one note of the offline synth rendered onto the selected pad.
#include "studio/SamplerStudio.h"
#include "core/UsageEvents.h"

using namespace ombrex::sampler;

// Whatever can fail comes before the pad is touched, so a failed save leaves the pad as it was.
void SamplerStudio::makeSynth (const ombrex::synth::Patch& patch, const juce::String& name)
{
    const auto mono = ombrex::synth::render (patch);
    Audio audio;
    audio.rate = ombrex::synth::renderRate;
    audio.buffer.setSize (2, mono.getNumSamples());
    // The render has one channel; both sides of the stereo buffer get the same samples.
    for (int c = 0; c < 2; ++c)
        audio.buffer.copyFrom (c, 0, mono, 0, 0, mono.getNumSamples());
    const auto title = "Synth " + name;
    const auto id = saveSample (audio, title);
    if (id.isEmpty())
    {
        showError ("Couldn't save the synth sound.");
        return;
    }
    checkpoint ({});
    auto& pad = bank().pads[(size_t) selectedPad];
    // Copied before the reset below, because the choke group and bus are carried over.
    const Pad old = pad;
    pad = Pad();
    pad.name = title;
    pad.sample = id;
    pad.mode = patch.length > 1 ? 1 : 0;
    pad.choke = old.choke;
    // A pad that held a sample or an instrument keeps its bus; an empty one gets bus 2.
    pad.bus = old.sample.isNotEmpty() || old.instrument ? old.bus : 2;
    pad.sourceKey = ombrex::synth::majorKey (patch.note);
    rebuildSound (currentBank, selectedPad);
    pushLab();
    markChanged();
    juce::NamedValueSet values;
    values.set ("preset", name.toLowerCase().replaceCharacter (' ', '_'));
    Analytics::event ("pads_synth", values);
}
