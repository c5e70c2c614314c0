#pragma once
#include "core/JuceIncludes.h"
#include <functional>
#include <memory>
#include <vector>

class AppState;

/** The settings sections: each subsystem that owns settings adds its page here (tab,
    title, order and a factory), and the settings sheet builds the pages of a tab or of a
    search from it. The root component owns the program's list and fills it with the
    parts each section works on. Message thread. */
class SettingsRegistry
{
public:
    struct Section
    {
        juce::String tab;   ///< "General" or "MIDI"
        juce::String title; ///< the heading, also the key of the search keywords
        int order = 0;      ///< position within the tab, ascending
        std::function<std::unique_ptr<juce::Component> (AppState&)> create;
    };

    /// Adds a section; one with the same tab and title is replaced in place.
    void add (Section section);
    /// Every section, in the order they were added.
    const std::vector<Section>& sections() const noexcept { return all; }

    /// The search keywords of a section title; empty for a title it doesn't know.
    static juce::String subjects (const juce::String& title);
    /// The sections of a tab, by order (the order they were added among equals).
    std::vector<Section> forTab (const juce::String& tab) const;
    /// The sections in which every word of the text occurs (ignoring case) in the tab,
    /// title or keywords, sorted by tab name and then order. Empty words are ignored.
    std::vector<Section> search (const juce::String& text) const;

private:
    std::vector<Section> all;
};
