/*
 * Runs the browsing panel of the decks screen, which shows mixes, filtered library tracks or
 * suggestions for the next track. User choices arrive through setView(), pickSource(), showMix()
 * and applyFilter(), which change the panel's state and then refill a list; tabs, filters and the
 * vocal choice are kept in the settings. The library views and the suggestions share one
 * libraryList, so changing between them means filling it again. Library changes arrive by listener
 * and may be put off until tick(), which also follows auto-mix, the decks and the controllers'
 * browse selection.
 */
#include "decks_ui/DeckSidePanel.h"
#include "audio/Deck.h"
#include "audio/DeckEngine.h"
#include "browse/Suggest.h"
#include "decks/AutoMix.h"
#include "decks/ControllerDispatch.h"
#include "decks/DeckLibrary.h"
#include "decks/Mixer.h"
#include "decks/Tempo.h"
#include "library/Library.h"
#include "stems/StemService.h"
#include "ui/Theme.h"

using ombrex::Browse::isLibraryView;

namespace
{
// Indexed by the View value and also written to the settings as the stored tab. A renamed entry
// would no longer match what users have saved, and the constructor would then open the Mixes tab.
const char* const viewNames[] = { "library", "mix", "artists", "genres", "favorites", "next" };

struct TabSpec
{
    int icon;
    const char* label;
};
// Tab i opens (View) i, so this order must match viewNames: index 4 is Favorites in both.
const TabSpec tabSpecs[] = { { 12, "Tracks" }, { 2, "Mixes" },      { 31, "Artists" },
                             { 32, "Genres" }, { 30, "Favorites" }, { 13, "Next" } };

/// The integer at the end of a text: its trailing digits, negative after a "-".
int trailingInteger (const juce::String& id)
{
    // Walks back from the end over the digits: "vocals:2" stops at index 7 and gives 2. A text
    // without trailing digits leaves an empty substring, which reads as 0.
    int start = id.length();
    while (start > 0 && juce::CharacterFunctions::isDigit (id[start - 1]))
        --start;
    const int value = id.substring (start).getIntValue();
    return start > 0 && id[start - 1] == '-' ? -value : value;
}
}

juce::String DeckSidePanel::viewName (View v)
{
    const int i = (int) v;
    return i >= 0 && i < 6 ? viewNames[i] : "library";
}

juce::PropertiesFile& DeckSidePanel::settings() const
{
    return decks.settings;
}

