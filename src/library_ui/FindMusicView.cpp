// The Find music page as a frame: construction, source picker, panels, listeners, timer,
// layout and destruction. The flows live in FindMusicSearch.cpp and FindMusicImport.cpp,
// the list in FindMusicResults.cpp. Message thread.
#include "library_ui/FindMusicView.h"
#include "audio/PreviewPlayer.h"
#include "artwork/ArtworkCache.h"
#include "core/ThreadStop.h"
#include "online/StoreAccount.h"
#include "ui/Icons.h"
#include "ui/Theme.h"

namespace
{
struct SourceRow
{
    const char* label;
    const char* placeholder;
};

// The order is the picker's index, which sourceOf(), pickerFor() and pickerForDemoKey() also rely
// on. Moving a row means changing them and the tests against 0, 2, 5 and 6. The last row has no
// entry in sourceOf().
const SourceRow sourceRows[7] = {
    { "Tamberlo Store", "Search the Tamberlo Store (track, artist)" },
    { "Internet Archive", "Search the Internet Archive (e.g. deep house, techno, netlabel)" },
    { "Jamendo", "Search Jamendo (artist, track, genre)" },
    { "Apple Music", "Search Apple Music (song, artist, album)" },
    { "Deezer", "Search Deezer (song, artist, album)" },
    { "BBC", "Search BBC Sound Effects (e.g. air horn, crowd cheering, thunder)" },
    { "FMA", "Search Free Music Archive (opens in your browser)" },
};

juce::StringArray pickerLabels()
{
    juce::StringArray labels;
    for (const auto& row : sourceRows)
        labels.add (row.label);
    return labels;
}

const char* const freeMusicArchiveSite = "https://freemusicarchive.org";
}

// Wires the controls first and selects the stored source last, because setPicker() writes to the
// field, button and panels set up before it.
FindMusicView::FindMusicView (AppState& state, OnlineSoundPads* pads)
    : appState (state), pickerBar (pickerLabels()), searchButton ("Search", Icons::Search, juce::Colour (0xffebebeb)),
      results (*this), fmaPanel (state), jamendoPanel (state), signInPanel (*state.store()), filterBar (*state.store()),
      sellLink ("Sell your music on Tamberlo", juce::URL (StoreAccount::site() + "/artist")), soundPads (pads)
{
    setComponentID ("find_music");
    auto& account = *appState.store();

    addAndMakeVisible (pickerBar);
    pickerBar.onChange = [this] (int index) { setPicker (index, true); };
    searchField.setFont (Theme::font (15.0f));
    searchField.setIndents (2, 4);
    searchField.setColour (juce::TextEditor::textColourId, juce::Colours::white);
    searchField.setComponentID ("find_music_query");
    addAndMakeVisible (searchField);
    // Return and the button share one action. Picker 6 has no results in the page, so it opens the
    // browser instead.
    const auto go = [this] {
        if (picker == 6)
            openFreeMusicArchive();
        else
            search (true);
    };
    searchField.onReturnKey = go;
    searchButton.onClick = go;
    searchButton.setComponentID ("find_music_search");
    addAndMakeVisible (searchButton);

    viewport.setViewedComponent (&results, false);
    viewport.setScrollBarsShown (true, false);
    addChildComponent (viewport);
    addChildComponent (fmaPanel);
    addChildComponent (bbcPanel);
    addChildComponent (jamendoPanel);
    // The setting is written before the search, which would otherwise turn back at its licence
    // test.
    bbcPanel.onAccept = [this] {
        appState.settings()->setValue ("bbcLicenceAccepted", true);
        updatePanels();
        if (searchField.getText().trim().isNotEmpty())
            search (true);
    };
    jamendoPanel.onSaved = [this] { updatePanels(); };

    // The store's panels (they fill their own fields) in the page's button styles.
    signInPanel.styleButtons (findmusic::styleButton);
    filterBar.styleButtons (findmusic::styleButton);
    sellLink.setJustificationType (juce::Justification::centredRight);
    addChildComponent (signInPanel);
    addChildComponent (filterBar);
    addChildComponent (sellLink);
    signInPanel.onDismiss = [this] {
        signInShown = false;
        filterBar.update();
        updatePanels();
    };
    // The filters concern the store alone; a change while another source is selected must not
    // restart that source's search.
    filterBar.onChange = [this] {
        if (picker == 0)
            search (true);
    };
    // One button both ways: signed in, it signs out and leaves the purchases view, which needs an
    // account; signed out, it opens the panel.
    filterBar.onSignIn = [this] {
        auto& store = *appState.store();
        if (store.signedIn())
        {
            store.signOut();
            filterBar.setShowPurchases (false);
            search (true);
        }
        else
            showSignIn (true);
    };
    filterBar.onPurchases = [this] {
        if (appState.store()->signedIn())
        {
            filterBar.setShowPurchases (! filterBar.showsPurchases());
            filterBar.update();
            search (true);
        }
        else
        {
            // Without an account the view stays off, and update() follows so that the bar shows
            // this before the sign-in panel covers it.
            filterBar.setShowPurchases (false);
            filterBar.update();
            showSignIn (true);
        }
    };

    account.addChangeListener (this);
    // These callbacks hold a bare this on an account that outlives the page, so the destructor has
    // to clear them.
    account.onPurchased = [this] (const ombrex::OnlineTrack& track) { importStore (track, {}); };
    account.onCheckoutUnopened = [this] (const StoreAccount::Purchase& purchase) {
        showCheckoutLink (purchase);
        results.repaint();
    };
    if (account.signedIn())
        account.refreshLibrary ({});
    appState.artwork().addChangeListener (this);
    appState.settings()->addChangeListener (this);

    // Not saved, as the value has just come from the settings.
    setPicker (pickerFor (appState.settings()->getValue ("findMusicSource", "Tamberlo Store")), false);

    if (const auto demo = juce::SystemStats::getEnvironmentVariable ("OMBREX_DEMO_FIND", {}); demo.isNotEmpty())
    {
        const int index = pickerForDemoKey (demo.upToFirstOccurrenceOf (":", false, false));
        const auto query = demo.contains (":") ? demo.fromFirstOccurrenceOf (":", false, false).trim() : juce::String();
        // Put off until the constructor has returned and the message loop runs; the weak reference
        // covers a page closed before then.
        juce::MessageManager::callAsync ([safe = juce::WeakReference<FindMusicView> (this), index, query] {
            if (auto* page = safe.get())
                page->startDemo (index, query);
        });
    }
}

