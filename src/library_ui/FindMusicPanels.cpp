// The Find music page's drawing helpers and the three provider panels (Free Music Archive,
// BBC licence, Jamendo client id). Message thread.
#include "library_ui/FindMusicPanels.h"
#include "app_state/AppState.h"
#include "core/Opener.h"
#include "library/DownloadsWatcher.h"
#include "online/OnlineMusic.h"
#include "ui/Icons.h"
#include "ui/Theme.h"

namespace findmusic
{
// The radii stop 1 pixel short of the area's edge, so the 1.8-pixel stroke, 0.9 on each side of
// the arc, stays inside: a 16-pixel square gives a radius of 7. The angle is in radians and turns
// the whole arc, so a caller animates it by passing a new angle and painting again.
void spinner (juce::Graphics& g, juce::Rectangle<float> area, float angle, juce::Colour colour)
{
    const float rx = area.getWidth() / 2.0f - 1.0f, ry = area.getHeight() / 2.0f - 1.0f;
    if (rx <= 0.0f || ry <= 0.0f)
        return;
    juce::Path arc;
    arc.addCentredArc (area.getCentreX(), area.getCentreY(), rx, ry, angle, 0.0f, 1.4f * juce::MathConstants<float>::pi, true);
    g.setColour (colour);
    g.strokePath (arc, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// Lays the text out at the area's width and draws it as tall as it needs. The area's height is
// ignored, so long text runs on below it. An empty text returns 0.
float drawWrapped (juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::Colour colour,
                   juce::Rectangle<float> area, juce::Justification justification)
{
    juce::AttributedString attributed;
    attributed.append (text, font, colour);
    attributed.setLineSpacing (0.0f);
    attributed.setWordWrap (juce::AttributedString::byWord);
    attributed.setReadingDirection (juce::AttributedString::natural);
    attributed.setJustification (justification);
    juce::TextLayout layout;
    layout.createLayout (attributed, area.getWidth());
    const float height = text.isEmpty() ? 0.0f : layout.getHeight();
    layout.draw (g, { area.getX(), area.getY(), area.getWidth(), std::max (0.0f, height + 2.0f) });
    return height;
}

void styleButton (juce::TextButton& button)
{
    button.setColour (juce::TextButton::buttonColourId, juce::Colours::white.withAlpha ((juce::uint8) 0x14));
    button.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
}

void openInBrowser (const juce::String& address)
{
    // An empty address is dropped here, so callers may pass a track's link without checking that
    // it has one.
    if (address.isNotEmpty())
        ombrex::openExternally (address);
}
}

namespace
{
const char* const fmaBlurb = "FMA doesn't let apps search its catalogue, so Tamberlo opens FMA's own search in your "
                             "browser. Download tracks there and they'll land in your library automatically when the "
                             "folder below is being watched.";

// Measures what drawWrapped will need, without drawing, so that resized can place the rows under
// the blurb. The font and width must be the ones paint uses, or the rows would overlap the text or
// leave a gap; the colour has no effect on the height.
float wrappedHeight (const juce::String& text, const juce::Font& font, float width)
{
    juce::AttributedString attributed;
    attributed.append (text, font, juce::Colours::white);
    attributed.setWordWrap (juce::AttributedString::byWord);
    attributed.setJustification (juce::Justification::centredTop);
    juce::TextLayout layout;
    layout.createLayout (attributed, width);
    return layout.getHeight();
}
}

//==============================================================================
FMAPanel::FMAPanel (AppState& state) : appState (state)
{
    addAndMakeVisible (watchSwitch);
    addAndMakeVisible (changeButton);
    addChildComponent (makeFolderButton);
    findmusic::styleButton (changeButton);
    findmusic::styleButton (makeFolderButton);
    auto* watcher = appState.downloads();
    watchSwitch.onClick = [this] { switchWatching (watchSwitch.getToggleState()); };
    makeFolderButton.onClick = [this] { makeFolder(); };
    changeButton.onClick = [this] {
        // The dialog stays open after launchAsync returns, so the chooser is kept in a member; a
        // local one would be destroyed at once and take the dialog with it.
        chooser = std::make_unique<juce::FileChooser> ("Watch this folder for downloads", appState.downloads()->folder());
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                              [safe = juce::Component::SafePointer<FMAPanel> (this)] (const juce::FileChooser& fc) {
                                  // The answer can come after the panel has gone, which the
                                  // SafePointer shows as null. A cancelled dialog has no results
                                  // and passes an empty File, which folderChosen turns away
                                  // because it isn't a directory.
                                  if (safe != nullptr)
                                      safe->folderChosen (fc.getResults().isEmpty() ? juce::File() : fc.getResults()[0]);
                              });
    };
    watcher->addChangeListener (this);
    // Set without a notification, so that showing the watcher's state doesn't run onClick and
    // switch the watcher again.
    watchSwitch.setToggleState (watcher->isWatching(), juce::dontSendNotification);
    // Asked to watch in an earlier run, but the folder has gone since.
    if (appState.settings()->getBoolValue ("watchFolderEnabled", false) && ! watcher->isWatching())
        switchWatching (true);
    resized();
    repaint();
}

namespace
{
juce::String quotedName (const juce::File& folder)
{
    return juce::String::fromUTF8 ("\xe2\x80\x9c") + folder.getFileName() + juce::String::fromUTF8 ("\xe2\x80\x9d");
}
}

// Stores the wish before trying, so a start that fails leaves the setting on and the constructor
// tries again in a later run. Whether the start worked is read back from isWatching, and the
// folder is then looked at to word the note. Clearing the note first also removes it when watching
// is switched off.
void FMAPanel::switchWatching (bool on)
{
    auto* watcher = appState.downloads();
    appState.settings()->setValue ("watchFolderEnabled", on);
    note.clear();
    if (on)
    {
        watcher->start();
        if (! watcher->isWatching())
            note = watcher->folder().exists()
                ? quotedName (watcher->folder()) + " isn't a folder, so Tamberlo can't watch it. Choose another folder."
                : quotedName (watcher->folder())
                    + " doesn't exist, so Tamberlo can't watch it. Make the folder, or choose "
                      "another one.";
    }
    else
        watcher->stop();
    // The button is offered only when nothing exists at the path. A plain file of that name gives
    // a note but no button, since a folder couldn't be made there. Set this before resized, which
    // gives the button a place in the note's row only while it is visible.
    makeFolderButton.setVisible (note.isNotEmpty() && ! watcher->folder().exists());
    resized();
    repaint();
}

// createDirectory also makes missing parent folders and succeeds when the folder is already there,
// so one made by other means since the note appeared does no harm. On success switchWatching
// clears the note, hides the button and starts the watcher.
void FMAPanel::makeFolder()
{
    auto* watcher = appState.downloads();
    if (const auto made = watcher->folder().createDirectory(); made.failed())
    {
        note = "Couldn't make " + watcher->folder().getFullPathName() + ": " + made.getErrorMessage();
        repaint();
        return;
    }
    switchWatching (true);
}

FMAPanel::~FMAPanel()
{
    // The panel has to leave the watcher's listeners before its memory goes, or a later change
    // message would reach a dead object. The pointer can be null, and then there is nothing to
    // leave.
    if (auto* watcher = appState.downloadsIfMade())
        watcher->removeChangeListener (this);
    chooser.reset();
}

void FMAPanel::folderChosen (const juce::File& folder)
{
    if (! folder.isDirectory())
        return;
    auto* watcher = appState.downloads();
    watcher->setFolder (folder);
    appState.settings()->setValue ("watchFolderPath", folder.getFullPathName());
    // Watching starts on the new folder if it was on, or if a note shows that an earlier try
    // failed. With the watcher off and no note, only the folder changes and the switch stays as it
    // was.
    if (watcher->isWatching() || note.isNotEmpty())
        switchWatching (true);
    // When switchWatching hasn't run above, this message is what makes the panel show the new
    // path, through changeListenerCallback. It is delivered later from the message loop, not
    // inside this call.
    watcher->sendChangeMessage();
}

// Follows the watcher, whoever changed it. The layout is done again because the number of imported
// tracks sets the height of the block, and the repaint is needed because new names alone may move
// nothing.
void FMAPanel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    watchSwitch.setToggleState (appState.downloads()->isWatching(), juce::dontSendNotification);
    resized();
    repaint();
}