// The order of the steps counts. The lists exist before the header, callbacks and viewports that
// refer to them, the saved filters are read before the buttons are labelled, and setView() comes
// last because it fills the lists using all of that.
DeckSidePanel::DeckSidePanel (const Parts& d) : decks (d)
{
    autoMixButton.setIcon (Icons::Play);
    autoMixButton.setKeyColour (Theme::transport);
    searchField.setBoxed (true);
    const char* labels[] = { "BPM", "Key", "Genre", "Duration" };
    for (size_t i = 0; i < 4; ++i)
        filterKeys[i] = std::make_unique<KeyButton> (labels[i], Theme::actionRed);
    listButton.setIcon (Icons::List);
    listButton.setIconColour (Theme::label);
    gridButton.setIcon (Icons::Grid);
    gridButton.setIconColour (Theme::label);
    placeButton = std::make_unique<PlaceButton> (*this);

    mixList = std::make_unique<MixList> (decks);
    libraryList = std::make_unique<LibraryList> (decks);
    libraryList->order = ombrex::Browse::SortOrder::parse (settings().getValue ("decks.librarySort", "title:asc"));
    libraryList->gridWanted = settings().getBoolValue ("decks.libraryGrid", false);
    libraryHeader = std::make_unique<LibraryHeader> (*libraryList);
    addChildComponent (*libraryHeader);
    tabBar = std::make_unique<TabBar>();
    sourceList = std::make_unique<SourceList>();

    libraryList->onRefilled = [this] { libraryHeader->repaint(); };
    // A new rating can bring a track into the favorites or take it out, so that view has to be
    // filtered again.
    libraryList->onRated = [this] {
        if (view == View::favorites)
            libraryList->update (searchField.text());
    };
    // Gives the list a way to make a filter instead of a finished one, so each call picks up the
    // view, source and filters as they are at that moment.
    libraryList->makeFilter = [this] { return trackFilter(); };

    for (auto* v : { &mixViewport, &listViewport, &sourceViewport })
    {
        v->setScrollBarsShown (true, false, false, false);
        addChildComponent (*v);
    }
    // The false keeps ownership here: the lists belong to the panel's unique_ptrs, and a viewport
    // that also deleted them would free them twice.
    mixViewport.setViewedComponent (mixList.get(), false);
    listViewport.setViewedComponent (libraryList.get(), false);
    sourceViewport.setViewedComponent (sourceList.get(), false);
    sourceViewport.setScrollBarThickness (6);

    addChildComponent (modeSwitch);
    modeSwitch.setTitle ("Panel view");
    // Three segments stand for six views. Going the other way, setView() lights the middle segment
    // for the tracks, artists, genres and favorites alike.
    modeSwitch.onChange = [this] (int n) { setView (n == 0 ? View::mix : n == 1 ? View::library : View::next); };

    for (const auto& t : tabSpecs)
        tabBar->tabs.push_back ({ t.icon, t.label });
    tabBar->onSelect = [this] (int i) { setView ((View) juce::jlimit (0, 5, i)); };
    addChildComponent (*tabBar);
    sourceList->onPick = [this] (const juce::String& id) { pickSource (id); };

    addChildComponent (vocalsSwitch);
    vocalsSwitch.setTitle ("Vocal choice");
    // A hand-edited or damaged settings file may hold any number: keep it to the three segments.
    vocalsSwitch.setSelected (juce::jlimit (0, 2, settings().getIntValue ("decks.nextVocals", 0)));
    vocalsSwitch.onChange = [this] (int n) { chooseVocals (n); };

    addChildComponent (mixChooser);
    mixChooser.setTitle ("Shown mix");
    mixChooser.onChange = [this] {
        // The item index is also the index in mixIds, since rebuildMixMenu() fills both together.
        // It is -1 when nothing is selected.
        const int i = mixChooser.getSelectedItemIndex();
        if (i < 0 || i >= mixIds.size())
            return;
        showMix (mixIds[i], true);
    };
    addChildComponent (autoMixButton);
    autoMixButton.setTitle ("Auto-mix");
    autoMixButton.onClick = [this] {
        if (shownMixId.isEmpty())
            return;
        // The button stops the run when it belongs to the shown mix; in the other cases it starts
        // the shown mix. tick() draws the icon by the same test.
        if (decks.autoMix.run() && decks.autoMix.run()->mixId == shownMixId)
            decks.autoMix.stopAutoMix();
        else
            decks.autoMix.startAutoMix (shownMixId, 0);
    };

    addAndMakeVisible (*placeButton);
    placeButton->setTooltip ("Move this panel: left, right or below the decks");
    placeButton->onClick = [this] { showPlacementMenu(); };

    addChildComponent (searchField);
    searchField.onChange = [this] (const juce::String& text) {
        libraryList->update (text);
        resized();
    };

    // Both numbers later index the range tables, so a stored 99 becomes 6 for the tempo and 4 for
    // the length. Index 0 means no limit.
    bpmRange = juce::jlimit (0, 6, settings().getIntValue ("decks.filter.bpm", 0));
    lengthRange = juce::jlimit (0, 4, settings().getIntValue ("decks.filter.length", 0));
    keyFilter = settings().getValue ("decks.filter.key", {});
    genreFilter = settings().getValue ("decks.filter.genre", {});

    const char* tips[] = { "Show tracks in a tempo range", "Show tracks in a key, or that fit a loaded deck's key",
                           "Show one genre", "Show tracks of a length" };
    for (int i = 0; i < 4; ++i)
    {
        auto& key = *filterKeys[(size_t) i];
        key.setFontSize (13.0f);
        key.setMenuArrow (true);
        key.setLitWhen ([this, i] {
            // A key lights while its own filter narrows the list: a range index above 0, or a key
            // or genre text that isn't empty.
            return i == 0 ? bpmRange > 0 : i == 1 ? keyFilter.isNotEmpty() : i == 2 ? genreFilter.isNotEmpty() : lengthRange > 0;
        });
        key.onClick = [this, i] { showFilterMenu (i); };
        key.setTooltip (tips[i]);
        addChildComponent (key);
    }
    listButton.setTooltip ("Show the tracks as a list");
    gridButton.setTooltip ("Show the tracks as a grid of artwork");
    for (auto* b : { &listButton, &gridButton })
    {
        const bool grid = b == &gridButton;
        b->onClick = [this, grid] {
            libraryList->gridWanted = grid;
            settings().setValue ("decks.libraryGrid", grid);
            resized();
            repaint();
        };
        addChildComponent (*b);
    }

    updateFilterButtons();
    rebuildMixMenu();
    decks.library.addListener (this);
    // The count to compare the first change message with; changeListenerCallback() takes an
    // unchanged count to mean that the change was not announced.
    changesHeard = decks.library.library().changeCount();

    // Until the user picks a tab, a library without mixes opens on its tracks, not on an empty Mixes tab.
    const auto stored = settings().getValue ("decks.panelTab", decks.library.library().mixes().empty() ? "library" : "mix");
    // Stays on the mixes if the stored name matches none of viewNames.
    View v = View::mix;
    for (int i = 0; i < 6; ++i)
        if (stored == viewNames[i])
            v = (View) i;
    source = settings().getValue ("decks.panelSource", "all");
    setView (v);
}

