/*
 * Shows one track's details for editing and passes the changes to the library, which holds the
 * data; the sheet keeps the track's id and looks the track up again in each method that needs it.
 * Typed text waits in the editors until writeTyped() sends the tempo and tags in one call, and the
 * buttons that alter tempo or grid call commit() first, so typed text goes in before their own
 * change. Library changes come back through changeListenerCallback() to load(), which then leaves
 * fields in use alone. resized() stores the section rectangles that paint() reads for its headings
 * and lines.
 */
#include "library_ui/TrackInfoSheet.h"
#include "library_ui/ArtworkDrawing.h"
#include "library_ui/LibraryDrawing.h"
#include "audio/PreviewPlayer.h"
#include "artwork/ArtworkCache.h"
#include "library/TagReader.h"
#include <cmath>
#include <optional>
#include <utility>

namespace
{
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

/// The tempo as the field shows it: two decimals, empty without tempo.
juce::String tempoText (const ombrex::Track& t)
{
    // A tempo of 127.998 shows as "128.00", so the text can differ from the stored value;
    // writeTyped() allows for that.
    return t.bpm ? juce::String (*t.bpm, 2) : juce::String();
}

bool holdsFocus (const juce::Component& c)
{
    // True also when a child inside the component has the focus.
    return c.hasKeyboardFocus (true);
}
}