// Stacks the heading, blurb, switch, path, optional note and optional import list as one centred
// block. The note, the button's visibility and the watcher's list are inputs, so code that changes
// one of them must call this again; paint only reads the rectangles left here.
void FMAPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    const int d = std::min (w - 40, 460);
    const int e = (int) wrappedHeight (fmaBlurb, Theme::font (14.0f), (float) std::max (d, 1));
    const int count = std::min (appState.downloads()->recent().size(), 6);
    // Must add up to the rows placed below. Without imports the path row ends at 90 + e + 18 + 60,
    // which is e + 168. Three imports add two gaps of 16 and a list of 22 + 54, less the 16
    // already in that list's own sum: see the 206 as 168 + 16 + 22 and the end of the list as e +
    // 260. A note adds 6 + 40 + 6 = 52.
    const int block = (count == 0 ? e + 168 : e + 206 + 18 * count) + (note.isNotEmpty() ? 52 : 0);
    // The 32 is the tip under the block, 14 pixels of gap and 18 of text. With a height of 500 and
    // a block of 220 the top is 124. In a panel too short for the block it stays at 10 and the
    // rest runs off the bottom.
    const int top = std::max (10, (h - (block + 32)) / 2);
    const int x0 = (w - d) / 2;
    blurbArea = { x0, top + 90, d, e + 4 };

    const int a = top + 90 + e + 18;
    juce::Rectangle<int> watchRow (x0, a, std::max (d, 0), 26);
    const auto switchSlot = watchRow.removeFromLeft (std::min (std::max (d, 0), 44));
    watchSwitch.setBounds (switchSlot.withSizeKeepingCentre (44, 26));
    watchRow.removeFromLeft (std::min (8, watchRow.getWidth()));
    folderArea = watchRow;

    juce::Rectangle<int> folderRow (x0, a + 36, std::max (d, 0), 24);
    changeButton.setBounds (folderRow.removeFromRight (std::min (std::max (d, 0), 84)));
    folderRow.removeFromRight (std::min (8, folderRow.getWidth()));
    pathArea = folderRow;

    // Why the switch stayed off, under the folder it names, with the button that fixes it.
    int below = a + 60;
    noteArea = {};
    if (note.isNotEmpty())
    {
        juce::Rectangle<int> noteRow (x0, below + 6, std::max (d, 0), 40);
        if (makeFolderButton.isVisible())
            makeFolderButton.setBounds (
                noteRow.removeFromRight (std::min (std::max (d, 0), 128)).withSizeKeepingCentre (128, 26));
        noteRow.removeFromRight (std::min (8, noteRow.getWidth()));
        noteArea = noteRow;
        below += 52;
    }

    importedArea = count > 0 ? juce::Rectangle<int> (x0, below + 16, d, 22 + 18 * count) : juce::Rectangle<int>();
    const int y = below + (importedArea.isEmpty() ? 0 : importedArea.getHeight() + 16);
    tipArea = { x0 - 40, y + 14, d + 80, 18 };
}