DeckSidePanel::~DeckSidePanel()
{
    // Stop listening first, so that the library can't call a panel that is being destroyed. The
    // children are then detached before the members that own them go.
    decks.library.removeListener (this);
    removeAllChildren();
}

void DeckSidePanel::setView (View v)
{
    // Compared before view is overwritten; the source reset below depends on it.
    const bool changed = v != view;
    view = v;
    modeSwitch.setSelected (v == View::mix ? 0 : v == View::next ? 2 : 1);
    modeSwitch.repaint();
    tabBar->currentTab = (int) v;
    tabBar->repaint();
    settings().setValue ("decks.panelTab", viewName (v));
    // A source picked in one library view, such as a single artist, may mean nothing in another,
    // so a change of view starts from "all". Calling this again with the same view keeps the
    // source.
    if (isLibraryView (v) && changed)
        source = "all";
    settings().setValue ("decks.panelSource", source);
    // Has to run before the list is filled: it may replace source with another row, and the track
    // filter reads source.
    rebuildSources();
    // The suggestions share libraryList with the library views, which may have overwritten it.
    // Clearing the key makes updateNext() fill the list again even if the decks haven't changed.
    nextKey = {};
    if (v == View::next)
        updateNext();
    else
        libraryList->update (searchField.text());
    resized();
    repaint();
}

// The form of the id depends on the view, as built in rebuildSources(): "mix:" and a mix id,
// "vocals:" and a number, or the plain source of a library view.
void DeckSidePanel::pickSource (const juce::String& id)
{
    if (view == View::mix)
    {
        // Cuts the four characters of the prefix, so "mix:ab" shows mix "ab". An id without the
        // prefix shows no mix.
        const auto mixId = id.startsWith ("mix:") ? id.substring (4) : juce::String();
        showMix (mixId, true);
        repaint();
    }
    else if (view == View::next)
    {
        // The switch and the side list offer the same choice, so a pick in the list moves the
        // switch, and chooseVocals() then takes the number from there.
        vocalsSwitch.setSelected (trailingInteger (id));
        vocalsSwitch.repaint();
        chooseVocals (vocalsSwitch.getSelected());
    }
    else
    {
        source = id;
        libraryList->update (searchField.text());
        resized();
    }
}

void DeckSidePanel::chooseVocals (int n)
{
    settings().setValue ("decks.nextVocals", n);
    recomputeNext();
    if (view == View::next)
    {
        // Must be built exactly as in rebuildSources(), or the side list would have no matching
        // row to mark.
        sourceList->selected = "vocals:" + juce::String (n);
        sourceList->repaint();
    }
}

// Makes a mix the shown one in the chooser and the track list. writeCurrentMix is true for a
// user's pick and also changes the application's current mix; rebuildMixMenu() passes it only when
// the shown mix really became another one.
void DeckSidePanel::showMix (const juce::String& id, bool writeCurrentMix)
{
    shownMixId = id;
    if (writeCurrentMix)
        decks.library.setCurrentMix (shownMixId);
    // Combo box ids are the index plus 1, because JUCE keeps 0 for "nothing selected". An unknown
    // or empty mix gives -1 + 1 = 0 and so clears the box. No notification is sent, as onChange
    // would call this method again.
    mixChooser.setSelectedId (mixIds.indexOf (shownMixId) + 1, juce::dontSendNotification);
    mixList->mixId = shownMixId;
    mixList->update();
    resized();
}

void DeckSidePanel::rebuildMixMenu()
{
    // Remembered before the search below can change shownMixId, to tell a real change from a plain
    // re-selection.
    const auto before = shownMixId;
    mixIds.clear();
    mixChooser.clear (juce::dontSendNotification);
    for (const auto& m : decks.library.library().mixes())
    {
        mixIds.add (m.id);
        // The size after adding is the index plus 1, the id that showMix() and tick() select by.
        mixChooser.addItem (m.name.isNotEmpty() ? m.name : juce::String ("(untitled)"), mixIds.size());
    }
    // When the shown mix is gone, the replacement is looked for in this order: the application's
    // current mix, the first mix with entries, the first mix of all. With no mixes the id stays
    // empty.
    if (! mixIds.contains (shownMixId))
    {
        shownMixId = {};
        if (mixIds.contains (decks.library.currentMix()))
            shownMixId = decks.library.currentMix();
        else
        {
            for (const auto& m : decks.library.library().mixes())
                if (! m.entries.empty())
                {
                    shownMixId = m.id;
                    break;
                }
            if (shownMixId.isEmpty() && ! mixIds.isEmpty())
                shownMixId = mixIds[0];
        }
    }
    // The application's current mix is the mix editor's: it follows the panel only when
    // the shown mix really changed, never on a plain re-selection after a library change.
    showMix (shownMixId, shownMixId.isNotEmpty() && shownMixId != before);
    repaint();
}

