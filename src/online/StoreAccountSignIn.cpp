// Signing in to the store by e-mailed code or in the browser, the claim poller and signing out.
#include "online/StoreAccount.h"
#include "core/Log.h"
#include "core/ThreadStop.h"
#include "core/UsageEvents.h"
#include "online/StoreHttp.h"
#include <cerrno>
#include <sys/random.h>

namespace
{
// 1,800,000 ms, or half an hour. pollNow() applies it to the sign-in claim and to pending
// purchases alike.
constexpr juce::int64 claimLifetimeMs = 30 * 60 * 1000;

/// The account's claim and checkout watcher: one pass every interval while anything
/// is pending; it ends by itself once nothing is.
class Poller : public juce::Thread
{
public:
    Poller (StoreAccount& a, int intervalMs) : juce::Thread ("store claims"), account (a), interval (intervalMs) {}

    void run() override
    {
        while (! threadShouldExit())
        {
            if (! account.waitingForAnswer())
                return;
            // wait() returns true when the thread is notified and false when the interval runs
            // out, so a poll happens only after a full interval. A stop request also wakes it, and
            // the loop condition then ends the thread.
            if (wait (interval))
                continue; // woken early: look again without polling
            if (threadShouldExit())
                return;
            account.pollNow();
        }
    }

private:
    // The account owns this thread through poller, so the thread has to be stopped before the
    // account goes away.
    StoreAccount& account;
    const int interval;
};
}

bool StoreAccount::signedIn() const
{
    const juce::ScopedLock guard (lock);
    return token.isNotEmpty();
}

// Returns a copy made under the lock, since the poller thread reads the same token.
juce::String StoreAccount::bearerToken() const
{
    const juce::ScopedLock guard (lock);
    return token;
}

juce::String StoreAccount::browserClaim() const
{
    const juce::ScopedLock guard (lock);
    return claim;
}

// Sends no change message, unlike cancelBrowserSignIn().
void StoreAccount::clearNotice()
{
    noticeText.clear();
}

// Read from the settings, where accept() writes it and signOut() removes it.
juce::String StoreAccount::email() const
{
    return settings != nullptr ? settings->getValue ("storeEmail") : juce::String();
}

// Clearing the claim is enough to cancel. A reply already on its way is ignored because its claim
// no longer matches, and the poller ends at its next look if no purchase is pending.
void StoreAccount::cancelBrowserSignIn()
{
    {
        const juce::ScopedLock guard (lock);
        claim.clear();
    }
    noticeText.clear();
    sendChangeMessage();
}

// The poller's reason to keep running: a browser sign-in or at least one unfinished checkout.
bool StoreAccount::waitingForAnswer() const
{
    const juce::ScopedLock guard (lock);
    return ! pending.empty() || claim.isNotEmpty();
}

void StoreAccount::requestCode (const juce::String& email, std::function<void (bool)> done)
{
    const auto e = email.trim();
    if (! e.contains ("@") || ! e.fromFirstOccurrenceOf ("@", false, false).contains ("."))
    {
        noticeText = "Enter your email address.";
        sendChangeMessage();
        if (done)
            done (false);
        return;
    }
    exchanging = true;
    noticeText.clear();
    sendChangeMessage();
    const auto url = api ("/auth/code");
    const auto body = ombrex::storehttp::object ({ { "email", e } });
    run ([url, body,
          limits = exchangeLimits] (const ombrex::web::Stop& stop) { return call ("POST", url, body, {}, limits, &stop); },
         [this, e, done] (Reply reply) {
             exchanging = false;
             noticeText = reply.ok() ? "We sent a 6-digit code to " + e : reply.message;
             sendChangeMessage();
             if (done)
                 done (reply.ok());
         });
}