TrackInfoSheet::TrackInfoSheet (ombrex::Library& l, PreviewPlayer& p, ArtworkCache& a, const juce::String& id)
    : gridEditor (l, id), pads (l, p, id, &gridEditor), library (l), preview (p), artwork (a), trackId (id)
{
    // 1. The grid editor starts in the middle of the track, at most 30 s in.
    const auto* t = library.track (trackId);
    // A 40 s track starts at 20 s and a 300 s track at 30 s; 30 s also serves when the id names no
    // track.
    gridEditor.setPosition (t != nullptr ? juce::jmin (0.5 * t->duration, 30.0) : 30.0);
    addAndMakeVisible (gridEditor);

    // 2. The tempo field.
    styleEditor (tempoField);
    tempoField.setTitle ("Tempo");
    // The comma is let in as a decimal sign; writeTyped() turns it into a point before reading the
    // number.
    tempoField.setInputRestrictions (8, "0123456789.,");
    tempoField.onReturnKey = [this] { commit(); };
    typing.add (tempoField);
    addAndMakeVisible (tempoField);

    // 3. Halve, double and nudge the tempo, never below 1 BPM.
    const auto tempoButton = [this] (juce::TextButton& b, const juce::String& tip, double bpm) {
        b.setTooltip (tip);
        b.onClick = [this, bpm] {
            // A tempo still being typed has to be stored first, or the nudge would start from the
            // old one.
            commit();
            library.nudgeTempo (trackId, bpm);
        };
        addAndMakeVisible (b);
    };
    // Halving and doubling keep the grid on the beats that carry the music.
    const auto octaveButton = [this] (juce::TextButton& b, const char* tip, double factor) {
        b.setTooltip (tip);
        b.onClick = [this, factor] {
            commit();
            library.changeTempoOctave (trackId, factor);
            gridEditor.repaint();
        };
        addAndMakeVisible (b);
    };
    octaveButton (halve, "Halve", 0.5);
    octaveButton (twice, "Double", 2.0);
    // The string is cut in two after the last hex escape: such an escape takes in each hex digit
    // that follows, so it would swallow the 0 of "0.01".
    tempoButton (slower,
                 utf8 ("\xe2\x88\x92"
                       "0.01 BPM"),
                 -0.01);
    tempoButton (faster, "+0.01 BPM", 0.01);

    // 4. Move the downbeat by a beat or by 10 ms; the anchors stay.
    const auto downbeatButton = [this] (juce::TextButton& b, const juce::String& text, const char* tip, double beats,
                                        double seconds) {
        b.setButtonText (text);
        b.setTooltip (tip);
        // Each of the four buttons moves by one unit and passes zero for the other: whole beats,
        // or seconds, where 0.01 is 10 ms.
        b.onClick = [this, beats, seconds] {
            commit();
            library.moveDownbeat (trackId, beats, seconds);
        };
        addAndMakeVisible (b);
    };
    downbeatButton (beatEarlier, utf8 ("\xe2\x87\xa4"), "One beat earlier", -1.0, 0.0);
    downbeatButton (tenMsEarlier, utf8 ("\xe2\x80\xb9"), "10 ms earlier", 0.0, -0.01);
    downbeatButton (tenMsLater, utf8 ("\xe2\x80\xba"), "10 ms later", 0.0, 0.01);
    downbeatButton (beatLater, utf8 ("\xe2\x87\xa5"), "One beat later", 1.0, 0.0);

    // 5. The key selector: "Unknown", then 1A, 1B ... 12A, 12B with their key names.
    keySelector.addItem ("Unknown", 1);
    // Item ids are 2 * number, plus 1 for B: 1A is 2, 8A is 16, 12B is 25. Id 1 is left for
    // "Unknown". The onChange handler below and load() use the same numbering, so the three must
    // change together.
    for (int n = 1; n <= 12; ++n)
        for (const char* letter : { "A", "B" })
        {
            const auto camelot = juce::String (n) + letter;
            const auto key = ombrex::MusicalKey::fromCamelot (camelot.toStdString());
            keySelector.addItem (camelot + utf8 (" \xc2\xb7 ") + (key ? juce::String (key->name()) : juce::String()),
                                 2 * n + (letter[0] == 'B' ? 1 : 0));
        }
    keySelector.onChange = [this] {
        // The choice is read before commit(), because a commit can lead to load(), which sets the
        // selector back to the stored key.
        const int id = keySelector.getSelectedId();
        // Undoes the numbering above: id 17 gives (17 - 2) / 2 + 1 = 8 and is odd, so "8B". Id 1,
        // and 0 for no selection, give an empty text.
        const auto text = id < 2 ? juce::String() : juce::String ((id - 2) / 2 + 1) + (id % 2 == 1 ? "B" : "A");
        commit();
        library.setKey (trackId, text);
    };
    keySelector.setTitle ("Key");
    addAndMakeVisible (keySelector);

    // 6. The tag fields: the typed text goes into the track on commit.
    struct Row
    {
        const char* label;
        // Points at the track's text member that the field edits. Null marks the year, the one
        // field held as a number, which is tested for wherever fields are read, filled, sized or
        // restricted.
        juce::String ombrex::Track::*text;
        int row, column, span;
    };
    // Rows run from 0 to 5, and resized() reserves 6 * 36 = 216 for them; a further row needs more
    // height there.
    const Row table[] = {
        { "Title", &ombrex::Track::title, 0, 0, 1 },       { "Artist", &ombrex::Track::artist, 0, 1, 1 },
        { "Album", &ombrex::Track::album, 1, 0, 1 },       { "Album artist", &ombrex::Track::albumArtist, 1, 1, 1 },
        { "Label", &ombrex::Track::label, 2, 0, 1 },       { "ISRC", &ombrex::Track::isrc, 2, 1, 1 },
        { "Genre", &ombrex::Track::genre, 3, 0, 1 },       { "Year", nullptr, 3, 1, 1 },
        { "Composer", &ombrex::Track::composer, 4, 0, 1 }, { "Licence", &ombrex::Track::license, 4, 1, 1 },
        { "Comment", &ombrex::Track::comment, 5, 0, 2 },
    };
    for (const auto& r : table)
    {
        auto field = std::make_unique<TagField>();
        field->label = r.label;
        field->text = r.text;
        field->row = r.row;
        field->column = r.column;
        field->span = r.span;
        styleEditor (field->editor);
        field->editor.setTitle (r.label);
        field->editor.setTextToShowWhenEmpty (r.label, Theme::labelDim);
        if (r.text == nullptr)
            field->editor.setInputRestrictions (4, "0123456789");
        auto* f = field.get();
        f->editor.onReturnKey = [this] { commit(); };
        typing.add (f->editor);
        addAndMakeVisible (f->editor);
        // Fields are held by pointer, so their editors keep their address when the vector grows;
        // the sheet's child list refers to them.
        tags.push_back (std::move (field));
    }

    // 7. The source: a link for web addresses, plain text for anything else.
    sourceLink.setFont (Theme::font (12.0f), false, juce::Justification::centredLeft);
    sourceLink.setColour (juce::HyperlinkButton::textColourId, Theme::transport);
    // Both source components start hidden; load() shows at most one of them, depending on the
    // address.
    addChildComponent (sourceLink);
    sourceText.setFont (Theme::font (12.0f));
    sourceText.setJustificationType (juce::Justification::centredLeft);
    sourceText.setColour (juce::Label::textColourId, Theme::labelDim);
    sourceText.setBorderSize ({});
    sourceText.setTitle ("Source");
    addChildComponent (sourceText);

    // 8. The actions.
    redetect.setTooltip ("Run beat, tempo and key detection again");
    redetect.onClick = [this] {
        // Typed text is stored before the new detection is asked for.
        commit();
        library.analyseAgain (juce::StringArray (trackId));
    };
    rereadTags.setTooltip ("Read the title, artist and other tags from the file again");
    rereadTags.onClick = [this] { rereadTagsFromFile(); };
    done.setColour (juce::TextButton::buttonColourId, Theme::accentBlue);
    done.onClick = [this] {
        commit();
        // Closing comes after the commit and as the last step, so nothing here uses the sheet once
        // its owner has been told.
        if (onClose)
            onClose();
    };
    autoCues.setTooltip ("Put hot cues on the intro, drop, breakdown and outro (in the empty pads 1-4)");
    autoCues.onClick = [this] { placeAutoCues(); };
    fixedGrid.setTooltip ("Remove the flexible grid's markers: one tempo for the whole track");
    fixedGrid.onClick = [this] {
        commit();
        library.useFixedGrid (trackId);
        gridEditor.repaint();
    };
    for (auto* b : { &redetect, &rereadTags, &done, &autoCues, &fixedGrid })
        addAndMakeVisible (b);
    addAndMakeVisible (help);
    addAndMakeVisible (pads);

    // 9.
    library.addChangeListener (this);
    // load() needs the tag fields to exist, and so does setSize(), which runs resized() and gives
    // each child its place.
    load (true);
    setSize (720, 780);
}