void DeckSidePanel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The list moves just the tracks the changes named; a message that no announced
    // change explains may have changed any track.
    const auto& library = decks.library.library();
    // This runs even if the rebuild is then put off, so the need for a full sort isn't lost while
    // waiting.
    if (library.changeCount() == changesHeard)
        libraryList->forgetOrder();
    changesHeard = library.changeCount();

    // Sorting a large library takes tens of milliseconds, and a background analysis sends
    // a change for every finished track: a costly rebuild waits for the screen's tick, so
    // rebuilding takes at most about a tenth of the message thread.
    if (rebuildCostMs > 4.0 && decks.model.nowHiRes() - rebuiltAtMs < 10.0 * rebuildCostMs)
    {
        libraryChanged = true;
        return;
    }
    rebuildForLibrary();
}

// Rebuilds the lists and times the work. The cost and the end time set how long the next rebuild
// has to wait, both in changeListenerCallback() and in tick().
void DeckSidePanel::rebuildForLibrary()
{
    const auto start = decks.model.nowHiRes();
    libraryChanged = false;
    rebuildLists();
    rebuiltAtMs = decks.model.nowHiRes();
    rebuildCostMs = rebuiltAtMs - start;
}

void DeckSidePanel::rebuildLists()
{
    // The mix menu comes first because it may choose another shownMixId, which rebuildSources()
    // selects. The sources come before the track list because they may replace source, which the
    // filter reads.
    rebuildMixMenu();
    rebuildSources();
    if (view == View::next)
        recomputeNext();
    else
        libraryList->update (searchField.text());
}

void DeckSidePanel::rebuildSources()
{
    const auto& lib = decks.library.library();
    auto rows = ombrex::Browse::sources (view, lib.tracks(), decks.library.smartCrates(), lib.mixes());
    // The row that should be selected, in the id form of the present view. It is worked out anew
    // each time from the mix, the switch or the source, so the side list holds no choice of its
    // own.
    juce::String wanted = view == View::mix ? "mix:" + shownMixId
        : view == View::next                ? "vocals:" + juce::String (vocalsSwitch.getSelected())
                                            : source;
    const auto selection = ombrex::Browse::settle (rows, wanted);
    // The result is stored back for library views alone; in the other two the choice belongs to
    // shownMixId or the vocals switch.
    if (isLibraryView (view))
        source = selection;
    sourceList->selected = selection;
    sourceList->items = std::move (rows);
    // Rows are 30 high with 4 to spare, so 10 rows make 304. The width leaves 8 for the scroll
    // bar, which is 6 thick, and never falls below 10, even before the viewport has a size.
    sourceList->setSize (juce::jmax (sourceViewport.getWidth() - 8, 10), (int) sourceList->items.size() * 30 + 4);
    sourceList->repaint();
}

// Fills the track list again after a filter change, leaving the sources and the mix menu as they
// are.
void DeckSidePanel::refill()
{
    if (view == View::next)
        recomputeNext();
    else
        libraryList->update (searchField.text());
}

