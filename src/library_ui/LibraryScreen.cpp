/*
 * Runs the library page: a sidebar beside either the library panel or Find music, with a track
 * information sheet laid over them on request. The sidebar and the panel only report what the user
 * asks for, and the callbacks wired in the constructor turn that into calls on the shared state,
 * the export windows or the sheet. Library changes come back as change messages, which update
 * single rows or rebuild the page, and are held over while the page is hidden. Preview changes
 * arrive through the player's one callback, which this screen borrows and hands back on
 * destruction. Environment variables can start demonstrations once no analysis is pending.
 */
#include "library_ui/LibraryScreen.h"
#include "audio/PreviewPlayer.h"
#include "core/Log.h"
#include "hardware_ui/CdjExportWindow.h"
#include "hardware_ui/DenonExportWindow.h"
#include "hardware_ui/SpExportWindow.h"
#include "stems/StemCache.h"
#include <cstdio>

namespace
{
// An unset variable reads as an empty string, so a variable that is set but empty also counts as
// not asked for.
juce::String env (const char* name)
{
    return juce::SystemStats::getEnvironmentVariable (name, {});
}

void log (const juce::String& line)
{
    ombrex::log ("library", line);
}
}

LibraryScreen::LibraryScreen (AppState& s, OnlineSoundPads* soundPads)
    : state (s), sidebar (s.library(), s.stems(), s.smartCrates(), s.currentCrate(), s.findMusicShown()),
      panel (s.library(), s.preview(), s.stems(), s.artwork(), s.smartCrates(), s.currentCrate()), findMusic (s, soundPads)
{
    setComponentID ("library");

    // 1. The panels, with the table or the empty state showing; the table's rows take in
    // every change announced so far.
    changesSeen = s.library().changeCount();
    panel.showTableOrEmptyState();
    panel.previewChanged();
    panel.updateSelectionButton();
    addAndMakeVisible (sidebar);
    addAndMakeVisible (panel);
    addChildComponent (findMusic);

    // 2. Wiring.
    sidebar.onFindMusic = [this] (bool shown) { showFindMusic (shown); };
    // An empty id list makes a mix without tracks by the same route as any other: the panel
    // creates it, stops the preview and asks for it to be opened.
    sidebar.onNewMix = [this] { panel.newMix ({}); };
    sidebar.onNewMixFrom = [this] (const juce::StringArray& ids) { panel.newMix (ids); };
    sidebar.onOpenMix = [this] (const juce::String& id) { openMix (id); };
    sidebar.onEditCrate = [this] (const juce::String& id) { crateEditor.open (id); };
    sidebar.onSelectCrate = [this] (const juce::String& id) { state.selectCrate (id); };
    sidebar.onDeleteCrate = [this] (const juce::String& id) { state.deleteSmartCrate (id); };
    findMusic.onResultsChanged = [this] { sidebar.setFindMusicCount (findMusic.resultCount()); };
    panel.onOpenMix = [this] (const juce::String& id) { openMix (id); };
    panel.onImport = [this] { importChooser.open(); };
    panel.setTrackActions ([this] (const juce::String& id) { showInfo (id); },
                           [this] (const juce::String& id, int deck) { load (id, deck); },
                           [this] (TrackTable::HardwareExport kind, const juce::StringArray& ids) { exportTracks (kind, ids); });

    // 3-5.
    state.library().addChangeListener (this);
    state.addChangeListener (this); // the Find music flag can change elsewhere (a smart crate saved from it)
    // The player has a single callback, so the one already there is kept and called first. The
    // destructor puts it back, so anything that hooks onChange later must unhook before this
    // screen goes.
    earlierPreviewCallback = state.preview().onChange;
    state.preview().onChange = [this] {
        if (earlierPreviewCallback)
            earlierPreviewCallback();
        previewChanged();
    };

    // 6. Find music stays shown when it was; a demonstration can ask for it.
    if (! state.findMusicShown())
        state.setFindMusicShown (env ("OMBREX_DEMO_FIND").isNotEmpty());
    panel.setVisible (! state.findMusicShown());
    findMusic.setVisible (state.findMusicShown());
    sidebar.repaint();
    // Change messages are delivered asynchronously, so listeners hear of the flag only after this
    // constructor has returned.
    state.sendChangeMessage();

    // 7. Demonstrations run once the library is idle.
    for (const char* name : { "OMBREX_DEMO_PREVIEW", "OMBREX_DEMO_SELECT", "OMBREX_DEMO_ADD_TO_MIX", "OMBREX_DEMO_INFO",
                              "OMBREX_DEMO_CDJ", "OMBREX_DEMO_SWITCH", "OMBREX_DEMO_SP", "OMBREX_DEMO_DENON" })
        demoPending = demoPending || env (name).isNotEmpty();
    // Without this post the demonstrations would wait for a library change that may never come. If
    // the page is hidden or analyses are pending when it runs, demoPending stays set and a later
    // refresh tries again.
    if (demoPending)
        liveness.post ([this] { changeListenerCallback (&state.library()); });
}