FindMusicView::~FindMusicView()
{
    // The order matters. The flag goes down first, so answers already queued do nothing; then the
    // jobs are asked to stop and waited for, because their bodies use the member stop and copy the
    // flag from a live page.
    alive->exchange (false);
    stopTimer();
    stop.request();
    ombrex::finishPoolPatiently (pool, "the Find music page's requests");
    // The "online:" prefix marks previews streamed from search results; a library track playing
    // through the same player is left alone.
    if (appState.preview().previewedId().startsWith ("online:"))
        appState.preview().stop();
    appState.settings()->removeChangeListener (this);
    auto& account = *appState.store();
    account.removeChangeListener (this);
    account.onPurchased = nullptr;
    account.onCheckoutUnopened = nullptr;
    appState.artwork().removeChangeListener (this);
}

// Index 6 has no source of its own and falls back to the store like any value out of range, so
// callers test for 6 first.
ombrex::OnlineTrack::Source FindMusicView::sourceOf (int index)
{
    using Source = ombrex::OnlineTrack::Source;
    static const Source table[6] = { Source::store,      Source::internetArchive, Source::jamendo,
                                     Source::appleMusic, Source::deezer,          Source::bbcSoundEffects };
    return index >= 0 && index < 6 ? table[index] : Source::store;
}

// Turns the stored label back into an index. A second spelling of the store's label is accepted,
// and an unknown or empty value gives 0, the store.
int FindMusicView::pickerFor (const juce::String& stored)
{
    if (stored == "Free Music Archive")
        return 6;
    const auto value = stored == "Ombrex Store" ? juce::String ("Tamberlo Store") : stored;
    int index = 0;
    for (int i = 0; i < 6; ++i)
        if (ombrex::OnlineMusic::sourceName (sourceOf (i)) == value)
            index = i;
    return index;
}

