// Generator results made of audio: granular textures of a pad and chord renders per bar.
#include "studio/SamplerStudio.h"
#include "core/UsageEvents.h"
#include <cmath>

using namespace ombrex::sampler;

namespace
{
/// Some pad of the bank is sampled, has a sound and is played within the pattern.
bool playsSampledSound (const Bank& bank)
{
    // The clamp keeps row.begin() + steps inside the row whatever length the bank holds; a length
    // of 0 or less leaves nothing to search, so the answer is false.
    const int steps = std::clamp (bank.length, 0, maxSteps);
    for (int p = 0; p < padsPerBank; ++p)
    {
        const auto& pad = bank.pads[(size_t) p];
        const auto& row = bank.steps[(size_t) p];
        if (pad.sampled && (pad.sample.isNotEmpty() || pad.instrument)
            && std::any_of (row.begin(), row.begin() + steps, [] (uint8_t v) { return v != 0; }))
            return true;
    }
    return false;
}

// A pad is free when it has neither a sample nor an instrument; its name, bus and other settings
// don't count. Both the source check and the search for a free pad in renderChords rely on this.
bool isEmpty (const Pad& pad) { return pad.sample.isEmpty() && ! pad.instrument; }
}

// Lays windowed, repitched grains of the selected pad's cropped sound over each other in a stereo
// buffer, scales the sum and puts it on a free pad. Each failure returns before the undo step is
// taken, so a failed run leaves the bank and its undo history alone.
void SamplerStudio::makeTexture (const ombrex::gen::TextureSettings& settings)
{
    const int sourceIndex = selectedPad;
    const Pad source = bank().pads[(size_t) sourceIndex];
    const auto* sample = isEmpty (source) ? nullptr : cachedSample (source.sample);
    if (sample == nullptr || sample->buffer.getNumSamples() == 0)
    {
        showError ("Load a sound on this pad first.");
        return;
    }
    const int target = targetPad();
    if (target < 0)
    {
        showError ("No empty pad in this bank: clear one or add a bank.");
        return;
    }

    const double rate = sample->rate;
    const auto region = crop (sample->buffer, source.start, source.end, source.reverse);
    const int n = region.getNumSamples();
    // A mono region gives min (1, 0) = 0, so both output sides read its only channel.
    const int right = std::min (1, region.getNumChannels() - 1);
    Audio out;
    out.rate = rate;
    out.buffer.setSize (2, std::max (0, (int) std::floor (settings.length * rate)));
    out.buffer.clear();
    const int frames = out.buffer.getNumSamples();
    bool added = false;
    for (const auto& grain : ombrex::gen::grainPlan (settings))
    {
        const int s = (int) std::floor (rate * grain.start);
        const int length = (int) std::floor (rate * grain.length);
        if (length <= 0)
            continue;
        // Pitch is in semitones and becomes a reading speed: 12 reads two source samples per
        // output sample, -12 reads half a one.
        const double ratio = std::pow (2.0, grain.pitch / 12.0);
        double x = std::max (n - 1, 0) * grain.position;
        // Equal-power panning: the squares of the two gains add up to the grain's gain squared. A
        // centred grain gets about 0.707 of its gain on each side, and a pan of -1 puts it all on
        // the left.
        const double gains[2] { std::sqrt ((1 - grain.pan) / 2) * grain.gain, std::sqrt ((1 + grain.pan) / 2) * grain.gain };
        // Interpolation reads the samples at x and x + 1, so the grain ends once the second would
        // lie past the region; it also ends where the output does. A region of fewer than two
        // samples adds nothing.
        for (int j = 0; j < length && s + j < frames && (int) std::floor (x) + 1 < n; ++j, x += ratio)
        {
            // A grain that starts before the output is skipped up to frame 0, but x still
            // advances, so what is heard starts at the right place in the source.
            if (s + j < 0)
                continue;
            // A Hann window: 0 at both ends and 1 in the middle, so for 5 samples the weights are
            // 0, 0.5, 1, 0.5, 0. The max avoids dividing by zero for a grain of one sample.
            const double w = 0.5 - 0.5 * std::cos (2 * M_PI * j / std::max (length - 1, 1));
            const int i = (int) std::floor (x);
            const double frac = x - i;
            for (int c = 0; c < 2; ++c)
            {
                const auto* in = region.getReadPointer (c == 0 ? 0 : right);
                const double v = in[i] + (in[i + 1] - in[i]) * frac;
                out.buffer.addSample (c, s + j, (float) (v * w * gains[c]));
            }
            added = true;
        }
    }
    const float peak = frames > 0 ? out.buffer.getMagnitude (0, frames) : 0.0f;
    // Overlapping grains can add up to any level, so the loudest sample is brought to 0.89: a peak
    // of 0.445 is doubled. Silence is left as it is, which avoids a division by zero.
    if (added && peak > 0)
        out.buffer.applyGain (0.89f / peak);

    const auto name = source.name + " texture";
    const auto id = saveSample (out, name);
    if (id.isEmpty())
    {
        showError ("Couldn't save the texture.");
        return;
    }
    checkpoint ({});
    Pad pad;
    pad.name = name;
    pad.sample = id;
    pad.mode = 1;
    pad.bus = source.bus;
    pad.sourceKey = source.sourceKey;
    pad.sampled = source.sampled;
    bank().pads[(size_t) target] = pad;
    rebuildSound (currentBank, target);
    pushLab();
    markChanged();
    select (target);
    juce::NamedValueSet values;
    values.set ("mode", "texture");
    values.set ("style", "-");
    values.set ("bars", 0);
    Analytics::event ("pads_generate", values);
    showInfo ("Texture", "The texture of pad " + juce::String (sourceIndex + 1) + " is on pad " + juce::String (target + 1) + ".");
}

