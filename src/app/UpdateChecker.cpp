/*
 * Finds out whether a newer version is offered, and which distribution channel this copy came
 * from. Check runs checkNow on a worker; that fetches the feed within a time limit and hands the
 * text to readFeed, which returns a value only for a usable entry newer than the running version.
 * Any failure gives an empty result, so the callback cannot tell it from being up to date. The
 * channel is worked out separately, from the environment or a small text file near the program.
 */
#include "app/UpdateChecker.h"
#include "core/ThreadStop.h"
#include "core/JsonVar.h"
#include "core/Log.h"
#include "core/TextBytes.h"
#include "ui/OmbrexSite.h"
#include "core/Version.h"
#include "core/ReadFile.h"
#include "core/WebDeadline.h"

namespace UpdateChecker
{
namespace
{
// Splits a version at its dots into numbers. "v1.10.2-beta" gives 1, 10, 2, as text after a
// piece's leading digits is ignored; empty text gives no numbers.
juce::Array<int> pieces (juce::String text)
{
    text = text.trim();
    while (text.startsWithChar ('v') || text.startsWithChar ('V'))
        text = text.substring (1);
    juce::Array<int> numbers;
    if (text.isEmpty())
        return numbers;
    int start = 0;
    for (;;)
    {
        const int dot = text.indexOfChar (start, '.');
        const auto piece = dot < 0 ? text.substring (start) : text.substring (start, dot);
        numbers.add (piece.getIntValue()); // a leading-number parse; no digits gives 0
        if (dot < 0)
            break;
        start = dot + 1;
    }
    return numbers;
}
}

juce::String feedAddress()
{
    const auto env = juce::SystemStats::getEnvironmentVariable ("OMBREX_UPDATE_URL", {});
    return env.isNotEmpty() ? env : ombrexSite + "/downloads/ombrex/latest.json";
}

juce::String downloadPage()
{
    return ombrexSite + "/download";
}

// The first differing number decides, compared as a number: 1.10 is newer than 1.9. Missing pieces
// count as 0, so 1.2 and 1.2.0 are equal, and so are 1.2.0-beta and 1.2.0.
bool isNewer (const juce::String& candidate, const juce::String& current)
{
    const auto a = pieces (candidate), b = pieces (current);
    for (int i = 0; i < juce::jmax (a.size(), b.size()); ++i)
    {
        const int x = a[i], y = b[i]; // out of range reads 0
        if (x != y)
            return x > y;
    }
    return false;
}

std::optional<Latest> readFeed (const juce::String& text, const juce::String& currentVersion)
{
    juce::var json;
    if (const auto parsed = ombrex::json::parse (text, json); parsed.failed())
    {
        ombrex::log ("updates", "The update feed could not be read. " + parsed.getErrorMessage());
        return std::nullopt;
    }
    if (! json.isObject())
        return std::nullopt;
    Latest latest;
    latest.version = json["version"].toString().trim();
    latest.url = json.hasProperty ("url") ? json["url"].toString() : downloadPage();
    latest.notes = json.hasProperty ("notes") ? json["notes"].toString() : juce::String();
    // A missing version reads as empty text and is refused. A missing address falls back to the
    // download page, but one given without https refuses the entry, since a click on the badge
    // opens it.
    if (latest.version.isEmpty() || ! latest.url.startsWith ("https://"))
        return std::nullopt;
    if (! isNewer (latest.version, currentVersion))
        return std::nullopt;
    return latest;
}

std::optional<Latest> checkNow (const juce::String& address, const juce::String& currentVersion, int totalMs,
                                const ombrex::web::Stop* stop)
{
    // The changing parameter keeps a cache from answering with an old feed; requests within the
    // same minute share one address.
    const auto minute = juce::String (juce::Time::currentTimeMillis() / 60000);
    const auto url = juce::URL (address).withParameter ("t", minute);
    // Web addresses only: the framework would read a file address itself, whatever it is.
    const auto scheme = url.getScheme().toLowerCase();
    if (scheme != "http" && scheme != "https")
        return std::nullopt;
    juce::WebInputStream stream (url, false);
    stream.withConnectionTimeout (8000);
    stream.withNumRedirectsToFollow (5);
    // Set up before connecting, so the limit covers the connection and the body together; the 8
    // second timeout alone would not bound a slow body. The watches are declared after the stream
    // they refer to, so they end before it.
    ombrex::web::Deadline deadline (ombrex::web::millisecondsFromNow (totalMs));
    const ombrex::web::Deadline::Watch watch (deadline, stream);
    // The check's own stop, asked when the check goes, and the program's quit.
    const ombrex::web::Stop ownStop;
    const ombrex::web::Stop::Watch stopWatch (stop != nullptr ? stop : &ownStop, stream);
    if (! stream.connect (nullptr) || stream.isError())
        return std::nullopt;
    // A feed cut short, endless or too slow is no feed.
    const auto body = ombrex::web::readBody (stream, maxFeedBytes, deadline);
    if (body.end != ombrex::web::BodyEnd::whole)
        return std::nullopt;
    return readFeed (ombrex::TextBytes::fromUTF8 (static_cast<const uint8_t*> (body.bytes.getData()), body.bytes.getSize()),
                     currentVersion);
}

Check::Check (const juce::String& address, std::function<void (std::optional<Latest>)> callback)
{
    worker.addJob ([this, address, callback = std::move (callback), token = liveness.token()] {
        auto result = checkNow (address, ombrex::appVersion, 30000, &stop);
        // The posted function holds its own copies of the callback and the result, so it does not
        // use the Check. The job does use its stop, which is why the destructor waits.
        token.post ([callback, result] { callback (result); });
    });
}

Check::~Check()
{
    // Revoking first keeps a late result from reaching the callback. The stop comes before the
    // wait, which could otherwise last as long as the check's 30 seconds.
    liveness.revoke();
    stop.request();
    ombrex::finishPoolPatiently (worker, "the update check");
}
}