// Case and outer spaces don't matter. An unknown key gives 1, the Internet Archive, unlike
// pickerFor(), which falls back to the store.
int FindMusicView::pickerForDemoKey (const juce::String& key)
{
    const auto k = key.trim().toLowerCase();
    if (k == "store")
        return 0;
    if (k == "jamendo")
        return 2;
    if (k == "apple")
        return 3;
    if (k == "deezer")
        return 4;
    if (k == "bbc")
        return 5;
    if (k == "fma")
        return 6;
    return 1;
}

juce::File FindMusicView::downloadsRoot()
{
    return ombrex::Library::downloadsRoot();
}

// True only while a file is really on disk, so a track whose file was deleted counts as absent.
// The path is tested for being absolute first, because juce::File expects a full path.
bool FindMusicView::storeInLibrary (const juce::String& storeId) const
{
    if (storeId.isEmpty())
        return false;
    for (const auto& t : appState.library().tracks())
        if (t.storeId == storeId && t.path.isNotEmpty() && juce::File::isAbsolutePath (t.path)
            && juce::File (t.path).existsAsFile())
            return true;
    return false;
}

void FindMusicView::setPicker (int index, bool save)
{
    // Clamped because the value indexes sourceRows below.
    picker = juce::jlimit (0, 6, index);
    pickerBar.setSelected (picker);
    pickerBar.repaint();
    if (save)
        appState.settings()->setValue ("findMusicSource",
                                       picker == 6 ? juce::String ("Free Music Archive")
                                                   : ombrex::OnlineMusic::sourceName (sourceOf (picker)));
    // Requests of the previous source are cut off here. Their dropped answers will not reset the
    // busy and waiting marks, so this method must do it itself.
    ++generation;
    now.tracks.clear();
    now.expanded.clear();
    now.errorText.clear();
    now.noteText.clear();
    now.busy = false;
    now.expandingId.clear();
    searchField.setTextToShowWhenEmpty (sourceRows[picker].placeholder, Theme::labelDim);
    searchField.repaint();
    searchButton.setTitle (picker == 6 ? "Open FMA" : "Search");
    searchButton.setIcon (picker == 6 ? Icons::Globe : Icons::Search);
    signInShown = false;
    updatePanels();
    resized();
    if (picker == 0)
    {
        appState.store()->loadGenres();
        // During construction the page is not showing yet, so the first store search is left to
        // visibilityChanged().
        if (isShowing())
            search (true);
    }
    else if (searchField.getText().trim().isNotEmpty())
        search (true); // the query stays in the field: its results on this source, not an empty list
}

// Derives every panel's visibility from the picker, the settings and the sign-in state, so it can
// be called after any change to them. The two "needs" tests match those that make search() turn
// back.
void FindMusicView::updatePanels()
{
    const bool needsBBC = picker == 5 && ! appState.settings()->getBoolValue ("bbcLicenceAccepted", false);
    const bool needsJamendo = picker == 2 && appState.settings()->getValue ("jamendoClientID").trim().isEmpty();
    fmaPanel.setVisible (picker == 6);
    bbcPanel.setVisible (needsBBC);
    jamendoPanel.setVisible (needsJamendo);
    signInPanel.setVisible (picker == 0 && signInShown);
    filterBar.setVisible (picker == 0 && ! signInShown);
    sellLink.setVisible (picker == 0 && ! signInShown);
    // The list shows only with tracks in it and no panel in its place; resultCount() relies on
    // this.
    viewport.setVisible (! now.tracks.empty() && picker != 6 && ! needsBBC && ! needsJamendo && ! (picker == 0 && signInShown));
    layOutResults();
    repaint();
}

// Rebuilds the rows for the viewport's present width, with a floor of 100 for a page not yet laid
// out. Listeners hear of it last, once the rows are in place.
void FindMusicView::layOutResults()
{
    results.rebuild (std::max (100, viewport.getWidth() - 10));
    if (onResultsChanged)
        onResultsChanged();
}

// Counts the listed tracks, not the files of opened items, and gives 0 while a panel hides the
// list.
int FindMusicView::resultCount() const
{
    return viewport.isVisible() ? (int) now.tracks.size() : 0;
}

