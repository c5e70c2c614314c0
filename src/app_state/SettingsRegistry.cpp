/*
 * Holds the list of settings sections and answers which belong to a tab or match a search. Both
 * queries filter the list into copies and sort those, so the list itself keeps the order of
 * adding, which settles ties. Search looks beyond tab and title into a fixed table of keywords,
 * found by title.
 */
#include "app_state/SettingsRegistry.h"
#include <algorithm>
#include <cstring>
#include <map>

void SettingsRegistry::add (Section section)
{
    for (auto& s : all)
        if (s.tab == section.tab && s.title == section.title)
        {
            // Overwriting the slot keeps the section's place in the list, which decides its
            // position among sections of equal order.
            s = std::move (section);
            return;
        }
    all.push_back (std::move (section));
}

juce::String SettingsRegistry::subjects (const juce::String& title)
{
    // Built once, on the first call. The keys must equal the section titles, case included: a
    // section retitled without its key here is found by tab and title alone.
    static const std::map<juce::String, juce::String> keywords {
        { "Audio", "output device speakers headphones cue outputs sample rate buffer latency sound card interface" },
        { "Microphone",
          "mic microphone talkover talk over ducking voice input gate compressor eq mc host announce loop vocal record "
          "broadcast" },
        { "Stem separation", "stems split 4 6 vocals drums bass model gpu cpu accelerated cache disk space" },
        { "Watched folder", "downloads import automatic folder" },
        { "Find music", "jamendo internet archive deezer apple music bbc creative commons download" },
        { "Interface", "size scale zoom bigger text steam deck small screen" },
        { "Library", "hot cues automatic analysis drop breakdown intro outro" },
        { "Privacy", "analytics statistics tracking google" },
        { "About", "version update website help credits" },
        { "Controllers", "midi controller pioneer ddj hercules inpulse plugged connected preset" },
        { "Deck A", "midi learn play cue sync jog pitch loop hot cue beat jump slip brake" },
        { "Deck B", "midi learn play cue sync jog pitch loop hot cue beat jump slip brake" },
        { "Mixer and library", "midi crossfader browse cue mix headphones record quantise tempo blend" },
        { "Mapping", "midi import export built-in clear learn" },
    };
    auto it = keywords.find (title);
    return it == keywords.end() ? juce::String() : it->second;
}

std::vector<SettingsRegistry::Section> SettingsRegistry::forTab (const juce::String& tab) const
{
    std::vector<Section> found;
    for (auto& s : all)
        if (s.tab == tab)
            found.push_back (s);
    std::stable_sort (found.begin(), found.end(), [] (const Section& a, const Section& b) { return a.order < b.order; });
    return found;
}

std::vector<SettingsRegistry::Section> SettingsRegistry::search (const juce::String& text) const
{
    auto words = juce::StringArray::fromTokens (text.trim(), " ", "");
    words.removeEmptyStrings();
    std::vector<Section> found;
    // Without this return a blank search would match every section, as no word is there to turn
    // the test false.
    if (words.isEmpty())
        return found;
    for (auto& s : all)
    {
        // A word may match inside a longer one: "head cue" finds a section titled Audio through
        // "headphones" and "cue".
        const auto haystack = s.tab + " " + s.title + " " + subjects (s.title);
        bool every = true;
        for (auto& w : words)
            every = every && haystack.containsIgnoreCase (w);
        if (every)
            found.push_back (s);
    }
    std::stable_sort (found.begin(), found.end(), [] (const Section& a, const Section& b) {
        // Bytewise comparison puts "General" before "MIDI"; the order value counts only within one
        // tab.
        const int c = std::strcmp (a.tab.toRawUTF8(), b.tab.toRawUTF8());
        return c != 0 ? c < 0 : a.order < b.order;
    });
    return found;
}
