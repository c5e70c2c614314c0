#include "performance_ui/OmbrexLumo.h"
#include "audio/Deck.h"
#include "core/Log.h"
#include "core/ThreadStop.h"
#include "core/UsageEvents.h"
#include "decks/ControllerDispatch.h"
#include "decks/Microphones.h"
#include "performance_ui/LooperStrip.h"
#include "performance_ui/PluginSlot.h"
#include "performance_ui/SoundPadStrip.h"
#include "online/OnlineMusic.h"
#include "app_state/AppState.h"
#include "library/Library.h"

namespace
{
void log (const juce::String& text)
{
    ombrex::log ("lumo", text);
}

const char* sourceName (int source)
{
    return source == 1 ? "mic" : source == 2 ? "both" : "master";
}
}

OmbrexLumo::OmbrexLumo (AppState& a, const Decks& d, PerformanceStripHost& s, PluginHost::ScanSettings scanning)
    : app (a), decks (d), pads (a.engine().sampleRate(), [&engine = a.engine()] { engine.waitForCallback(); }),
      bank (pads, *a.settings()), looper ([&engine = a.engine()] { return (long long) engine.sampleClock(); }),
      plugins (a.engine(), *a.settings(), std::move (scanning)), screen (s)
{
    auto& engine = app.engine();
    const auto wait = [&engine] { engine.waitForCallback(); };
    bank.load();
    looper.setSampleRate (engine.sampleRate());
    looper.setWait (wait);

    // The engine prepares its sources on the device's thread: only post from there.
    pads.onRateChange = [token = alive.token(), this] (double rate) {
        token.post ([this, rate] {
            pads.setSampleRate (rate);
            for (int p = 0; p < lumo::SoundPads::numPads; ++p)
                padButton (p, false);
            for (int p = 0; p < lumo::SoundPads::numPads; ++p)
                bank.apply (p);
            bank.sendChangeMessage();
        });
    };
    engine.addSource (&pads);
    engine.addSource (&looper);
    engine.setMasterTap (0, [this] (const juce::AudioBuffer<float>& b, juce::int64 t) { looper.tap (b, t); });
    engine.setMicTap (0, [this] (const juce::AudioBuffer<float>& b, juce::int64 t) { looper.micTap (b, t); });
    looper.setSource (juce::jlimit (0, 2, app.settings()->getIntValue ("lumo.looperSource", 0)));

    installStrips();

    auto& controllers = decks.controllers;
    controllers.onSoundPad = [this] (int pad, bool down) { padButton (pad, down); };
    controllers.onSoundPadLight = [this] (int pad) -> std::optional<bool> { return pads.isHeld (pad); };
    controllers.onLooperAction = [this] (int type) { looperAction (type); };
    controllers.onLooperLight = [this] (int type) { return looperLight (type); };

    // The plug-in list is read away from the start; a problem reading it is known when it arrives.
    plugins.whenListed ([this, token = alive.token()] {
        if (token.isAlive() && plugins.startProblem().isNotEmpty())
            app.showError (plugins.startProblem());
    });
    plugins.restore();
    if (! plugins.hasScanned() && ! plugins.isScanning())
        plugins.refresh();
    // A finished scan, a plug-in's load or failure and a pad's new sound come as changes.
    motion.watch (plugins);
    motion.watch (bank);
}

OmbrexLumo::~OmbrexLumo()
{
    motion.rest();
    alive.revoke();
    stop.request();
    ombrex::finishPoolPatiently (downloads, "the sound pads' downloads");
    plugins.save (0);
    plugins.save (1);
    app.settings()->saveIfNeeded();
    for (int p = 0; p < lumo::SoundPads::numPads; ++p)
        padButton (p, false);
    decks.controllers.onSoundPad = nullptr;
    decks.controllers.onSoundPadLight = nullptr;
    decks.controllers.onLooperAction = nullptr;
    decks.controllers.onLooperLight = nullptr;
    removeStrips();
    auto& engine = app.engine();
    engine.setMasterTap (0, nullptr);
    engine.setMicTap (0, nullptr);
    engine.removeSource (&looper);
    engine.removeSource (&pads);
}

void OmbrexLumo::installStrips()
{
    auto padRow = std::make_unique<LumoUI::SoundPadStrip> (*this);
    padStrip = padRow.get();
    screen.setSoundPadStrip (std::move (padRow));
    for (int d = 0; d < 2; ++d)
    {
        auto slot = std::make_unique<LumoUI::PluginSlot> (*this, d);
        slots[(size_t) d] = slot.get();
        screen.setInsertSlot (d, std::move (slot));
    }
    auto strip = std::make_unique<LumoUI::LooperStrip> (*this);
    strip->refresh();
    looperStrip = strip.get();
    screen.setLooperSlot (std::move (strip));
}