void FMAPanel::paint (juce::Graphics& g)
{
    const float w = (float) getWidth();
    // Finds the block's top again from the blurb, which resized puts 90 pixels below it; a change
    // to that 90 has to be made in both places.
    const float top = (float) blurbArea.getY() - 90.0f;
    Icons::draw (g, Icons::Globe, { w / 2.0f - 18.0f, top + 2.0f, 36.0f, 36.0f }, Theme::deckB, 1.6f);
    g.setColour (juce::Colours::white);
    g.setFont (Theme::font (15.0f, Theme::SemiBold));
    g.drawText ("Find music on Free Music Archive", juce::Rectangle<float> (0.0f, top + 54.0f, w, 22.0f),
                juce::Justification::centred, true);
    findmusic::drawWrapped (g, fmaBlurb, Theme::font (14.0f), Theme::label, blurbArea.toFloat(), juce::Justification::centredTop);

    auto* watcher = appState.downloads();
    g.setColour (juce::Colours::white);
    g.setFont (Theme::font (14.0f));
    g.drawText (juce::String::fromUTF8 ("Import audio downloaded to \xe2\x80\x9c") + watcher->folder().getFileName()
                    + juce::String::fromUTF8 ("\xe2\x80\x9d"),
                folderArea, juce::Justification::centredLeft, true);
    g.setColour (Theme::labelDim);
    g.setFont (Theme::mono (11.5f));
    g.drawText (watcher->folder().getFullPathName(), pathArea, juce::Justification::centredRight, true);
    if (noteArea.getWidth() > 0 && noteArea.getHeight() > 0)
        findmusic::drawWrapped (g, note, Theme::font (12.5f), Theme::fx, noteArea.toFloat(), juce::Justification::centredLeft);

    if (importedArea.getWidth() > 0 && importedArea.getHeight() > 0)
    {
        const auto r = importedArea.toFloat();
        // The list's height of 22 + 18 * count splits up here into a 16-pixel label, a 6-pixel gap
        // and 18 pixels a row. If the watcher's list has grown since the last resized, the extra
        // rows get a height of 0.
        const float labelHeight = std::min (r.getHeight(), 16.0f);
        Theme::silk (g, "Imported from downloads", { r.getX(), r.getY(), r.getWidth(), labelHeight },
                     juce::Justification::centredLeft, Theme::label, 9.0f);
        float y = r.getY() + labelHeight + std::min (r.getHeight() - labelHeight, 6.0f);
        const int count = std::min (watcher->recent().size(), 6);
        for (int i = 0; i < count; ++i)
        {
            const float rowHeight = std::min (std::max (0.0f, r.getBottom() - y), 18.0f);
            juce::Rectangle<float> row (r.getX(), y, r.getWidth(), rowHeight);
            const auto glyphSlot = row.removeFromLeft (std::min (r.getWidth(), 16.0f));
            Icons::draw (g, Icons::Check, glyphSlot.withSizeKeepingCentre (11.0f, 11.0f), Theme::ledGreen, 1.8f);
            g.setColour (Theme::ledGreen);
            g.setFont (Theme::font (11.5f));
            g.drawText (watcher->recent()[i], row, juce::Justification::centredLeft, true);
            y += rowHeight;
        }
    }
    g.setColour (Theme::labelDim);
    g.setFont (Theme::font (11.5f));
    g.drawText (juce::String::fromUTF8 ("Tip: note each track's licence on FMA (shown on its page) and add it under Get Info "
                                        "\xe2\x86\x92 Licence."),
                tipArea, juce::Justification::centred, true);
}

