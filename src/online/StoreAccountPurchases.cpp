// Free tracks and browser checkouts; the poller's purchase pass hands its results here.
#include "online/StoreAccount.h"
#include "core/Log.h"
#include "core/UsageEvents.h"
#include "online/StoreHttp.h"

// Takes a track from the store into the library, either at once for a free one or through a
// payment page in the browser. checkout() makes a claim, sends it with the request and files it in
// pending with the page's address; the poller then asks about that claim until the purchase ends,
// and applyPurchaseEnd() adds a paid track. pending is shared with the poller thread and is
// touched under the lock, while the browser and the callbacks are called outside it. The price is
// reduced to a band before it goes into a usage event.
juce::String StoreAccount::priceBand (int cents)
{
    if (cents < 100)
        return "under1";
    if (cents < 200)
        return "1to2";
    // This bound is inclusive, unlike the two above: 199 gives "1to2", 200 and 500 give "2to5",
    // and 501 gives "over5".
    if (cents <= 500)
        return "2to5";
    return "over5";
}

// Adds a track without a payment page. done gets an empty text on success and a sentence to show
// otherwise; without a token it is called straight away and no request is made.
void StoreAccount::getFree (const ombrex::OnlineTrack& track, std::function<void (juce::String)> done)
{
    juce::String bearer;
    {
        const juce::ScopedLock guard (lock);
        bearer = token;
    }
    if (bearer.isEmpty())
        return done ("Sign in to get tracks.");
    const auto url = api ("/tracks/" + escapeId (track.storeId) + "/add");
    run ([url, bearer,
          limits = exchangeLimits] (const ombrex::web::Stop& stop) { return call ("POST", url, {}, bearer, limits, &stop); },
         [this, track, done] (Reply reply) {
             if (expired (reply))
                 return done (noticeText);
             if (! reply.ok())
                 return done (reply.message);
             // The id test keeps a repeated request from listing the track twice. A new one goes
             // to the front, and the copy is needed because the captured track is const.
             if (ownedIds.count (track.storeId) == 0)
             {
                 auto copy = track;
                 copy.owned = true;
                 ownedTracks.insert (ownedTracks.begin(), copy);
                 ownedIds.insert (track.storeId);
             }
             sendChangeMessage();
             done ({});
         });
}

// An empty text in done means that the checkout is under way or that the track is already owned,
// not that it was paid for. Payment is noticed later by pollNow().
void StoreAccount::checkout (const ombrex::OnlineTrack& track, std::function<void (juce::String)> done)
{
    if (! signedIn())
        return done ("Sign in to buy tracks.");
    const auto claimText = newClaim();
    juce::String bearer;
    {
        const juce::ScopedLock guard (lock);
        bearer = token;
    }
    const auto url = api ("/tracks/" + escapeId (track.storeId) + "/checkout");
    const auto body = ombrex::storehttp::object ({ { "claim", claimText } });
    run ([url, body, bearer,
          limits = exchangeLimits] (const ombrex::web::Stop& stop) { return call ("POST", url, body, bearer, limits, &stop); },
         [this, track, claimText, done] (Reply reply) {
             if (expired (reply))
                 return done (noticeText);
             // Tested before ok() so that this answer isn't shown as a failure. The id is recorded
             // at once, which marks the track as owned in searches, and the refresh brings in the
             // library entry itself.
             if (reply.error == "already_owned")
             {
                 ownedIds.insert (track.storeId);
                 refreshLibrary ({});
                 return done ({});
             }
             const auto address = reply.json["url"].toString();
             if (! reply.ok())
                 return done (reply.message);
             // The page opens in the browser and carries a payment: https only (http for a
             // loopback test server).
             if (! address.startsWith ("http") || ! ombrex::storehttp::allowedAddress (address))
                 return done ("The store didn't send a checkout page.");
             {
                 // Replacing any earlier entry leaves one pending purchase per track, so the
                 // newest claim is the one polled. The entry must exist before the browser is
                 // tried, because browserDidNotOpen() finds it by address, and before
                 // startPolling(), because the poller ends when nothing is pending.
                 const juce::ScopedLock guard (lock);
                 pending.erase (std::remove_if (pending.begin(), pending.end(),
                                                [&] (const Purchase& p) { return p.track.storeId == track.storeId; }),
                                pending.end());
                 pending.push_back ({ claimText, address, track, now() });
             }
             juce::NamedValueSet values;
             values.set ("price_band", priceBand (track.priceCents));
             Analytics::event ("store_checkout_start", values);
             // Watched either way: a page the browser didn't open can still be paid through its link.
             if (! openBrowser || ! openBrowser (juce::URL::createWithoutParsing (address)))
                 browserDidNotOpen (address);
             sendChangeMessage();
             startPolling();
             done ({});
         });
}