// Spaces and hyphens are removed first, so "123 456" and "123-456" both count as six digits.
// Anything else that isn't exactly six digits is refused without a request.
void StoreAccount::verifyCode (const juce::String& email, const juce::String& code, std::function<void (bool)> done)
{
    const auto cleaned = code.removeCharacters (" -").trim();
    if (cleaned.length() != 6 || ! cleaned.containsOnly ("0123456789"))
    {
        noticeText = "Enter the 6-digit code from the email.";
        sendChangeMessage();
        if (done)
            done (false);
        return;
    }
    exchanging = true;
    sendChangeMessage();
    const auto url = api ("/auth/verify");
    const auto body = ombrex::storehttp::object ({ { "email", email.trim() }, { "code", cleaned } });
    run ([url, body,
          limits = exchangeLimits] (const ombrex::web::Stop& stop) { return call ("POST", url, body, {}, limits, &stop); },
         [this, done] (Reply reply) {
             exchanging = false;
             if (reply.ok())
                 accept (reply.json, "email");
             else
             {
                 noticeText = reply.message;
                 sendChangeMessage();
             }
             if (done)
                 done (reply.ok());
         });
}

// Both sign-in routes end here, from verifyCode() and from pollNow(). An answer without a token
// changes nothing.
void StoreAccount::accept (const juce::var& answer, const juce::String& method)
{
    const auto newToken = answer["token"].toString();
    if (newToken.isEmpty())
        return;
    {
        // The token and the claim change under one lock, so the poller can't see the new token
        // beside a claim that is already used up. refreshLibrary() comes last because it reads
        // this token.
        const juce::ScopedLock guard (lock);
        token = newToken;
        claim.clear();
    }
    storeToken (newToken);
    if (settings != nullptr)
    {
        settings->setValue ("storeEmail", answer["user"]["email"].toString());
        settings->saveIfNeeded();
    }
    noticeText.clear();
    exchanging = false;
    juce::NamedValueSet values;
    values.set ("method", method);
    Analytics::event ("store_sign_in", values);
    ombrex::log ("store", "signed in (" + method + ")");
    sendChangeMessage();
    refreshLibrary ({});
}

juce::String StoreAccount::newClaim()
{
    // The kernel's random source: a claim stands in for the user's sign-in, so it must
    // not be guessable from a seeded generator.
    uint32_t words[4] = {};
    auto* bytes = reinterpret_cast<char*> (words);
    size_t got = 0;
    // getrandom() may return fewer bytes than asked or be interrupted by a signal, so the loop
    // carries on from the bytes it already has.
    while (got < sizeof (words))
    {
        const auto n = getrandom (bytes + got, sizeof (words) - got, 0);
        if (n > 0)
            got += (size_t) n;
        else if (n < 0 && errno != EINTR)
            break;
    }
    jassert (got == sizeof (words));
    juce::String claimText;
    // Each 32-bit word becomes exactly eight digits, so four give 32. The padding matters: 0x1f
    // would otherwise give "1f" rather than "0000001f", and the claim would vary in length.
    for (auto w : words)
        claimText << juce::String::toHexString ((juce::int64) w).paddedLeft ('0', 8);
    return claimText.toLowerCase().substring (0, 32);
}

// Starting again replaces the earlier claim, and answers to the old one are then ignored. The
// claim is stored before startPolling(), because a poller that finds nothing waiting ends at once.
// Polling starts even if the browser didn't open, since the notice gives the address to visit by
// hand.
juce::String StoreAccount::startBrowserSignIn()
{
    const auto newClaimText = newClaim();
    const auto page = juce::URL (site() + "/store/connect").withParameter ("claim", newClaimText);
    {
        const juce::ScopedLock guard (lock);
        claim = newClaimText;
        claimStarted = now();
    }
    if (openBrowser && openBrowser (page))
        noticeText.clear();
    else
        noticeText = "Tamberlo couldn't open your web browser. Go to " + page.toString (true) + " to sign in.";
    sendChangeMessage();
    startPolling();
    return newClaimText;
}

// Keeps at most one poller. Callers must first record what is being waited for, either a claim or
// a pending purchase.
void StoreAccount::startPolling()
{
    if (poller != nullptr && poller->isThreadRunning())
        return;
    // The old poller has ended by itself (nothing was pending) or is ending: waiting for it
    // takes no time.
    if (poller != nullptr)
        ombrex::stopThreadPatiently (*poller, "the store's claim poller");
    poller = std::make_unique<Poller> (*this, pollIntervalMs);
    poller->startThread();
}

