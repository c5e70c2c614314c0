#pragma once
#include "core/JuceBase.h"
#include "core/Liveness.h"
#include "core/WebDeadline.h"
#include "core/WorkerPool.h"
#include "online/OnlineMusic.h"
#include "online/StoreHttp.h"
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

/** The program's one client of the Tamberlo Store: sign-in by e-mailed code or in the
    browser, genres, search, previews, the owned tracks, once-a-day deck-play reports, free
    tracks and browser checkouts. Created on first use by the application state.

    Message thread, except: `call` (any thread, blocking), the requests, which run on a pool
    of two threads, and the claim poller's thread. Replies come back to the message thread
    only while the account lives. A change message follows every change a view shows.
    The token, the browser sign-in's claim and the checkouts waiting for payment are
    private, kept under one lock; others read copies through the operations below. */
class StoreAccount : public juce::ChangeBroadcaster
{
public:
    /** One store answer. `message` is a finished sentence for a failure, empty on success. */
    struct Reply
    {
        int status = 0; ///< the server's status; 0: no connection could be made
        juce::var json; ///< void when the body was empty or not JSON
        juce::String error, message;
        bool unreadable = false; ///< a body that isn't the JSON asked for, or too long to read

        bool ok() const noexcept { return status >= 200 && status <= 299 && ! unreadable; }
    };

    /** A checkout waiting for payment. */
    struct Purchase
    {
        juce::String claim, url;
        ombrex::OnlineTrack track;
        juce::int64 started = 0;
        bool browserFailed = false; ///< the browser didn't open the page: the user needs its link
    };

    /** Where the bearer token is kept between runs (the secret store in the program): never
        settings.xml. Both are called on the message thread. */
    struct TokenKeeper
    {
        std::function<juce::String()> read;
        std::function<void (const juce::String&)> write; ///< an empty token removes it
    };

    /** What the account reaches outside the store; tests give stand-ins. */
    struct Seams
    {
        /// Opens a page in the browser; false when it couldn't. Empty: the desktop opener
        /// (ombrex::openExternally), whose failure arrives later through browserDidNotOpen.
        std::function<bool (const juce::URL&)> openBrowser;
        /// Milliseconds since 1970 for claim and checkout ages. Empty: the system clock.
        std::function<juce::int64()> clock;
        /// The claim poller's wait between passes.
        int pollIntervalMs = 4000;
        /// How long each of the account's exchanges may take.
        ombrex::storehttp::Limits limits;
    };

    /// Reads the token from the keeper; a "storeToken" left in the settings by an older
    /// version is moved into the keeper and removed from the settings.
    StoreAccount (juce::PropertiesFile* settings, TokenKeeper keeper);
    StoreAccount (juce::PropertiesFile* settings, TokenKeeper keeper, Seams seams);
    ~StoreAccount() override;

    /// Message thread: a checkout was reported paid (the track is marked owned).
    std::function<void (const ombrex::OnlineTrack&)> onPurchased;
    /// Message thread: the browser didn't open a checkout page; the purchase carries its link.
    std::function<void (const Purchase&)> onCheckoutUnopened;

    /// The sentence the sign-in shows (a failure, or where the code went); empty when none.
    const juce::String& notice() const noexcept { return noticeText; }
    /// The user moved on from what the notice said (typing another address, say).
    void clearNotice();
    /// A code is being requested or checked.
    bool busy() const noexcept { return exchanging; }
    /// The address last signed in with ("storeEmail"), or empty.
    juce::String email() const;

    //==============================================================================
    // Requests

    /// Any thread, blocking: one exchange with the store. Never throws. Only https
    /// addresses are opened (http for the loopback host only); redirects (at most 4) are
    /// followed, and the token is never sent to another host than the one asked. A reply
    /// that stalls, breaks off or is not whole within the limits gives the no-connection
    /// sentence (status 0); a successful one whose body isn't JSON, or one longer than
    /// maxReplyBytes, is unreadable and says so. The stop (may be null) cuts the exchange,
    /// which then ends with the no-connection sentence.
    static Reply call (const juce::String& method, const juce::URL& url, const juce::var& body, const juce::String& token,
                       ombrex::storehttp::Limits limits = {}, const ombrex::web::Stop* stop = nullptr);
    /// How long each of the account's exchanges may take (its seams'), for an exchange made
    /// outside the account on its behalf. Any thread.
    const ombrex::storehttp::Limits& limits() const noexcept { return exchangeLimits; }
    /// The longest reply read: far above the largest owned-tracks list.
    static constexpr size_t maxReplyBytes = 16 << 20;
    /// Any thread: the address of an API path (starting with "/") on the store server.
    static juce::URL api (const juce::String& path);
    /// Any thread: the vendor's web site ("OMBREX_STORE_SITE", else the built-in address), no trailing "/".
    static juce::String site();
    /// An id escaped for a path: letters, digits and "_-.~()" stay, other bytes become %XX.
    static juce::String escapeId (const juce::String& id);
    /// The sentence for a failed answer.
    static juce::String describe (const juce::String& code, const juce::String& message, int status);
    /// The sentence for an answer Tamberlo couldn't read.
    static juce::String unreadableSentence();