namespace Channel
{
// The environment wins and is only trimmed. Next comes channel.txt beside the program, then the
// one in a Resources folder next to the program's folder, as in a macOS bundle.
juce::String compute (const juce::String& environment, const juce::File& executable)
{
    if (environment.trim().isNotEmpty())
        return environment.trim();
    const juce::File candidates[] = { executable.getSiblingFile ("channel.txt"),
                                      executable.getParentDirectory().getSiblingFile ("Resources").getChildFile ("channel.txt") };
    for (auto& f : candidates)
    {
        if (! f.existsAsFile())
            continue;
        const auto word = ombrex::readWholeText (f, 4096).trim().toLowerCase();
        // A file holding anything but plain letters is passed over, and the next one is tried.
        if (word.isNotEmpty() && word.containsOnly ("abcdefghijklmnopqrstuvwxyz"))
            return word;
    }
    return "direct";
}

juce::String id()
{
    // Worked out once, at the first call; later changes to the environment or the file are not
    // seen.
    static const juce::String value = compute (juce::SystemStats::getEnvironmentVariable ("OMBREX_CHANNEL", {}),
                                               juce::File::getSpecialLocation (juce::File::currentExecutableFile));
    return value;
}

juce::String storeName (const juce::String& channelId)
{
    static const std::pair<const char*, const char*> names[] = {
        { "macappstore", "Mac App Store" },
        { "msstore", "Microsoft Store" },
        { "flathub", "Flathub" },
        { "snap", "Snap Store" },
        { "steam", "Steam" },
        { "itch", "itch.io" },
        { "winget", "winget" },
        { "homebrew", "Homebrew" },
        { "aur", "the AUR" },
        { "scoop", "Scoop" },
        { "chocolatey", "Chocolatey" },
    };
    for (auto& [id, name] : names)
        if (channelId == id)
            return name;
    // Channels outside the table, "direct" among them, have no store name.
    return {};
}
}