bool StoreAccount::waitingForPayment (const juce::String& storeId) const
{
    const juce::ScopedLock guard (lock);
    return std::any_of (pending.begin(), pending.end(), [&] (const Purchase& p) { return p.track.storeId == storeId; });
}

// Returns a copy, which stays valid when the poller removes the entry but doesn't follow later
// changes to it.
std::optional<StoreAccount::Purchase> StoreAccount::pendingPurchase (const juce::String& storeId) const
{
    const juce::ScopedLock guard (lock);
    for (const auto& p : pending)
        if (p.track.storeId == storeId)
            return p;
    return std::nullopt;
}

std::vector<StoreAccount::Purchase> StoreAccount::pendingPurchases() const
{
    const juce::ScopedLock guard (lock);
    return pending;
}

// Opens the same page again under the same claim and does nothing if the track has no pending
// purchase. The start time isn't renewed, so the purchase still expires counted from the original
// checkout.
void StoreAccount::reopenCheckout (const juce::String& storeId)
{
    juce::String address;
    {
        const juce::ScopedLock guard (lock);
        for (auto& p : pending)
            if (p.track.storeId == storeId)
            {
                address = p.url;
                p.browserFailed = false; // until the browser says otherwise
            }
    }
    if (address.isEmpty())
        return;
    if (! openBrowser || ! openBrowser (juce::URL::createWithoutParsing (address)))
        browserDidNotOpen (address);
    sendChangeMessage();
}

// The address tells which flow failed: it equals a pending purchase's page or contains the sign-in
// claim. A purchase is flagged and passed to onCheckoutUnopened; a sign-in gets a notice with the
// address to open by hand.
void StoreAccount::browserDidNotOpen (const juce::String& address)
{
    ombrex::log ("store", "the browser didn't open " + address);
    std::optional<Purchase> unopened;
    bool signInPage = false;
    {
        const juce::ScopedLock guard (lock);
        for (auto& p : pending)
            if (p.url == address)
            {
                p.browserFailed = true;
                unopened = p;
            }
        // The empty test is needed because every address contains an empty string, so without it a
        // failed checkout page would be taken for a sign-in.
        signInPage = claim.isNotEmpty() && address.contains (claim);
    }
    if (signInPage)
        noticeText = "Tamberlo couldn't open your web browser. Go to " + address + " to sign in.";
    sendChangeMessage();
    if (unopened.has_value() && onCheckoutUnopened)
        onCheckoutUnopened (*unopened);
}

// Called for a purchase that pollNow() has already taken out of pending. Any state other than
// "paid" is just logged and announced, and leaves the library as it was.
void StoreAccount::applyPurchaseEnd (const Purchase& purchase, const juce::String& state)
{
    ombrex::log ("store", "checkout " + state);
    if (state == "paid")
    {
        juce::NamedValueSet values;
        values.set ("price_band", priceBand (purchase.track.priceCents));
        Analytics::event ("store_purchase", values);
        auto copy = purchase.track;
        copy.owned = true;
        // A library refresh may have brought the track in first, so it is added only if its id is
        // new. onPurchased is called in both cases.
        if (ownedIds.count (copy.storeId) == 0)
        {
            ownedTracks.insert (ownedTracks.begin(), copy);
            ownedIds.insert (copy.storeId);
        }
        if (onPurchased)
            onPurchased (copy);
    }
    sendChangeMessage();
}
