#pragma once
#include "library_ui/BeatGridEditor.h"
#include "library_ui/HotCuePads.h"
#include "ui/Buttons.h"
#include "ui/TypedText.h"
#include <functional>
#include <memory>
#include <vector>

class PreviewPlayer;
class ArtworkCache;

/** The information sheet of one library track: artwork, title and key, a preview
    button, the beat-grid editor, the tempo field with halve, double and nudge buttons,
    four buttons that move the downbeat, the key selector, eleven tag fields, a link to
    the track's source page, the stem state, the hot cue pads and a row of actions.
    Every edit goes to the library's track through the library, which saves it; the sheet
    reloads its fields on the library's change messages and keeps nothing but the text
    being typed, which goes in on commit. Message thread. */
class TrackInfoSheet : public juce::Component, private juce::ChangeListener
{
public:
    TrackInfoSheet (ombrex::Library& library, PreviewPlayer& preview, ArtworkCache& artwork, const juce::String& trackId);
    ~TrackInfoSheet() override;

    /// Asks the owner to close the sheet (on a later turn of the message loop).
    std::function<void()> onClose;

    /// Writes a typed tempo and the typed tag fields back in one edit of the track. A field
    /// counts as typed in when its text is not what it was filled with, also before the
    /// framework has told it of the keystroke; the sheet commits this way as it goes.
    void commit() { typing.commit(); }
    /// Refreshes the fields from the track; without force a field being typed in keeps its text.
    void load (bool force);
    /// The look of the sheet's text editors.
    static void styleEditor (juce::TextEditor& editor);
    /// Whether the source address is one the sheet shows as a link (http or https).
    static bool isWebAddress (const juce::String& url);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void focusOfChildComponentChanged (FocusChangeType) override { repaint(); }

private:
    /** One tag field: its label, the track's text it edits (none for the year), its editor and place. */
    struct TagField
    {
        juce::String label;
        juce::String ombrex::Track::*text = nullptr; ///< null: the year
        juce::TextEditor editor;
        int column = 0, row = 0, span = 1;
    };

    // The sheet's parts; a test reaches them by name, as a UI script does.
    BeatGridEditor gridEditor;
    juce::TextEditor tempoField;
    juce::TextButton halve { juce::String (juce::CharPointer_UTF8 ("\xc2\xbd")) },
        twice { juce::String (juce::CharPointer_UTF8 ("2\xc3\x97")) },
        slower { juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92")) }, faster { "+" };
    juce::TextButton beatEarlier { "|<" }, tenMsEarlier { "<" }, tenMsLater { ">" }, beatLater { ">|" };
    juce::ComboBox keySelector;
    std::vector<std::unique_ptr<TagField>> tags;
    juce::HyperlinkButton sourceLink;
    juce::Label sourceText;
    HotCuePads pads;
    juce::TextButton redetect { "Re-detect BPM and key" }, rereadTags { "Re-read tags" }, done { "Done" },
        autoCues { "Auto cues" }, fixedGrid { "Fixed grid" };
    HelpButton help { "library" };

    ombrex::Library& library;
    PreviewPlayer& preview;
    ArtworkCache& artwork;
    const juce::String trackId;
    juce::Rectangle<int> tempoSection, downbeatSection, keySection, infoLine, padsArea, cuesLine;
    /// The tempo and tag fields, committed on leaving, when the sheet goes by any road (Done,
    /// Escape, another track's sheet, the screen or the program going) and at the quit.
    TypedText::Fields typing { [this] { writeTyped(); } };

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    /// The sheet's commit: the typed tempo and tags in one change of the track.
    void writeTyped();
    /// The typed tag fields, for the library to write into the track; they hold their text from now on.
    ombrex::TypedDetails takeTypedTags();
    void rereadTagsFromFile();
    void placeAutoCues();
    juce::Rectangle<int> previewButtonArea() const;
};
