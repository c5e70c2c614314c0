/*
 * Shows and edits the broadcast settings, previews the picture and reports how the running
 * broadcast is doing. The controller holds the settings: fromSettings fills the controls from
 * them, toSettings writes the controls back, and seenRevision tells the panel's own writes from
 * changes made elsewhere. A 100 ms timer follows visibility, session state, preview and licences,
 * and paint draws from what the timer and layout have stored. layout both measures and places the
 * controls, so the surrounding dialog can size the panel before showing it. Visibility has to be
 * set before layout runs, because hidden rows take no space.
 */
#include "broadcast_ui/BroadcastDialog.h"
#include "core/UsageEvents.h"
#include <cmath>

namespace broadcast
{
namespace
{
juce::String utf8 (const char* text)
{
    // The plain juce::String constructor expects ASCII, so literals with multi-byte characters
    // have to go through fromUTF8.
    return juce::String::fromUTF8 (text);
}

const juce::juce_wchar bullet = 0x2022;

bool isActiveState (const BroadcastSession* s)
{
    // No session counts as inactive. The test below relies on the order of the state enum: the
    // states of a running broadcast must stay between connecting and reconnecting.
    if (s == nullptr)
        return false;
    const auto st = s->status().state;
    return st >= connecting && st <= reconnecting;
}
}

// Translates a position in the scene control into a scene value. The order must match the
// control's segments, and indexForScene has to stay its inverse; an index outside 0 to 5 gives the
// card.
int BroadcastPanel::sceneForIndex (int index)
{
    static constexpr int map[] = { camera, cameraWave, cameraDeck, deckCamera, deck, card };
    return index >= 0 && index < 6 ? map[index] : card;
}

int BroadcastPanel::indexForScene (int scene)
{
    // The last two entries are swapped: scene value 4 sits at position 5 and value 5 at position
    // 4. An unknown scene selects position 5, which sceneForIndex turns into the card.
    static constexpr int map[] = { 0, 1, 2, 3, 5, 4 };
    return scene >= 0 && scene < 6 ? map[scene] : 5;
}

BroadcastPanel::BroadcastPanel (Controller& c) : controller (c)
{
    // Item ids are the destination plus one, because a JUCE combo box reserves id 0 for "nothing
    // selected". The handler below and fromSettings apply the same shift.
    for (auto d : allDestinations)
        destinationMenu.addItem (info (d).name, d + 1);
    destinationMenu.setTitle ("Destination");
    addAndMakeVisible (destinationMenu);

    setupEditor (serverField, "Server URL", false);
    setupEditor (keyField, "Stream key", true);
    setupEditor (hostField, "Host (radio.example.com)", false);
    setupEditor (portField, "Port", false);
    portField.setInputRestrictions (5, "0123456789");
    setupEditor (mountField, "Mount (/live)", false);
    setupEditor (userField, "User (source)", false);
    setupEditor (passwordField, "Source password", true);
    setupEditor (stationField, "Station name (optional)", false);
    setupEditor (genreField, "Genre (optional)", false);
    setupEditor (djField, "Your DJ name (shown on the stream)", false);
    // setupEditor adds its fields hidden; this one is shown for both kinds of destination.
    djField.setVisible (true);

    for (auto* t : { &showToggle, &httpsToggle })
    {
        t->setColour (juce::ToggleButton::textColourId, Theme::label);
        t->setColour (juce::ToggleButton::tickColourId, juce::Colours::white);
        addChildComponent (*t);
    }
    sceneControl.setTitle ("Scene");
    qualityControl.setTitle ("Quality");
    addAndMakeVisible (sceneControl);
    addAndMakeVisible (qualityControl);
    addAndMakeVisible (helpButton);
    cameraMenu.setTitle ("Camera");
    addChildComponent (cameraMenu);
    addChildComponent (findButton);
    addAndMakeVisible (goButton);
    addChildComponent (copyButton);

    destinationMenu.onChange = [this] {
        if (loading)
            return;
        // Only the destination is changed in the stored settings. Calling toSettings here would
        // write the fields still on screen along with it; fromSettings then loads them again for
        // the new choice.
        auto s = controller.getSettings();
        s.target.destination = destinationMenu.getSelectedId() - 1;
        controller.setSettings (s);
        seenRevision = controller.settingsRevision();
        fromSettings();
    };
    for (auto* f : textFields())
    {
        typing.add (*f);
        f->onTextChange = [this] { typing.commit(); };
    }
    httpsToggle.onClick = [this] {
        if (! loading)
            toSettings();
    };
    showToggle.onClick = [this] {
        // A password character of 0 shows plain text. One toggle can serve both secrets because
        // the stream key and the Icecast password are never on screen together.
        const juce::juce_wchar mask = showToggle.getToggleState() ? 0 : bullet;
        keyField.setPasswordCharacter (mask);
        passwordField.setPasswordCharacter (mask);
    };
    sceneControl.onChange = [this] (int) {
        // Saved first, since updateVisibility reads the scene from the controller to decide
        // whether the camera row is shown.
        toSettings();
        updateVisibility();
        controller.startPreview();
    };
    qualityControl.onChange = [this] (int) { toSettings(); };
    cameraMenu.onChange = [this] {
        if (loading)
            return;
        toSettings();
        controller.startPreview();
    };
    findButton.onClick = [this] { refreshCameras(); };
    goButton.onClick = [this] {
        if (isActiveState (controller.session()))
            controller.confirmStop();
        else
        {
            // Writes the fields back before starting, so the broadcast uses what is on screen now.
            toSettings();
            controller.goLive();
        }
    };
    copyButton.onClick = [this] { juce::SystemClipboard::copyTextToClipboard (controller.tracklistText()); };

    // Read before the dialog sizes itself, so a long list is part of its first height.
    licences = controller.licenceCheck();
    fromSettings();
    // Noted after loading, so the first timer tick does not take the current settings for an
    // outside change and load them again.
    seenRevision = controller.settingsRevision();
    startTimer (100);
}

void BroadcastPanel::refreshLicences()
{
    auto now = controller.licenceCheck();
    // An unchanged list ends here, which spares a new layout and a dialog resize at every check.
    // When the list does change, the panel's height depends on its length, so the owner is told.
    if (now == licences)
        return;
    licences = std::move (now);
    layout (getWidth(), true);
    repaint();
    if (onLayoutChanged)
        onLayoutChanged();
}

BroadcastPanel::~BroadcastPanel()
{
    // Stopped first, because the callback uses child components that are destroyed before the
    // Timer base class.
    stopTimer();
}

// The list drives both the change handlers set in the constructor and the boxes drawn in paint. A
// new editor left out of it would neither save its text nor get a visible frame.
std::array<juce::TextEditor*, 10> BroadcastPanel::textFields()
{
    return { &serverField, &keyField,      &hostField,    &portField,  &mountField,
             &userField,   &passwordField, &stationField, &genreField, &djField };
}

void BroadcastPanel::setupEditor (juce::TextEditor& field, const juce::String& placeholder, bool secret)
{
    // The placeholder is also the title read out by screen readers, as the fields have no separate
    // labels.
    field.setTitle (placeholder);
    field.setTextToShowWhenEmpty (placeholder, Theme::labelDim);
    field.setFont (Theme::font (14.0f));
    field.setColour (juce::TextEditor::textColourId, juce::Colours::white);
    // Background and outlines are transparent because paint draws the rounded box behind each
    // visible field.
    field.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    field.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    field.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    field.setIndents (8, 6);
    if (secret)
        field.setPasswordCharacter (bullet);
    addChildComponent (field);
}

void BroadcastPanel::fromSettings()
{
    // While this is set, the handlers of the two menus and the HTTPS toggle return early, so
    // filling the controls does not save a half-loaded panel.
    loading = true;
    controller.ensureSecrets();
    const auto s = controller.getSettings();
    const auto& t = s.target;
    destinationMenu.setSelectedId (t.destination + 1, juce::dontSendNotification);
    typing.fill (serverField, t.server);
    typing.fill (keyField, t.streamKey);
    typing.fill (hostField, t.host);
    typing.fill (portField, juce::String (t.port));
    typing.fill (mountField, t.mount);
    typing.fill (userField, t.user);
    typing.fill (passwordField, t.password);
    typing.fill (stationField, t.stationName);
    typing.fill (genreField, t.genre);
    typing.fill (djField, s.djName);
    httpsToggle.setToggleState (t.tls, juce::dontSendNotification);
    sceneControl.setSelected (indexForScene (s.scene));
    qualityControl.setSelected (s.quality == 1 ? 1 : 0);
    sceneControl.repaint();
    qualityControl.repaint();
    // Checked against the table's range first; a stored destination outside it gets an empty
    // placeholder.
    const bool known = t.destination >= 0 && t.destination < (int) table.size();
    serverField.setTextToShowWhenEmpty (known ? juce::String (info (t.destination).placeholder) : juce::String(),
                                        Theme::labelDim);
    loading = false;
    updateVisibility();
}

void BroadcastPanel::toSettings()
{
    controller.ensureSecrets();
    // Starts from a copy of the stored settings, so values without a control here survive the
    // save.
    auto s = controller.getSettings();
    auto& t = s.target;
    t.server = typing.take (serverField);
    t.streamKey = typing.take (keyField);
    t.host = typing.take (hostField);
    t.mount = typing.take (mountField);
    t.user = typing.take (userField);
    t.password = typing.take (passwordField);
    t.stationName = typing.take (stationField);
    t.genre = typing.take (genreField);
    // An empty port field becomes 0, as getIntValue returns 0 for text without digits.
    t.port = typing.take (portField).getIntValue();
    t.tls = httpsToggle.getToggleState();
    s.djName = typing.take (djField);
    s.scene = sceneForIndex (sceneControl.getSelected());
    s.quality = qualityControl.getSelected() == 1 ? 1 : 0;
    // Until the camera list has been read, or when it is empty, no item is selected and the stored
    // camera is kept.
    const int item = cameraMenu.getSelectedItemIndex();
    if (item >= 0 && item < (int) cameras.size())
    {
        s.camera = cameras[(size_t) item].device;
        s.cameraName = cameras[(size_t) item].label;
    }
    controller.setSettings (s);
    // Marks this write as already seen; otherwise the next timer tick would reload the fields from
    // the panel's own change.
    seenRevision = controller.settingsRevision();
}

void BroadcastPanel::updateVisibility()
{
    const auto& s = controller.getSettings();
    const int d = s.target.destination;
    const bool ice = d == icecast;
    for (auto* f : std::initializer_list<juce::Component*> { &hostField, &portField, &mountField, &userField, &passwordField,
                                                             &stationField, &genreField, &httpsToggle })
        f->setVisible (ice);
    // The info entry counts only if its id is the destination itself. layout repeats the same test
    // for the heading, so the two must change together.
    serverField.setVisible (! ice && info (d).needsServer && d == info (d).id);
    keyField.setVisible (! ice);
    sceneControl.setVisible (! ice);
    qualityControl.setVisible (! ice);
    // The card and the deck scene show no camera, so they need neither the menu nor the search
    // button.
    const bool cameraShown = ! ice && s.scene != card && s.scene != deck;
    cameraMenu.setVisible (cameraShown);
    findButton.setVisible (cameraShown);
    showToggle.setVisible (true);
    djField.setVisible (true);
    // Runs after the visibility changes, because layout asks serverField and cameraMenu whether
    // they are visible. The owner is told afterwards, since the height may have changed.
    layout (getWidth(), true);
    repaint();
    if (onLayoutChanged)
        onLayoutChanged();
}

void BroadcastPanel::refreshCameras()
{
    // The menu items follow the order of this vector, and toSettings uses the selected item as an
    // index into it, so the two must be refilled together.
    cameras = CameraSource::listDevices();
    loading = true;
    cameraMenu.clear (juce::dontSendNotification);
    controller.ensureSecrets();
    const auto s = controller.getSettings();
    int selection = -1;
    for (size_t i = 0; i < cameras.size(); ++i)
    {
        cameraMenu.addItem (cameras[i].label, (int) i + 1);
        // The name is tried before the device, so a camera that returns under another device entry
        // is still found. Of several cameras with the same name, the last one wins.
        if (cameras[i].label == s.cameraName)
            selection = (int) i;
    }
    if (selection < 0)
        for (size_t i = 0; i < cameras.size() && selection < 0; ++i)
            if (cameras[i].device == s.camera)
                selection = (int) i;
    if (cameras.empty())
        cameraMenu.setTextWhenNothingSelected ("No camera found");
    else
        cameraMenu.setSelectedItemIndex (selection >= 0 ? selection : 0, juce::dontSendNotification);
    loading = false;
    const int chosen = cameraMenu.getSelectedItemIndex();
    // Saves when the selected entry's device differs from the stored one, which covers both a
    // camera found by name under a new device and the fallback to the first. With no cameras the
    // stored choice stays.
    if (chosen >= 0 && chosen < (int) cameras.size() && cameras[(size_t) chosen].device != s.camera)
        toSettings();
    layout (getWidth(), true);
}

// Walks down the panel and returns the height it needs at this width. With apply false nothing is
// moved or stored, so it can be used for measuring; both modes run the same steps and therefore
// agree.
int BroadcastPanel::layout (int width, bool apply)
{
    // From 760 up there are two columns with a gap of 24, so 760 gives 368 each. Below that, one
    // column takes the whole width.
    const int c = width >= 760 ? (width - 24) / 2 : width;
    int x = 0, y = 6;
    const auto& s = controller.getSettings();
    const int d = s.target.destination;
    const bool ice = d == icecast;
    if (apply)
        headings.clear();
    auto heading = [&] (const juce::String& text) {
        if (apply)
            headings.push_back ({ { x, y, c, 14 }, text });
        y += 18;
    };
    auto place = [&] (juce::Component& comp, juce::Rectangle<int> r) {
        if (apply)
            comp.setBounds (r);
    };

    // Shares the row of the first heading, at the right end of the column, and so adds no height.
    place (helpButton, { c - 22, 0, 22, 22 });
    heading ("DESTINATION");
    place (destinationMenu, { x, y, c, 28 });
    y += 36;
    if (apply)
        helpArea = { x, y, c, 30 };
    y += 34;

    if (! ice)
    {
        heading (info (d).needsServer && d == info (d).id ? "SERVER AND STREAM KEY" : "STREAM KEY");
        if (serverField.isVisible())
        {
            place (serverField, { x, y, c, 30 });
            y += 38;
        }
        place (keyField, { x, y, c - 70, 30 });
        place (showToggle, { x + c - 62, y + 3, 62, 24 });
        y += 38;
    }
    else
    {
        heading ("ICECAST SERVER");
        place (hostField, { x, y, c - 84, 30 });
        place (portField, { x + c - 76, y, 76, 30 });
        y += 38;
        place (mountField, { x, y, c, 30 });
        y += 38;
        place (userField, { x, y, c / 2 - 4, 30 });
        place (passwordField, { x + c / 2 + 4, y, c / 2 - 4, 30 });
        y += 38;
        place (stationField, { x, y, c, 30 });
        y += 38;
        place (genreField, { x, y, c, 30 });
        y += 38;
        place (httpsToggle, { x, y, 90, 24 });
        place (showToggle, { x + 100, y, 120, 24 });
        y += 32;
    }

    heading ("ON THE STREAM");
    place (djField, { x, y, c, 30 });
    y += 38;
    if (! ice)
    {
        place (sceneControl, { x, y, c, 26 });
        y += 34;
        if (cameraMenu.isVisible())
        {
            place (cameraMenu, { x, y, c - 120, 28 });
            place (findButton, { x + c - 112, y, 112, 28 });
            y += 36;
        }
        place (qualityControl, { x, y, juce::jmin (c, 180), 26 });
        y += 34;
    }

    // Remembers where the settings column ends. With two columns y starts again at the top, and
    // the result at the end is the taller of the two.
    const int firstEnd = y;
    if (width >= 760)
    {
        x = c + 24;
        y = 4;
    }
    if (! ice)
    {
        heading ("PREVIEW");
        // The picture keeps 16:9 and is at most 420 wide: 420 gives a height of 236 in whole
        // pixels, and a 368 column gives 207.
        const int p = juce::jmin (c, 420);
        if (apply)
            previewArea = { x, y, p, p * 9 / 16 };
        y += p * 9 / 16 + 8;
    }
    else if (apply)
        previewArea = {};

    heading ("BROADCAST");
    const int gw = juce::jmin (c, 200);
    place (goButton, { x, y, gw, 34 });
    // The 208 is the button's largest width of 200 plus the gap of 8, so the copy button stays
    // inside the column.
    if (copyButton.isVisible())
        place (copyButton, { x + gw + 8, y, juce::jmin (140, c - 208), 34 });
    if (apply)
        statusArea = { x, y + 42, c, 54 };
    y += 100;

    heading ("LICENCE CHECK");
    const int n = licences.size();
    // Every track is listed; a long list makes the dialog scroll.
    const int h = n <= 1 ? 44 : n * 16 + 28;
    if (apply)
        licenceArea = { x, y, c, h - 8 };
    y += h;
    return juce::jmax (y, firstEnd) + 8;
}

void BroadcastPanel::timerCallback()
{
    const bool showing = isShowing();
    // Work tied to opening or hiding happens once, on the tick where visibility changes. While
    // hidden, the timer keeps running but returns early.
    if (showing != wasShowing)
    {
        wasShowing = showing;
        if (! showing)
        {
            controller.stopPreview();
            return;
        }
        if (controller.noteDialogOpened())
            Analytics::event ("broadcast_open");
        refreshLicences();
        if (cameras.empty())
            refreshCameras();
        // On reappearing, outside changes are loaded whatever has the focus, and before the
        // preview starts, so it opens with the current scene.
        if (controller.settingsRevision() != seenRevision)
        {
            seenRevision = controller.settingsRevision();
            fromSettings();
        }
        controller.startPreview();
    }
    else if (! showing)
        return;

    ++ticks;
    // Outside changes wait while a control in the panel has the focus, so typing is not
    // overwritten. The revision stays unseen, and a later tick loads it once the focus has gone.
    if (controller.settingsRevision() != seenRevision && ! hasKeyboardFocus (true))
    {
        seenRevision = controller.settingsRevision();
        fromSettings();
    }

    const bool active = isActiveState (controller.session());
    goButton.setTitle (active ? "End broadcast" : "Go live");
    goButton.setAccent (active ? juce::Colour (0xffebebeb) : Theme::actionRed);
    // The tracklist is offered only when no broadcast is active and there is something to copy.
    // The layout is redone only when this changes, not ten times a second.
    const bool copyShown = ! active && controller.tracklistText().isNotEmpty();
    if (copyShown != copyButton.isVisible())
    {
        copyButton.setVisible (copyShown);
        layout (getWidth(), true);
    }
    // The connection and the quality are locked while a broadcast is active; the scene, camera and
    // DJ name stay editable.
    for (auto* comp :
         std::initializer_list<juce::Component*> { &destinationMenu, &serverField, &keyField, &hostField, &portField, &mountField,
                                                   &userField, &passwordField, &httpsToggle, &qualityControl })
        comp->setEnabled (! active);

    const auto& s = controller.getSettings();
    // Every second tick, so at most about five preview frames a second are drawn here on the
    // message thread.
    if (ticks % 2 == 0 && previewArea.getWidth() > 0)
    {
        auto& preview = controller.preview();
        preview.setScene (s.scene);
        preview.setDjName (s.djName);
        // The same two scenes that hide the camera menu also detach the camera from the preview.
        preview.setCamera (s.scene == card || s.scene == deck ? nullptr : &controller.camera());
        const auto np = controller.previewNowPlaying();
        preview.setNowPlaying (np);
        // A deck snapshot is requested only for scenes that show one, and only if a callback has
        // been set.
        if ((s.scene == cameraDeck || s.scene == deckCamera || s.scene == deck) && controller.onDeckSnapshot)
            preview.setDeckImage (controller.onDeckSnapshot (640));
        if (s.scene == cameraWave)
        {
            // The preview uses an invented wave between 0.3 and 0.8. It is set after
            // setNowPlaying, which would otherwise replace it with the track's own waveform.
            std::vector<float> levels (120);
            levels[0] = 0.3f;
            for (int i = 1; i < 120; ++i)
                levels[(size_t) i] = (float) (std::abs (std::sin (0.37 * i)) * 0.5 + 0.3);
            preview.setLevels (levels);
        }
        previewImage = preview.renderFrame();
    }
    // Twenty ticks make the licence check run about every two seconds.
    if (ticks % 20 == 0)
        refreshLicences();
    repaint();
}

void BroadcastPanel::paint (juce::Graphics& g)
{
    for (const auto& [box, text] : headings)
        Theme::silk (g, text, box.toFloat(), juce::Justification::centredLeft, Theme::label, 9.0f);

    // Drawn by the panel because a parent paints before its children, which places these boxes
    // behind the transparent editors.
    for (auto* f : textFields())
        if (f->isVisible())
        {
            const auto r = f->getBounds().toFloat();
            g.setColour (Theme::faceRaised);
            g.fillRoundedRectangle (r, 6.0f);
            g.setColour (f->hasKeyboardFocus (true) ? Theme::transport.withAlpha ((juce::uint8) 0x99) : Theme::faceLine);
            g.drawRoundedRectangle (r.reduced (0.5f), 6.0f, 1.0f);
        }

    const auto& s = controller.getSettings();
    g.setColour (Theme::labelDim);
    g.setFont (Theme::font (12.0f));
    g.drawFittedText (juce::String (info (s.target.destination).help) + ". " + controller.keyStoreText(), helpArea,
                      juce::Justification::topLeft, 2);

    if (previewArea.getWidth() >= 1 && previewArea.getHeight() >= 1)
    {
        g.setColour (juce::Colours::black);
        g.fillRoundedRectangle (previewArea.toFloat(), 6.0f);
        if (previewImage.isValid())
            g.drawImage (previewImage, previewArea.toFloat(), juce::RectanglePlacement::centred);
        // Tells the user why the preview shows the card although a camera scene is chosen.
        if (sceneUsesCamera (s.scene) && controller.camera().hasFailed())
        {
            // Up to 36 high for two lines of text, less in a low preview and never negative.
            const int b = juce::jmax (0, juce::jmin (previewArea.getHeight() - 16, 36));
            g.setColour (Theme::fx);
            g.drawFittedText (
                controller.camera().error() + " The stream shows the card instead.",
                { previewArea.getX() + 8, previewArea.getBottom() - 8 - b, juce::jmax (0, previewArea.getWidth() - 16), b },
                juce::Justification::bottomLeft, 2);
        }
    }

    const auto* session = controller.session();
    // A default Status stands in when there is no session, so the fields can be read without
    // further null checks.
    const auto st = session != nullptr ? session->status() : Status();
    if (session != nullptr && st.state != idle)
    {
        const auto a = statusArea;
        // While connecting or reconnecting the colour ignores congestion; after that 0 is green, 1
        // uses the fx colour and anything else is red.
        const auto ledColour = st.state == connecting || st.state == reconnecting ? Theme::fx
            : st.congestion == 0                                                  ? Theme::ledGreen
            : st.congestion == 1                                                  ? Theme::fx
                                                                                  : Theme::ledRed;
        Theme::led (g, { (float) a.getX() + 6.0f, (float) a.getY() + 10.0f }, true, ledColour, 9.0f);
        juce::String line;
        switch (st.state)
        {
            case connecting:
                line = utf8 ("Connecting\xe2\x80\xa6");
                break;
            case live:
                line = "LIVE " + clock (st.secondsLive);
                break;
            case reconnecting:
                line = utf8 ("Reconnecting\xe2\x80\xa6");
                // Rounded up, so 2.3 seconds left reads 3 and the count shows 0 only when no time
                // remains.
                if (st.retrying)
                    line << " (next try in " << (int) std::ceil (st.retryIn) << " s)";
                break;
            case ended:
                line = "Ended after " + clock (st.secondsLive);
                break;
            default:
                // States without a text of their own, failed among them, show the message supplied
                // by the session.
                line = st.message;
                break;
        }
        g.setColour (st.state == failed ? Theme::fx : juce::Colours::white);
        g.setFont (Theme::font (14.0f, Theme::SemiBold));
        g.drawText (line, a.getX() + 18, a.getY(), a.getWidth() - 18, 20, juce::Justification::centredLeft, true);
        juce::String detail;
        if (st.state == live)
            detail << juce::String ((int) std::lround (st.kbps)) << " kbps sent";
        if (st.reconnects > 0)
            detail << (detail.isNotEmpty() ? utf8 (" \xc2\xb7 ") : juce::String()) << st.reconnects
                   << (st.reconnects == 1 ? " reconnect" : " reconnects");
        if (st.bitrateSteps > 0)
            detail << utf8 (" \xc2\xb7 lower video bitrate from the next reconnect");
        g.setColour (Theme::labelDim);
        g.setFont (Theme::font (12.0f));
        g.drawText (detail, a.getX(), a.getY() + 20, a.getWidth(), 16, juce::Justification::centredLeft, true);
    }
    else
    {
        g.setColour (Theme::labelDim);
        g.setFont (Theme::font (12.0f));
        // Before a broadcast the same area shows what problem returns for the current target.
        g.drawFittedText (problem (s.target), statusArea, juce::Justification::topLeft, 3);
    }

    g.setFont (Theme::font (12.0f));
    // A copy, because removeFromTop cuts each drawn row off it; licenceArea itself must stay
    // intact for the next paint.
    auto area = licenceArea;
    if (licences.isEmpty())
    {
        g.setColour (Theme::ledGreen.withAlpha ((juce::uint8) 0xd9));
        g.drawText ("Every track in the mix and on the decks has a stream-safe licence.",
                    area.removeFromTop (juce::jmin (area.getHeight(), 18)), juce::Justification::centredLeft, true);
    }
    else
    {
        const int n = licences.size();
        g.setColour (Theme::fx);
        g.drawText (juce::String (n) + (n == 1 ? " track has" : " tracks have")
                        + " no stream-safe licence (Ombrex DJ or Creative Commons):",
                    area.removeFromTop (juce::jmin (area.getHeight(), 18)), juce::Justification::centredLeft, true);
        g.setColour (Theme::label);
        for (const auto& line : licences)
            g.drawText (juce::String::charToString (bullet) + " " + line, area.removeFromTop (16),
                        juce::Justification::centredLeft, true);
    }
}

namespace
{
class DialogContent : public juce::Component
{
public:
    explicit DialogContent (Controller& c) : panel (c)
    {
        // False keeps ownership here: the panel is a member, and the viewport must not delete it.
        viewport.setViewedComponent (&panel, false);
        viewport.setScrollBarsShown (true, false);
        addAndMakeVisible (viewport);
        // When rows appear or vanish inside the panel, its height is worked out again as if the
        // dialog had been resized.
        panel.onLayoutChanged = [this] { resized(); };
    }
    void paint (juce::Graphics& g) override { g.fillAll (Theme::face); }
    void resized() override
    {
        viewport.setBounds (12, 12, juce::jmax (0, getWidth() - 24), juce::jmax (0, getHeight() - 24));
        int w = viewport.getWidth();
        // The first measurement decides whether a scroll bar is needed and takes 12 from the width
        // for it. The height is then measured again, since a narrower panel can change its layout:
        // 765 becomes 753 and drops from two columns to one.
        if (panel.layout (w, false) > viewport.getHeight())
            w -= 12;
        panel.setBounds (panel.getX(), panel.getY(), juce::jmax (0, w), panel.layout (juce::jmax (0, w), false));
    }

