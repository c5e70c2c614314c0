/*
 * Draws and lays out the strip above the screens, and turns clicks on it into calls on the
 * application state. State flows back through update, which marks the current tab and picks the
 * help topic. The layout depends on the collapsed flag, on whether the LIVE pill is visible and on
 * whether a newer version is known, so a change to any of these needs resized to run again. The
 * tabs get what the other controls leave over, and shrink to icons when that is too little. The
 * update check started by the constructor reports to updateFound, which shows the badge and asks
 * about a version once.
 */
#include "app/TopBar.h"
#include "app/UpdateChecker.h"
#include "core/Opener.h"
#include "core/Version.h"
#include "ui/Restyle.h"
#include "ui/Theme.h"
#include "app/Analytics.h"

ScreenTab::ScreenTab (const juce::String& t, Icons::Name i) : title (t), icon (i)
{
    setTitle (t);
}

ScreenTab::~ScreenTab() = default;

// Changes what idealWidth returns but not the bounds, so the caller has to lay out the tabs
// afterwards.
void ScreenTab::setCompact (bool shouldBeCompact)
{
    if (compact == shouldBeCompact)
        return;
    compact = shouldBeCompact;
    setTooltip (compact ? title : juce::String());
    repaint();
}

int ScreenTab::idealWidth() const
{
    if (compact)
        return 52;
    // The 66 is the 20 pixel icon, the 10 pixel gap and 18 pixels of padding at each side, as
    // paintButton draws them. A title 70.4 wide gives 136. The font must match the one used there,
    // or the title no longer fits its tab.
    return (int) (Theme::font (15, Theme::SemiBold).getStringWidthFloat (title) + 66);
}

void ScreenTab::paintButton (juce::Graphics& g, bool over, bool down)
{
    const auto b = getLocalBounds().toFloat();
    const auto plate = pressedInset ({ b.getX() + 0.5f, b.getY() + 0.5f, b.getWidth() - 1, b.getHeight() - 1 }, down);
    const float radius = 10.0f;
    // Half a pixel inside the plate, so the one-pixel outline stays within its edge.
    const juce::Rectangle<float> rim (plate.getX() + 0.5f, plate.getY() + 0.5f, plate.getWidth() - 1, plate.getHeight() - 1);

    if (selected)
    {
        juce::Path glow;
        glow.addRoundedRectangle (plate.reduced (1.0f), radius);
        // The glow is drawn before the plate, which then covers its middle and leaves only the
        // light around the edge.
        juce::DropShadow (Theme::actionRed.withAlpha ((juce::uint8) 0x73), 10, {}).drawForPath (g, glow);
        g.setGradientFill (juce::ColourGradient (Theme::actionRed.brighter (0.1f), 0, plate.getY(),
                                                 Theme::actionRed.darker (0.35f), 0, plate.getBottom(), false));
        g.fillRoundedRectangle (plate, radius);
        // Both branches leave the rim's colour set for the outline drawn after them.
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x2e));
    }
    else
    {
        g.setColour (over ? Theme::raisedHigh : Theme::raised.darker (0.15f));
        g.fillRoundedRectangle (plate, radius);
        g.setColour (juce::Colours::white.withAlpha (over ? 0.16f : 0.09f));
    }
    g.drawRoundedRectangle (rim, radius, 1.0f);

    const auto content = (selected || over) ? Theme::textPrimary : Theme::textPrimary.withAlpha ((juce::uint8) 0xd9);
    const auto font = Theme::font (15, Theme::SemiBold);
    if (compact)
    {
        Icons::draw (g, icon, juce::Rectangle<float> (20, 20).withCentre (plate.getCentre()), content, 1.4f);
        return;
    }
    const float titleWidth = font.getStringWidthFloat (title);
    // Icon, gap and title are centred as one group. With a title 70 wide and the centre at 68, the
    // group is 100 wide, so the icon starts at 18 and the title at 48.
    const float left = plate.getCentreX() - (20 + 10 + titleWidth) / 2;
    Icons::draw (g, icon, { left, plate.getCentreY() - 10, 20, 20 }, content, 1.4f);
    g.setColour (content);
    g.setFont (font);
    g.drawText (title, juce::Rectangle<float> (left + 30, plate.getY(), titleWidth + 4, plate.getHeight()),
                juce::Justification::centredLeft, false);
}

SettingsGearButton::SettingsGearButton() = default;
SettingsGearButton::~SettingsGearButton() = default;

