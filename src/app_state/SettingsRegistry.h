#pragma once
#include "core/JuceIncludes.h"
#include <functional>
#include <memory>
#include <vector>

class AppState;

/** The process-wide list of settings sections: each subsystem that owns settings
    registers its page here (tab, title, order and a factory that builds the page from
    the application state), and the settings sheet builds the pages of a tab or of a
    search from it. Message thread. */
namespace SettingsRegistry
{
struct Section
{
    juce::String tab;   ///< "General" or "MIDI"
    juce::String title; ///< the heading, also the key of the search keywords
    int order = 0;      ///< position within the tab, ascending
    std::function<std::unique_ptr<juce::Component> (AppState&)> create;
};

/// Registers a section; one with the same tab and title is replaced in place.
void add (Section section);
/// Every section, in registration order.
const std::vector<Section>& sections();

/// The search keywords of a section title; empty for a title it doesn't know.
juce::String subjects (const juce::String& title);
/// The sections of a tab, by order (registration order among equals).
std::vector<Section> forTab (const juce::String& tab);
/// The sections in which every word of the text occurs (ignoring case) in the tab,
/// title or keywords, sorted by tab name and then order. Empty words are ignored.
std::vector<Section> search (const juce::String& text);
}