// Lets a caller alter the shown state directly and then redraws it. Panels are not re-evaluated
// here: a hidden list stays hidden until updatePanels() runs.
void FindMusicView::stage (const std::function<void (Shown&)>& change)
{
    change (now);
    layOutResults();
    repaint();
}

// Asking to show it has effect for the store only. The panel hides the rows, and with them the
// playing one, so an online preview is stopped and its marks cleared.
void FindMusicView::showSignIn (bool show)
{
    if (show && picker == 0)
    {
        signInShown = true;
        if (appState.preview().previewedId().startsWith ("online:"))
            appState.preview().stop();
        now.streamLoadingId.clear();
        now.streamingId.clear();
    }
    else
        signInShown = false;
    filterBar.update();
    updatePanels();
}

// Three broadcasters arrive here: settings, the store account and, as the remaining case, the
// artwork cache, whose new pictures only need the rows repainted.
void FindMusicView::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == appState.settings())
        updatePanels();
    else if (source == appState.store())
    {
        if (signInShown && appState.store()->signedIn())
        {
            // Must come before the search, which returns early for as long as signInShown is set.
            showSignIn (false);
            search (true);
        }
        else
        {
            filterBar.update();
            updatePanels();
        }
    }
    else
        results.repaint();
}

void FindMusicView::visibilityChanged()
{
    if (isShowing())
    {
        // Searches only when the page has nothing at all to show. An error or a "nothing found"
        // note counts as something, so coming back to the page doesn't repeat a search that has
        // already answered.
        if (picker == 0 && now.tracks.empty() && ! now.busy && now.errorText.isEmpty() && now.noteText.isEmpty() && ! signInShown)
        {
            appState.store()->loadGenres();
            search (true);
        }
    }
    else if (appState.preview().previewedId().startsWith ("online:"))
    {
        appState.preview().stop();
        now.streamLoadingId.clear();
        now.streamingId.clear();
    }
}

// startTimer() begins its interval anew, so it is called only when the pace differs, for instance
// after the slower preview pace. The timer ends itself in timerCallback().
void FindMusicView::animate()
{
    if (getTimerInterval() != spinMilliseconds)
        startTimer (spinMilliseconds);
}

void FindMusicView::timerCallback()
{
    now.spinAngle += 0.25f;
    // The rows' figures change a few times a second, however fast the blocks arrive.
    if (++ticksSinceProgress >= progressTicks)
    {
        ticksSinceProgress = 0;
        readProgress();
    }
    auto& preview = appState.preview();
    // The player may have moved to another track or stopped by itself; the row's mark is dropped
    // then, which also lets the timer rest below.
    if (now.streamingId.isNotEmpty() && (preview.previewedId() != "online:" + now.streamingId || ! preview.isPlaying()))
        now.streamingId.clear();
    // The previewed row is drawn again where its progress has moved.
    const bool moved = results.followPreview();
    const bool spinning = now.busy || now.expandingId.isNotEmpty() || now.streamLoadingId.isNotEmpty() || ! now.importing.empty();
    if (! spinning)
    {
        // Only a preview plays: its line moves a few times a second, and nothing else does.
        // Painted at this tick rather than at the window's next frame: one wake-up, not two
        // (the frame timer then rests: cmake/juce_patches/02-frame-timer-image-wait.patch).
        if (auto* peer = getPeer(); peer != nullptr && moved)
            peer->performAnyPendingRepaintsNow();
        // With no work left the timer stops, or slows to the preview's pace while one still plays.
        // animate() brings back the fast pace.
        if (now.streamingId.isEmpty())
            stopTimer();
        else if (getTimerInterval() != previewStepMilliseconds)
            startTimer (previewStepMilliseconds);
        return;
    }
    // The spinner's place is the 30 pixels left of the search button, cut to the page's bounds.
    // Repainting that strip alone spares the rest of the header on each tick.
    const auto b = searchButton.getBounds();
    const int x0 = std::max (0, b.getX() - 30), x1 = std::min (b.getX(), getWidth());
    const int y0 = std::max (0, b.getY()), y1 = std::min (b.getBottom(), getHeight());
    if (x1 > x0 && y1 > y0)
        repaint (x0, y0, x1 - x0, y1 - y0);
    results.repaint();
}