// Called regularly with a running count. The put-off rebuild and the auto-mix state are looked at
// on every call; the suggestions, the mix list and the browse cursor on every tenth.
void DeckSidePanel::tick (int tickCount)
{
    if (libraryChanged && decks.model.nowHiRes() - rebuiltAtMs >= 10.0 * rebuildCostMs)
        rebuildForLibrary();
    const bool running = decks.autoMix.run().has_value();
    // While auto-mix runs, the panel follows its mix, provided the chooser lists it. This sets the
    // fields directly instead of calling showMix(), so the application's current mix is left
    // alone.
    if (running && decks.autoMix.run()->mixId != shownMixId && mixIds.contains (decks.autoMix.run()->mixId))
    {
        shownMixId = decks.autoMix.run()->mixId;
        mixChooser.setSelectedId (mixIds.indexOf (shownMixId) + 1, juce::dontSendNotification);
        mixList->mixId = shownMixId;
        mixList->update();
        if (view == View::mix)
        {
            sourceList->selected = "mix:" + shownMixId;
            sourceList->repaint();
        }
        resized();
    }
    // Worked out after the step above, so a mix that was just followed already gets the stop icon.
    const bool stops = running && decks.autoMix.run()->mixId == shownMixId;
    autoMixButton.setIcon (stops ? Icons::Stop : Icons::Play);
    autoMixButton.setKeyColour (stops ? Theme::fx : Theme::transport);
    autoMixButton.setLit (stops);
    autoMixButton.setTooltip (stops ? "Stop auto-mix" : "Auto-mix: play this mix across decks A and B");
    if (tickCount % 10 != 0)
        return;

    // Polled because nothing here announces a moved crossfader or tempo. It returns early while
    // its key is unchanged.
    if (view == View::next)
        updateNext();
    autoMixButton.repaint();
    const int before = mixList->getHeight();
    mixList->update();
    if (mixList->getHeight() != before)
        resized();
    repaint (captionArea);
    const auto& cursor = decks.controllers.browseSelection();
    if (listViewport.isVisible() && cursor.isNotEmpty() && libraryList->items.contains (cursor))
    {
        // Scrolls once for each new selection, so the user can scroll away from the selected track
        // without being pulled back.
        if (cursor != lastBrowsedId)
        {
            lastBrowsedId = cursor;
            const int top = (int) libraryList->cell (libraryList->items.indexOf (cursor)).getY();
            // Row heights of the grid, the wide list and the narrow list. They have to agree with
            // what cell() lays out, or a row cut off at the lower edge would count as visible.
            const int rowH = libraryList->isGrid() ? 218 : libraryList->isWide() ? 36 : 40;
            const int viewTop = listViewport.getViewPositionY(), viewH = listViewport.getViewHeight();
            // Scrolls when a part of the row is out of view and puts its top at mid-height: with
            // top 1000 and a view height of 400 the position becomes 800. Near the start it stops
            // at 0.
            if (top < viewTop || top + rowH > viewTop + viewH)
                listViewport.setViewPosition (listViewport.getViewPositionX(), juce::jmax (0, top - viewH / 2));
        }
        libraryList->repaint();
    }
}

//==============================================================================
// Filters

ombrex::Browse::Filter DeckSidePanel::filterState() const
{
    ombrex::Browse::Filter f;
    f.wide = getWidth() >= ombrex::Browse::wideWidth;
    f.view = view;
    f.source = source;
    f.bpmRange = bpmRange;
    f.lengthRange = lengthRange;
    f.keyFilter = keyFilter;
    f.genreFilter = genreFilter;
    return f;
}

// The context borrows pointers to the library's crates and mixes, so a filter built on it is meant
// for use at once and not for keeping across library changes.
ombrex::Browse::FilterContext DeckSidePanel::filterContext() const
{
    ombrex::Browse::FilterContext c;
    c.crates = &decks.library.smartCrates();
    c.mixes = &decks.library.library().mixes();
    c.decks = { decks.model.track (0), decks.model.track (1) };
    return c;
}

// Tests a single track by the same rule and state as trackFilter(), so the two agree.
bool DeckSidePanel::keeps (const ombrex::Track& track) const
{
    return ombrex::Browse::keeps (track, filterState(), filterContext());
}

std::function<bool (const ombrex::Track&)> DeckSidePanel::trackFilter() const
{
    auto f = filterState();
    // A null function stands for "keep every track" and saves a test per track when no filter is
    // set.
    if (ombrex::Browse::keepsEverything (f))
        return nullptr;
    // State and context are captured once, so a pass over the whole library doesn't gather them
    // again for each track.
    return [f = std::move (f), c = filterContext()] (const ombrex::Track& t) { return ombrex::Browse::keeps (t, f, c); };
}

void DeckSidePanel::updateFilterButtons()
{
    const auto& bpm = ombrex::Browse::bpmRanges();
    const auto& length = ombrex::Browse::lengthRanges();
    filterKeys[0]->setLabel (bpmRange == 0 ? juce::String ("BPM")
                                           : juce::String (bpm[(size_t) juce::jlimit (0, 6, bpmRange)].label));
    // "fit" is a marker kept in the same field as real key names, so it needs a label of its own.
    filterKeys[1]->setLabel (keyFilter.isEmpty()      ? juce::String ("Key")
                                 : keyFilter == "fit" ? juce::String ("Fits deck")
                                                      : keyFilter);
    // Cut to 14 characters to suit the button: "Progressive House" shows as "Progressive Ho". The
    // filter itself keeps the whole name.
    filterKeys[2]->setLabel (genreFilter.isEmpty() ? juce::String ("Genre") : genreFilter.substring (0, 14));
    filterKeys[3]->setLabel (lengthRange == 0 ? juce::String ("Duration")
                                              : juce::String (length[(size_t) juce::jlimit (0, 4, lengthRange)].label));
    for (auto& k : filterKeys)
        k->repaint();
}

