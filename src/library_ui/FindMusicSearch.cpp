// The Find music page's searches, Internet Archive item openings and scripted demonstration.
// Requests run on the page's pool (catalogues) or the store account's (store); answers
// come back to the message thread and are dropped once the page is gone or a newer
// search has begun. Message thread, except the jobs' bodies.
#include "library_ui/FindMusicView.h"
#include "core/Log.h"
#include "core/UsageEvents.h"
#include "online/StoreAccount.h"

namespace
{
juce::String demoEnv (const char* name)
{
    return juce::SystemStats::getEnvironmentVariable (name, {});
}

juce::String quoted (const juce::String& q)
{
    return juce::String::fromUTF8 ("\xe2\x80\x9c") + q + juce::String::fromUTF8 ("\xe2\x80\x9d");
}
}

// Appends in order, skipping ids already listed. Since the test runs against the growing list, a
// repeat inside the new page is dropped too: a, b merged with b, c, c gives a, b, c.
void FindMusicView::merge (std::vector<ombrex::OnlineTrack>& into, const std::vector<ombrex::OnlineTrack>& more)
{
    for (const auto& t : more)
        if (std::none_of (into.begin(), into.end(), [&] (const ombrex::OnlineTrack& listed) { return listed.id == t.id; }))
            into.push_back (t);
}

// Starts a new query when fresh, otherwise asks for the next page of the current one. An empty
// field goes on only for picker 0, where the filters alone can select tracks; the catalogue
// sources need words.
void FindMusicView::search (bool fresh)
{
    const auto q = searchField.getText().trim();
    auto* settings = appState.settings();
    if (q.isNotEmpty())
    {
        if (picker == 6)
            return;
        // The same setting decides in updatePanels() whether the licence panel covers the list, so
        // no request leaves while that panel is up.
        if (picker == 5 && ! settings->getBoolValue ("bbcLicenceAccepted", false))
            return;
        if (picker == 2 && settings->getValue ("jamendoClientID").trim().isEmpty())
            return;
    }
    else if (picker != 0)
        return;

    if (fresh)
    {
        page = 1;
        now.tracks.clear();
        now.expanded.clear();
        // Answers still under way carry the older number and are dropped on arrival, so they can't
        // mix into the list just cleared.
        ++generation;
        viewport.setViewPosition (0, 0);
    }
    else
        ++page;
    now.errorText.clear();
    now.noteText.clear();
    now.busy = true;
    updatePanels();
    animate();

    // Read here on the message thread and carried along by value: the job's body must not read
    // generation, which this thread changes.
    const int startedUnder = generation;
    if (picker >= 1 && picker <= 5)
    {
        now.hasMore = true;
        const auto source = sourceOf (picker);
        const auto clientId = settings->getValue ("jamendoClientID");
        // The job holds its own copy of the alive flag, so the flag can still be read after the
        // page has gone. The query, page number and client id are copied for the same reason: the
        // fields may change while the request runs.
        pool.addJob ([this, flag = alive, startedUnder, pageNumber = page, source, q, clientId] {
            ombrex::OnlineMusic::ResultPage answer;
            juce::String error;
            try
            {
                answer = ombrex::OnlineMusic::search (source, q, pageNumber, clientId, &stop);
            }
            catch (const ombrex::OnlineMusicError& e)
            {
                error = e.message();
            }
            catch (const std::exception& e)
            {
                error = e.what();
            }
            // The page is touched again only once the call is back on the message thread. The flag
            // must be tested before generation, which is a member of a page that may no longer
            // exist.
            juce::MessageManager::callAsync ([this, flag, startedUnder, q, answer = std::move (answer), error] {
                if (! flag->load() || startedUnder != generation)
                    return;
                // A failed page leaves the row to try it again.
                if (error.isEmpty())
                    now.hasMore = answer.more;
                // Reading picker this late is sound: setPicker() moves the generation on, so an
                // answer that got this far still belongs to the selected source.
                applyAnswer (answer.tracks, error, q, ombrex::OnlineMusic::sourceName (sourceOf (picker)), false);
            });
        });
        return;
    }

    // The sign-in panel stands in for the store's list, so no request is made and the busy mark
    // set above is taken back.
    if (signInShown)
    {
        now.busy = false;
        return;
    }
    auto& store = *appState.store();
    // Shared by both store paths below. It holds a weak reference in place of the alive flag, and
    // tests it before reading the generation.
    const auto storeAnswer = [safe = juce::WeakReference<FindMusicView> (this), startedUnder,
                              q] (std::vector<ombrex::OnlineTrack> answer, juce::String error) {
        auto* self = safe.get();
        if (self == nullptr || startedUnder != self->generation)
            return;
        self->applyAnswer (answer, error, q, "Tamberlo Store", true);
    };
    if (filterBar.showsPurchases())
    {
        // Purchases are filtered here from the account's owned tracks. The field is read again
        // when the refresh returns, so words typed meanwhile count; the match is case-blind on
        // title or artist, and an empty field keeps them all.
        store.refreshLibrary ([this, safe = juce::WeakReference<FindMusicView> (this), storeAnswer] (juce::String error) {
            if (safe.get() == nullptr)
                return;
            const auto q2 = searchField.getText().trim().toLowerCase();
            std::vector<ombrex::OnlineTrack> kept;
            for (const auto& t : appState.store()->owned())
                if (q2.isEmpty() || t.title.toLowerCase().contains (q2) || t.artist.toLowerCase().contains (q2))
                    kept.push_back (t);
            storeAnswer (kept, error);
        });
        return;
    }
    // Later pages of the same query are not counted as searches.
    if (page == 1)
        Analytics::event ("store_search");
    store.search (q, filterBar.filters(), page, storeAnswer);
}

