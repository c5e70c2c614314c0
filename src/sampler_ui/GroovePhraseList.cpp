// The groove's phrase list: rows of phrases to select, drag onto lanes, rename, relink
// or delete.
#include "sampler_ui/GrooveScreen.h"
#include "studio/GrooveEdits.h"
#include "studio/GroovePhrases.h"
#include "studio/GroovePlayer.h"
#include "studio/StudioFiles.h"
#include "ui/FieldDialog.h"

namespace sm = ombrex::sampler;

// Lists the groove's phrases in a juce::ListBox whose model is this component. No rows are cached:
// each callback reads studio.groove.phrases again, so a row number holds only until the phrases
// change, and work that finishes later carries the phrase id instead. A click selects through
// selectedRowsChanged into grooveEdits, and the screen's refresh brings the selection back through
// showRows. Right-clicks go from listBoxItemClicked to rowMenu and menuResult, which renames,
// removes or calls onRelink.
GrooveScreen::PhraseList::PhraseList (const Parts& s) : studio (s)
{
    setComponentID ("phraseList");
    list.setModel (this);
    list.setRowHeight (42);
    // The list has to be see-through, because the empty-list hint is drawn by this component's own
    // paint, behind it.
    list.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (list);
}

void GrooveScreen::PhraseList::showRows (int row)
{
    // This must come before selectRow: the ListBox checks a row against the count it last read, so
    // a phrase just added could not be selected.
    list.updateContent();
    if (row >= 0)
    {
        // Selecting a new row calls selectedRowsChanged, which hands grooveEdits the id the
        // screen's refresh took from there, so the round trip changes nothing.
        list.selectRow (row, false, true);
        list.scrollToEnsureRowIsOnscreen (row);
    }
    else
    {
        list.deselectAllRows();
    }
    list.repaint();
    repaint();
}

int GrooveScreen::PhraseList::selectedRow() const
{
    return list.getSelectedRow();
}

void GrooveScreen::PhraseList::resized()
{
    list.setBounds (getLocalBounds());
}

int GrooveScreen::PhraseList::getNumRows()
{
    return (int) studio.groove.phrases.size();
}

juce::String GrooveScreen::PhraseList::getNameForRow (int row)
{
    const auto& phrases = studio.groove.phrases;
    return row >= 0 && row < (int) phrases.size() ? phrases[(size_t) row].name : juce::String();
}

juce::String GrooveScreen::PhraseList::detailText (const sm::Phrase& phrase)
{
    // A phrase of 1 bar at 93.46 reads "1 bar  93.5 BPM".
    return juce::String (phrase.bars) + (phrase.bars == 1 ? " bar" : " bars") + "  " + juce::String (phrase.bpm, 1) + " BPM";
}

void GrooveScreen::PhraseList::paint (juce::Graphics& g)
{
    if (! studio.groove.phrases.empty())
        return;
    g.setColour (Theme::textMuted);
    g.setFont (Theme::font (12.0f));
    g.drawFittedText ("No phrases yet. Record the master or the pads, or add bars of a track from your library.",
                      getLocalBounds().reduced (10), juce::Justification::centredTop, 4);
}

void GrooveScreen::PhraseList::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    const auto& phrases = studio.groove.phrases;
    // JUCE may ask for rows beyond the last one to fill the visible area, so such a row is left
    // unpainted.
    if (row < 0 || row >= (int) phrases.size())
        return;
    const auto& phrase = phrases[(size_t) row];
    const juce::Rectangle<float> card (2, 1, (float) juce::jmax (0, width - 4), (float) juce::jmax (0, height - 2));
    if (selected)
    {
        g.setColour (Theme::actionRed.withAlpha ((juce::uint8) 0x38));
        g.fillRoundedRectangle (card, 6);
        g.setColour (Theme::actionRed);
        g.fillRoundedRectangle (card.withWidth (3), 1.5f);
    }
    else
    {
        g.setColour (Theme::raised.withAlpha ((juce::uint8) 0x80));
        g.fillRoundedRectangle (card, 6);
    }
    // With the 42 px row the card is 40 high and a is 32: the name takes 17.6 px from y 5 to 22.6,
    // the detail 14.4 px down to 37.
    const float a = juce::jmax (0.0f, card.getHeight() - 8);
    const juce::Rectangle<float> nameLine (12, 5, juce::jmax (0.0f, card.getWidth() - 20), 0.55f * a);
    const auto detailLine = nameLine.withY (nameLine.getBottom()).withHeight (0.45f * a);
    g.setColour (Theme::textPrimary);
    g.setFont (Theme::font (13.0f, Theme::SemiBold));
    g.drawText (phrase.name, nameLine, juce::Justification::bottomLeft, true);
    g.setFont (Theme::mono (11.0f));
    if (studio.groovePlayer.missingPhrases().count (phrase.id) > 0)
    {
        g.setColour (Theme::actionRed);
        g.drawText ("FILE MISSING  right-click to relink", detailLine, juce::Justification::topLeft, true);
    }
    else
    {
        g.setColour (Theme::textMuted);
        g.drawText (detailText (phrase), detailLine, juce::Justification::topLeft, true);
    }
}