// Stores one filter and refreshes the panel. Tempo and length use row and ignore text; key and
// genre do the opposite. Index 3 is handled by the default case.
void DeckSidePanel::applyFilter (int index, int row, const juce::String& text)
{
    switch (index)
    {
        case 0:
            bpmRange = juce::jlimit (0, 6, row);
            settings().setValue ("decks.filter.bpm", bpmRange);
            break;
        case 1:
            keyFilter = text;
            settings().setValue ("decks.filter.key", keyFilter);
            break;
        case 2:
            genreFilter = text;
            settings().setValue ("decks.filter.genre", genreFilter);
            break;
        default:
            lengthRange = juce::jlimit (0, 4, row);
            settings().setValue ("decks.filter.length", lengthRange);
            break;
    }
    updateFilterButtons();
    refill();
    resized();
    repaint();
}

void DeckSidePanel::showFilterMenu (int index)
{
    juce::PopupMenu menu;
    // The menu is asynchronous and may be answered after the panel is gone, so the callbacks hold
    // a SafePointer and do nothing once it is null.
    juce::Component::SafePointer<DeckSidePanel> safe (this);
    auto choose = [safe, index] (int row, juce::String text) {
        return [safe, index, row, text] {
            if (safe != nullptr)
                safe->applyFilter (index, row, text);
        };
    };
    const auto& lib = decks.library.library();
    if (index == 0 || index == 3)
    {
        const int current = index == 0 ? bpmRange : lengthRange;
        if (index == 0)
            for (int j = 0; j < (int) ombrex::Browse::bpmRanges().size(); ++j)
                menu.addItem (ombrex::Browse::bpmRanges()[(size_t) j].label, true, j == current, choose (j, {}));
        else
            for (int j = 0; j < (int) ombrex::Browse::lengthRanges().size(); ++j)
                menu.addItem (ombrex::Browse::lengthRanges()[(size_t) j].label, true, j == current, choose (j, {}));
    }
    else if (index == 1)
    {
        menu.addItem ("Any key", true, keyFilter.isEmpty(), choose (0, {}));
        // Without a track on either deck there is nothing to fit, so the item is greyed out.
        const bool loaded = decks.model.track (0) != nullptr || decks.model.track (1) != nullptr;
        menu.addItem ("Fits a loaded deck", loaded, keyFilter == "fit", choose (0, "fit"));
        menu.addSeparator();
        for (const auto& k : ombrex::Browse::keyChoices (lib.tracks()))
            menu.addItem (k, true, k == keyFilter, choose (0, k));
    }
    else
    {
        menu.addItem ("Any genre", true, genreFilter.isEmpty(), choose (0, {}));
        menu.addSeparator();
        for (const auto& g : ombrex::Browse::genreChoices (lib.tracks()))
            menu.addItem (g, true, g.equalsIgnoreCase (genreFilter), choose (0, g));
    }
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (filterKeys[(size_t) juce::jlimit (0, 3, index)].get()));
}

//==============================================================================
// What fits next

void DeckSidePanel::recomputeNext()
{
    // updateNext() never builds an empty key, so clearing it forces a new ranking. Edits that
    // leave the number of tracks unchanged need this, because they don't show in the key.
    nextKey = {};
    updateNext();
}

