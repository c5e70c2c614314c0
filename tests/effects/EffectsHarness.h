#pragma once
#include "audio/EngineHarness.h"
#include "audio/Deck.h"
#include "effects/BuiltinEffects.h"
#include "effects/PluginHost.h"

namespace test
{
/// Pumps the message loop until `done` holds; false after `milliseconds` (a bound for hangs only).
inline bool waitFor (const std::function<bool()>& done, int milliseconds = 60000)
{
    for (int waited = 0; waited < milliseconds; waited += 5)
    {
        if (done())
            return true;
        pumpMessages (5);
    }
    return done();
}

/// Pumps the message loop until the host has its list of known plug-ins (Plugins.xml, read
/// away from the message thread as the host is made).
inline bool listed (const PluginHost& host)
{
    return waitFor ([&host] { return host.hasList(); });
}

/// The folder holding Debian's mda-lv2 bundle, which the setup script installs.
inline juce::File mdaBundle()
{
    return juce::File ("/usr/lib/lv2/mda.lv2");
}
inline const char* mdaUri (const char* name)
{
    static juce::String uri;
    uri = juce::String ("http://drobilla.net/plugins/mda/") + name;
    return uri.toRawUTF8();
}

/// A settings file's options as the program opens settings.xml: XML, keys as written,
/// saved 400 ms after a change.
inline juce::PropertiesFile::Options settingsFileOptions()
{
    juce::PropertiesFile::Options o;
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    o.ignoreCaseOfKeyNames = false;
    o.millisecondsBeforeSaving = 400;
    return o;
}

/** An engine driven offline, a settings file in its data folder and a plug-in host.
    Tests render the engine themselves; a deck plays a stereo test tone. */
struct EffectsHarness : EngineHarness
{
    explicit EffectsHarness (double rate = 48000.0, PluginHost::ScanSettings scan = scanSettings (20000))
        : EngineHarness (rate, 2, 0), settings (data.file ("settings.xml"), settingsFileOptions()),
          host (std::make_unique<PluginHost> (engine, settings, std::move (scan)))
    {
    }

    /// The real program as the scanner and the plug-in process (a test program can't be one),
    /// examining VST3 and LV2 plug-ins with the given time for each.
    static PluginHost::ScanSettings scanSettings (int timeoutMs = 20000)
    {
        PluginHost::ScanSettings s;
        s.program = juce::File (TAMBERLO_EXECUTABLE);
        s.timeoutMs = timeoutMs;
        // Rendered offline, a block may wait for a plug-in process far longer than its
        // duration: a loaded machine then never makes a processed block pass unchanged.
        s.processes.deadlineShare = 20.0;
        return s;
    }

    ~EffectsHarness() { host.reset(); }

    /// The description of a built-in effect.
    static juce::PluginDescription builtinEffect (builtin::Kind kind) { return builtin::descriptions()[(size_t) kind]; }

    /// Loads an effect on a deck and waits for it to be installed.
    bool loadAndWait (const juce::PluginDescription& d, int deck)
    {
        bool installed = false;
        host->load (d, deck, [&installed] { installed = true; });
        return waitFor ([&] { return installed || host->lastError().isNotEmpty(); }) && installed;
    }

    /// Loads a tone on deck 0 and starts it.
    void playTone (double hz = 1000.0, float amplitude = 0.5f)
    {
        auto& deck = engine.deck (0);
        deck.load (writeSine (file ("tone.wav"), device.rate, hz, 8.0, amplitude), {}, std::nullopt);
        waitDecoded (deck);
        unity (deck);
        deck.play();
        run (4096);
    }

    /// The left output's RMS over the next `frames` rendered frames.
    double renderedLevel (int frames = 9600)
    {
        clearOutputs();
        run (frames);
        return rms (outputs[0].data() + frames / 2, frames / 2);
    }

    juce::PropertiesFile settings;
    std::unique_ptr<PluginHost> host;
};
}
