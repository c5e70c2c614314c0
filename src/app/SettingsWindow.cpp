#include "app/SettingsWindow.h"
#include "ui/Theme.h"

namespace
{
std::unique_ptr<SettingsWindow>& openSheet()
{
    static std::unique_ptr<SettingsWindow> sheet;
    return sheet;
}
}

SettingsWindow::SettingsWindow (AppState& s, const juce::String&) : state (s)
{
    done.onClick = [] { juce::MessageManager::callAsync ([] { close(); }); };
    addAndMakeVisible (done);
    setWantsKeyboardFocus (true);
}

SettingsWindow::~SettingsWindow() = default;

void SettingsWindow::show (juce::Component* parent, AppState& state, const juce::String& spec)
{
    close();
    if (parent == nullptr)
        return;
    auto& sheet = openSheet();
    sheet = std::make_unique<SettingsWindow> (state, spec);
    parent->addAndMakeVisible (*sheet);
    sheet->setBounds (parent->getLocalBounds());
    sheet->grabKeyboardFocus();
}

void SettingsWindow::close()
{
    openSheet().reset();
}

bool SettingsWindow::isOpen()
{
    return openSheet() != nullptr;
}

void SettingsWindow::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.55f));
    auto card = getLocalBounds().withSizeKeepingCentre (juce::jmin (720, getWidth() - 40), juce::jmin (520, getHeight() - 40));
    g.setColour (Theme::face);
    g.fillRoundedRectangle (card.toFloat(), 14.0f);
    g.setColour (Theme::textPrimary);
    g.setFont (20.0f);
    g.drawText ("Settings", card.reduced (24).removeFromTop (30), juce::Justification::centredLeft);
}

void SettingsWindow::resized()
{
    auto card = getLocalBounds().withSizeKeepingCentre (juce::jmin (720, getWidth() - 40), juce::jmin (520, getHeight() - 40));
    done.setBounds (card.reduced (20).removeFromBottom (32).removeFromRight (90));
}

bool SettingsWindow::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        juce::MessageManager::callAsync ([] { close(); });
        return true;
    }
    return false;
}