void GrooveScreen::PhraseList::selectedRowsChanged (int row)
{
    const auto& phrases = studio.groove.phrases;
    // Clearing the selection reports row -1, which is ignored here, so deselecting rows in
    // showRows never alters the phrase chosen in grooveEdits.
    if (row >= 0 && row < (int) phrases.size())
        studio.grooveEdits.selectPhrase (phrases[(size_t) row].id);
}

juce::var GrooveScreen::PhraseList::getDragSourceDescription (const juce::SparseSet<int>& rows)
{
    const auto& phrases = studio.groove.phrases;
    // Only the first dragged row counts. A void description tells the ListBox to start no drag.
    if (rows.isEmpty() || rows[0] < 0 || rows[0] >= (int) phrases.size())
        return {};
    return "phrase:" + phrases[(size_t) rows[0]].id;
}

juce::PopupMenu GrooveScreen::PhraseList::rowMenu (const juce::String& phraseId) const
{
    juce::PopupMenu menu;
    // menuResult tests these numbers, not the order on screen, so they must change together. The
    // escaped bytes go through CharPointer_UTF8 because juce::String expects ASCII from a plain
    // literal.
    menu.addItem (1, juce::String (juce::CharPointer_UTF8 ("Rename\xe2\x80\xa6")));
    menu.addItem (3, juce::String (juce::CharPointer_UTF8 ("Relink the missing file\xe2\x80\xa6")),
                  studio.groovePlayer.missingPhrases().count (phraseId) > 0);
    menu.addItem (2, "Delete phrase");
    return menu;
}

void GrooveScreen::PhraseList::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    const auto& phrases = studio.groove.phrases;
    if (! e.mods.isPopupMenu() || row < 0 || row >= (int) phrases.size())
        return;
    // The menu answers later, when rows may have moved or the list may be gone: hence a copied id
    // and a SafePointer. A dismissed menu answers 0, which menuResult ignores.
    const auto id = phrases[(size_t) row].id;
    juce::Component::SafePointer<PhraseList> safe (this);
    rowMenu (id).showMenuAsync (juce::PopupMenu::Options(), [safe, id] (int result) {
        if (safe != nullptr)
            safe->menuResult (id, result);
    });
}

void GrooveScreen::PhraseList::menuResult (const juce::String& id, int result)
{
    if (result == 2)
    {
        remove (id);
    }
    else if (result == 3)
    {
        if (onRelink)
            onRelink (id);
    }
    else if (result == 1)
    {
        const auto* phrase = studio.groove.phrase (id);
        // The member keeps the window alive after this call returns; the callback below destroys
        // it.
        renameWindow = std::make_unique<juce::AlertWindow> ("Rename phrase", juce::String(), juce::MessageBoxIconType::NoIcon);
        if (phrase != nullptr)
            renameWindow->addTextEditor ("name", phrase->name);
        FieldDialog::addButtons (*renameWindow, "Rename");
        juce::Component::SafePointer<PhraseList> safe (this);
        FieldDialog::enterModal (*renameWindow, juce::ModalCallbackFunction::create ([safe, id] (int answer) {
            if (safe == nullptr || safe->renameWindow == nullptr)
                return;
            const auto* editor = safe->renameWindow->getTextEditor ("name");
            // The text is copied out first, because resetting the window destroys its editor.
            const auto text = editor != nullptr ? editor->getText() : juce::String();
            safe->renameWindow.reset();
            if (answer == 1)
                safe->rename (id, text);
        }));
    }
}

void GrooveScreen::PhraseList::rename (const juce::String& id, const juce::String& name)
{
    studio.grooveEdits.renamePhrase (id, name);
}

void GrooveScreen::PhraseList::remove (const juce::String& id)
{
    studio.phrases.removePhrase (id);
}
