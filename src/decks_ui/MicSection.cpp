/*
 * Draws a live input meter and fills a settings page for two microphones. The page works in two
 * directions: a control's callback hands the new value to the microphones controller, and update()
 * reads the controller and the audio device back into the controls without sending notifications,
 * so filling the page changes no setting. build() wires one microphone's controls and is called
 * once per microphone before the first update(). The meter polls the engine from its timer, keeps
 * the last look in a small record, and paints from that record.
 */
#include "decks_ui/MicSection.h"
#include "app_state/AppState.h"
#include "audio/DeckEngine.h"
#include "decks/Microphones.h"
#include <cmath>

InputMeter::InputMeter (DeckEngine& e, int m) : engine (e), mic (m)
{
    // The device opened, closed or changed.
    motion.watch (engine.deviceManager());
    // Records a first look so that paint() has a state text before the first tick. The component
    // has no size yet, so the bar's width here is 0.
    shown.show (now());
}

InputMeter::~InputMeter() = default;

// Leaves one pixel free at each side, as paint() does, and clamps at 0 for a component narrower
// than that. Rounding to whole pixels means a level change too small to move the bar compares
// equal and costs no repaint.
InputMeter::Shown InputMeter::now() const
{
    // The meter is what the audio thread last measured: with no device running it measures
    // nothing, and its last reading is not the input now.
    const float w = (float) juce::jmax (getWidth() - 2, 0);
    const auto [width, colour] = bar (engine.isRunning() ? engine.mic (mic).meter() : 0.0f, w);
    return { juce::roundToInt (width), colour, stateText() };
}

bool InputMeter::look()
{
    // The comparison comes before the running check, so the tick that finds the device stopped
    // still replaces the last bar with an empty one before the timer rests.
    if (shown.show (now()))
        repaint();
    return engine.isRunning();
}

// The square root lifts quiet input into view: a meter value of 0.25 on a 100 pixel meter gives 50
// pixels, not 25. Values above 1 fill the meter in red, negative ones draw nothing, and red starts
// just above 0.9.
std::pair<float, juce::Colour> InputMeter::bar (float u, float width)
{
    if (u < 0)
        return { 0.0f, Theme::ledGreen };
    if (u > 1)
        return { width, Theme::actionRed };
    return { width * std::sqrt (u), u > 0.9f ? Theme::actionRed : Theme::ledGreen };
}

juce::String InputMeter::stateText() const
{
    // Being on wins over having a signal, so "SIGNAL" means that input arrives while the
    // microphone is off.
    auto& m = engine.mic (mic);
    return m.isOn() ? "LIVE" : (m.hasSignal() ? "SIGNAL" : "OFF");
}

void InputMeter::paint (juce::Graphics& g)
{
    const float w = (float) juce::jmax (getWidth() - 2, 0), h = (float) juce::jmax (getHeight() - 12, 0);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1a));
    g.fillRoundedRectangle (1, 6, w, h, 3.0f);
    // What the timer last saw is what is drawn.
    if (const auto& drawn = shown.shown(); drawn.width > 0)
    {
        g.setColour (drawn.colour);
        // The stored width belongs to the size at the last tick. If the component has shrunk since
        // then, the limit keeps the bar inside its track.
        g.fillRoundedRectangle (1, 6, (float) juce::jmin ((float) drawn.width, w), h, 3.0f);
    }
    g.setColour (Theme::labelDim);
    g.setFont (Theme::font (9.0f, Theme::ExtraBold));
    g.drawText (shown.shown().text, getLocalBounds(), juce::Justification::centredRight, false);
}

//==============================================================================
juce::Slider& MicSection::styled (juce::Slider& slider, double min, double max, double step)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 56, 20);
    slider.setRange (min, max, step);
    slider.setColour (juce::Slider::trackColourId, Theme::accentBlue);
    slider.setColour (juce::Slider::backgroundColourId, juce::Colours::white.withAlpha ((juce::uint8) 0x1f));
    slider.setColour (juce::Slider::thumbColourId, juce::Colours::white);
    return slider;
}