LibraryScreen::~LibraryScreen()
{
    // Posted callbacks capture this screen by bare pointer, so they are revoked before anything
    // they use is taken down.
    liveness.revoke();
    motion.rest();
    sheet = nullptr;
    overlay.reset();
    state.library().removeChangeListener (this);
    state.removeChangeListener (this);
    // The installed lambda captures this screen and must not stay in the player, which belongs to
    // the state.
    state.preview().onChange = earlierPreviewCallback;
}

void LibraryScreen::resized()
{
    const int w = getWidth(), h = getHeight();
    // The sidebar takes its 240 px first, then the gap, and the rest goes to the panel and Find
    // music, which share the same bounds. At w = 1000 they start at 250 and are 750 wide; at w =
    // 200 the sidebar fills the page and they get no width.
    const int side = juce::jmin (w, 240);
    const int gap = juce::jmin (w - side, 10);
    sidebar.setBounds (0, 0, side, h);
    panel.setBounds (side + gap, 0, w - side - gap, h);
    findMusic.setBounds (side + gap, 0, w - side - gap, h);
}

void LibraryScreen::visibilityChanged()
{
    // Changes that came while another screen was shown are taken in now, once.
    if (isVisible() && stale)
        changeListenerCallback (&state.library());
}

void LibraryScreen::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // The page shows Find music exactly while the state's flag says so, whoever changed it.
    followFindMusic();
    // A message from the state only concerns the Find music flag here; the rows depend on the
    // library alone.
    if (source == &state)
        return;

    // Change messages sent in a row arrive as one; a hidden screen waits until it is shown.
    if (! isVisible())
    {
        // changesSeen is left as it was, so the refresh on showing asks for everything since the
        // last one that ran, not just the latest change.
        stale = true;
        return;
    }
    stale = false;
    ++refreshCount;
    // Changes that named their tracks move just those rows; any other rebuilds the page,
    // as does a call that no announced change explains.
    auto changedIds = state.library().tracksChangedSince (changesSeen);
    if (state.library().changeCount() == changesSeen)
        changedIds.reset();
    // Moved on only after tracksChangedSince() has used the old value. With 5 seen and a count of
    // 7, the call above asks for the changes after 5, and the next refresh starts from 7.
    changesSeen = state.library().changeCount();
    panel.showTableOrEmptyState();
    if (changedIds.has_value())
    {
        panel.tracksChanged (*changedIds);
        if (changedIds->contains (state.preview().previewedId()))
            panel.previewChanged();
    }
    else
    {
        panel.refreshTable();
        panel.previewChanged();
    }
    // Needed after row updates as well as rebuilds: a track's stems can become ready while the
    // selection stays the same, and the Split button depends on both.
    panel.updateSelectionButton();
    if (changedIds.has_value())
        sidebar.tracksChanged (*changedIds);
    else
        sidebar.refresh();
    // Analyses still running put the demonstrations off to a later refresh, since demoPending
    // stays set until they run.
    if (demoPending && state.library().pendingAnalyses() == 0)
        runDemoHooks();
}

//==============================================================================
void LibraryScreen::previewChanged()
{
    panel.previewChanged();
    if (sheet != nullptr)
        sheet->repaint();
    followPreviewWhilePlaying();
}

// Both conditions have to hold, so previewChanged() and followFindMusic() each call this after the
// one they deal with may have changed.
void LibraryScreen::followPreviewWhilePlaying()
{
    // The preview player tells of its changes through its callback, which the motion can't
    // hear. Find music, shown in the panel's place, follows its own previews.
    if (state.preview().isPlaying() && panel.isVisible())
        motion.wake();
    else
        motion.rest();
}

