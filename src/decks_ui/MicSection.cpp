#include "decks_ui/MicSection.h"
#include "audio/DeckEngine.h"
#include "decks/LiveDecks.h"
#include <cmath>

namespace
{
/// Runs an edit on the controller in use and applies the microphones; nothing without one.
template <typename Edit>
void edit (Edit&& change)
{
    if (auto* decks = LiveDecks::current())
    {
        change (*decks);
        decks->applyMics();
    }
}

bool anyMicOn (LiveDecks& decks)
{
    return decks.mics[0].on || decks.mics[1].on;
}
}

InputMeter::InputMeter (DeckEngine& e, int m) : engine (e), mic (m)
{
    startTimer (50);
}

InputMeter::~InputMeter() = default;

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
    auto& m = engine.mic (mic);
    return m.on.load() ? "LIVE" : (m.signal.load() ? "SIGNAL" : "OFF");
}

void InputMeter::paint (juce::Graphics& g)
{
    const float w = (float) juce::jmax (getWidth() - 2, 0), h = (float) juce::jmax (getHeight() - 12, 0);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1a));
    g.fillRoundedRectangle (1, 6, w, h, 3.0f);
    const auto [barWidth, colour] = bar (engine.mic (mic).meter.load(), w);
    g.setColour (colour);
    g.fillRoundedRectangle (1, 6, barWidth, h, 3.0f);
    g.setColour (Theme::labelDim);
    g.setFont (Theme::font (9.0f, Theme::ExtraBold));
    g.drawText (stateText(), getLocalBounds(), juce::Justification::centredRight, false);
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

MicSection::MicSection (AppState& s) : state (s), engine (s.engine)
{
    addAndMakeVisible (device);
    device.onChange = [this] {
        const int i = device.getSelectedItemIndex();
        edit ([this, i] (LiveDecks& d) { d.micDevice = i < 1 ? juce::String() : deviceNames[i - 1]; });
        if (auto* d = LiveDecks::current(); d != nullptr && anyMicOn (*d))
            d->reopenMicInputs();
        update();
    };
    addRow ("Input device", device, 240, 44);
    build (0);
    build (1);

    for (auto* c : std::initializer_list<juce::Component*> { &showMic2, &talkover, &talkoverDepth, &loopTiming })
        addAndMakeVisible (c);
    showMic2.onClick = [this] { edit ([this] (LiveDecks& d) { d.showMic2 = showMic2.getToggleState(); }); };
    talkover.onClick = [this] { edit ([this] (LiveDecks& d) { d.talkover = talkover.getToggleState(); }); };
    styled (talkoverDepth, 3, 30, 1).setTextValueSuffix (" dB");
    talkoverDepth.onValueChange = [this] { edit ([this] (LiveDecks& d) { d.talkoverDepth = talkoverDepth.getValue(); }); };
    styled (loopTiming, -50, 50, 1).setTextValueSuffix (" ms");
    loopTiming.onValueChange = [this] { edit ([this] (LiveDecks& d) { d.loopOffsetMs = loopTiming.getValue(); }); };
    addRow ("Show MIC 2 on the mixer", showMic2, 60, 44);
    addRow ("Talkover: lower the music while you speak", talkover, 60, 44);
    addRow ("Talkover depth", talkoverDepth, 220, 44);
    addRow ("Looper timing for mic loops", loopTiming, 220, 44);
    addNote (juce::String::fromUTF8 (
        "Turn a mic on with the MIC button on the mixer. Tamberlo opens the microphone only then, so the system may ask for "
        "access the first time. Leave \xe2\x80\x9cin the speakers\xe2\x80\x9d off when the mic and speakers are in the same room "
        "without a mixer: you'd hear yourself a little late, and it can feed back. Recordings and broadcasts get the mic either "
        "way. If a mic loop lands early or late, nudge the looper timing."));

    update();
    setSize (520, heightFor (520));
}

MicSection::~MicSection() = default;