//==============================================================================
BBCLicencePanel::BBCLicencePanel()
    : licenceLink ("Read the full RemArc licence on the BBC Sound Effects site", juce::URL (ombrex::OnlineMusic::bbcLicenceURL))
{
    licenceLink.setJustificationType (juce::Justification::centred);
    agreeButton.setColour (juce::TextButton::buttonColourId, Theme::fx.darker (0.15f));
    agreeButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    agreeButton.onClick = [this] {
        if (onAccept)
            onAccept();
    };
    addAndMakeVisible (licenceLink);
    addAndMakeVisible (agreeButton);
}

BBCLicencePanel::~BBCLicencePanel() = default;

void BBCLicencePanel::resized()
{
    const int w = getWidth(), h = getHeight();
    const int width = std::min (w - 40, 540);
    // The other positions count from the top of this 320-pixel block: the three rules run from 140
    // to 212, the link sits at 226, the button at 260 and the closing line in the last 16 pixels.
    // Moving the link or the button has to keep them clear of what paint draws.
    content = { (w - width) / 2, std::max (10, (h - 320) / 2), width, 320 };
    licenceLink.setBounds (content.getX(), content.getY() + 226, content.getWidth(), 20);
    agreeButton.setBounds (content.getX() + content.getWidth() / 2 - 120, content.getY() + 260, 240, 30);
}