// One tick of the preview's motion; the result says whether playback goes on. The peer is tested
// first, so the panel isn't asked to follow while there is no window to paint. At the end of
// playback, previewChanged() also puts the motion to rest through followPreviewWhilePlaying().
bool LibraryScreen::followPreview()
{
    if (state.preview().isPlaying())
    {
        // Painted at this tick rather than at the window's next frame: one wake-up, not two
        // (the frame timer then rests: cmake/juce_patches/02-frame-timer-image-wait.patch).
        if (auto* peer = getPeer(); peer != nullptr && panel.followPreview())
            peer->performAnyPendingRepaintsNow();
        return true;
    }
    // Played to its end: the views take their last look, and the timer stops.
    previewChanged();
    return false;
}

// The page switches at once rather than waiting for the message. When that message comes back to
// this screen, followFindMusic() finds the views already in step and returns.
void LibraryScreen::showFindMusic (bool shown)
{
    state.setFindMusicShown (shown);
    followFindMusic();
    state.sendChangeMessage();
}

void LibraryScreen::followFindMusic()
{
    const bool shown = state.findMusicShown();
    // Returns only when both views agree with the flag: for shown = true, Find music is visible
    // and the panel is not. If either is out of step, both are set again.
    if (findMusic.isVisible() == shown && panel.isVisible() != shown)
        return;
    panel.setVisible (! shown);
    findMusic.setVisible (shown);
    sidebar.repaint();
    followPreviewWhilePlaying();
}

void LibraryScreen::openMix (const juce::String& mixId)
{
    state.openMixEditor (mixId);
}

void LibraryScreen::load (const juce::String& trackId, int deck)
{
    const auto* t = state.library().track (trackId);
    if (t == nullptr)
        return;
    log ("load \"" + t->title + "\" onto deck " + (deck == 0 ? "A" : "B"));
    // The decks screen is opened from here only when loadOnDeck() returns false.
    if (! state.loadOnDeck (trackId, deck))
        state.setScreen (Screen::liveDecks);
}

void LibraryScreen::exportTracks (TrackTable::HardwareExport kind, const juce::StringArray& ids)
{
    switch (kind)
    {
        case TrackTable::HardwareExport::cdj:
            CdjExport::show (state, ids, this);
            break;
        case TrackTable::HardwareExport::denon:
            DenonExport::show (state, ids, this);
            break;
        case TrackTable::HardwareExport::sp:
            SpExport::show (state, ids, this);
            break;
    }
}

//==============================================================================
void LibraryScreen::showInfo (const juce::String& trackId)
{
    // Checked before the old sheet is closed, so an unknown id leaves an open sheet in place.
    if (state.library().track (trackId) == nullptr)
        return;
    closeSheet();

    auto made = std::make_unique<TrackInfoSheet> (state.library(), state.preview(), state.artwork(), trackId);
    // Taken before the move, which leaves made empty. The overlay owns the sheet from then on, and
    // this pointer is valid only as long as the overlay lives.
    sheet = made.get();
    // Closing destroys the sheet together with the very callback that is running, so it is posted
    // to happen after the callback has returned.
    sheet->onClose = [this] { liveness.post ([this] { closeSheet(); }); };
    overlay = std::make_unique<SheetOverlay> (*this, std::move (made));
    overlay->onEscape = [this] {
        if (sheet == nullptr)
            return;
        // Escape commits the sheet first, then leaves through onClose, so it gets the same
        // deferred close as the sheet's own request.
        sheet->commit();
        if (sheet->onClose)
            sheet->onClose();
    };
    overlay->grabKeyboardFocus();
}

void LibraryScreen::closeSheet()
{
    // Cleared before the overlay destroys the sheet, so a preview change can't repaint a sheet
    // that is gone.
    sheet = nullptr;
    overlay.reset();
}