bool StoreAccount::pollerRunning() const
{
    return poller != nullptr && poller->isThreadRunning();
}

// One polling pass: drop what has expired, copy the shared state, then ask about the sign-in and
// each purchase. The lock isn't held during the network calls, so the rest of the account can go
// on meanwhile.
void StoreAccount::pollNow()
{
    juce::String claimCopy, tokenCopy;
    std::vector<Purchase> pendingCopy;
    {
        const juce::ScopedLock guard (lock);
        // An entry started 31 minutes ago is before the cut-off and goes; one started 29 minutes
        // ago stays.
        const auto cutOff = now() - claimLifetimeMs;
        if (claim.isNotEmpty() && claimStarted < cutOff)
            claim.clear();
        pending.erase (
            std::remove_if (pending.begin(), pending.end(), [cutOff] (const Purchase& p) { return p.started < cutOff; }),
            pending.end());
        claimCopy = claim;
        tokenCopy = token;
        pendingCopy = pending;
    }
    const auto living = alive.token();

    if (claimCopy.isNotEmpty())
    {
        const auto reply = call ("POST", api ("/auth/app-claim"), ombrex::storehttp::object ({ { "claim", claimCopy } }), {},
                                 exchangeLimits, &stop);
        // A token completes the sign-in, and 410 or 404 ends the claim. With any other reply the
        // claim stays and is asked about again on the next pass.
        if (reply.status == 200 && reply.json["token"].toString().isNotEmpty())
        {
            living.post ([this, json = reply.json, claimCopy] {
                {
                    const juce::ScopedLock guard (lock);
                    // The claim is compared again because it may have been cancelled, replaced or
                    // used while the request was running.
                    if (claim != claimCopy)
                        return;
                }
                accept (json, "browser");
            });
        }
        else if (reply.status == 410 || reply.status == 404)
        {
            living.post ([this, message = reply.message, claimCopy] {
                {
                    const juce::ScopedLock guard (lock);
                    if (claim != claimCopy)
                        return;
                    claim.clear();
                }
                noticeText.clear();
                sendChangeMessage();
                noticeText = message;
                sendChangeMessage();
            });
        }
    }

    // Purchase claims are asked about with the token copied at the start, so a sign-in completed
    // in this pass counts for them from the next one.
    if (tokenCopy.isEmpty())
        return;
    for (const auto& entry : pendingCopy)
    {
        if (stop.requested())
            return;
        const auto reply = call ("GET", api ("/purchases/claim/" + escapeId (entry.claim)), {}, tokenCopy, exchangeLimits, &stop);
        const auto state = reply.json["state"].toString();
        // A failed request is treated like "pending": the entry stays and is asked about again
        // until it expires.
        if (! reply.ok() || state.isEmpty() || state == "pending")
            continue;
        {
            const juce::ScopedLock guard (lock);
            // Matched by claim and not by track, so a newer checkout of the same track is left in
            // place.
            pending.erase (
                std::remove_if (pending.begin(), pending.end(), [&] (const Purchase& p) { return p.claim == entry.claim; }),
                pending.end());
        }
        living.post ([this, entry, state] { applyPurchaseEnd (entry, state); });
    }
}

// The token, the claim and the purchases go under one lock, which leaves the poller nothing to
// wait for, so it ends by itself. The stored token and email are removed too, and the library is
// emptied because it belonged to that account.
void StoreAccount::signOut()
{
    {
        const juce::ScopedLock guard (lock);
        token.clear();
        claim.clear();
        pending.clear();
    }
    storeToken ({});
    if (settings != nullptr)
    {
        settings->removeValue ("storeToken");
        settings->removeValue ("storeEmail");
        settings->saveIfNeeded();
    }
    ownedTracks.clear();
    ownedIds.clear();
    ownedLoaded = false;
    noticeText.clear();
    sendChangeMessage();
}
