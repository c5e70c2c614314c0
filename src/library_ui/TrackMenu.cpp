// The track menu of the track table: what the library can do with the selected tracks.
#include "library_ui/TrackTable.h"
#include "audio/PreviewPlayer.h"
#include "stems/StemService.h"

namespace
{
// Returns a juce::String so that a literal + count (n) joins text; a literal + n would move the
// literal's pointer instead.
juce::String count (int n)
{
    return juce::String (n);
}
}

// Settles the selection before the menu opens, because buildMenu is given the selected ids and not
// the clicked row. A row number outside the list opens no menu.
void TrackTable::showMenu (int row)
{
    if (row < 0 || row >= rows.size())
        return;
    // A row outside the selection becomes the selection; a row inside it leaves the selection
    // whole, so the menu can act on several tracks at once.
    if (! table.isRowSelected (row))
    {
        table.selectRow (row);
        table.scrollToEnsureRowIsOnscreen (row);
    }
    const auto ids = selectedIDs();
    if (ids.isEmpty())
        return;
    // The call returns before the user has chosen, when the local ids are already gone, so no
    // action may refer to them.
    buildMenu (ids).showMenuAsync (juce::PopupMenu::Options().withMousePosition());
}

// Labels and greyed items are settled here, from the state at the moment of building. The actions
// run later, so they test their callbacks again when chosen.
juce::PopupMenu TrackTable::buildMenu (const juce::StringArray& ids)
{
    juce::PopupMenu menu;
    if (ids.isEmpty())
        return menu;

    // Actions keep their own copies of the ids, and run only while the table exists.
    juce::Component::SafePointer<TrackTable> self (this);
    // Turns an action on a table into the callback without arguments that a menu item takes. The
    // action reaches the table through its parameter, so it needs no captured this.
    const auto act = [self] (std::function<void (TrackTable&)> f) {
        return [self, f = std::move (f)] {
            if (self != nullptr)
                f (*self);
        };
    };
    // Items for a single track (preview, info, deck loading, show in folder) take the first id of
    // the selection, whichever selected row was clicked.
    const auto first = ids[0];
    const int n = ids.size();

    const bool playingFirst = preview.previewedId() == first && preview.isPlaying();
    menu.addItem (playingFirst ? "Pause preview" : "Preview", act ([first] (TrackTable& t) { t.togglePreview (first); }));
    menu.addItem (juce::String (juce::CharPointer_UTF8 ("Get info\xe2\x80\xa6")), act ([first] (TrackTable& t) {
                      if (t.onShowInfo)
                          t.onShowInfo (first);
                  }));
    menu.addSeparator();

    // Without an onLoad at building time both deck items are greyed. The deck number handed on is
    // 0 for A and 1 for B.
    for (int deck = 0; deck < 2; ++deck)
        menu.addItem (deck == 0 ? "Load to deck A" : "Load to deck B", onLoad != nullptr, false,
                      act ([first, deck] (TrackTable& t) {
                          if (t.onLoad)
                              t.onLoad (first, deck);
                      }));
    menu.addSeparator();

    juce::PopupMenu mixes;
    // The mix's id is copied, not the loop's reference, since the library's mixes may change while
    // the menu is open.
    for (const auto& mix : library.mixes())
        mixes.addItem (mix.name, act ([mixId = mix.id, ids] (TrackTable& t) { t.library.addToMix (mixId, ids); }));
    if (! library.mixes().empty())
        mixes.addSeparator();
    const auto newMix = act ([ids] (TrackTable& t) {
        if (t.onNewMix)
            t.onNewMix (ids);
    });
    mixes.addItem (juce::String (juce::CharPointer_UTF8 ("New mix\xe2\x80\xa6")), newMix);
    menu.addSubMenu ("Add to mix", mixes);
    menu.addItem (n == 1 ? juce::String ("New mix from selection") : "New mix from " + count (n) + " tracks", newMix);
    menu.addSeparator();

    // Each known track lands in exactly one list. The queue is asked first, so a ready track that
    // is being split again counts as busy and is not offered for another split.
    juce::StringArray busy, unsplit, readySix, readyFewer;
    for (const auto& id : ids)
    {
        const auto* t = library.track (id);
        if (t == nullptr)
            continue;
        if (stems.isQueued (id))
            busy.add (id);
        else if (t->stemStatus != ombrex::StemStatus::ready)
            unsplit.add (id);
        else if (t->stemCount == 6)
            readySix.add (id);
        else
            readyFewer.add (id);
    }

    // Stopping is offered only when nothing selected is left to split. With two tracks busy and
    // one unsplit the item reads "Split stems" and takes just the one; with two busy and one ready
    // it reads "Stop splitting 2 tracks". With none busy or unsplit, "Split stems" is greyed.
    if (! busy.isEmpty() && unsplit.isEmpty())
        menu.addItem (busy.size() == 1 ? juce::String ("Stop splitting") : "Stop splitting " + count (busy.size()) + " tracks",
                      act ([busy] (TrackTable& t) { t.stems.cancel (busy); }));
    else
        menu.addItem (unsplit.size() <= 1 ? juce::String ("Split stems")
                                          : "Split stems for " + count (unsplit.size()) + " tracks",
                      ! unsplit.isEmpty(), false, act ([unsplit] (TrackTable& t) { t.stems.split (unsplit); }));
    // A selection with both kinds of ready track gets both items, each acting on its own list.
    if (! readyFewer.isEmpty())
        menu.addItem ("Split again with 6 stems"
                          + (readyFewer.size() >= 2 ? " (" + count (readyFewer.size()) + " tracks)" : juce::String()),
                      act ([readyFewer] (TrackTable& t) { t.splitAgain (readyFewer, 6); }));
    if (! readySix.isEmpty())
        menu.addItem ("Split again with 4 stems"
                          + (readySix.size() >= 2 ? " (" + count (readySix.size()) + " tracks)" : juce::String()),
                      act ([readySix] (TrackTable& t) { t.splitAgain (readySix, 4); }));

    // The outer lambda may capture by reference because it is called only within this method; the
    // action it adds outlives the method and so copies kind and ids.
    const auto exportItem = [&] (const juce::String& text, HardwareExport kind) {
        menu.addItem (text, act ([kind, ids] (TrackTable& t) {
                          if (t.onExport)
                              t.onExport (kind, ids);
                      }));
    };
    exportItem (juce::String::fromUTF8 ("Export stems for CDJ\xe2\x80\xa6"), HardwareExport::cdj);
    exportItem (juce::String::fromUTF8 ("Export for Denon player\xe2\x80\xa6"), HardwareExport::denon);
    exportItem (juce::String::fromUTF8 ("Export stems for SP sampler\xe2\x80\xa6"), HardwareExport::sp);
    menu.addItem ("Re-analyse", act ([ids] (TrackTable& t) { t.reanalyse (ids); }));
    // Looks the track up when chosen, so one that has left the library meanwhile reveals nothing.
    menu.addItem ("Show in folder", act ([first] (TrackTable& t) {
                      if (const auto* track = t.library.track (first); track != nullptr && t.reveal)
                          t.reveal (juce::File (track->path));
                  }));
    menu.addSeparator();
    menu.addItem (n == 1 ? juce::String ("Remove from library") : "Remove " + count (n) + " tracks from library",
                  act ([ids] (TrackTable& t) { t.removeTracks (ids); }));
    return menu;
}