TrackInfoSheet::~TrackInfoSheet()
{
    // The library would otherwise go on calling a sheet that is gone.
    library.removeChangeListener (this);
}

void TrackInfoSheet::styleEditor (juce::TextEditor& editor)
{
    editor.setFont (Theme::font (14.0f));
    editor.setJustification (juce::Justification::centredLeft);
    editor.setIndents (8, 0);
    editor.setSelectAllWhenFocused (true);
    // The editors have no background of their own: paint() draws the rounded boxes, and children
    // are painted over their parent.
    editor.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    // Escape reaches the sheet's overlay, which saves and closes.
    editor.setEscapeAndReturnKeysConsumed (false);
}

bool TrackInfoSheet::isWebAddress (const juce::String& url)
{
    const auto u = url.trim();
    return (u.startsWithIgnoreCase ("http://") || u.startsWithIgnoreCase ("https://")) && u.length() > 8
        && juce::URL (u).getDomain().isNotEmpty();
}

//==============================================================================
ombrex::TypedDetails TrackInfoSheet::takeTypedTags()
{
    // Collects just the fields that were typed in, so untouched tags aren't part of the change. An
    // emptied year reads as 0, which load() shows as an empty field again.
    ombrex::TypedDetails typed;
    for (auto& f : tags)
        if (typing.typed (f->editor))
        {
            const auto text = typing.take (f->editor);
            if (f->text != nullptr)
                typed.texts.emplace_back (f->text, text);
            else
                typed.year = text.getIntValue();
        }
    return typed;
}