// Makes one sound per bar from the hits on that bar's first step and puts each on the next free
// pad. Stops early when pads run out or a save fails, keeping the chords already made.
void SamplerStudio::renderChords()
{
    // A copy, because the loop writes new pads into the live bank; later bars must be rendered
    // from the pattern as it was at the start.
    const Bank source = bank();
    if (source.length < 1)
        return;
    const bool sampled = playsSampledSound (source);
    // A partly filled last bar counts as a whole one: a length of 17 gives (17 + 15) / 16 = 2
    // bars.
    const int bars = (std::min (source.length, maxSteps) + 15) / 16;
    int made = 0, first = -1;
    for (int i = 0; i < bars; ++i)
    {
        // What every pad plays on the first step of bar i, as a one-bar pattern.
        Bank chord = source;
        for (int p = 0; p < padsPerBank; ++p)
        {
            auto& row = chord.steps[(size_t) p];
            const uint8_t hit = source.steps[(size_t) p][(size_t) (16 * i)];
            row.fill (0);
            row[0] = hit;
            for (int s = 0; s < 16; ++s)
            {
                // Bar i's locks and knobs move to the first 16 steps, so for i = 2 step 3 comes
                // from step 35. The min repeats the last step if a bar would run past the arrays.
                const int from = std::min (16 * i + s, maxSteps - 1);
                chord.locks[(size_t) p][(size_t) s] = source.locks[(size_t) p][(size_t) from];
                chord.knobs[(size_t) p][(size_t) s] = source.knobs[(size_t) p][(size_t) from];
            }
        }
        chord.length = 16;

        // The search starts at the selected pad and wraps round to pad 0. It looks at the live
        // bank, so pads filled by earlier chords are passed over.
        int target = -1;
        for (int k = 0; k < padsPerBank && target < 0; ++k)
            if (isEmpty (bank().pads[(size_t) ((selectedPad + k) % padsPerBank)]))
                target = (selectedPad + k) % padsPerBank;
        if (target < 0)
        {
            if (made == 0)
            {
                showError ("No empty pad in this bank: clear one or add a bank.");
                return;
            }
            break;
        }

        const auto audio = renderBank (chord, 1, 48000, true, -1);
        const auto name = "Chord " + juce::String (i + 1);
        const auto id = saveSample (audio, name);
        if (id.isEmpty())
        {
            // Nothing was changed by this chord; the ones before it stay and are reported.
            showError ("Couldn't save the chord of bar " + juce::String (i + 1) + ".");
            if (made == 0)
                return;
            break;
        }
        // Taken once, just before the first pad is written, so a single undo removes all the
        // chords of this run.
        if (made == 0)
            checkpoint ({});
        Pad pad;
        pad.name = name;
        pad.sample = id;
        pad.bus = 3;
        pad.sampled = sampled;
        bank().pads[(size_t) target] = pad;
        rebuildSound (currentBank, target);
        if (first < 0)
            first = target;
        ++made;
    }
    // At least one chord was made when this point is reached, so first is a real pad.
    pushLab();
    markChanged();
    juce::NamedValueSet values;
    values.set ("bars", 1);
    values.set ("count", made);
    values.set ("kind", "chords");
    Analytics::event ("pads_render", values);
    showInfo ("Rendered", juce::String (made) + " chords are on the pads from pad " + juce::String (first + 1) + ".");
}
