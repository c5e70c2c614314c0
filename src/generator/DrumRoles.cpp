#include "generator/DrumRoles.h"
#include <algorithm>
#include <cmath>

namespace ombrex::gen
{
SoundFeatures measureSound (const float* x, int count, double rate) noexcept
{
    SoundFeatures f;
    if (x == nullptr || count <= 0 || rate <= 0)
        return f;

    const double a = 1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * 150.0 / rate);
    double y = 0, lowEnergy = 0, energy = 0;
    int crossings = 0, peakIndex = 0;
    double peak = -1;
    for (int n = 0; n < count; ++n)
    {
        const double v = x[n];
        y += a * (v - y);
        lowEnergy += y * y;
        energy += v * v;
        if (n > 0 && (x[n] >= 0) != (x[n - 1] >= 0))
            ++crossings;
        if (std::abs (v) > peak)
        {
            peak = std::abs (v);
            peakIndex = n;
        }
    }
    f.lowShare = energy > 0 ? lowEnergy / energy : 0.0;
    const double seconds = count / rate;
    f.crossRate = seconds > 0 ? crossings / seconds / 10000.0 : 0.0;

    // The decay is read on the sound's level, not on single samples: every waveform passes
    // near zero within a period, so the first quiet sample would end any sound within a few
    // milliseconds. The level is a peak follower with a 10 ms release: it holds across a
    // tone's troughs (it sags about 9 dB between the peaks of a 50 Hz tone, so low tones
    // read a little short) and lets a sound that stops dead end about 35 ms later.
    const double release = std::exp (-1.0 / (0.010 * rate));
    double level = 0;
    int end = count;
    for (int n = peakIndex; n < count; ++n)
    {
        level = std::max (std::abs ((double) x[n]), level * release);
        if (level < 0.0316 * peak)
        {
            end = n;
            break;
        }
    }
    f.decaySeconds = (end - peakIndex) / rate;
    return f;
}

Role roleFromName (const juce::String& name)
{
    juce::String text;
    for (auto c : name.toLowerCase())
        text += (c == '-' || c == '_' || c == '.' || (c >= '0' && c <= '9')) ? juce::juce_wchar (' ') : c;
    text = " " + text + " ";

    struct Group
    {
        Role role;
        std::vector<const char*> words;
    };
    static const std::vector<Group> groups {
        { Role::openHat, { "open hat", "open hh", " oh ", "openhat", "open hi" } },
        { Role::kick, { "kick", " bd ", "bass drum", " kik" } },
        { Role::snare, { "snare", " sd ", " snr", " rim" } },
        { Role::clap, { "clap", " cp ", " clp" } },
        { Role::hat, { "hat", " hh ", "hihat", "hi hat", "cymbal", "ride", "shaker", " ch " } },
        { Role::perc, { "perc", " tom", "conga", "bongo", "cowbell", "tamb", "clave", "block", "shk" } },
    };
    for (const auto& group : groups)
        for (auto* word : group.words)
            if (text.contains (word))
                return group.role;
    return Role::none;
}

Role roleFromSound (double lowShare, double crossRate, double decaySeconds) noexcept
{
    if (lowShare > 0.55 && crossRate < 0.25)
        return Role::kick;
    if (crossRate > 0.45)
        return decaySeconds < 0.12 ? Role::hat : decaySeconds > 0.35 ? Role::openHat : Role::snare;
    if (crossRate > 0.25 && lowShare < 0.4)
        return Role::snare;
    return decaySeconds < 0.25 ? Role::perc : Role::none;
}

Roles drumRoles (const sampler::Bank& bank, const Roles& soundRoles)
{
    Roles roles {};
    for (int p = 0; p < sampler::padsPerBank; ++p)
    {
        const auto& pad = bank.pads[(size_t) p];
        if (! hasSound (pad))
            continue;
        roles[(size_t) p] = roleFromName (pad.name);
        if (roles[(size_t) p] == Role::none && pad.bus == 0 && pad.mode != 2)
            roles[(size_t) p] = soundRoles[(size_t) p];
    }

    static constexpr Role keyRoles[] = { Role::kick, Role::snare, Role::hat, Role::openHat, Role::perc };
    // First only pads on the drum bus, then any pad with a sound.
    for (bool anyBus : { false, true })
        for (auto role : keyRoles)
        {
            if (std::find (roles.begin(), roles.end(), role) != roles.end())
                continue;
            for (int p = 0; p < sampler::padsPerBank; ++p)
            {
                const auto& pad = bank.pads[(size_t) p];
                if (hasSound (pad) && roles[(size_t) p] == Role::none && (anyBus || pad.bus == 0))
                {
                    roles[(size_t) p] = role;
                    break;
                }
            }
        }
    return roles;
}
}