void TrackInfoSheet::writeTyped()
{
    const auto* t = library.track (trackId);
    if (t == nullptr)
        return;

    // The tempo goes back only when it was typed: the field shows two decimals, and
    // writing back what it shows would round an analysed tempo.
    std::optional<double> typedTempo;
    bool tempoChanges = false;
    if (typing.typed (tempoField))
    {
        // "127,5" reads as 127.5; an empty or unreadable text reads as 0.
        const double value = typing.take (tempoField).replace (",", ".").trim().getDoubleValue();
        if (value > 0)
            typedTempo = value;
        // A positive value counts as a change when the track has no tempo or differs by more than
        // 0.004, which is just under half of the last shown digit. With 127.998 stored, typing
        // 128.00 differs by 0.002 and changes nothing, while 128.01 differs by 0.012 and is
        // stored. A value of 0 is a change only when there is a tempo to clear.
        tempoChanges = value > 0 ? ! t->bpm || std::abs (value - *t->bpm) > 0.004 : t->bpm.has_value();
    }
    // Called only while a field is typed in: the keystrokes count as an edit, also when
    // they leave the track as it was. Every typed field in one change: one save, one announcement.
    auto typed = takeTypedTags();
    // 0.0 stands for a cleared tempo; when nothing changed, the member is left as it was made.
    if (tempoChanges)
        typed.tempo = typedTempo.value_or (0.0);
    library.setDetails (trackId, typed);
}

// Copies the track into the controls. With force each field is overwritten, as on opening and
// after a reread; without it, fields being typed in or holding the focus are passed over, so a
// library change can't replace text under the user's cursor. The key and the source are set either
// way.
void TrackInfoSheet::load (bool force)
{
    const auto* t = library.track (trackId);
    if (t == nullptr)
        return;

    // A field typed in and not committed yet keeps its text too.
    const auto fill = [this, force] (juce::TextEditor& editor, const juce::String& text) {
        if (force || ! (typing.typed (editor) || holdsFocus (editor)))
            typing.fill (editor, text);
    };
    fill (tempoField, tempoText (*t));
    for (auto& f : tags)
        fill (f->editor, f->text != nullptr ? (*t).*(f->text) : (t->year > 0 ? juce::String (t->year) : juce::String()));

    // "8A" gives 8 and no B, so id 16; "12B" gives 12 and B, so id 25. A number outside 1 to 12
    // falls back to id 1, "Unknown".
    const int n = t->keyText.dropLastCharacters (1).getIntValue();
    const bool major = t->keyText.endsWithIgnoreCase ("B");
    // No notification is sent, as the selector's onChange would commit and write the key back to
    // the library.
    keySelector.setSelectedId (n >= 1 && n <= 12 && t->keyText.isNotEmpty() ? 2 * n + (major ? 1 : 0) : 1,
                               juce::dontSendNotification);

    const auto url = t->sourceURL;
    const bool web = isWebAddress (url);
    sourceLink.setVisible (url.isNotEmpty() && web);
    sourceText.setVisible (url.isNotEmpty() && ! web);
    if (web)
    {
        // Trimmed as in isWebAddress(), so the link is built from the same text that was tested.
        const juce::URL address (url.trim());
        sourceLink.setButtonText ("Source: " + address.getDomain());
        sourceLink.setURL (address);
        sourceLink.setTooltip (address.toString (false));
    }
    else
        sourceText.setText ("Source: " + url, juce::dontSendNotification);

    // The grid, the pads and the sheet's own painting show track data too, so they are redrawn
    // along with the fields.
    gridEditor.repaint();
    pads.repaint();
    repaint();
}

void TrackInfoSheet::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Runs on a change of the library, whichever track it concerned. If this track is gone there
    // is nothing left to edit, so the sheet asks to be closed.
    if (library.track (trackId) != nullptr)
        load (false);
    else if (onClose)
        onClose();
}

void TrackInfoSheet::rereadTagsFromFile()
{
    const auto* t = library.track (trackId);
    if (t == nullptr)
        return;
    // The tags are read before the library is touched, while the track pointer is still fresh.
    const auto read = ombrex::TagReader::read (juce::File (t->path));
    // What was typed goes in first, so a tag the file has wins over it and one it lacks keeps it.
    library.rereadTags (trackId, read, takeTypedTags());
    // The artwork cache is told only when the file held a cover and saving it worked; otherwise
    // the cover shown so far stays.
    if (read.cover.getSize() > 0 && ombrex::Library::saveArtwork (trackId, read.cover, true))
    {
        // The next look at the cover reads the new file at once.
        artwork.artworkChanged (trackId);
    }

    // The typed tags have been handed over above, so each field is filled from the track, even the
    // one with the focus.
    load (true);
}

