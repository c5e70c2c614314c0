// The Find music page's imports, preview streaming with its disk cache, store actions and
// store downloads, and sending short sounds to the sound pads. Message thread, except
// the jobs' bodies on the page's pool.
#include "library_ui/FindMusicView.h"
#include "library_ui/PreviewCache.h"
#include "audio/PreviewPlayer.h"
#include "core/Log.h"
#include "core/UsageEvents.h"
#include "online/StoreAccount.h"
#include <condition_variable>
#include <mutex>

namespace
{
using Source = ombrex::OnlineTrack::Source;

/// The extension of a link's file name (last path segment, no query), lower-cased.
juce::String linkExtension (const juce::String& link)
{
    // The query and fragment go first, since either may hold slashes or dots: x/Song.MP3?v=1.2
    // gives mp3. A name without a dot comes back whole, and oneOf then swaps it for the fallback
    // unless it happens to be a listed word.
    auto name = link.upToFirstOccurrenceOf ("?", false, false).upToFirstOccurrenceOf ("#", false, false);
    name = name.fromLastOccurrenceOf ("/", false, false);
    return (name.containsChar ('.') ? name.fromLastOccurrenceOf (".", false, false) : name).toLowerCase();
}

// Holds text from a link or a server's reply to a fixed list, so a file extension or format can't
// be an arbitrary string.
juce::String oneOf (const juce::String& value, std::initializer_list<const char*> allowed, const char* otherwise)
{
    for (auto* a : allowed)
        if (value == a)
            return value;
    return otherwise;
}

/** Cache files being fetched by some job, so that a second fetch of one file waits for the
    first instead of failing on its busy ".part" file. Any thread. */
struct FetchesInFlight
{
    std::mutex lock;
    std::condition_variable done;
    // Full paths claimed and not yet released; read and changed under lock.
    std::set<juce::String> files;

    /// Waits until no other job fetches the file (or the page goes), then claims it.
    bool claim (const juce::String& path, const std::shared_ptr<std::atomic<bool>>& alive)
    {
        std::unique_lock<std::mutex> guard (lock);
        // Tested again after each wake-up, because another waiter may have claimed the path first.
        // The 200 ms limit lets a waiting job notice that its page is going even when no release
        // comes.
        while (files.count (path) > 0)
        {
            if (! alive->load())
                return false;
            done.wait_for (guard, std::chrono::milliseconds (200));
        }
        files.insert (path);
        return true;
    }

    // Has to follow each successful claim, or later fetches of the path wait until their page
    // goes. Waiters may want different paths, so all are woken and each checks its own.
    void release (const juce::String& path)
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            files.erase (path);
        }
        done.notify_all();
    }
};

// One set for the whole process, so that fetches begun by different pages see each other. The
// language initialises it once, even if several threads get here together.
FetchesInFlight& fetchesInFlight()
{
    static FetchesInFlight f;
    return f;
}

void logFind (const juce::String& text)
{
    ombrex::log ("find", text);
}
}

juce::File FindMusicView::previewCacheFolder()
{
    return PreviewCache::folder();
}

// The name comes from the cache key and not from the link, so a store preview finds its file again
// under a fresh link, as long as the extension stays the same.
juce::File FindMusicView::previewCacheFile (const juce::String& cacheKey, const juce::String& previewURL)
{
    const auto extension = oneOf (linkExtension (previewURL), { "mp3", "m4a", "flac", "wav", "ogg", "aif", "aiff" }, "mp3");
    const auto hash = juce::String::toHexString ((juce::int64) cacheKey.hashCode64());
    return previewCacheFolder().getChildFile (hash + "." + extension);
}