void FindMusicView::applyAnswer (const std::vector<ombrex::OnlineTrack>& answer, const juce::String& error,
                                 const juce::String& query, const juce::String& sourceLabel, bool storeAnswer)
{
    now.busy = false;
    // The store's answer has no "more" mark, so its size stands in: 24 tracks offer another page,
    // 23 end the list. Purchases arrive as one whole list. For catalogues the caller has already
    // set hasMore.
    if (storeAnswer)
        now.hasMore = ! filterBar.showsPurchases() && answer.size() > 23;
    merge (now.tracks, answer);
    now.errorText = error;
    // An empty answer is no failure: it is said as guidance, not in an error's red.
    if (error.isEmpty() && now.tracks.empty())
    {
        if (storeAnswer && filterBar.showsPurchases())
            now.noteText = "You haven't got or bought any store tracks yet.";
        else if (! storeAnswer || query.isNotEmpty())
            now.noteText = "Nothing found for " + quoted (query) + ".";
        else
            now.noteText = "No tracks match these filters.";
    }
    ombrex::log ("find",
                 sourceLabel + " \"" + query + "\": " + juce::String ((int) answer.size()) + " results"
                     + (error.isNotEmpty() ? " (error: " + error + ")" : juce::String()));
    // The status strip takes its height from the list only when there is both a message and a
    // track, so the layout must follow the new texts.
    resized();
    updatePanels();
    demoStep();
}

// Works as a toggle: an open item is closed without a request, and opening it again fetches its
// files anew.
void FindMusicView::expand (const ombrex::OnlineTrack& item)
{
    if (now.expanded.erase (item.id) > 0)
    {
        layOutResults();
        return;
    }
    now.expandingId = item.id;
    animate();
    results.repaint();
    pool.addJob ([this, flag = alive, startedUnder = generation, item] {
        std::vector<ombrex::OnlineTrack> children;
        juce::String error;
        try
        {
            children = ombrex::OnlineMusic::archiveItemFiles (item, &stop);
        }
        catch (const ombrex::OnlineMusicError& e)
        {
            error = e.message();
        }
        juce::MessageManager::callAsync ([this, flag, startedUnder, id = item.id, children = std::move (children), error] {
            if (! flag->load() || startedUnder != generation)
                return;
            // Another item may have been opened while this one loaded; its waiting mark must stay.
            if (now.expandingId == id)
                now.expandingId.clear();
            // A failed item gets no entry in expanded, so the next call asks again instead of
            // closing an empty item.
            if (error.isNotEmpty())
                now.errorText = error;
            else
                now.expanded[id] = children;
            ombrex::log ("find",
                         "item " + id + ": " + juce::String ((int) children.size()) + " tracks"
                             + (error.isNotEmpty() ? " (error: " + error + ")" : juce::String()));
            resized();
            repaint();
            demoStep();
        });
    });
}