// Works out the question and hands the split to confirmSplitAgain as a callback; nothing is queued
// until that is called. The callback guards the table itself, as the answer may come after the
// table has gone.
void TrackTable::splitAgain (const juce::StringArray& ids, int stemCount)
{
    juce::Component::SafePointer<TrackTable> self (this);
    auto split = [self, ids, stemCount] {
        if (self != nullptr)
            self->stems.enqueue (ids, stemCount, true);
    };
    if (ids.isEmpty() || confirmSplitAgain == nullptr)
        return split();
    const bool one = ids.size() == 1;
    // The old stem count is inferred from the new one, not read from the tracks, so a caller must
    // pass only tracks that have the other count.
    const auto had = stemCount == 4 ? "6" : "4";
    confirmSplitAgain ((one ? juce::String ("This track") : "These " + count (ids.size()) + " tracks") + " already "
                           + (one ? "has " : "have ") + had + " stems. Splitting " + (one ? "it" : "them") + " again with "
                           + count (stemCount) + " stems replaces them"
                           + (stemCount == 4 ? ", so the guitar and piano stems are gone (mixed into the others)." : "."),
                       split);
}

void TrackTable::reanalyse (const juce::StringArray& ids)
{
    library.analyseAgain (ids);
}

void TrackTable::removeTracks (const juce::StringArray& ids)
{
    // Removal also drops the tracks' entries from every mix: ask first when it would.
    juce::StringArray mixNames;
    int used = 0;
    for (const auto& id : ids)
    {
        // A track counts once however many mixes or entries hold it, while the mix names are
        // gathered over all the tracks.
        bool inAny = false;
        for (const auto& mix : library.mixes())
            for (const auto& entry : mix.entries)
                if (entry.track == id)
                {
                    inAny = true;
                    mixNames.addIfNotAlreadyThere (mix.name);
                }
        used += inAny ? 1 : 0;
    }

    juce::Component::SafePointer<TrackTable> self (this);
    auto remove = [self, ids] {
        if (self == nullptr)
            return;
        // The preview stops before the library drops the track it is playing.
        if (ids.contains (self->preview.previewedId()))
            self->preview.stop();
        self->library.remove (ids);
    };

    // With no mix affected, or nobody to ask, the removal runs at once.
    if (used == 0 || confirm == nullptr)
        return remove();

    // With five tracks selected and two of them in mixes this gives "2 of these tracks are"; with
    // all five in mixes, "These 5 tracks are".
    const auto tracks = ids.size() == 1
        ? juce::String ("This track is")
        : (used == ids.size() ? "These " + count (used) + " tracks are" : count (used) + " of these tracks are");
    // Names at most three mixes: five names become the first three and "and 2 more".
    const auto mixesText = mixNames.size() <= 3
        ? mixNames.joinIntoString (", ")
        : mixNames.joinIntoString (", ", 0, 3) + " and " + count (mixNames.size() - 3) + " more";
    confirm (tracks + " used in " + (mixNames.size() == 1 ? "the mix " : "the mixes ") + mixesText + ". Removing "
                 + (ids.size() == 1 ? "it" : "them") + " from the library also removes " + (ids.size() == 1 ? "it" : "them")
                 + " from " + (mixNames.size() == 1 ? "that mix." : "those mixes."),
             remove);
}