//==============================================================================
void FindMusicView::importTrack (const ombrex::OnlineTrack& track)
{
    // A row being imported or already imported is left alone. finishImport clears importing on
    // each outcome but fills imported on success alone, so a failed or stopped row can be tried
    // again.
    if (now.importing.count (track.id) > 0 || now.imported.count (track.id) > 0)
        return;
    const auto sourceName = ombrex::OnlineMusic::sourceName (track.source);
    Analytics::event ("find_music_import",
                      { { "source", sourceName }, { "preview", track.title.endsWith (" (preview)") ? 1 : 0 } });
    now.importing.insert (track.id);
    animate();
    results.repaint();
    const auto folder = downloadsRoot().getChildFile (sourceName);
    auto transfer = beginTransfer (track.id);
    // The job works on copies, but it also uses the page's stop, so the page must outlast the
    // job's body. The callback it posts may run later still, which is why that tests flag before
    // touching the page.
    pool.addJob ([this, flag = alive, track, folder, transfer] {
        juce::File file;
        juce::String error;
        juce::MemoryBlock cover;
        try
        {
            file = ombrex::OnlineMusic::downloadTrack (track, folder, &transfer->stop, ombrex::OnlineMusic::maxTrackBytes, {},
                                                       [&t = *transfer] (juce::int64 received, juce::int64 announced) {
                                                           t.announced = announced;
                                                           t.received = received;
                                                       });
            // The file is in place: stopping the row now would only lose its cover.
            if (track.artworkURL.isNotEmpty())
                cover = ombrex::OnlineMusic::fetchData (track.artworkURL, 15000, &stop);
        }
        catch (const ombrex::OnlineMusicError& e)
        {
            error = e.message();
        }
        // Stopped needs both an error and a stop request. A request that arrives once the file is
        // in place leaves the error empty, and the import counts as done.
        juce::MessageManager::callAsync ([this, flag, track, file, error, cover, transfer] {
            if (flag->load())
                finishImport (track, file, error, cover, error.isNotEmpty() && transfer->stop.requested());
        });
    });
}

// Gives the row a stop of its own, built on the page's, and an empty progress entry. The map and
// the job share ownership, so erasing the map entry doesn't take the counters away from a running
// job.
std::shared_ptr<FindMusicView::Transfer> FindMusicView::beginTransfer (const juce::String& id)
{
    auto transfer = std::make_shared<Transfer> (stop);
    transfers[id] = transfer;
    now.downloads[id] = {};
    return transfer;
}

// Removes the row's progress whatever the outcome, and goes on to write the note only after a
// stop.
void FindMusicView::endTransfer (const ombrex::OnlineTrack& track, bool stopped)
{
    transfers.erase (track.id);
    now.downloads.erase (track.id);
    if (! stopped)
        return;
    // The user's own stop: a plain line in place of any failure, not one more failure.
    now.errorText.clear();
    now.noteText =
        juce::String::fromUTF8 ("Stopped downloading \xe2\x80\x9c") + track.title + juce::String::fromUTF8 ("\xe2\x80\x9d.");
    resized();
    repaint();
    logFind ("import stopped " + track.title);
}

// Only asks for the stop: the row changes later, when the job has ended and its callback runs. An
// id with no transfer, such as a finished row's, is ignored.
void FindMusicView::stopImport (const juce::String& id)
{
    if (auto found = transfers.find (id); found != transfers.end())
        found->second->stop.request();
}

// Carries the counters that pool threads write over to now, which belongs to the message thread.
// Rows are looked up with find, so reading never creates a progress entry.
void FindMusicView::readProgress()
{
    for (auto& [id, transfer] : transfers)
        if (auto shown = now.downloads.find (id); shown != now.downloads.end())
        {
            // The job writes the length first, so a count never outruns the length it is read with.
            shown->second.received = transfer->received.load();
            shown->second.announced = transfer->announced.load();
        }
}