void TrackInfoSheet::placeAutoCues()
{
    // Stores typed text first, as the grid buttons do.
    commit();
    library.placeAutoCues (trackId);
    pads.repaint();
    gridEditor.repaint();
}

//==============================================================================
juce::Rectangle<int> TrackInfoSheet::previewButtonArea() const
{
    // At width 720 this covers x 606 to 631 and y 28 to 53. mouseDown() tests the same square with
    // its own numbers, so a move of the button has to be made in both places.
    return { getWidth() - 114, 28, 26, 26 };
}

void TrackInfoSheet::mouseDown (const juce::MouseEvent& e)
{
    // Presses on a child component go to that child, so this handles the sheet's bare surface and
    // the painted preview button.
    const int w = getWidth();
    if (e.x >= w - 114 && e.x < w - 88 && e.y >= 28 && e.y <= 53)
        if (const auto* t = library.track (trackId))
            preview.toggle (trackId, juce::File (t->path));
    // An editor being typed in loses the focus, which commits it.
    if (auto* focused = juce::Component::getCurrentlyFocusedComponent())
        focused->giveAwayKeyboardFocus();
    // Stores what was typed when no editor held the focus to give away.
    commit();
    repaint();
}

void TrackInfoSheet::resized()
{
    auto area = getLocalBounds().reduced (24);
    area.setWidth (juce::jmax (0, area.getWidth()));
    area.setHeight (juce::jmax (0, area.getHeight()));
    // Takes at most the height that is left, so on a sheet that is too low the later rows shrink
    // to nothing instead of overlapping.
    const auto slice = [&area] (int h) { return area.removeFromTop (juce::jmin (h, area.getHeight())); };

    // At the constructor's 720 x 780 the area is 672 x 732. The slices from here to the last gap
    // add up to 702 and leave exactly 30 for the bottom buttons, so a taller row needs a taller
    // sheet.
    slice (78);
    gridEditor.setBounds (slice (180));
    slice (16);

    auto tempoRow = slice (66);
    const auto controls = [&tempoRow] (juce::Rectangle<int> section) {
        // Controls sit 20 below the top of the row, under the heading that paint() draws in its
        // first 12 pixels.
        return juce::Rectangle<int> (section.getX(), tempoRow.getY() + 20, section.getWidth(), 28);
    };
    // The tempo controls need 80 + 4 * (6 + 42) = 272 of these 290.
    tempoSection = tempoRow.removeFromLeft (juce::jmin (290, tempoRow.getWidth()));
    {
        auto c = controls (tempoSection);
        tempoField.setBounds (c.removeFromLeft (80));
        for (auto* b : { &halve, &twice, &slower, &faster })
        {
            c.removeFromLeft (6);
            b->setBounds (c.removeFromLeft (42));
        }
    }
    tempoRow.removeFromLeft (juce::jmin (20, tempoRow.getWidth()));
    // Four buttons and three gaps take 4 * 42 + 3 * 6 = 186 of these 200.
    downbeatSection = tempoRow.removeFromLeft (juce::jmin (200, tempoRow.getWidth()));
    {
        auto c = controls (downbeatSection);
        bool first = true;
        for (auto* b : { &beatEarlier, &tenMsEarlier, &tenMsLater, &beatLater })
        {
            if (! first)
                c.removeFromLeft (6);
            first = false;
            b->setBounds (c.removeFromLeft (42));
        }
    }
    tempoRow.removeFromLeft (juce::jmin (20, tempoRow.getWidth()));
    // The key gets the rest: 672 - 290 - 20 - 200 - 20 = 142 at full width, of which the selector
    // takes at most 140.
    keySection = tempoRow;
    keySelector.setBounds (controls (keySection).withWidth (juce::jmin (keySection.getWidth(), 140)));

    slice (14);
    infoLine = slice (12);
    slice (12);
    const auto tagArea = slice (216);
    const int c = (area.getWidth() - 12) / 2;
    for (auto& f : tags)
    {
        // The 92 pixels before each editor hold its label, which paint() draws 84 wide with a gap
        // of 8. With an area 672 wide, c is 330, so the second column's editors start at 24 + 342
        // + 92 = 458 and are 238 wide.
        const int x = area.getX() + f->column * (c + 12) + 92;
        const int width = f->span == 2 ? area.getWidth() - 92 : (f->text == nullptr ? 70 : c - 92);
        f->editor.setBounds (x, tagArea.getY() + f->row * 36, juce::jmax (0, width), 28);
    }
    auto source = slice (22);
    // Lines the source up with the editors of the first column.
    source.removeFromLeft (juce::jmin (92, source.getWidth()));
    // The link and the plain text share one place, as load() shows no more than one of them.
    sourceLink.setBounds (source);
    sourceText.setBounds (source);

    slice (12);
    cuesLine = slice (12);
    slice (8);
    padsArea = slice (44);
    pads.setBounds (padsArea);

    slice (10);
    auto buttons = area.removeFromBottom (juce::jmin (30, area.getHeight()));
    // Done is placed from the right before the others fill up from the left, so on a narrow sheet
    // it keeps its width the longest.
    done.setBounds (buttons.removeFromRight (juce::jmin (70, buttons.getWidth())));
    // Gives the next button's place and drops the gap after it. The five calls use 568 pixels, and
    // 602 are free beside Done at full width.
    const auto next = [&buttons] (int width, int gap) {
        const auto r = buttons.removeFromLeft (juce::jmin (width, buttons.getWidth()));
        buttons.removeFromLeft (juce::jmin (gap, buttons.getWidth()));
        return r;
    };
    redetect.setBounds (next (190, 10));
    rereadTags.setBounds (next (124, 10));
    help.setBounds (next (30, 10));
    autoCues.setBounds (next (90, 8));
    fixedGrid.setBounds (next (96, 0));
}