void OmbrexLumo::removeStrips()
{
    screen.setSoundPadStrip (nullptr);
    for (int d = 0; d < 2; ++d)
        screen.setInsertSlot (d, nullptr);
    screen.setLooperSlot (nullptr);
}

bool OmbrexLumo::step()
{
    looper.update();
    if (auto* strip = dynamic_cast<LumoUI::SoundPadStrip*> (padStrip.getComponent()))
    {
        bool changed = false;
        for (int p = 0; p < lumo::SoundPads::numPads; ++p)
            changed = changed || strip->paintedHeld (p) != pads.isHeld (p);
        if (changed)
            strip->repaint();
    }
    if (auto* strip = dynamic_cast<LumoUI::LooperStrip*> (looperStrip.getComponent()))
        strip->refresh();
    if (const auto text = bank.takeError(); text.isNotEmpty())
    {
        app.show ({ ombrex::BoxKind::failure, "Sound pad", text, {} });
    }
    if (const auto text = plugins.takeError(); text.isNotEmpty())
    {
        log ("plug-in error: " + text);
        app.show ({ ombrex::BoxKind::failure, "Plug-in", text, {} });
    }
    runDemoHooks();
    return moving();
}

bool OmbrexLumo::moving() const
{
    const auto s = looper.state();
    if (s == lumo::Looper::waiting || s == lumo::Looper::recording || s == lumo::Looper::playing || looper.overdubPending()
        || looper.retiredCount() > 0 || demoStage >= 0)
        return true;
    for (int p = 0; p < lumo::SoundPads::numPads; ++p)
        if (pads.isHeld (p))
            return true;
    return false;
}

void OmbrexLumo::report (const ombrex::Notice& notice)
{
    app.show (notice);
}

// ---- looper --------------------------------------------------------------------------

void OmbrexLumo::looperRecord()
{
    wake();
    auto& engine = app.engine();
    lumo::RecordRequest r;
    for (int d = 0; d < 2; ++d)
    {
        auto& deck = engine.deck (d);
        auto& view = r.decks[(size_t) d];
        view.playing = deck.isPlaying();
        view.grid = deck.grid();
        if (auto clock = deck.renderClock())
            view.clock = std::make_tuple (clock->position, (long long) clock->sampleTime, clock->rate);
    }
    r.crossfader = decks.model.crossfader();
    r.source = looper.getSource();
    r.micOn = decks.microphones.anyOn();
    r.engineRate = engine.sampleRate();
    r.looperRate = looper.sampleRate();
    r.bars = barCount;
    r.micOffsetMs = decks.microphones.loopOffsetMs();
    if (auto* device = engine.deviceManager().getCurrentAudioDevice())
        r.deviceLatency = device->getInputLatencyInSamples() + device->getOutputLatencyInSamples();
    const auto plan = lumo::planRecording (r);
    if (plan.error.isNotEmpty())
    {
        report (ombrex::Notice::guidance (plan.errorTitle, plan.error));
        return;
    }
    looper.armRecording (plan);
    Analytics::event ("looper_record", { { "bars", plan.bars }, { "source", sourceName (looper.getSource()) } });
}

void OmbrexLumo::looperOverdub()
{
    wake();
    if (looper.state() != lumo::Looper::playing)
        return;
    if (looper.getSource() != 0 && ! decks.microphones.anyOn())
    {
        report (ombrex::Notice::guidance (lumo::micOffTitle, lumo::micFirst));
        return;
    }
    long long latency = 0;
    if (auto* device = app.engine().deviceManager().getCurrentAudioDevice())
        latency = device->getInputLatencyInSamples() + device->getOutputLatencyInSamples();
    if (looper.armOverdub (lumo::micDelayFrames (app.engine().sampleRate(), decks.microphones.loopOffsetMs(), latency)))
        Analytics::event ("looper_overdub", { { "source", sourceName (looper.getSource()) } });
}

void OmbrexLumo::saveLoopToLibrary()
{
    wake();
    if (! looper.hasLoop())
        return;
    const auto [file, error] = looper.saveLoop (ombrex::Library::dataFolder().getChildFile ("Loops"), app.engine().sampleRate());
    if (error.isNotEmpty())
    {
        report (ombrex::Notice::failure ("Couldn't save the loop. " + error));
        return;
    }
    app.importAny ({ file });
    Analytics::event ("looper_save");
}

void OmbrexLumo::stepLooperSource()
{
    wake();
    looper.setSource ((looper.getSource() + 1) % 3);
    app.settings()->setValue ("lumo.looperSource", looper.getSource());
}