void FindMusicView::finishImport (const ombrex::OnlineTrack& t, const juce::File& file, const juce::String& error,
                                  const juce::MemoryBlock& cover, bool stopped)
{
    now.importing.erase (t.id);
    endTransfer (t, stopped);
    if (stopped)
    {
        // Stopped by the user: the row is as before the import, and no failure is reported.
    }
    else if (error.isNotEmpty())
    {
        now.errorText = "Couldn't import " + t.title + ": " + error;
        resized();
        logFind ("import FAILED " + t.title + ": " + error);
    }
    else
    {
        auto& library = appState.library();
        library.importFiles ({ file });
        // The lookup depends on importFiles having added the file already. If it finds nothing,
        // the details and cover are skipped, yet the row is still marked as imported.
        if (const auto* track = library.trackWithFile (file))
        {
            const auto id = track->id;
            if (cover.getSize() > 0)
                ombrex::Library::saveArtwork (id, cover, false);
            ombrex::FetchedTrack fetched;
            fetched.title = t.title;
            fetched.artist = t.artist;
            fetched.album = t.album;
            fetched.genre = t.genre;
            fetched.year = t.year;
            fetched.isrc = t.isrc;
            fetched.licence = t.licence;
            // The track's page is preferred as its source; the download link serves only when
            // there is no page.
            fetched.sourceURL = t.pageURL.isNotEmpty() ? t.pageURL : t.downloadURL;
            fetched.storeId = t.storeId;
            fetched.fromStore = t.source == Source::store;
            library.takeFetched (id, fetched);
            // Read back from the library's track and not from t, so the log shows what the library
            // kept.
            const auto licence = track->license, sourceURL = track->sourceURL;
            logFind ("imported " + file.getFullPathName() + " licence=" + licence + " source=" + sourceURL
                     + " artwork=" + (ombrex::Library::artworkFile (id).existsAsFile() ? "yes" : "no"));
        }
        now.imported.insert (t.id);
    }
    repaint();
    results.repaint();
}

// Imports the preview as a track of its own by passing importTrack a copy whose download link is
// the preview's. The id is unchanged, so the row shows the progress, and it then counts as
// imported for the full track too.
void FindMusicView::importPreview (const ombrex::OnlineTrack& track)
{
    if (track.previewURL.isEmpty())
        return;
    auto copy = track;
    copy.downloadURL = track.previewURL;
    copy.format = oneOf (linkExtension (track.previewURL), { "m4a", "mp3", "aac", "wav" }, "m4a");
    // importTrack recognises a preview by this exact ending when it reports the event, so the two
    // strings must stay equal.
    copy.title = track.title + " (preview)";
    copy.licence = ombrex::OnlineMusic::sourceName (track.source) + " preview (30 seconds)";
    importTrack (copy);
}

//==============================================================================
void FindMusicView::toggleStream (const ombrex::OnlineTrack& track)
{
    auto& preview = appState.preview();
    if (now.streamingId == track.id || now.streamLoadingId == track.id)
    {
        // The player is shared, so it is stopped only while it still holds this row's preview.
        if (preview.previewedId() == "online:" + track.id)
            preview.stop();
        now.streamLoadingId.clear();
        now.streamingId.clear();
        results.repaint();
        return;
    }
    // Store tracks may pass without a link, because theirs is requested below.
    if (track.previewURL.isEmpty() && track.source != Source::store)
        return;
    if (preview.isPlaying())
        preview.stop();
    now.streamingId.clear();
    now.streamLoadingId = track.id;
    animate();
    results.repaint();

    if (track.source != Source::store)
    {
        startStream (track, track.previewURL);
        return;
    }
    auto& store = *appState.store();
    const bool paid = track.priceCents > 0 && ! (track.owned.has_value() && *track.owned) && ! store.owns (track.storeId);
    Analytics::event ("store_preview", { { "paid", paid ? 1 : 0 } });
    store.previewURL (track.storeId,
                      [safe = juce::WeakReference<FindMusicView> (this), track] (juce::String link, juce::String error) {
                          auto* self = safe.get();
                          // The page may have gone, or another row may have been pressed, while
                          // the store was answering.
                          if (self == nullptr || self->now.streamLoadingId != track.id)
                              return;
                          if (error.isNotEmpty())
                          {
                              self->now.streamLoadingId.clear();
                              self->fail ("Couldn't preview " + track.title + ": " + error);
                              return;
                          }
                          auto copy = track;
                          copy.previewURL = link;
                          self->startStream (copy, "store:" + track.storeId);
                      });
}

