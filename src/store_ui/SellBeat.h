#pragma once
#include "core/JuceIncludes.h"
#include "online/BeatSell.h"
#include "sampler/Kit.h"

class AppState;
class SamplerStudio;

/** "Sell this beat…": the modal form, the beat's files and the job that sends the listing
    behind a progress window. Everything runs on the message thread except the job's
    worker thread, which touches only the job's own members. */
namespace SellBeat
{
/// Opens the dialog for the studio's current bank and returns at once. The menu that
/// offers it records the opening, once.
void show (AppState& state, juce::Component* around);

/// A price as typed ("$19.99", "1,999") in whole US cents; 0 for an empty or wordy text.
int cents (const juce::String& typed);

/// The length menu: bars for each choice, its item text, and the item selected at first.
struct Lengths
{
    juce::Array<int> bars;
    juce::StringArray texts;
    int selected = 0;
};
Lengths lengths (int patternSteps, double tempo);

/// The payout sentence for a lease typed in cents ("You get about $17.20 per lease …").
juce::String payoutSentence (int leaseCents);

/// The sampled-sounds box's text for the bank, and whether it starts ticked.
std::pair<juce::String, bool> sampledText (const ombrex::sampler::Kit& kit, int bank);

/// The form: kept public so tests can fill and finish it without a modal loop.
class Window : public juce::AlertWindow, private juce::ComboBox::Listener, private juce::Button::Listener
{
public:
    Window (AppState& state, SamplerStudio& studio);
    ~Window() override;

    /// Refreshes the lease field's state and the note.
    void update();
    /// 1 ("Sell") checks, renders and starts the job; 0 does nothing.
    void finish (int result, juce::Component* around);

private:
    AppState& state;
    SamplerStudio* studio;
    juce::StringArray genreIds;
    juce::Array<int> lengthBars;
    juce::ToggleButton stemsBox { "Include the stems (a WAV per bus)" },
        projectBox { "Include the Pads project, so buyers can open and change it" },
        termsBox { "The beat is mine to sell, and I agree to the Store terms" }, sampledBox;
    juce::Label note;

    void comboBoxChanged (juce::ComboBox*) override { update(); }
    void buttonClicked (juce::Button*) override { update(); }
};
}