    juce::Viewport viewport;
    BroadcastPanel panel;
};
}

void Dialog::show (Controller& controller, juce::Component* parent)
{
    // One window at a time: a second call brings the open one forward and ignores the arguments.
    if (window != nullptr)
    {
        window->toFront (true);
        return;
    }
    auto content = std::make_unique<DialogContent> (controller);
    // 576 is the content width of 600 without the margins of 12 on each side. The 28 covers the
    // top and bottom margins plus 4 spare, and a panel taller than the limit scrolls.
    const int height = juce::jlimit (420, 760, content->panel.layout (576, false) + 28);
    content->setSize (600, height);

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Broadcast live";
    options.dialogBackgroundColour = Theme::face;
    // Ownership passes to the window, so the content lives exactly as long as the window keeps it.
    options.content.setOwned (content.release());
    options.componentToCentreAround = parent;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = true;
    options.useBottomRightCornerResizer = false;
    // Returns at once instead of blocking; the window stays open after this method ends.
    window = options.launchAsync();
    if (window != nullptr)
        window->setResizeLimits (480, 320, 1000, 1200);
}

// Does nothing when no window is open, since deleting a null pointer has no effect.
void Dialog::close()
{
    // The window owns its content, whose panel works on the controller.
    delete window.getComponent();
}

void showSummary (const Summary& summary, juce::Component* over)
{
    auto* box = new juce::AlertWindow ("Broadcast ended", summaryText (summary), juce::MessageBoxIconType::InfoIcon, over);
    // The two optional buttons appear only if there is a tracklist or a recording. Their numbers
    // are the results tested in the callback below.
    if (summary.tracklist.isNotEmpty())
        box->addButton ("Copy tracklist", 1);
    if (summary.recordingFile.getFullPathName().isNotEmpty())
        box->addButton ("Open recording", 2);
    box->addButton ("Done", 0, juce::KeyPress (juce::KeyPress::returnKey));
    // The callback holds its own copy of the summary because it runs after this function has
    // returned. The final true makes JUCE delete the box when it is dismissed, which is why
    // nothing here deletes it.
    box->enterModalState (true, juce::ModalCallbackFunction::create ([summary] (int result) {
                              if (result == 1)
                                  juce::SystemClipboard::copyTextToClipboard (summary.tracklist);
                              else if (result == 2)
                                  summary.recordingFile.revealToUser();
                          }),
                          true);
}
}