// Fetches the preview on the pool unless the cache has it, then plays it on the message thread.
// The claim covers the existence check as well as the download, so a second job for the same file
// waits and then finds it there instead of fetching it again.
void FindMusicView::startStream (const ombrex::OnlineTrack& track, const juce::String& cacheKey)
{
    const auto file = previewCacheFile (cacheKey, track.previewURL);
    pool.addJob ([this, flag = alive, track, file] {
        juce::String error;
        auto& inFlight = fetchesInFlight();
        const auto path = file.getFullPathName();
        if (inFlight.claim (path, flag))
        {
            try
            {
                const auto folder = file.getParentDirectory();
                if (auto refused = PreviewCache::prepare (folder); refused.isNotEmpty())
                    error = refused;
                else if (! file.existsAsFile())
                {
                    // Recorded first: a file the cache never wrote is never one it deletes.
                    PreviewCache::record (folder, file.getFileName());
                    ombrex::OnlineMusic::download (track.previewURL, file, previewByteLimit, &stop);
                    PreviewCache::trim (folder, previewCacheCap, file);
                }
            }
            catch (const ombrex::OnlineMusicError& e)
            {
                error = e.message();
            }
            // Reached after a caught download error too. A new early exit between claim and this
            // line would leave the path claimed.
            inFlight.release (path);
        }
        else
            error = "Cancelled";
        juce::MessageManager::callAsync ([this, flag, track, file, error] {
            // A result that nobody waits for is dropped without a message, while a file that was
            // fetched stays in the cache folder for a later press.
            if (! flag->load() || now.streamLoadingId != track.id)
                return;
            now.streamLoadingId.clear();
            if (error.isNotEmpty())
                fail ("Couldn't preview " + track.title + ": " + error);
            else
            {
                auto& preview = appState.preview();
                preview.play ("online:" + track.id, file, 0.0);
                // Whether the player took the file is read from its previewed id, which also
                // decides between the playing state and the failure message.
                const bool playing = preview.previewedId() == "online:" + track.id;
                if (playing)
                    now.streamingId = track.id;
                else
                    fail ("Couldn't play the preview of " + track.title + " on this computer.");
                logFind ("preview " + track.title + (playing ? " playing" : " failed") + " (" + file.getFileName() + ", "
                         + juce::String (preview.lengthSeconds(), 1) + " s)");
                animate();
            }
            repaint();
            results.repaint();
        });
    });
}

//==============================================================================
void FindMusicView::storeAction (const ombrex::OnlineTrack& track)
{
    if (now.imported.count (track.id) > 0 || now.importing.count (track.id) > 0 || storeInLibrary (track.storeId))
        return;
    auto& store = *appState.store();
    if (! store.signedIn())
    {
        showSignIn (true);
        return;
    }
    if (const auto purchase = store.pendingPurchase (track.storeId))
    {
        if (purchase->browserFailed)
            showCheckoutLink (*purchase);
        else
            store.reopenCheckout (track.storeId);
        return;
    }
    if ((track.owned.has_value() && *track.owned) || store.owns (track.storeId))
    {
        importStore (track, "store_redownload");
        return;
    }
    // The store may answer after the page has gone, so the callbacks hold a weak reference and
    // test it first.
    const auto safe = juce::WeakReference<FindMusicView> (this);
    if (track.priceCents <= 0)
    {
        now.importing.insert (track.id);
        animate();
        results.repaint();
        store.getFree (track, [safe, track] (juce::String text) {
            auto* self = safe.get();
            if (self == nullptr)
                return;
            // Cleared before importStore, whose guard would otherwise see the row as busy and
            // return at once.
            self->now.importing.erase (track.id);
            if (text.isNotEmpty())
                self->storeFailed ("Couldn't get " + track.title + ": " + text);
            else
                self->importStore (track, "store_get");
        });
        return;
    }
    store.checkout (track, [safe, track] (juce::String text) {
        auto* self = safe.get();
        if (self == nullptr)
            return;
        if (text.isNotEmpty())
            self->storeFailed ("Couldn't start checkout for " + track.title + ": " + text);
        else
            self->storeSucceeded();
        self->results.repaint();
    });
}

// Shows the link of the purchase already begun, so the user can finish that one by hand in place
// of starting again.
void FindMusicView::showCheckoutLink (const StoreAccount::Purchase& purchase)
{
    ombrex::Notice box;
    box.kind = ombrex::BoxKind::guidance;
    box.title = "Your browser didn't open";
    box.message = juce::String::fromUTF8 ("Tamberlo couldn't open the checkout page in a web browser. Open this link in one "
                                          "to pay for \xe2\x80\x9c")
        + purchase.track.title + juce::String::fromUTF8 ("\xe2\x80\x9d; the track downloads here once it's paid.");
    box.link = purchase.url;
    appState.show (box);
}