MicSection::MicSection (AppState& s, live::Microphones* m) : state (s), engine (s.engine()), microphones (m)
{
    addAndMakeVisible (device);
    // Item 0 stands for the speakers' device and is passed on as an empty name, as is no selection
    // (-1). Later items are shifted by one: item 2 is deviceNames[1]. The update() afterwards
    // rebuilds the channel lists, since another device can bring other channel names.
    device.onChange = [this] {
        const int i = device.getSelectedItemIndex();
        if (microphones != nullptr)
            microphones->setMicDevice (i < 1 ? juce::String() : deviceNames[i - 1]);
        update();
    };
    addRow ("Input device", device, 240, 44);
    build (0);
    build (1);

    for (auto* c : std::initializer_list<juce::Component*> { &showMic2, &talkover, &talkoverDepth, &loopTiming })
        addAndMakeVisible (c);
    showMic2.onClick = [this] {
        if (microphones != nullptr)
            microphones->setShowMic2 (showMic2.getToggleState());
    };
    talkover.onClick = [this] {
        if (microphones != nullptr)
            microphones->setTalkover (talkover.getToggleState());
    };
    // styled() returns the slider it was given, which lets the suffix be set in the same
    // statement.
    styled (talkoverDepth, 3, 30, 1).setTextValueSuffix (" dB");
    talkoverDepth.onValueChange = [this] {
        if (microphones != nullptr)
            microphones->setTalkoverDepth (talkoverDepth.getValue());
    };
    styled (loopTiming, -50, 50, 1).setTextValueSuffix (" ms");
    loopTiming.onValueChange = [this] {
        if (microphones != nullptr)
            microphones->setLoopOffsetMs (loopTiming.getValue());
    };
    addRow ("Show MIC 2 on the mixer", showMic2, 60, 44);
    addRow ("Talkover: lower the music while you speak", talkover, 60, 44);
    addRow ("Talkover depth", talkoverDepth, 220, 44);
    addRow ("Looper timing for mic loops", loopTiming, 220, 44);
    addNote (juce::String::fromUTF8 (
        "Turn a mic on with the MIC button on the mixer. Tamberlo opens the microphone only then, so the system may ask for "
        "access the first time. Leave \xe2\x80\x9cin the speakers\xe2\x80\x9d off when the mic and speakers are in the same room "
        "without a mixer: you'd hear yourself a little late, and it can feed back. Recordings and broadcasts get the mic either "
        "way. If a mic loop lands early or late, nudge the looper timing."));

    // Runs after the callbacks and both build() calls, because it fills the controls and meets
    // each microphone's lists. The height is asked for last, when the rows have been added.
    update();
    setSize (520, heightFor (520));
}

MicSection::~MicSection() = default;