void OmbrexLumo::looperAction (int type)
{
    wake();
    if (type == looperRecordAction)
    {
        switch (looper.state())
        {
            case lumo::Looper::playing:
                looperOverdub();
                break;
            case lumo::Looper::empty:
                looperRecord();
                break;
            case lumo::Looper::waiting:
            case lumo::Looper::recording:
                looper.clear();
                break;
            case lumo::Looper::stopped:
                looper.resume();
                break;
        }
    }
    else if (type == looperSourceAction)
        stepLooperSource();
    else if (type == looperUndoAction)
        looper.undoLayer();
}

std::optional<bool> OmbrexLumo::looperLight (int type) const
{
    if (type == looperRecordAction)
        return looper.state() == lumo::Looper::recording || looper.overdubPending();
    if (type == looperSourceAction)
        return looper.getSource() != 0;
    if (type == looperUndoAction)
        return looper.layerCount() > 0;
    return std::nullopt;
}

// ---- pads ----------------------------------------------------------------------------

void OmbrexLumo::padButton (int pad, bool down)
{
    if (pad < 0 || pad >= lumo::SoundPads::numPads)
        return;
    wake();
    if (down)
        pads.press (pad);
    else if (! pads.release (pad))
        return;
    bank.sendChangeMessage();
}

void OmbrexLumo::chooseFile (int pad)
{
    chooser = std::make_unique<juce::FileChooser> ("Choose a sound for pad " + juce::String (pad + 1) + " (up to "
                                                       + juce::String ((int) lumo::SoundPads::maxSeconds) + " seconds)",
                                                   juce::File::getSpecialLocation (juce::File::userMusicDirectory),
                                                   "*.wav;*.aif;*.aiff;*.flac;*.mp3;*.m4a;*.aac;*.caf;*.ogg");
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [this, pad, token = alive.token()] (const juce::FileChooser& c) {
                              if (! token.isAlive())
                                  return;
                              const auto results = c.getResults();
                              if (! results.isEmpty() && results[0].existsAsFile())
                                  bank.assignFile (results[0], pad);
                          });
}

juce::String OmbrexLumo::padsDescription()
{
    juce::StringArray held, names;
    for (int p = 0; p < lumo::SoundPads::numPads; ++p)
    {
        held.add (pads.isHeld (p) ? "1" : "0");
        names.add (bank.slots()[(size_t) p].name);
    }
    return "held " + held.joinIntoString (",") + " peak " + juce::String (pads.takePeak(), 3) + " names "
        + names.joinIntoString ("/");
}

// ---- online sounds ---------------------------------------------------------------------

juce::File OmbrexLumo::padDownloadsFolder()
{
    return ombrex::Library::downloadsRoot().getParentDirectory().getChildFile ("Sound pads");
}

void OmbrexLumo::showPadMenu (const ombrex::OnlineTrack& track, std::function<void()> onStart,
                              std::function<void (juce::String)> onDone)
{
    juce::PopupMenu menu;
    for (int p = 0; p < lumo::SoundPads::numPads; ++p)
        menu.addItem ("Pad " + juce::String (p + 1) + ": replace " + bank.slots()[(size_t) p].name,
                      [this, token = alive.token(), track, p, onStart, onDone] {
                          if (token.isAlive())
                              sendToPad (track, p, onStart, onDone);
                      });
    menu.showMenuAsync (juce::PopupMenu::Options());
}

void OmbrexLumo::sendToPad (const ombrex::OnlineTrack& track, int pad, std::function<void()> onStart,
                            std::function<void (juce::String)> onDone)
{
    if (onStart)
        onStart();
    const auto folder = padDownloadsFolder();
    downloads.addJob ([this, track, pad, folder, onDone, token = alive.token()] {
        juce::File file;
        juce::String error;
        try
        {
            file = ombrex::OnlineMusic::downloadTrack (track, folder, &stop);
        }
        catch (const ombrex::OnlineMusicError& e)
        {
            error = e.message();
        }
        token.post ([this, track, pad, file, error, onDone] { finishSend (track, pad, file, error, onDone); });
    });
}

void OmbrexLumo::finishSend (const ombrex::OnlineTrack& track, int pad, const juce::File& file, const juce::String& error,
                             const std::function<void (juce::String)>& onDone)
{
    juce::String message;
    if (error.isNotEmpty())
        message = "Couldn't download " + track.title + ": " + error;
    else if (bank.assignFile (file, pad))
    {
        const auto name = track.title.trim().substring (0, 40);
        if (name.isNotEmpty() && pad >= 0 && pad < lumo::SoundPads::numPads)
            bank.rename (pad, name);
    }
    else
    {
        message = bank.takeError(); // shown by the page, not again in the "Sound pad" box
    }
    if (message.isNotEmpty())
        log ("send to pad " + juce::String (pad + 1) + ": " + message);
    else
        log ("send to pad " + juce::String (pad + 1) + ": " + file.getFullPathName() + " as \"" + bank.slots()[(size_t) pad].name
             + "\"");
    if (onDone)
        onDone (message);
}
