// A temporary data folder, the application state and library tracks for the library
// screen's tests.
#pragma once
#include "app_state/AppState.h"
#include "library/Identifiers.h"
#include "audio/PreviewPlayer.h"
#include "stems/StemService.h"
#include "TestAudioFiles.h"
#include "TestSupport.h"
#include <gtest/gtest.h>

namespace test
{
class LibraryUiTest : public ::testing::Test
{
protected:
    LibraryUiTest()
    {
        state.setNotifier ([this] (const ombrex::Notice& notice) {
            notices.add (notice.title + ": " + notice.message);
            boxes.push_back (notice);
        });
        state.stems().onReport = [this] (const ombrex::Notice& notice) { notices.add ("stems: " + notice.message); };
        // No audio device here: prepare the preview as a started device would, so that
        // its positions and length are known.
        state.preview().source()->prepareToPlay (512, 44100.0);
    }

    /// Adds an analysed track with a short audio file and returns its id.
    juce::String addTrack (const juce::String& title, std::function<void (ombrex::Track&)> set = {})
    {
        ombrex::Track t;
        t.id = ombrex::newIdentifier();
        t.title = title;
        t.artist = "Artist";
        t.path = audioFile().getFullPathName();
        t.duration = 2.0;
        t.bpm = 120.0;
        t.keyText = "8A";
        t.analysis = ombrex::AnalysisState::done;
        t.addedAt = juce::Time (1'700'000'000'000LL + (juce::int64) state.library().tracks().size() * 60000);
        if (set)
            set (t);
        state.library().addTrack (t);
        return t.id;
    }

    /// A two-second stereo tone, written once per test.
    juce::File audioFile()
    {
        const auto file = data.file ("tone.wav");
        if (! file.existsAsFile())
        {
            juce::WavAudioFormat wav;
            writeAudio (wav, file, 44100.0, 2, 88200, 16, [] (int, int i) { return 0.2f * std::sin ((float) i * 0.05f); });
        }
        return file;
    }

    TempDataFolder data;
    AppState state;
    juce::StringArray notices;         ///< "title: text" of every box shown
    std::vector<ombrex::Notice> boxes; ///< every box with its kind
};

/** Every item of a menu, depth first, as "text" with "(off)" for a disabled item and
    "---" for a separator; submenu items are prefixed with "> ". */
inline juce::StringArray menuTexts (const juce::PopupMenu& menu, const juce::String& prefix = {})
{
    juce::StringArray out;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
        {
            out.add (prefix + "---");
            continue;
        }
        out.add (prefix + item.text + (item.isEnabled ? "" : " (off)"));
        if (item.subMenu != nullptr)
            out.addArray (menuTexts (*item.subMenu, prefix + "> "));
    }
    return out;
}

/** Runs the action of the menu item with that text (searching submenus); false when there is none. */
inline bool choose (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        const auto& item = it.getItem();
        if (item.text == text && item.action)
        {
            item.action();
            return true;
        }
    }
    return false;
}
}