void LibraryScreen::runDemoHooks()
{
    // Cleared first, because the hooks below can change the library themselves and the refresh
    // that follows must not run them again.
    demoPending = false;
    auto& library = state.library();
    // Finds the first track in library order whose title contains the text, ignoring case, or null
    // when none does.
    const auto firstMatching = [&library] (const juce::String& text) -> const ombrex::Track* {
        for (const auto& t : library.tracks())
            if (t.title.containsIgnoreCase (text))
                return library.track (t.id);
        return nullptr;
    };

    // Text that isn't a number reads as 0 and selects nothing.
    if (const auto n = env ("OMBREX_DEMO_SELECT").getIntValue(); n > 0)
        panel.selectFirstRows (n);

    // The hardware exports: into the named folder, or through their windows.
    const auto splitIds = [&library] {
        // Goes by the stems found in the cache, not by the tracks' stemStatus.
        juce::StringArray ids;
        for (const auto& t : library.tracks())
            if (! ombrex::StemCache::stemsFor (t.id).empty())
                ids.add (t.id);
        return ids;
    };
    if (const auto folder = env ("OMBREX_DEMO_CDJ"); folder.isNotEmpty())
    {
        if (env ("OMBREX_DEMO_CDJ_WINDOW") == "1")
            CdjExport::show (state, splitIds(), this);
        else
            CdjExport::start (state, splitIds(), CdjExport::Options { juce::File (folder), 0, true, true }, this);
    }
    if (const auto folder = env ("OMBREX_DEMO_DENON"); folder.isNotEmpty())
    {
        // Unlike the other two exports, this one takes the whole library, with or without stems.
        juce::StringArray all;
        for (const auto& t : library.tracks())
            all.add (t.id);
        if (env ("OMBREX_DEMO_DENON_WINDOW") == "1")
            DenonExport::show (state, all, this);
        else
            DenonExport::start (
                state, all, DenonExport::Options { juce::File (folder), "Ombrex", env ("OMBREX_DEMO_DENON_STEMS") == "1", true },
                this);
    }
    if (const auto folder = env ("OMBREX_DEMO_SP"); folder.isNotEmpty())
    {
        if (env ("OMBREX_DEMO_SP_WINDOW") == "1")
            SpExport::show (state, splitIds(), this);
        else
        {
            const auto model = env ("OMBREX_DEMO_SP_MODEL");
            SpExport::Options options;
            options.dest = juce::File (folder);
            // Any value other than "sx" or "808", including none, means the mk2 model.
            options.model = model == "sx" ? ombrex::SP::Model::sx
                : model == "808"          ? ombrex::SP::Model::sp808
                                          : ombrex::SP::Model::mk2;
            options.full = true;
            options.length = env ("OMBREX_DEMO_SP_BARS").getDoubleValue();
            // Bars count from 1 here: unset gives 1, "0.5" is raised to 1 and "8" stays 8.
            options.fromBar =
                std::max (1.0, env ("OMBREX_DEMO_SP_FROM").isEmpty() ? 1.0 : env ("OMBREX_DEMO_SP_FROM").getDoubleValue());
            SpExport::start (state, splitIds(), options, this);
        }
    }

    if (const auto text = env ("OMBREX_DEMO_PREVIEW"); text.isNotEmpty())
        if (auto* t = firstMatching (text))
            state.preview().play (t->id, juce::File (t->path), 0.3);

    if (const auto text = env ("OMBREX_DEMO_INFO"); text.isNotEmpty())
        if (auto* t = firstMatching (text))
            showInfo (t->id);

    if (const auto text = env ("OMBREX_DEMO_ADD_TO_MIX"); text.isNotEmpty() && ! library.mixes().empty())
        if (auto* t = firstMatching (text))
        {
            // The id is copied and the track looked up again after addToMix(), so no pointer from
            // before the change to the library is used.
            const auto id = t->id;
            const auto mixId = library.mixes().front().id;
            library.addToMix (mixId, juce::StringArray (id));
            const auto* mix = library.mix (mixId);
            const auto* track = library.track (id);
            if (mix != nullptr && track != nullptr)
            {
                const char* stems = track->stemStatus == ombrex::StemStatus::splitting ? "splitting"
                    : track->stemStatus == ombrex::StemStatus::ready                   ? "ready"
                                                                                       : "not split";
                std::printf ("[library] added \"%s\" to %s (%d tracks); stems %s\n", track->title.toRawUTF8(),
                             mix->name.toRawUTF8(), (int) mix->entries.size(), stems);
                std::fflush (stdout);
            }
        }

    // The switch is delayed so that a preview started above can be playing by then; the two
    // printed lines show whether it was before and after. Any value but "decks" goes to the mix
    // editor.
    if (const auto value = env ("OMBREX_DEMO_SWITCH"); value.isNotEmpty())
        liveness.postAfter (3000, [this, value] {
            std::printf ("[library] before switch: preview playing %d\n", state.preview().isPlaying() ? 1 : 0);
            state.setScreen (value == "decks" ? Screen::liveDecks : Screen::mixEditor);
            std::printf ("[library] after switch to %s: preview playing %d\n", value.toRawUTF8(),
                         state.preview().isPlaying() ? 1 : 0);
            std::fflush (stdout);
        });
}