void MicSection::build (int index)
{
    // The callbacks below keep references to this entry and its controls. That holds because mics
    // is a fixed array inside the page, so its entries don't move while the page lives.
    auto& ui = mics[(size_t) index];
    const auto n = "MIC " + juce::String (index + 1);
    ui.meter = std::make_unique<InputMeter> (engine, index);
    for (auto* c :
         std::initializer_list<juce::Component*> { &ui.input, ui.meter.get(), &ui.speakers, &ui.show, &ui.phones, &ui.gain,
                                                   &ui.eqLow, &ui.eqMid, &ui.eqHigh, &ui.lowCut, &ui.gate, &ui.compressor })
        addAndMakeVisible (c);

    ui.input.onChange = [this, index] {
        auto& mic = mics[(size_t) index];
        const int d = mic.input.getSelectedItemIndex();
        // The selection is -1 when no item matches the stored channels, and choices is indexed by
        // it, so the range is checked before the lookup.
        if (d < 0 || d >= (int) mic.choices.size() || microphones == nullptr)
            return;
        const auto pair = mic.choices[(size_t) d];
        microphones->setInput (index, pair.first, pair.second);
    };
    using Route = live::Microphones::Route;
    auto route = [this, index] (SettingsSwitch& sw, Route where) {
        sw.onClick = [this, &sw, index, where] {
            if (microphones != nullptr)
                microphones->setRoute (index, where, sw.getToggleState());
        };
    };
    route (ui.speakers, Route::speakers);
    route (ui.show, Route::show);
    route (ui.phones, Route::phones);

    // The processing controls hand the whole parameter block over with one value changed.
    auto editParams = [this, index] (auto&& change) {
        if (microphones == nullptr)
            return;
        auto params = microphones->mic (index).params;
        change (params);
        microphones->setParams (index, params);
    };
    // The field argument returns a reference into the block, so one helper serves each switch: it
    // copies the switch's state into whichever field it is given.
    auto toggle = [editParams] (SettingsSwitch& sw, auto field) {
        sw.onClick = [&sw, editParams, field] { editParams ([&sw, field] (MicParams& p) { field (p) = sw.getToggleState(); }); };
    };
    toggle (ui.lowCut, [] (MicParams& p) -> bool& { return p.lowCut; });
    toggle (ui.gate, [] (MicParams& p) -> bool& { return p.gate; });
    toggle (ui.compressor, [] (MicParams& p) -> bool& { return p.compressor; });

    styled (ui.gain, -12, 24, 0.5).setTextValueSuffix (" dB");
    ui.gain.onValueChange = [&ui, editParams] {
        const auto v = (float) ui.gain.getValue();
        editParams ([v] (MicParams& p) { p.gainDb = v; });
    };
    // The sliders show decibels but the block holds -1 to 1, so the value is divided by 12: +6 dB
    // is stored as 0.5. update() multiplies by the same 12, and the two must change together.
    auto band = [editParams] (juce::Slider& slider, auto field) {
        styled (slider, -12, 12, 0.5).setTextValueSuffix (" dB");
        slider.onValueChange = [&slider, editParams, field] {
            const auto v = (float) (slider.getValue() / 12.0);
            editParams ([v, field] (MicParams& p) { field (p) = v; });
        };
    };
    band (ui.eqLow, [] (MicParams& p) -> float& { return p.eqLow; });
    band (ui.eqMid, [] (MicParams& p) -> float& { return p.eqMid; });
    band (ui.eqHigh, [] (MicParams& p) -> float& { return p.eqHigh; });

    addRow (n + " input", ui.input, 240, 44);
    addRowRecord ({ n + " level", ui.meter.get(), 200, 30, {}, juce::Colours::white, {}, false });
    addRow (n + " in the speakers", ui.speakers, 60, 44);
    addRow (n + " in recordings and broadcasts", ui.show, 60, 44);
    addRow (n + " in the headphones", ui.phones, 60, 44);
    addRow (n + " gain", ui.gain, 220, 44);
    addRow (n + " EQ low", ui.eqLow, 220, 44);
    addRow (n + " EQ mid", ui.eqMid, 220, 44);
    addRow (n + " EQ high", ui.eqHigh, 220, 44);
    addRow (n + " low cut (80 Hz)", ui.lowCut, 60, 44);
    addRow (n + " noise gate", ui.gate, 60, 44);
    addRow (n + " compressor", ui.compressor, 60, 44);
}