void MicSection::build (int index)
{
    auto& ui = mics[(size_t) index];
    const auto n = "MIC " + juce::String (index + 1);
    ui.meter = std::make_unique<InputMeter> (engine, index);
    for (auto* c : std::initializer_list<juce::Component*> { &ui.input, ui.meter.get(), &ui.speakers, &ui.show, &ui.phones,
                                                             &ui.gain, &ui.eqLow, &ui.eqMid, &ui.eqHigh, &ui.lowCut, &ui.gate,
                                                             &ui.compressor })
        addAndMakeVisible (c);

    const auto i = (size_t) index;
    ui.input.onChange = [this, i] {
        const int d = mics[i].input.getSelectedItemIndex();
        if (d < 0 || d >= (int) mics[i].choices.size())
            return;
        const auto pair = mics[i].choices[(size_t) d];
        edit ([i, pair] (LiveDecks& decks) {
            decks.mics[i].left = pair.first;
            decks.mics[i].right = pair.second;
        });
        if (auto* decks = LiveDecks::current(); decks != nullptr && anyMicOn (*decks))
            decks->reopenMicInputs();
    };
    auto toggle = [i] (SettingsSwitch& sw, auto field) {
        sw.onClick = [&sw, i, field] { edit ([&sw, i, field] (LiveDecks& d) { field (d.mics[i]) = sw.getToggleState(); }); };
    };
    toggle (ui.speakers, [] (LiveDecks::MicSettings& m) -> bool& { return m.speakers; });
    toggle (ui.show, [] (LiveDecks::MicSettings& m) -> bool& { return m.show; });
    toggle (ui.phones, [] (LiveDecks::MicSettings& m) -> bool& { return m.phones; });
    toggle (ui.lowCut, [] (LiveDecks::MicSettings& m) -> bool& { return m.params.lowCut; });
    toggle (ui.gate, [] (LiveDecks::MicSettings& m) -> bool& { return m.params.gate; });
    toggle (ui.compressor, [] (LiveDecks::MicSettings& m) -> bool& { return m.params.compressor; });

    styled (ui.gain, -12, 24, 0.5).setTextValueSuffix (" dB");
    ui.gain.onValueChange = [this, i] {
        const auto v = (float) mics[i].gain.getValue();
        edit ([i, v] (LiveDecks& d) { d.mics[i].params.gainDb = v; });
    };
    auto band = [i] (juce::Slider& slider, auto field) {
        styled (slider, -12, 12, 0.5).setTextValueSuffix (" dB");
        slider.onValueChange = [&slider, i, field] {
            const auto v = (float) (slider.getValue() / 12.0);
            edit ([i, v, field] (LiveDecks& d) { field (d.mics[i].params) = v; });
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
    auto* decks = LiveDecks::current();
    auto& manager = engine.deviceManager();

    deviceNames.clear();
    auto& types = manager.getAvailableDeviceTypes();
    juce::AudioIODeviceType* type = types.isEmpty() ? nullptr : types.getFirst();
    for (auto* t : types)
        if (t->getTypeName() == manager.getCurrentAudioDeviceType())
            type = t;
    if (type != nullptr)
    {
        type->scanForDevices();
        deviceNames = type->getDeviceNames (true);
    }
    device.clear (juce::dontSendNotification);
    device.addItem ("Same as the speakers' device", 1);
    for (int i = 0; i < deviceNames.size(); ++i)
        device.addItem (deviceNames[i], i + 2);
    const auto micDevice = decks != nullptr ? decks->micDevice : juce::String();
    device.setSelectedItemIndex (micDevice.isEmpty() ? 0 : deviceNames.indexOf (micDevice) + 1, juce::dontSendNotification);

    juce::StringArray names;
    if (auto* open = manager.getCurrentAudioDevice())
        names = open->getInputChannelNames();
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
            ui.choices.emplace_back (i, -1);
            ui.input.addItem (names[i] + " (mono)", (int) ui.choices.size());
        }
        if (names.size() >= 2)
            for (int i = 0; i + 1 < names.size(); i += 2)
            {
                ui.choices.emplace_back (i, i + 1);
                ui.input.addItem (names[i] + " + " + names[i + 1] + " (stereo)", (int) ui.choices.size());
            }
        if (decks == nullptr)
            continue;
        const auto& settings = decks->mics[m];
        for (size_t c = 0; c < ui.choices.size(); ++c)
            if (ui.choices[c] == std::make_pair (settings.left, settings.right))
                ui.input.setSelectedItemIndex ((int) c, juce::dontSendNotification);
        ui.speakers.setToggleState (settings.speakers, juce::dontSendNotification);
        ui.show.setToggleState (settings.show, juce::dontSendNotification);
        ui.phones.setToggleState (settings.phones, juce::dontSendNotification);
        ui.lowCut.setToggleState (settings.params.lowCut, juce::dontSendNotification);
        ui.gate.setToggleState (settings.params.gate, juce::dontSendNotification);
        ui.compressor.setToggleState (settings.params.compressor, juce::dontSendNotification);
        ui.gain.setValue (settings.params.gainDb, juce::dontSendNotification);
        ui.eqLow.setValue (12.0 * settings.params.eqLow, juce::dontSendNotification);
        ui.eqMid.setValue (12.0 * settings.params.eqMid, juce::dontSendNotification);
        ui.eqHigh.setValue (12.0 * settings.params.eqHigh, juce::dontSendNotification);
    }
    if (decks != nullptr)
    {
        showMic2.setToggleState (decks->showMic2, juce::dontSendNotification);
        talkover.setToggleState (decks->talkover, juce::dontSendNotification);
        talkoverDepth.setValue (decks->talkoverDepth, juce::dontSendNotification);
        loopTiming.setValue (decks->loopOffsetMs, juce::dontSendNotification);
    }
}