// An import from the store takes two jobs: this one asks for a download link, then importTrack
// fetches the file from it. The event tells what led here and is sent once a link has arrived; an
// empty one sends nothing.
void FindMusicView::importStore (const ombrex::OnlineTrack& track, const juce::String& event)
{
    if (now.importing.count (track.id) > 0 || now.imported.count (track.id) > 0)
        return;
    now.importing.insert (track.id);
    animate();
    results.repaint();
    // Read on the message thread and copied into the job, which then needs no access to the store
    // object.
    const auto token = appState.store()->bearerToken();
    const auto limits = appState.store()->limits();
    auto transfer = beginTransfer (track.id);
    pool.addJob ([this, flag = alive, track, event, token, limits, transfer] {
        const auto url =
            StoreAccount::api ("/tracks/" + StoreAccount::escapeId (track.storeId) + "/download").withParameter ("format", "wav");
        auto reply = StoreAccount::call ("GET", url, {}, token, limits, &transfer->stop);
        juce::MessageManager::callAsync ([this, flag, track, event, reply, transfer] {
            if (! flag->load())
                return;
            now.importing.erase (track.id);
            // No file exists at this stage, so a stop counts even if the reply came back fine,
            // unlike in importTrack.
            const bool stopped = transfer->stop.requested();
            endTransfer (track, stopped);
            if (stopped)
            {
                results.repaint();
                return;
            }
            const auto link = ombrex::OnlineMusic::webAddress (reply.json.getProperty ("url", {}).toString());
            if (reply.ok() && link.isNotEmpty())
            {
                storeSucceeded();
                if (event == "store_get")
                    Analytics::event (event, { { "format", "wav" } });
                else if (event.isNotEmpty())
                    Analytics::event (event);
                auto copy = track;
                copy.downloadURL = link;
                // Taken from the reply's file name and not from the link: Take2.FLAC gives flac,
                // and a name with none of these endings gives wav, the format requested above.
                copy.format = oneOf (linkExtension (reply.json.getProperty ("filename", {}).toString()),
                                     { "wav", "mp3", "flac", "aiff" }, "wav");
                // The row's importing mark and transfer were cleared above. Had the mark stayed,
                // importTrack would return without doing anything.
                importTrack (copy);
                return;
            }
            // A successful reply can still lack a usable link, and then it has no message of its
            // own to show.
            const auto reason = reply.ok() ? juce::String ("the store didn't send a link.") : reply.message;
            logFind ("store download FAILED " + track.title + ": " + reason);
            storeFailed ("Couldn't download " + track.title + ": " + reason);
        });
    });
}

//==============================================================================
std::pair<std::function<void()>, std::function<void (juce::String)>> FindMusicView::padCallbacks (FindMusicView& page,
                                                                                                  const juce::String& id)
{
    // Both callbacks own a weak reference and a copy of the id, so they may be called after the
    // page has gone. The first marks the row busy, the second clears it and shows non-empty text
    // as the error. They share the importing set with downloads, so a row on its way to a pad
    // can't start an import meanwhile.
    const auto safe = juce::WeakReference<FindMusicView> (&page);
    return { [safe, id] {
                if (auto* self = safe.get())
                {
                    self->now.importing.insert (id);
                    self->animate();
                    self->results.repaint();
                }
            },
             [safe, id] (juce::String text) {
                 if (auto* self = safe.get())
                 {
                     self->now.importing.erase (id);
                     if (text.isNotEmpty())
                         self->now.errorText = text;
                     self->updatePanels();
                     self->results.repaint();
                 }
             } };
}

// False means that no sound pads are connected. True says only that the track was handed over; a
// failure comes later, through the finished callback.
bool FindMusicView::sendToSoundPad (const ombrex::OnlineTrack& track, int pad)
{
    if (soundPads == nullptr)
        return false;
    auto [started, finished] = padCallbacks (*this, track.id);
    soundPads->sendToPad (track, pad, started, finished);
    return true;
}

// The row isn't marked busy here: the started callback goes along with the menu, and the mark
// appears when that is called.
void FindMusicView::showSoundPadMenu (const ombrex::OnlineTrack& track)
{
    if (soundPads != nullptr)
    {
        auto [started, finished] = padCallbacks (*this, track.id);
        soundPads->showPadMenu (track, started, finished);
    }
}