void MicSection::update()
{
    auto& manager = engine.deviceManager();

    deviceNames.clear();
    auto& types = manager.getAvailableDeviceTypes();
    // Falls back to the first device type when none has the current type's name. With no types at
    // all it stays null and the list holds only the speakers' entry.
    juce::AudioIODeviceType* type = types.isEmpty() ? nullptr : types.getFirst();
    for (auto* t : types)
        if (t->getTypeName() == manager.getCurrentAudioDeviceType())
            type = t;
    if (type != nullptr)
    {
        // JUCE requires a scan before the names are asked for; passing true then asks for the
        // input devices.
        type->scanForDevices();
        deviceNames = type->getDeviceNames (true);
    }
    device.clear (juce::dontSendNotification);
    device.addItem ("Same as the speakers' device", 1);
    // JUCE combo boxes reserve id 0 for "nothing selected", so ids start at 1 with the speakers'
    // entry and the named devices follow from 2.
    for (int i = 0; i < deviceNames.size(); ++i)
        device.addItem (deviceNames[i], i + 2);
    const auto micDevice = microphones != nullptr ? microphones->micDevice() : juce::String();
    // A stored device that isn't in the list gives indexOf -1, and adding one selects item 0. Only
    // the display falls back; the stored name stays as it was.
    device.setSelectedItemIndex (micDevice.isEmpty() ? 0 : deviceNames.indexOf (micDevice) + 1, juce::dontSendNotification);

    juce::StringArray names;
    if (auto* open = manager.getCurrentAudioDevice())
        names = open->getInputChannelNames();
    // With no open device, or one that names no inputs, eight numbered channels are offered so
    // that a choice can still be made.
    if (names.isEmpty())
        for (int i = 1; i <= 8; ++i)
            names.add ("Input " + juce::String (i));

    for (size_t m = 0; m < mics.size(); ++m)
    {
        auto& ui = mics[m];
        ui.input.clear (juce::dontSendNotification);
        ui.choices.clear();
        for (int i = 0; i < names.size(); ++i)
        {
            // Each choice is stored just before its item is added, which keeps the item's index
            // equal to its place in choices. The input callback relies on that order.
            ui.choices.emplace_back (i, -1);
            ui.input.addItem (names[i] + " (mono)", (int) ui.choices.size());
        }
        // Pairs don't overlap, and an odd last channel stays mono only. Four channels give items 0
        // to 3 for mono, then (0, 1) as item 4 and (2, 3) as item 5.
        if (names.size() >= 2)
            for (int i = 0; i + 1 < names.size(); i += 2)
            {
                ui.choices.emplace_back (i, i + 1);
                ui.input.addItem (names[i] + " + " + names[i + 1] + " (stereo)", (int) ui.choices.size());
            }
        if (microphones == nullptr)
            continue;
        const auto& settings = microphones->mic ((int) m);
        // If the stored pair isn't on offer, the box stays without a selection, as clear() left
        // it, and the setting is kept.
        for (size_t c = 0; c < ui.choices.size(); ++c)
            if (ui.choices[c] == std::make_pair (settings.left, settings.right))
                ui.input.setSelectedItemIndex ((int) c, juce::dontSendNotification);
        ui.speakers.setToggleState (settings.speakers, juce::dontSendNotification);
        ui.show.setToggleState (settings.show, juce::dontSendNotification);
        ui.phones.setToggleState (settings.phones, juce::dontSendNotification);
        ui.lowCut.setToggleState (settings.params.lowCut, juce::dontSendNotification);
        ui.gate.setToggleState (settings.params.gate, juce::dontSendNotification);
        ui.compressor.setToggleState (settings.params.compressor, juce::dontSendNotification);
        // Notifications stay off here because the slider's callback would otherwise write a
        // parameter block back while the page is still being filled.
        ui.gain.setValue (settings.params.gainDb, juce::dontSendNotification);
        ui.eqLow.setValue (12.0 * settings.params.eqLow, juce::dontSendNotification);
        ui.eqMid.setValue (12.0 * settings.params.eqMid, juce::dontSendNotification);
        ui.eqHigh.setValue (12.0 * settings.params.eqHigh, juce::dontSendNotification);
    }
    if (microphones != nullptr)
    {
        showMic2.setToggleState (microphones->showMic2(), juce::dontSendNotification);
        talkover.setToggleState (microphones->talkover(), juce::dontSendNotification);
        talkoverDepth.setValue (microphones->talkoverDepth(), juce::dontSendNotification);
        loopTiming.setValue (microphones->loopOffsetMs(), juce::dontSendNotification);
    }
}