void FindMusicView::openFreeMusicArchive()
{
    const auto q = searchField.getText().trim();
    // withParameter() and toString (true) put the words into the address in escaped form, so
    // spaces and signs such as & stay part of the query.
    if (q.isNotEmpty())
        findmusic::openInBrowser (
            juce::URL (juce::String (freeMusicArchiveSite) + "/search").withParameter ("quicksearch", q).toString (true));
    else
        findmusic::openInBrowser (freeMusicArchiveSite);
}

// An error replaces the note. An empty sentence clears the error and leaves the note as it was;
// storeSucceeded() uses it that way.
void FindMusicView::fail (const juce::String& sentence)
{
    now.errorText = sentence;
    if (sentence.isNotEmpty())
        now.noteText.clear();
    resized();
    repaint();
    results.repaint();
}

// Keeps a copy of the sentence, by which storeSucceeded() can tell later whether the line shown is
// still the store's.
void FindMusicView::storeFailed (const juce::String& sentence)
{
    storeError = sentence;
    fail (sentence);
}

void FindMusicView::storeSucceeded()
{
    // Only the store's own line goes: a later search's or import's message stays.
    if (storeError.isNotEmpty() && now.errorText == storeError)
        fail ({});
    storeError.clear();
}

// Each size is limited to what is left, so a tiny window gives empty bounds, not negative ones. At
// width 1000, iw is 976 and the picker takes 585; with a button of 90 the field gets 227 pixels
// from x 635, and the button starts at 898.
void FindMusicView::resized()
{
    const int w = getWidth(), h = getHeight();
    const int hh = std::min (h, 52);
    const int iw = std::max (w - 24, 0), ih = std::max (hh - 24, 0);
    const int pw = std::min ({ 820, iw, iw * 3 / 5 });
    pickerBar.setBounds (12, 12, pw, ih);
    int r = iw - pw;
    const int g = std::min (12, r);
    r -= g;
    const int bw = std::min (searchButton.idealWidth(), r);
    searchButton.setBounds (iw + 12 - bw, 13, std::max (bw, 0), std::max (ih - 2, 0));
    r -= bw;
    // This gap between field and button holds the spinner, which timerCallback() repaints 30
    // pixels wide.
    r -= std::min (36, r);
    const int lead = std::min (26, r);
    r -= lead;
    searchField.setBounds (pw + g + 12 + lead, 12, std::max (r, 0), ih);

    juce::Rectangle<int> body (0, std::min (hh + 1, h), w, std::max (0, h - hh - 1));
    const bool withStatus = statusLine().first.isNotEmpty() && ! now.tracks.empty();
    if (picker == 0)
    {
        // Set before any strip is cut from the body, so the sign-in panel covers the filter bar's
        // and the link's places too.
        signInPanel.setBounds (body);
        filterBar.setBounds (body.removeFromTop (std::min (body.getHeight(), 44)));
        // At height 600 the body is 547 high from y 53. The filter bar takes 44 and the link's
        // strip 34, leaving 469 for the list, or 443 with a status line.
        const int sh = std::min (body.getHeight(), 34);
        body.removeFromBottom (sh);
        const int lw = std::min (std::max (w - 32, 0), 220);
        sellLink.setBounds (std::max (w - 32, 0) + 16 - lw, h - sh + 6, lw, std::max (sh - 12, 0));
        if (withStatus)
            body.removeFromBottom (std::min (26, body.getHeight()));
        viewport.setBounds (body);
    }
    else
    {
        if (withStatus)
            body.removeFromBottom (std::min (26, body.getHeight()));
        viewport.setBounds (body.withHeight (std::max (body.getHeight() - 12, 0)));
    }
    // The source panels take the list's own place, so they must follow its final bounds.
    fmaPanel.setBounds (viewport.getBounds());
    bbcPanel.setBounds (viewport.getBounds());
    jamendoPanel.setBounds (viewport.getBounds());
    // Row widths derive from the viewport, so the rows are rebuilt after it has been placed.
    layOutResults();
}
