// The performance layer's demo hooks: OMBREX_DEMO_* variables, read on the first timer
// tick, drive pads, the looper and deck A's effect and print "[lumo] " lines.
#include "audio/Deck.h"
#include "core/Log.h"
#include "decks/Transport.h"
#include "effects/BuiltinEffects.h"
#include "performance_ui/OmbrexLumo.h"
#include "online/OnlineMusic.h"
#include "app_state/AppState.h"
#include <cmath>

namespace
{
juce::String env (const char* name)
{
    return juce::SystemStats::getEnvironmentVariable (name, {});
}

void log (const juce::String& text)
{
    ombrex::log ("lumo", text);
}

juce::String stateName (lumo::Looper::State s)
{
    switch (s)
    {
        case lumo::Looper::empty:
            return "empty";
        case lumo::Looper::waiting:
            return "waiting";
        case lumo::Looper::recording:
            return "recording";
        case lumo::Looper::playing:
            return "playing";
        case lumo::Looper::stopped:
            return "stopped";
    }
    return "?";
}

/// 44100 rather than 44100.0; a fractional rate keeps its decimals.
juce::String plainNumber (double value)
{
    return value == std::floor (value) ? juce::String ((juce::int64) value) : juce::String (value);
}

double seconds()
{
    return juce::Time::getMillisecondCounterHiRes() / 1000.0;
}
}

void OmbrexLumo::runDemoHooks()
{
    const double now = seconds();
    if (demoStage < 0)
        return;
    if (demoStage == 0)
    {
        bool on = false;
        for (auto* name : { "OMBREX_DEMO_SEND_TO_PAD", "OMBREX_DEMO_PAD_FILE", "OMBREX_DEMO_PAD_HOLD", "OMBREX_DEMO_LOOPER",
                            "OMBREX_DEMO_PLUGIN", "OMBREX_DEMO_LUMO_LOG" })
            on = on || env (name).isNotEmpty();
        if (! on)
        {
            demoStage = -1;
            return;
        }
        demoStart = now;
        demoLogEnd = now + (env ("OMBREX_DEMO_LUMO_LOG").isNotEmpty() ? env ("OMBREX_DEMO_LUMO_LOG").getDoubleValue() : 10.0);
        if (const auto path = env ("OMBREX_DEMO_PAD_FILE"); path.isNotEmpty())
        {
            const bool ok = juce::File::isAbsolutePath (path) && bank.assignFile (juce::File (path), 5);
            if (ok)
            {
                const auto* s = pads.sample (5);
                log ("pad 6 file " + path + ": ok, " + juce::String (s != nullptr ? s->audio.getNumSamples() : 0) + " frames at "
                     + plainNumber (pads.sampleRate()) + " Hz");
            }
            else
                log ("pad 6 file " + path + ": "
                     + (bank.error().isNotEmpty() ? bank.error() : "Couldn't use " + path + ": it isn't an absolute path."));
        }
        if (const auto send = env ("OMBREX_DEMO_SEND_TO_PAD"); send.contains (":"))
        {
            const int pad = juce::jlimit (0, 5, send.upToFirstOccurrenceOf (":", false, false).getIntValue());
            const auto query = send.fromFirstOccurrenceOf (":", false, false);
            downloads.addJob ([this, pad, query, token = alive.token()] {
                std::vector<ombrex::OnlineTrack> results;
                juce::String error;
                try
                {
                    results =
                        ombrex::OnlineMusic::search (ombrex::OnlineTrack::Source::bbcSoundEffects, query, 1, {}, &stop).tracks;
                }
                catch (const ombrex::OnlineMusicError& e)
                {
                    error = e.message();
                }
                token.post ([this, pad, query, results, error] {
                    for (const auto& t : results)
                        if (t.source == ombrex::OnlineTrack::Source::bbcSoundEffects && t.duration.has_value()
                            && *t.duration <= lumo::SoundPads::maxSeconds)
                        {
                            log ("send \"" + t.title + "\" (" + juce::String (*t.duration, 1) + " s) to pad "
                                 + juce::String (pad + 1));
                            sendToPad (t, pad, {}, {});
                            return;
                        }
                    log ("no BBC sound of 30 s or less for \"" + query + "\""
                         + (error.isNotEmpty() ? ": " + error : juce::String()));
                });
            });
        }
        if (env ("OMBREX_DEMO_PLUGIN").isNotEmpty())
        {
            plugins.onScanFinished = [this] { demoPluginStep(); };
            if (! plugins.isScanning())
                plugins.refresh();
        }
        demoStage = 1;
    }
    if (demoStage == 1)
    {
        const int bars = env ("OMBREX_DEMO_LOOPER").getIntValue();
        if (const auto hold = env ("OMBREX_DEMO_PAD_HOLD"); hold.isNotEmpty() && demoHoldDone >= 0)
        {
            if (now - demoStart < 1.5)
                return;
            const int pad = hold.getIntValue();
            if (pad >= 0 && pad < lumo::SoundPads::numPads && ! pads.isHeld (pad))
            {
                pads.press (pad);
                bank.sendChangeMessage();
            }
            log ("pads " + padsDescription());
            if (const auto release = env ("OMBREX_DEMO_PAD_RELEASE"); release.isNotEmpty())
                alive.postAfter ((int) (release.getDoubleValue() * 1000.0), [this, pad] {
                    if (pad >= 0 && pad < lumo::SoundPads::numPads && pads.release (pad))
                        bank.sendChangeMessage();
                    log ("pad " + juce::String (pad + 1) + " released");
                });
            demoHoldDone = -1;
        }
        if (bars < 1)
        {
            demoStage = 2;
            demoNext = now;
        }
        else
        {
            auto& deckA = app.engine().deck (0);
            if (! deckA.isLoaded())
                return;
            if (demoNext == 0)
            {
                if (! deckA.isPlaying())
                    decks.transport.togglePlay (0);
                demoNext = now + 1.5;
                return;
            }
            if (now < demoNext)
                return;
            barCount = bars;
            looperRecord();
            log ("looper record " + juce::String (bars) + " bar(s): " + stateName (looper.state()));
            demoLogEnd = std::max (demoLogEnd, now + (env ("OMBREX_DEMO_LUMO_LOG").isNotEmpty() ? 0.0 : 8.0));
            demoStage = 2;
            demoNext = now;
        }
    }
    if (demoStage == 2 && now < demoLogEnd && now >= demoNext)
    {
        demoNext = now + 0.5;
        juce::String line = "t " + juce::String (now - demoStart, 1);
        line += " | looper " + stateName (looper.state()) + " " + juce::String (looper.progress(), 2) + " len "
            + juce::String (looper.loopSeconds(), 3) + " bars " + juce::String (barCount) + " level "
            + juce::String (looper.level(), 2);
        line += " | pads " + padsDescription();
        line += " | plug-ins";
        for (int d = 0; d < 2; ++d)
        {
            const auto name = plugins.name (d);
            line += juce::String (" ") + (d == 0 ? "A" : "B") + " '" + (name.isNotEmpty() ? name : juce::String ("-")) + "'";
            if (plugins.isBypassed (d))
                line += " bypassed";
            if (plugins.window (d) != nullptr)
                line += " editor";
        }
        line += " | deck A lvl " + juce::String (app.engine().deck (0).controls().level.load(), 2) + " playing "
            + (app.engine().deck (0).isPlaying() ? "1" : "0");
        log (line);
    }
}

