#pragma once
#include "app_state/AppState.h"
#include "app/UpdateChecker.h"
#include "broadcast_ui/LivePill.h"
#include "library_ui/ImportChooser.h"
#include "ui/Buttons.h"
#include <array>

/** A screen's tab in the top bar: icon and title, or the icon alone when compact. */
class ScreenTab : public PressButton
{
public:
    ScreenTab (const juce::String& title, Icons::Name icon);
    ~ScreenTab() override;

    /// 52 when compact, otherwise the title's width plus 66.
    int idealWidth() const;
    /// Compact shows the icon alone with the title as tooltip; repaints on a change.
    void setCompact (bool shouldBeCompact);
    bool isCompact() const noexcept { return compact; }
    /// Marks the tab as the current screen's; the next paint shows it.
    void setSelected (bool isCurrent) noexcept { selected = isCurrent; }
    bool isSelected() const noexcept { return selected; }

protected:
    void paintButton (juce::Graphics&, bool over, bool down) override;

private:
    bool selected = false;
    bool compact = false;
    juce::String title;
    Icons::Name icon;
};

/** The round settings gear of the top bar. */
class SettingsGearButton : public PressButton
{
public:
    SettingsGearButton();
    ~SettingsGearButton() override;

protected:
    void paintButton (juce::Graphics&, bool over, bool down) override;
};

/** The strip above the screens: the mark and version (or the update badge), one tab
    per screen, help, the settings gear, Import, Export, Broadcast Live and the collapse
    button. It starts the update check and shows its result. Message thread. */
class TopBar : public juce::Component
{
public:
    /** The chevron key that collapses and expands the bar. */
    class CollapseButton : public PressButton
    {
    public:
        /// The chevron points down while collapsed; repaints on a change.
        void setCollapsed (bool shouldBeCollapsed);
        bool isCollapsed() const noexcept { return collapsed; }

    protected:
        void paintButton (juce::Graphics&, bool over, bool down) override;

    private:
        bool collapsed = false;
    };

    /** "v" and the program's version, or that and an UPDATE badge once a newer one is known. */
    class VersionLabel : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        /// Shows the badge for a newer version; a click opens its download address.
        void showUpdate (const juce::String& newVersion, const juce::String& address);
        /// The newer version shown, or empty.
        const juce::String& latestVersion() const noexcept { return latest; }

        void paint (juce::Graphics&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseEnter (const juce::MouseEvent&) override { repaint(); }
        void mouseExit (const juce::MouseEvent&) override { repaint(); }

    private:
        juce::String latest, url;
    };

    /** Asks whether to download a new version (title, message, address, the bar). */
    using AskToDownload = std::function<void (const juce::String&, const juce::String&, const juce::String&, juce::Component*)>;

    /// broadcaster: the broadcast controller the Broadcast Live button and the LIVE pill
    /// work with (null: none, the button does nothing). ask: empty gives a Download / Later
    /// box that opens the address in the browser.
    TopBar (AppState& state, broadcast::Controller* broadcaster, AskToDownload ask = {});
    ~TopBar() override;

    /** Marks the current screen's tab and points help at the screen's topic. */
    void update();
    /** Shows a newer version: the badge, its tooltip and, once per version, a question. */
    void updateFound (const juce::String& version, const juce::String& url, const juce::String& notes);

    bool isCollapsed() const noexcept { return collapse.isCollapsed(); }
    /** What a click on the collapse button does. */
    void toggleCollapsed();

    /** Whether the constructor's rule lets the update check run. */
    static bool shouldCheckForUpdates();

    /** Called after the bar is collapsed or expanded. */
    std::function<void()> onCollapseChanged;

    /** The tab of a screen (tests and layout). */
    ScreenTab& tab (int index) { return *tabs[(size_t) index]; }

    /** Lets go of the broadcast controller before it goes away: the LIVE pill stops reading it. */
    void forgetBroadcaster() { livePill.setController (nullptr); }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    AppState& state;
    broadcast::Controller* const broadcaster;
    AskToDownload askToDownload;
    CollapseButton collapse;
    std::array<std::unique_ptr<ScreenTab>, numScreens> tabs;
    HelpButton help { "getting-started" };
    SettingsGearButton gear;
    VersionLabel version;
    ChromeButton importButton { "Import", Icons::Import, juce::Colour (0xffebebeb) };
    ChromeButton exportButton { "Export", Icons::Export, juce::Colour (0xfff5811f) };
    ChromeButton broadcastButton { "Broadcast Live", Icons::Broadcast, Theme::actionRed };
    /// Shown while a broadcast runs, in the Broadcast Live button's place.
    broadcast::LivePill livePill { broadcaster };
    ImportChooser importChooser { state };
    /// The update check at start, when this copy looks for updates; cut when the bar goes.
    std::unique_ptr<UpdateChecker::Check> updateCheck;

    void layOutTabs (int start, int y, int height, int total);
};