void SettingsGearButton::paintButton (juce::Graphics& g, bool over, bool)
{
    const auto centre = getLocalBounds().toFloat().getCentre();
    g.setColour (juce::Colours::white.withAlpha (over ? 0.16f : 0.08f));
    g.fillEllipse (juce::Rectangle<float> (22, 22).withCentre (centre));
    Icons::draw (g, Icons::Gear, juce::Rectangle<float> (13, 13).withCentre (centre), Theme::label, 1.5f);
}

//==============================================================================
void TopBar::CollapseButton::paintButton (juce::Graphics& g, bool over, bool down)
{
    // The shrink is twice the inset, so the key stays centred as it gets smaller: a width of 30
    // gives a plate of 28, or 27 while pressed.
    const float inset = down ? 1.5f : 1.0f, shrink = down ? 3.0f : 2.0f;
    const juce::Rectangle<float> plate (inset, inset, (float) getWidth() - shrink, (float) getHeight() - shrink);
    g.setColour (over ? Theme::raisedHigh : Theme::raised.darker (0.15f));
    g.fillRoundedRectangle (plate, 8.0f);
    g.setColour (juce::Colours::white.withAlpha (over ? 0.16f : 0.09f));
    g.drawRoundedRectangle (plate.getX() + 0.5f, plate.getY() + 0.5f, plate.getWidth() - 1, plate.getHeight() - 1, 8.0f, 1.0f);
    const auto c = plate.getCentre();
    // The sign turns the chevron over. Since y grows downwards, +2.5 puts the tip 5 pixels below
    // the ends, and -2.5 puts it 5 above them.
    const float gy = collapsed ? 2.5f : -2.5f;
    juce::Path chevron;
    chevron.startNewSubPath (c.x - 5, c.y - gy);
    chevron.lineTo (c.x, c.y + gy);
    chevron.lineTo (c.x + 5, c.y - gy);
    g.setColour (Theme::textPrimary);
    g.strokePath (chevron, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void TopBar::CollapseButton::setCollapsed (bool shouldBeCollapsed)
{
    // toggleCollapsed reads isCollapsed straight after this call, so the flag must hold its new
    // value on return.
    ui::restyle (*this, collapsed, shouldBeCollapsed);
}

void TopBar::VersionLabel::showUpdate (const juce::String& newVersion, const juce::String& address)
{
    // The label needs more width once this is set, but does not resize itself; updateFound calls
    // the bar's resized after it.
    latest = newVersion;
    url = address;
    repaint();
}

void TopBar::VersionLabel::paint (juce::Graphics& g)
{
    g.setColour (Theme::labelDim);
    g.setFont (Theme::mono (11.0f, Theme::SemiBold));
    // The version text keeps to the first 46 pixels, and the badge takes the rest. In the label's
    // 146 pixels that leaves the badge 100.
    g.drawText ("v" + juce::String (ombrex::appVersion), 0, 0, juce::jmin (getWidth(), 46), getHeight(),
                juce::Justification::centredLeft, false);
    if (latest.isEmpty())
        return;
    const juce::Rectangle<float> badge (46.0f, ((float) getHeight() - 18) / 2, (float) juce::jmax (0, getWidth() - 46), 18.0f);
    g.setColour (isMouseOver() ? Theme::fx.brighter (0.2f) : Theme::fx);
    g.fillRoundedRectangle (badge, 9.0f);
    g.setColour (juce::Colours::black);
    g.setFont (Theme::font (9.0f, Theme::ExtraBold));
    Theme::tracked (g, "UPDATE " + latest, badge, juce::Justification::centred, 0.6f);
}

void TopBar::VersionLabel::mouseUp (const juce::MouseEvent& e)
{
    // A press that turned into a drag does not open the page. With a newer version known, the
    // whole label is clickable, not just the badge.
    if (latest.isNotEmpty() && ! e.mouseWasDraggedSinceMouseDown())
        ombrex::openExternally (url);
}

//==============================================================================
TopBar::TopBar (AppState& s, broadcast::Controller* b, AskToDownload ask)
    : state (s), broadcaster (b), askToDownload (std::move (ask))
{
    if (! askToDownload)
        askToDownload = [] (const juce::String& title, const juce::String& message, const juce::String& address,
                            juce::Component* over) {
            // The box returns at once and answers later, so the address is captured by value.
            // Result 1 is the first button, Download; Later or closing the box does nothing.
            juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::InfoIcon, title, message, "Download", "Later", over,
                                                juce::ModalCallbackFunction::create ([address] (int result) {
                                                    if (result == 1)
                                                        ombrex::openExternally (address);
                                                }));
        };
    // Both arrays follow the order of the Screen values, because the index is cast to a Screen on
    // a click and compared with one in update. A new screen needs an entry in each.
    static const char* const titles[] = { "Library", "Mix Editor", "Live Decks", "Pads", "Groove" };
    static const Icons::Name icons[] = { Icons::Music, Icons::Waveform, Icons::Broadcast, Icons::Grid, Icons::Block };
    for (int i = 0; i < numScreens; ++i)
    {
        auto& t = tabs[(size_t) i];
        t = std::make_unique<ScreenTab> (titles[i], icons[i]);
        t->onClick = [this, i] { state.setScreen ((Screen) i); };
        addAndMakeVisible (*t);
    }
    for (auto* b : { &importButton, &exportButton, &broadcastButton })
    {
        b->setCaps (false);
        b->setTextHeight (14.0f);
    }

    gear.setTooltip ("Settings (Ctrl+,)");
    gear.onClick = [this] { state.openSettings ({}); };
    importButton.setTooltip ("Add music files or folders to the library");
    importButton.onClick = [this] { importChooser.open(); };
    exportButton.setTooltip ("Render the open mix to an audio file");
    exportButton.onClick = [this] { state.exportMix(); };
    broadcastButton.setTooltip ("Stream your set live to Twitch, YouTube, Kick, Mixcloud, an Icecast radio or any RTMP server");
    broadcastButton.onClick = [this] {
        // The handler is looked up at the click, so it may be set after the bar is built.
        if (broadcaster != nullptr && broadcaster->onOpenDialog)
            broadcaster->onOpenDialog();
    };
    collapse.onClick = [this] { toggleCollapsed(); };
    collapse.setTitle ("Minimise the top bar");
    version.setTooltip ("Tamberlo " + juce::String (ombrex::appVersion));

    addAndMakeVisible (help);
    addAndMakeVisible (gear);
    addAndMakeVisible (version);
    for (auto* b : std::initializer_list<juce::Component*> { &importButton, &exportButton, &broadcastButton, &collapse })
        addAndMakeVisible (b);
    // Added without being shown; resized gives it room only once it is visible.
    addChildComponent (livePill);

    // Restores the saved state directly instead of through toggleCollapsed, so nothing is written
    // back and onCollapseChanged is not called.
    collapse.setCollapsed (state.settings()->getBoolValue ("ui.topBarCollapsed", false));
    collapse.setTooltip (collapse.isCollapsed() ? "Show the full top bar" : "Minimise the top bar");

    // The callback uses the bar. The check is the last member declared, so it is destroyed first,
    // while everything the callback touches still exists.
    if (shouldCheckForUpdates())
        updateCheck = std::make_unique<UpdateChecker::Check> (UpdateChecker::feedAddress(),
                                                              [this] (std::optional<UpdateChecker::Latest> latest) {
                                                                  if (latest.has_value())
                                                                      updateFound (latest->version, latest->url, latest->notes);
                                                              });
    update();
}

TopBar::~TopBar() = default;

bool TopBar::shouldCheckForUpdates()
{
    // A feed address set in the environment turns the check on whatever the channel or data
    // folder. Otherwise only the direct and itch channels check, and only while OMBREX_DATA is
    // unset; a steam copy does not.
    if (juce::SystemStats::getEnvironmentVariable ("OMBREX_UPDATE_URL", {}).isNotEmpty())
        return true;
    const auto channel = Channel::id();
    return (channel == "direct" || channel == "itch") && juce::SystemStats::getEnvironmentVariable ("OMBREX_DATA", {}).isEmpty();
}

void TopBar::toggleCollapsed()
{
    collapse.setCollapsed (! collapse.isCollapsed());
    state.settings()->setValue ("ui.topBarCollapsed", collapse.isCollapsed());
    collapse.setTooltip (collapse.isCollapsed() ? "Show the full top bar" : "Minimise the top bar");
    // The owner hears of the change first and may resize the bar. The layout then runs in any
    // case, because the collapsed flag changes it even when the bounds stay the same.
    if (onCollapseChanged)
        onCollapseChanged();
    resized();
    repaint();
}

void TopBar::update()
{
    for (int i = 0; i < numScreens; ++i)
    {
        tabs[(size_t) i]->setSelected (i == (int) state.screen());
        // Without a notification, since a toggle that notifies would count as a click and call
        // setScreen again. setSelected does not repaint by itself, so each tab is repainted here.
        tabs[(size_t) i]->setToggleState (i == (int) state.screen(), juce::dontSendNotification);
        tabs[(size_t) i]->repaint();
    }
    juce::String topic = "getting-started";
    switch (state.screen())
    {
        case Screen::library:
            // The library screen has two topics, depending on whether its music search is shown.
            topic = state.findMusicShown() ? "find-music" : "library";
            break;
        case Screen::mixEditor:
            topic = "mix-editor";
            break;
        case Screen::liveDecks:
            topic = "live-decks";
            break;
        case Screen::pads:
            topic = "pads";
            break;
        case Screen::groove:
            topic = "groove";
            break;
        default:
            break;
    }
    help.setTopic (topic);
}

void TopBar::updateFound (const juce::String& newVersion, const juce::String& address, const juce::String& notes)
{
    // Must come before resized, which widens the label from 46 to 146 pixels once latestVersion is
    // not empty.
    version.showUpdate (newVersion, address);
    Analytics::event ("update_available", { { "new_version", newVersion } });
    version.setTooltip ("Tamberlo " + newVersion + " is available (you have " + ombrex::appVersion + "). Click to download it.");
    version.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    resized();
    repaint();

    auto* settings = state.settings();
    // The badge is shown at every start, but the question comes once per version. The version is
    // stored and saved before asking, so an unanswered box does not come back at the next start.
    // Only the last version asked about is kept.
    if (settings->getValue ("update.asked") == newVersion)
        return;
    settings->setValue ("update.asked", newVersion);
    settings->saveIfNeeded();
    auto text = "You have " + juce::String (ombrex::appVersion)
        + ". Would you like to download the new version from the Tamberlo web site?";
    if (notes.isNotEmpty())
        text << "\n\n" << notes;
    if (askToDownload)
        askToDownload ("Tamberlo " + newVersion + " is available", text, address, this);
}

// Places the tabs from left to right within total pixels and cuts off what does not fit. With tabs
// 120 wide and a total of 200, the first gets 120, the gap 6, the second the last 74 and the
// others no width. No width goes below 0.
void TopBar::layOutTabs (int start, int y, int height, int total)
{
    int x = start, left = total;
    for (auto& t : tabs)
    {
        const int w = juce::jmin (t->idealWidth(), juce::jmax (0, left));
        t->setBounds (x, y, w, juce::jmax (0, height));
        x += w;
        left -= w;
        const int gap = juce::jmin (6, juce::jmax (0, left));
        x += gap;
        left -= gap;
    }
}

void TopBar::resized()
{
    const int W = getWidth(), H = getHeight();
    // Reads the tabs' present compact state, so it has to be called again after setCompact. Five
    // compact tabs give 5 * 52 + 4 * 6 = 284.
    auto tabsTotal = [this] {
        int t = 0;
        for (auto& tab : tabs)
            t += tab->idealWidth();
        return t + 6 * (numScreens - 1);
    };
    // A row from which slices are taken at the right; every size is clamped at 0.
    struct Row
    {
        int x, y, w, h;
        juce::Rectangle<int> takeRight (int n)
        {
            // Takes no more than is left: asking 30 of a row 20 wide gives a slice of 20 and
            // leaves 0.
            const int take = juce::jlimit (0, juce::jmax (0, w), n);
            w -= take;
            return { x + w, y, take, h };
        }
        void gap (int n) { w -= juce::jlimit (0, juce::jmax (0, w), n); }
    };

    if (isCollapsed())
    {
        for (auto* c :
             std::initializer_list<juce::Component*> { &version, &help, &gear, &importButton, &exportButton, &broadcastButton })
            c->setVisible (false);
        Row row { 10, 4, juce::jmax (0, W - 20), juce::jmax (0, H - 8) };
        const auto slice = row.takeRight (30);
        // The key keeps its full size and is centred on its slice, even if the slice came out
        // narrower.
        collapse.setBounds (slice.getX() + (slice.getWidth() - 30) / 2, row.y + (row.h - 26) / 2, 30, 26);
        if (livePill.isVisible())
            livePill.setBounds (collapse.getX() - 8 - 190, (H - 26) / 2, 190, 26);
        for (auto& t : tabs)
            t->setCompact (true);
        // Measured after the tabs turn compact. Given exactly this total, layOutTabs cuts none of
        // them, and they sit in the middle of the window.
        const int total = tabsTotal();
        layOutTabs (W / 2 - total / 2, row.y, row.h, total);
        return;
    }

    for (auto* c :
         std::initializer_list<juce::Component*> { &version, &help, &gear, &importButton, &exportButton, &broadcastButton })
        c->setVisible (true);
    // Measured in the font paint uses for the expanded bar. There the name starts at 18 + 32 = 50,
    // so an offset of 80 leaves 30 pixels between it and the version.
    const int wordmark = (int) std::ceil (Theme::font (24.0f, Theme::Black, true).getStringWidthFloat ("Tamberlo"));
    version.setBounds (wordmark + 80, H / 2 - 6, version.latestVersion().isNotEmpty() ? 146 : 46, 20);

    Row row { 16, 10, juce::jmax (0, W - 32), juce::jmax (0, H - 20) };
    const auto slice = row.takeRight (30);
    collapse.setBounds (slice.getX() + (slice.getWidth() - 30) / 2, row.y + (row.h - 30) / 2, 30, 30);
    row.gap (10);
    // Each call takes the next slice from the right, so the order of the calls below is the order
    // on screen from right to left.
    auto button = [&row] (ChromeButton& b) {
        const auto r = row.takeRight (b.idealWidth());
        b.setBounds (r.getX(), 11, r.getWidth(), juce::jmax (0, row.h - 2));
        row.gap (10);
    };
    if (livePill.isVisible())
    {
        // The LIVE pill takes the Broadcast Live button's place while a broadcast runs.
        const auto r = row.takeRight (190);
        livePill.setBounds (r.getX(), row.y + (row.h - 26) / 2, 190, 26);
        row.gap (10);
        // Hidden again here, because the loop above has just shown it.
        broadcastButton.setVisible (false);
    }
    button (exportButton);
    if (! livePill.isVisible())
        button (broadcastButton);
    button (importButton);
    help.setBounds (row.takeRight (32));
    row.gap (6);
    gear.setBounds (row.takeRight (32));

    // The tabs may use the span from L, 12 pixels after the version, to 12 pixels before the gear,
    // which is A wide.
    const int L = version.getRight() + 12;
    const int A = juce::jmax (0, (row.x + row.w - 12) - L);
    for (auto& t : tabs)
        t->setCompact (false);
    int total = tabsTotal();
    // If the full titles do not fit, all tabs turn compact together, and the total is measured
    // again.
    if (A < total)
    {
        for (auto& t : tabs)
            t->setCompact (true);
        total = tabsTotal();
    }
    const int c = W / 2 - total / 2;
    // Centred in the window if possible, else moved left until the end fits, but never before L.
    // With L 300, A 450, total 400 and W 1200, the centred start of 400 would end at 800, past
    // 750, so the tabs start at 350.
    const int start = L > c ? L : juce::jmin (c, juce::jmax (L, L + A - total));
    layOutTabs (start, 10, row.h, total);
}

void TopBar::paint (juce::Graphics& g)
{
    const bool c = isCollapsed();
    Theme::panel (g, *this, c ? 12.0f : 16.0f);
    const float x0 = c ? 14.0f : 18.0f;
    const float available = (float) juce::jmax (0, getWidth() - (c ? 28 : 36));
    // The collapsed mark is the same drawing at 0.66 of its size: 24 * 0.66 = 15.84.
    const float unit = c ? 15.84f : 24.0f, s = c ? 0.66f : 1.0f;
    const float cy = (float) getHeight() / 2;
    static const float heights[] = { 0.35f, 0.65f, 1.0f, 0.75f, 0.95f, 0.5f, 0.30f };
    for (int j = 0; j < 7; ++j)
    {
        const float h = unit * heights[j];
        g.setColour (j == 2 || j == 4 ? Theme::actionRed.brighter (0.15f) : Theme::actionRed);
        // The bars are 3.6 apart and 2.4 wide, so at full size the seventh ends at 24, and the
        // name follows at 32.
        g.fillRoundedRectangle (x0 + (float) j * 3.6f * s, cy - h / 2, 2.4f * s, h, 1.2f * s);
    }
    const float textX = x0 + 32 * s;
    const juce::Rectangle<float> box (textX, 0, juce::jmax (0.0f, x0 + available - textX), (float) getHeight());
    g.setFont (Theme::font (unit, Theme::Black, true));
    g.setColour (juce::Colours::black);
    // The black copy one pixel down and right is drawn first, as a shadow under the white name.
    g.drawText ("Tamberlo", box.translated (1, 1), juce::Justification::centredLeft, false);
    g.setColour (juce::Colours::white);
    g.drawText ("Tamberlo", box, juce::Justification::centredLeft, false);
}