void BBCLicencePanel::paint (juce::Graphics& g)
{
    const auto c = content.toFloat();
    const float x = c.getX(), y = c.getY(), cw = c.getWidth(), ch = c.getHeight();
    Icons::draw (g, Icons::Waveform, { x + cw / 2.0f - 17.0f, y, 34.0f, 34.0f }, Theme::deckB, 1.6f);
    g.setColour (juce::Colours::white);
    g.setFont (Theme::font (15.0f, Theme::SemiBold));
    g.drawText ("BBC Sound Effects", juce::Rectangle<float> (x, y + 50.0f, cw, 22.0f), juce::Justification::centred, true);
    findmusic::drawWrapped (g, "More than 30,000 recordings from the BBC's archive, free under the BBC's RemArc licence.",
                            Theme::font (14.0f), Theme::label, { x, y + 86.0f, cw, 40.0f }, juce::Justification::centredTop);

    const float bw = std::min (cw, 18.0f);
    const char* texts[] = { "Personal, educational or research use only",
                            "Not for anything commercial: no selling, monetising, sponsored or ad-funded mixes",
                            "Credit the BBC when you share something that uses a sound" };
    for (int i = 0; i < 3; ++i)
    {
        const float rowY = y + 140.0f + 24.0f * (float) i;
        // Centres a 15-pixel badge in the 18-pixel slot, 1.5 pixels in. The ring is 13.6 across
        // and inset by 0.7, so with its 1.3 stroke it just fills the 15.
        const float badgeX = x + (bw - 15.0f) / 2.0f;
        g.setColour (Theme::label);
        g.drawEllipse (badgeX + 0.7f, rowY + 4.5f + 0.7f, 13.6f, 13.6f, 1.3f);
        if (i == 0)
            Icons::draw (g, Icons::Check, { badgeX + 3.5f, rowY + 8.0f, 8.0f, 8.0f }, Theme::label, 1.5f);
        else if (i == 1)
        {
            g.drawLine (badgeX + 4.5f, rowY + 9.0f, badgeX + 10.5f, rowY + 15.0f, 1.4f);
            g.drawLine (badgeX + 10.5f, rowY + 9.0f, badgeX + 4.5f, rowY + 15.0f, 1.4f);
        }
        else
        {
            g.setFont (Theme::font (12.0f, Theme::SemiBold));
            g.drawText (juce::String::fromUTF8 ("\xe2\x80\x9c"), juce::Rectangle<float> (badgeX, rowY + 6.5f, 15.0f, 15.0f),
                        juce::Justification::centred, false);
        }
        const float gap = std::min (cw - bw, 8.0f);
        g.setFont (Theme::font (13.0f));
        g.drawText (texts[i], juce::Rectangle<float> (x + bw + gap, rowY, cw - bw - gap, 24.0f), juce::Justification::centredLeft,
                    true);
    }
    g.setColour (Theme::labelDim);
    g.setFont (Theme::font (11.5f));
    g.drawText ("For commercial use, the BBC licenses its sound effects through its partner Pro Sound Effects.",
                juce::Rectangle<float> (x - 40.0f, y + ch - 16.0f, cw + 80.0f, 16.0f), juce::Justification::centred, true);
}

//==============================================================================
JamendoClientIdField::JamendoClientIdField (juce::PropertiesFile& s, juce::TextEditor& f, std::function<void()> afterLeaving)
    : settings (s), field (f), typing ([this] { settings.setValue ("jamendoClientID", typing.take (field).trim()); })
{
    typing.add (field, std::move (afterLeaving));
    typing.fill (field, settings.getValue ("jamendoClientID"));
}

//==============================================================================
JamendoKeyPanel::JamendoKeyPanel (AppState& state)
    : portalLink ("Open the Jamendo developer portal", juce::URL ("https://devportal.jamendo.com")),
      clientId (*state.settings(), clientField, [this] {
          // Looks at onSaved when it is called, not when the panel is built, so the owner can set
          // it after construction.
          if (onSaved)
              onSaved();
      })
{
    portalLink.setJustificationType (juce::Justification::centred);
    clientField.onReturnKey = [this] { storeClientId(); };
    addAndMakeVisible (portalLink);
    clientField.setTitle ("Client ID");
    addAndMakeVisible (clientField);
}

void JamendoKeyPanel::storeClientId()
{
    // The id goes into the settings before onSaved runs, so a callback that reads the setting
    // finds the new one. onSaved is called even when the text hasn't changed and nothing was
    // stored.
    clientId.commit();
    if (onSaved)
        onSaved();
}

void JamendoKeyPanel::resized()
{
    // These offsets share the panel's centre with paint: the lock starts at -91, the title at -54
    // and the text's box ends at +14, so the link at +20 and the field at +50 follow below them.
    const int cx = getWidth() / 2, cy = getHeight() / 2;
    portalLink.setBounds (cx - 200, cy + 20, 400, 20);
    clientField.setBounds (cx - 130, cy + 50, 260, 28);
}

void JamendoKeyPanel::paint (juce::Graphics& g)
{
    const float cx = (float) getWidth() / 2.0f, cy = (float) getHeight() / 2.0f;
    Icons::draw (g, Icons::Lock, { cx - 15.0f, cy - 91.0f, 30.0f, 30.0f }, Theme::fx, 1.7f);
    g.setColour (juce::Colours::white);
    g.setFont (Theme::font (15.0f, Theme::SemiBold));
    g.drawText ("Jamendo needs a free client ID", juce::Rectangle<float> (0.0f, cy - 54.0f, (float) getWidth(), 22.0f),
                juce::Justification::centred, true);
    findmusic::drawWrapped (g, "Create an app at the Jamendo developer portal, then paste its client ID here (also in Settings).",
                            Theme::font (14.0f), Theme::label, { cx - 190.0f, cy - 26.0f, 380.0f, 40.0f },
                            juce::Justification::centredTop);
}