//==============================================================================
void FindMusicView::startDemo (int index, const juce::String& query)
{
    // The source is chosen before the query is put in the field: setPicker() searches by itself
    // when it finds text there.
    setPicker (index, true);
    searchField.setText (query, false);
    demoStage = 0;
    if (demoEnv ("OMBREX_DEMO_FIND_ACCEPT_BBC") == "1")
        appState.settings()->setValue ("bbcLicenceAccepted", true);
    updatePanels();
    if (index == 6)
        return;
    if (index == 0 && demoEnv ("OMBREX_DEMO_FIND_SIGNIN") == "1")
    {
        showSignIn (true);
        return;
    }
    search (true);
}

// Called after each accepted answer, and does nothing outside stages 0 and 1. Stage 0 may open an
// item, stage 1 acts on the rows, and stage 2 ends the run so that later answers can't repeat the
// actions.
void FindMusicView::demoStep()
{
    if (demoStage < 0 || demoStage > 1)
        return;
    if (demoStage == 0)
    {
        // Moved on before expand(), whose answer calls this method again and must then continue
        // with the rows.
        demoStage = 1;
        if (demoEnv ("OMBREX_DEMO_FIND_EXPAND") == "1" && picker == 1)
            for (const auto& t : now.tracks)
                if (t.isItem)
                {
                    expand (t);
                    return;
                }
    }
    demoStage = 2;
    std::vector<ombrex::OnlineTrack> rows;
    // Row numbers count playable tracks: an opened item gives its files, an unopened one nothing.
    // An item with two files followed by a single track makes three rows, and "3" is that track.
    for (const auto& t : now.tracks)
    {
        if (! t.isItem)
            rows.push_back (t);
        else if (auto found = now.expanded.find (t.id); found != now.expanded.end())
            rows.insert (rows.end(), found->second.begin(), found->second.end());
    }
    // Numbers start at 1. An unset variable reads as 0 and so picks no row, as does a number past
    // the end.
    const auto row = [&] (const char* name) -> const ombrex::OnlineTrack* {
        const int n = demoEnv (name).getIntValue();
        return n >= 1 && n <= (int) rows.size() ? &rows[(size_t) n - 1] : nullptr;
    };
    if (const auto* t = row ("OMBREX_DEMO_FIND_PREVIEW"))
        toggleStream (*t);
    if (const auto* t = row ("OMBREX_DEMO_FIND_IMPORT"))
    {
        using Source = ombrex::OnlineTrack::Source;
        if (t->source == Source::appleMusic || t->source == Source::deezer)
            importPreview (*t);
        else if (t->source == Source::store)
            storeAction (*t);
        else
            importTrack (*t);
    }
    // A row sent to a sound pad of the live decks: "row" or "row:pad" (pads 1 to 6).
    if (const auto pad = demoEnv ("OMBREX_DEMO_FIND_PAD"); pad.isNotEmpty())
    {
        // The number is read up to the colon: "3:2" sends the third row to pad index 1, and "3"
        // alone sends it to pad index 0.
        const int n = pad.getIntValue();
        const int target = pad.contains (":") ? pad.fromFirstOccurrenceOf (":", false, false).getIntValue() : 1;
        if (n >= 1 && n <= (int) rows.size() && ! sendToSoundPad (rows[(size_t) n - 1], target - 1))
            ombrex::log ("find", "no sound pads to send " + rows[(size_t) n - 1].title + " to");
    }
}
