#pragma once
#include "core/JuceBase.h"
#include "core/WebDeadline.h"
#include "online/StoreHttp.h"
#include <functional>

/** Selling a beat on the store: the listing, its files, the local check and the one blocking
    procedure that takes it to the store (profile check, draft, uploads, processing wait,
    submission). `sell` runs on a worker thread and calls its callbacks there; it needs no
    store account object, only a copy of the token. */
namespace beatsell
{
struct Listing
{
    juce::String title, genre, key, description;
    double bpm = 0;
    int priceCents = 0;     ///< the lease; 0 = free
    int exclusiveCents = 0; ///< 0 = no exclusive sale
    bool sampledSounds = false;
};

struct Files
{
    juce::File beat, cover;
    juce::File stems;   ///< a path that is not an existing file: no stems
    juce::File project; ///< a path that is not an existing file: no project
    /// Draws the cover into `cover` with the artist's name; may be empty (the cover is sent as it is).
    std::function<bool (const juce::String& artist)> drawCover;
};

struct Result
{
    bool ok = false; ///< sent for review
    juce::String id, pageUrl;
    juce::String message; ///< empty when cancelled
    juce::String need;    ///< "artist" or "payouts" when the web site must be visited first
};

/// Any thread: the sentence of the first rule the listing breaks, or empty.
juce::String validate (const Listing& listing);

/// The pause between the checks of the store's processing and the longest wait for it, and
/// the time-outs of the exchanges on the way.
struct Timing
{
    int pollMs = 2000;
    int limitMs = 300000;
    /// An upload whose connection moves (almost) nothing for this long has failed.
    int uploadStallMs = 30000;
    /// Each exchange with the store; an upload's total time starts once its file has gone out.
    ombrex::storehttp::Limits exchanges;
};

/// Worker thread, blocking. `progress` gets a text and a fraction; `cancelled` is asked
/// before each step and while a file is sent; `timing` paces the wait for the store's
/// processing and bounds each exchange (tests shorten the one and lengthen the other);
/// `stop`, when given, cuts an exchange waiting on the store the moment it is asked (the
/// cancel asks it), and the program's quit cuts them either way. Never throws.
Result sell (const juce::String& token, const Listing& listing, const Files& files,
             std::function<void (const juce::String&, double)> progress, std::function<bool()> cancelled, Timing timing = {},
             const ombrex::web::Stop* stop = nullptr);
}