// Ranks the library against the deck that Suggest names as the reference and fills libraryList
// with the best matches. The key makes repeated calls cheap, which lets tick() poll it.
void DeckSidePanel::updateNext()
{
    const auto& lib = decks.library.library();
    std::array<ombrex::Suggest::DeckHearing, 2> hearing;
    for (int d = 0; d < 2; ++d)
    {
        const auto& id = decks.model.deck (d).trackId;
        // A deck counts as loaded only if the library still knows its track; refTrack is looked up
        // there too.
        hearing[(size_t) d].loaded = id.isNotEmpty() && lib.track (id) != nullptr;
        hearing[(size_t) d].playing = decks.model.engine().deck (d).isPlaying();
        hearing[(size_t) d].volume = decks.mixer.state (d).volume;
    }
    const int ref = ombrex::Suggest::referenceDeck (decks.model.crossfader(), hearing[0], hearing[1]);
    // A negative ref means that there is no reference deck. refTrack is then null and the panel
    // asks the user to load a track.
    const ombrex::Track* refTrack = ref >= 0 ? lib.track (decks.model.deck (ref).trackId) : nullptr;
    const auto effective = ref >= 0 ? decks.tempo.effectiveBPM (ref) : std::optional<double>();
    const int choice = vocalsSwitch.getSelected();
    // Joins the reference deck, its track, its effective tempo, the vocal choice and the number of
    // tracks. A difference in one of them, such as a changed tempo, leads to a new ranking.
    const auto key = juce::String (ref) + (refTrack != nullptr ? refTrack->id : juce::String())
        + juce::String (effective ? *effective : 0.0, 0) + juce::String (choice) + juce::String ((int) lib.tracks().size());
    if (key == nextKey)
        return;
    nextKey = key;
    libraryList->items.clear();
    libraryList->suggestionMode = true;
    libraryHeader->repaint();

    if (refTrack == nullptr)
    {
        nextMessage = "Load a track on a deck to see what fits next";
        libraryList->fit (libraryList->getWidth());
        repaint();
        return;
    }

    const int vocals = choice == 1 || choice == 2 ? choice : 0;
    // The reference is compared at the tempo it is playing at: a 120 BPM track sped up to 126
    // counts as 126. The track's own BPM is used when there is no effective tempo.
    ombrex::SuggestCandidate reference { refTrack->id.toStdString(), effective ? effective : refTrack->bpm, refTrack->key(),
                                         refTrack->energy, refTrack->vocalPresence };
    std::vector<ombrex::SuggestCandidate> candidates;
    candidates.reserve (lib.tracks().size());
    juce::StringArray unmeasured;
    for (const auto& t : lib.tracks())
    {
        // A track that is already on a deck is no use as the next one.
        if (t.id == decks.model.deck (0).trackId || t.id == decks.model.deck (1).trackId)
            continue;
        candidates.push_back ({ t.id.toStdString(), t.bpm, t.key(), t.energy, t.vocalPresence });
        // These tracks have stems ready but no vocal value yet, so they can be measured.
        if (! t.vocalPresence && t.stemStatus == ombrex::StemStatus::ready)
            unmeasured.add (t.id);
    }
    // Asked for only when the vocal choice matters. The candidates already hold copies of the old
    // values, so this ranking doesn't use the new ones.
    if (vocals != 0 && ! unmeasured.isEmpty())
        decks.library.measureVocals (unmeasured);

    const auto ranked = ombrex::Suggest::rank (reference, candidates, { vocals });
    for (const auto& [id, score] : ranked)
    {
        // Shows the first 60 in ranked order.
        if (libraryList->items.size() >= 60)
            break;
        libraryList->items.add (juce::String::fromUTF8 (id.c_str()));
    }
    // The controllers browse the same list in the same order, so tick() can find their selection
    // among the items.
    decks.controllers.setBrowseList (libraryList->items);
    // Reads, for example, "Fits deck A: Title · 126.0 BPM 8A". The tempo is left out if it isn't
    // known.
    nextMessage = "Fits deck " + juce::String (ref == 0 ? "A" : "B") + ": " + refTrack->title
        + juce::String::fromUTF8 (" \xc2\xb7 ") + (effective ? juce::String (*effective, 1) + " BPM " : juce::String())
        + refTrack->keyText;
    if (libraryList->items.isEmpty())
        nextMessage = vocals != 0 ? "Nothing fits yet (vocals are measured once a track's stems are split)"
                                  : "Nothing in the library is within 6% and a compatible key";
    libraryList->fit (libraryList->getWidth());
    repaint();
}

//==============================================================================
// Drawing

std::function<void (juce::Graphics&)> DeckSidePanel::faceShapes() const
{
    const bool divided = getWidth() >= ombrex::Browse::wideWidth;
    return [area = getLocalBounds().toFloat(), divided, column = sourceViewport.getBounds().toFloat()] (juce::Graphics& g) {
        Theme::faceplate (g, area, 16.0f);
        if (divided)
        {
            g.setColour (Theme::faceLine);
            g.fillRect (column.getRight() + 6.0f, column.getY(), 1.0f, column.getHeight());
        }
    };
}

// Tells faces of equal size apart by where the divider stands. Right edge, top and height go into
// separate bit ranges, from bit 40, from bit 20 and from bit 0, which stay distinct while top and
// height are below 2^20. A narrow panel has no divider, hence 0. Whatever else faceShapes() comes
// to depend on must be added here.
juce::int64 DeckSidePanel::faceKey() const
{
    if (getWidth() < ombrex::Browse::wideWidth)
        return 0;
    const auto column = sourceViewport.getBounds();
    return ((juce::int64) column.getRight() << 40) ^ ((juce::int64) column.getY() << 20) ^ column.getHeight();
}