void TrackInfoSheet::paint (juce::Graphics& g)
{
    const auto* t = library.track (trackId);
    if (t == nullptr)
        return;

    const auto area = getLocalBounds().reduced (24);
    auto header = area.withHeight (64);
    Artwork::drawTrack (g, header.removeFromLeft (64).toFloat(), artwork, trackId);
    header.removeFromLeft (14);
    // The key's box is taken off before the texts are placed, so title and subtitle end 10 pixels
    // left of the preview button, which starts inside this box.
    const auto keyBox = header.removeFromRight (juce::jmin (100, header.getWidth()));
    Theme::keyChip (g, t->keyText, keyBox.withHeight (34).toFloat(), juce::Justification::centredRight);

    // Children count for the hover test, but the position still has to be inside the button's
    // square.
    const bool hovered = isMouseOver (true) && previewButtonArea().contains (getMouseXYRelative());
    // The button shows playing only when this very track is previewed, not when another one is.
    LibraryDrawing::previewButton (g, previewButtonArea().toFloat(), preview.previewedId() == trackId && preview.isPlaying(),
                                   hovered);

    auto text = header;
    g.setColour (juce::Colours::white);
    g.setFont (Theme::font (22.0f, Theme::ExtraBold));
    g.drawText (t->title, text.removeFromTop (30), juce::Justification::bottomLeft, true);
    g.setColour (Theme::label);
    g.setFont (Theme::font (14.0f));
    g.drawText (t->subtitle(), text.removeFromTop (20), juce::Justification::centredLeft, true);
    if (t->license.isNotEmpty())
    {
        g.setColour (Theme::transport);
        g.setFont (Theme::font (11.5f, Theme::SemiBold));
        // The title takes 30 and the subtitle 20 of the 64 high header, so 14 remain for the
        // licence and the min cuts its 16 to that.
        g.drawText (t->license, text.removeFromTop (juce::jmin (16, text.getHeight())), juce::Justification::centredLeft, true);
    }

    const auto heading = [&g] (const juce::String& s, juce::Rectangle<int> r) {
        // Section rectangles may be a whole row high; the heading uses only their top 12 pixels.
        Theme::silk (g, s, r.withHeight (12).toFloat(), juce::Justification::centredLeft, Theme::label, 9.0f);
    };
    heading ("Tempo", tempoSection);
    heading ("Downbeat", downbeatSection);
    heading ("Key", keySection);
    g.setColour (Theme::labelDim);
    g.setFont (Theme::font (11.5f));
    g.drawText ("First beat at " + juce::String (t->firstBeat, 3) + " s",
                juce::Rectangle<int> (downbeatSection.getX(), downbeatSection.getY() + 52, downbeatSection.getWidth(), 16),
                juce::Justification::centredLeft, true);

    heading ("Info", infoLine);
    g.setFont (Theme::font (11.0f));
    if (t->stemStatus == ombrex::StemStatus::ready && t->stemCount > 0)
    {
        auto line = infoLine;
        const auto kinds = ombrex::stemList (t->stemCount);
        // Names are placed from the right edge inwards, so the list is walked backwards to read in
        // its own order from left to right.
        for (auto it = kinds.rbegin(); it != kinds.rend(); ++it)
        {
            const juce::String name (ombrex::stemShortName (*it));
            // Rounded up with 2 to spare, so the name isn't cut at its measured width.
            const int width = (int) std::ceil (g.getCurrentFont().getStringWidthFloat (name)) + 2;
            g.setColour (Theme::label);
            g.drawText (name, line.removeFromRight (width).withHeight (14), juce::Justification::centredRight, false);
            // A slot of 10 holds the dot, 7 across and centred in it; the 8 removed below keep it
            // apart from the next name to the left.
            const auto slot = line.removeFromRight (10);
            g.setColour (Theme::stem ((int) *it));
            g.fillEllipse ((float) slot.getCentreX() - 3.5f, (float) line.getY() + 3.5f, 7.0f, 7.0f);
            line.removeFromRight (8);
        }
        g.setColour (Theme::labelDim);
        // What remains of the line takes the count, set against the leftmost dot.
        g.drawText (juce::String (t->stemCount) + " stems:", line, juce::Justification::centredRight, false);
    }
    else
    {
        g.setColour (Theme::labelDim);
        // Each status other than splitting ends up as "Stems not split" here, and so does a ready
        // track with a stem count of 0.
        g.drawText (t->stemStatus == ombrex::StemStatus::splitting ? utf8 ("Splitting stems\xe2\x80\xa6")
                                                                   : juce::String ("Stems not split"),
                    infoLine, juce::Justification::centredRight, false);
    }

    for (const auto& f : tags)
    {
        // Boxes and labels follow the editors' current bounds, so resized() alone decides where
        // the fields are.
        const auto r = f->editor.getBounds().toFloat();
        const bool focused = holdsFocus (f->editor);
        g.setColour (juce::Colours::white.withAlpha (focused ? 0.1f : 0.06f));
        g.fillRoundedRectangle (r, 5.0f);
        if (focused)
        {
            g.setColour (Theme::accentBlue);
            g.drawRoundedRectangle (r.reduced (0.5f), 5.0f, 2.0f);
        }
        g.setColour (Theme::labelDim);
        g.setFont (Theme::font (14.0f));
        g.drawText (f->label, juce::Rectangle<float> (r.getX() - 8.0f - 84.0f, r.getY(), 84.0f, r.getHeight()),
                    juce::Justification::centredRight, true);
    }
    {
        const auto r = tempoField.getBounds().toFloat();
        // 0x0f of 255 is about 0.059, nearly the 0.06 of the tag fields; here the focus adds just
        // the outline and not a brighter fill.
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0f));
        g.fillRoundedRectangle (r, 5.0f);
        if (holdsFocus (tempoField))
        {
            g.setColour (Theme::accentBlue);
            g.drawRoundedRectangle (r.reduced (0.5f), 5.0f, 2.0f);
        }
    }

    heading ("Hot cues", cuesLine);
    g.setColour (Theme::labelDim);
    g.setFont (Theme::font (11.0f));
    // Shares its line with the heading: that one starts at the left, this hint ends at the right.
    g.drawText ("Click to set or jump, right-click to rename or clear", cuesLine, juce::Justification::centredRight, false);
}