void OmbrexLumo::demoPluginStep()
{
    plugins.onScanFinished = nullptr;
    auto candidates = builtin::descriptions();
    for (auto& d : plugins.available())
        candidates.push_back (d);
    juce::StringArray formatNames;
    for (auto* f : plugins.pluginFormats().getFormats())
        formatNames.add (f->getName());
    log ("plug-in scan (" + formatNames.joinIntoString (", ") + ") done in " + juce::String (plugins.lastScanSeconds(), 1)
         + " s: " + juce::String ((int) candidates.size()) + " effects");
    const auto wanted = env ("OMBREX_DEMO_PLUGIN");
    for (const auto& d : candidates)
        if (d.name.containsIgnoreCase (wanted))
        {
            demoChoice = d;
            demoCandidates = (int) candidates.size();
            plugins.load (d, 0, [this] {
                const bool editor = env ("OMBREX_DEMO_PLUGIN_EDITOR") != "0";
                if (editor)
                    plugins.openEditor (0);
                auto* window = plugins.window (0);
                log ("plug-in loaded " + plugins.name (0) + " (" + demoChoice.name + ") on deck A, available "
                     + juce::String (demoCandidates) + ", editor "
                     + (window != nullptr
                            ? juce::String (window->getWidth()) + "x" + juce::String (window->getHeight())
                            : juce::String (editor && plugins.remote (0) != nullptr ? "from its process" : "none")));
                if (env ("OMBREX_DEMO_PLUGIN_BYPASS") == "1")
                    alive.postAfter (2000, [this] {
                        plugins.toggleBypass (0);
                        log ("plug-in bypassed " + juce::String (plugins.isBypassed (0) ? 1 : 0));
                    });
            });
            return;
        }
    juce::StringArray listed;
    for (const auto& d : candidates)
        listed.add (d.name + " (" + d.pluginFormatName + ")");
    log ("plug-in \"" + wanted + "\" not found; available: " + listed.joinIntoString (", "));
}