void DeckSidePanel::preparePictures()
{
    // Takes the same bounds, key and shapes as paint(); they must stay alike for the prepared
    // picture to be the one that paint() asks for.
    background.prepare (getLocalBounds(), PixelPicture::expectedScale (*this), faceKey(), faceShapes());
}

void DeckSidePanel::paint (juce::Graphics& g)
{
    Theme::markPanel (*this, 16.0f);
    background.draw (g, getLocalBounds(), faceKey(), faceShapes(), {});

    if (listButton.isVisible())
    {
        // Drawn here, behind the buttons, because JUCE paints children after their parent.
        auto& active = libraryList->gridWanted ? gridButton : listButton;
        g.setColour (Theme::actionRed.withAlpha ((juce::uint8) 0xd9));
        g.fillRoundedRectangle (active.getBounds().toFloat(), 7.0f);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1a));
        g.drawRoundedRectangle (listButton.getBounds().getUnion (gridButton.getBounds()).expanded (1).toFloat(), 8.0f, 1.0f);
    }

    auto message = [&g] (const juce::String& text, juce::Rectangle<int> area, int lines) {
        g.setColour (Theme::labelDim);
        g.setFont (Theme::font (13.0f));
        g.drawFittedText (text, area, juce::Justification::topLeft, lines);
    };
    const auto lv = listViewport.getBounds();
    const auto mv = mixViewport.getBounds();
    if (view == View::next)
    {
        // With suggestions the message is a one-line caption above them. Without any, the list
        // area is free and the same text is wrapped over up to four lines there.
        if (! libraryList->items.isEmpty())
            Theme::silk (g, nextMessage, captionArea.toFloat(), juce::Justification::centredLeft, Theme::label, 9.0f);
        else
            message (nextMessage,
                     { lv.getX() + 2, lv.getY() + 4, juce::jmax (0, lv.getWidth() - 4),
                       juce::jmax (0, juce::jmin (lv.getHeight() - 8, 80)) },
                     4);
    }
    else if (view == View::mix)
    {
        // The mix is looked up at each paint, since it may have been removed; the hint then takes
        // the place of the caption.
        if (const auto* mix = decks.library.library().mix (shownMixId); mix != nullptr && shownMixId.isNotEmpty())
        {
            const bool playing = decks.autoMix.run() && decks.autoMix.run()->mixId == shownMixId;
            Theme::silk (g,
                         playing ? "Auto-mixing at " + juce::String (mix->masterBPM, 1) + " BPM"
                                 : juce::String::fromUTF8 ("Tracklist \xc2\xb7 click a track to start there"),
                         captionArea.toFloat(), juce::Justification::centredLeft, Theme::label, 9.0f);
        }
        else
            message ("Create a mix in the Mix editor, then play it here across both decks.",
                     { mv.getX() + 4, mv.getY() + 4, juce::jmax (0, mv.getWidth() - 8),
                       juce::jmax (0, juce::jmin (mv.getHeight() - 8, 60)) },
                     3);
    }
    else if (libraryList->items.isEmpty())
        message (view == View::favorites ? "No favorites yet: rate tracks 4 or 5 stars in the Tracks tab"
                                         : "No tracks match. Clear the search or the filters, or pick All Tracks.",
                 { lv.getX() + 4, lv.getY() + 8, juce::jmax (0, lv.getWidth() - 8),
                   juce::jmax (0, juce::jmin (lv.getHeight() - 16, 60)) },
                 3);
}

//==============================================================================
// Placement

juce::String DeckSidePanel::placement() const
{
    const auto p = settings().getValue ("decks.panelPlace", "bottom");
    // A stored value other than "left" or "right" reads as "bottom", so callers get one of three
    // known words.
    return p == "left" || p == "right" ? p : juce::String ("bottom");
}

void DeckSidePanel::choosePlacement (const juce::String& place)
{
    // Stored before the callback, so that a listener that calls placement() gets the new place.
    settings().setValue ("decks.panelPlace", place);
    placeButton->repaint();
    if (onPlaceChanged)
        onPlaceChanged();
}

void DeckSidePanel::showPlacementMenu()
{
    const auto current = placement();
    juce::PopupMenu menu;
    juce::Component::SafePointer<DeckSidePanel> safe (this);
    // places and texts run in parallel. The words in places are stored as they stand, so they have
    // to be ones that placement() knows.
    const char* places[] = { "left", "right", "bottom" };
    const char* texts[] = { "Left of the decks", "Right of the decks", "Below the decks" };
    for (int i = 0; i < 3; ++i)
    {
        const juce::String place = places[i];
        menu.addItem (texts[i], true, current == place, [safe, place] {
            if (safe != nullptr)
                safe->choosePlacement (place);
        });
    }
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (placeButton.get()));
}