    /// Message thread: runs the request on the pool, with the account's stop for its exchange,
    /// and the handler (may be empty) on the message thread with its reply, unless the
    /// account is gone by then.
    void run (std::function<Reply (const ombrex::web::Stop&)> request, std::function<void (Reply)> handler);
    /// Message thread: a 401 while a token is held signs out and sets the expired notice.
    bool expired (const Reply& reply);

    //==============================================================================
    // Sign-in

    bool signedIn() const;
    /// Any thread: a copy of the bearer token, for an exchange made outside the account (a
    /// store download, a sale's upload); empty while signed out.
    juce::String bearerToken() const;
    void requestCode (const juce::String& email, std::function<void (bool)> done);
    void verifyCode (const juce::String& email, const juce::String& code, std::function<void (bool)> done);
    void accept (const juce::var& answer, const juce::String& method);
    /// Any thread: 32 lower-case hex digits from the kernel's random source.
    static juce::String newClaim();
    juce::String startBrowserSignIn();
    /// Any thread: the claim of the browser sign-in under way, or empty.
    juce::String browserClaim() const;
    /// Message thread: gives up the browser sign-in under way; its page no longer signs in
    /// here, and the notice is cleared.
    void cancelBrowserSignIn();
    /// Any thread: a browser sign-in or a checkout is waiting for the store's answer (the
    /// claim poller runs while one is).
    bool waitingForAnswer() const;
    void startPolling();
    /// The poller thread only: one pass over the claim and the pending checkouts.
    void pollNow();
    void signOut();
    /// Whether the claim poller runs (tests).
    bool pollerRunning() const;

    //==============================================================================
    // Catalogue, owned tracks, play reports

    void loadGenres();
    /// The store's genre names by id: the built-in names until the store's list arrives.
    const std::map<juce::String, juce::String>& genres() const noexcept { return genreNames; }
    /// The genre list is on its way or has arrived (after a failure it may be asked again).
    bool genresRequested() const noexcept { return genresAsked; }
    juce::StringArray genreIds() const;
    void search (const juce::String& query, const ombrex::OnlineMusic::OmbrexFilters& filters, int page,
                 std::function<void (std::vector<ombrex::OnlineTrack>, juce::String)> done);
    void previewURL (const juce::String& storeId, std::function<void (juce::String, juce::String)> done);
    void refreshLibrary (std::function<void (juce::String)> done);
    /// The tracks the signed-in user owns, newest additions first.
    const std::vector<ombrex::OnlineTrack>& owned() const noexcept { return ownedTracks; }
    /// Whether the signed-in user owns the store track (known from the owned list, a free
    /// track got or a checkout paid).
    bool owns (const juce::String& storeId) const { return ownedIds.count (storeId) > 0; }
    /// The owned tracks arrived since the last sign-in.
    bool libraryLoaded() const noexcept { return ownedLoaded; }
    /// A store track has played 30 seconds on a live deck: reported at most once a day per
    /// track ("storeDeckPlays"), only while usage statistics are allowed.
    void reportDeckPlay (const juce::String& storeId);
    /// The SHA-256 of the usage statistics' install id as 64 lower-case hex digits, or empty.
    juce::String installHash() const;

    //==============================================================================
    // Free tracks and checkout

    void getFree (const ombrex::OnlineTrack& track, std::function<void (juce::String)> done);
    void checkout (const ombrex::OnlineTrack& track, std::function<void (juce::String)> done);
    bool waitingForPayment (const juce::String& storeId) const;
    /// The checkout waiting for payment for a track, if any.
    std::optional<Purchase> pendingPurchase (const juce::String& storeId) const;
    /// Any thread: every checkout waiting for payment, oldest first.
    std::vector<Purchase> pendingPurchases() const;
    void reopenCheckout (const juce::String& storeId);
    /// Message thread: the browser didn't open that page. A checkout's purchase is marked
    /// (and onCheckoutUnopened called) and keeps being watched, since its link can still be
    /// used; the sign-in page sets the notice with its link.
    void browserDidNotOpen (const juce::String& address);
    /// "under1", "1to2", "2to5" or "over5".
    static juce::String priceBand (int cents);

private:
    juce::PropertiesFile* settings = nullptr;
    TokenKeeper keeper;
    std::function<bool (const juce::URL&)> openBrowser;
    std::function<juce::int64()> clock;
    const int pollIntervalMs;
    const ombrex::storehttp::Limits exchangeLimits;

    juce::String noticeText;
    bool exchanging = false;
    std::map<juce::String, juce::String> genreNames;
    bool genresAsked = false;
    std::vector<ombrex::OnlineTrack> ownedTracks; ///< newest additions first
    std::set<juce::String> ownedIds;
    bool ownedLoaded = false;

    juce::CriticalSection lock; ///< guards the four below
    juce::String token, claim;
    juce::int64 claimStarted = 0;
    std::vector<Purchase> pending;
    ombrex::web::Stop stop; ///< asked for when the account goes: cuts every exchange still waiting
    ombrex::WorkerPool pool { "store", 2 };
    ombrex::Liveness alive;
    std::unique_ptr<juce::Thread> poller;

    juce::int64 now() const;
    void storeToken (const juce::String& value);
    void applyPurchaseEnd (const Purchase& purchase, const juce::String& state);

    JUCE_DECLARE_NON_COPYABLE (StoreAccount)
};
