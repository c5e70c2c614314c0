/*
 * Holds the destination table and the pure functions that turn a Target into something a broadcast
 * can connect to. problem() vets the fields for the chosen destination, and url() calls it first,
 * so a URL is only assembled from fields that passed. Both read the table through info(). The
 * remaining functions convert scenes to and from their text keys and format elapsed time. The only
 * state here is the two constant arrays.
 */
#include "broadcast/BroadcastTarget.h"

namespace broadcast
{
// info() uses the Destination value as the index, so rows must stay in enum order: custom is row 4
// and icecast row 5.
const std::array<DestinationInfo, 6> table { {
    { twitch, "twitch", "Twitch", "rtmps://live.twitch.tv/app", "",
      "Twitch: Creator Dashboard > Settings > Stream > Primary Stream key", false, true },
    { youtube, "youtube", "YouTube", "rtmps://a.rtmps.youtube.com/live2", "", "YouTube Studio > Go live > Stream > Stream key",
      false, true },
    { kick, "kick", "Kick", "", "rtmps://fa723fc1b171.global-contribute.live-video.net:443/app/",
      "Kick: Settings > Stream URL & Key (copy both)", true, true },
    { mixcloud, "mixcloud", "Mixcloud Live", "", "rtmp://rtmp.mixcloud.com/broadcast",
      "Mixcloud: Go live > Live stream with OBS or other software (Mixcloud Pro)", true, false },
    { custom, "custom", "Custom RTMP", "", "rtmp://host/app", "Any RTMP or RTMPS server; the key is added to the end", true,
      false },
    { icecast, "icecast", "Icecast radio", "", "", "Your Icecast server's source login", false, false },
} };

// This order is independent of the enum's numbering; here icecast (5) comes before custom (4).
const std::array<int, 6> allDestinations { twitch, youtube, kick, mixcloud, icecast, custom };

const DestinationInfo& info (int destination)
{
    // Both bounds are tested before the cast, because a negative value would turn into a huge
    // index. The fallback row's id then differs from the value asked for, which callers can
    // compare.
    return destination >= 0 && destination < (int) table.size() ? table[(size_t) destination] : table[0];
}

// Checks run in order and the first failure is returned, so the user sees one sentence at a time.
// Icecast uses host, port, mount and password and returns before the server and stream key checks.
juce::String problem (const Target& t)
{
    if (t.destination == icecast)
    {
        if (t.host.trim().isEmpty())
            return "Enter the Icecast server's host name.";
        // url() places the host between "@" and ":port", so any of these characters would shift
        // where the parts of the URL begin.
        if (t.host.containsAnyOf ("/:@ "))
            return "Enter just the host name (no http:// or port).";
        if (t.port < 1 || t.port > 65535)
            return "Enter a port between 1 and 65535.";
        const auto mount = t.mount.trim();
        if (mount.isEmpty() || mount == "/")
            return "Enter the mount point, like /live.";
        if (t.password.isEmpty())
            return "Enter the source password.";
        return {};
    }

    const auto& row = info (t.destination);
    if (row.needsServer && t.destination == row.id)
    {
        const auto server = t.server.trim().toLowerCase();
        if (server.isEmpty())
            return juce::String ("Paste the server URL for ") + row.name + ".";
        if (! server.startsWith ("rtmp://") && ! server.startsWith ("rtmps://"))
            return "The server URL starts with rtmp:// or rtmps://.";
    }

    const auto key = t.streamKey.trim();
    // A custom server may do without a key; url() then returns the server address alone.
    if (key.isEmpty() && t.destination != custom)
        return "Paste your stream key.";
    if (key.containsAnyOf (" \t\r\n"))
        return "The stream key has spaces in it; paste it again.";
    return {};
}

// Each byte outside the kept set becomes "%" and two hex digits: "é" is the bytes C3 A9 in UTF-8
// and comes out as "%C3%A9".
juce::String percentEncode (const juce::String& text)
{
    juce::String out;
    const char* hex = "0123456789ABCDEF";
    for (auto* p = text.toRawUTF8(); *p != 0; ++p)
    {
        // Unsigned, since a plain char may be negative for bytes from 0x80 up and would index
        // outside hex.
        const auto c = (unsigned char) *p;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.'
            || c == '~' || c == '(' || c == ')')
            out << (char) c;
        else
            out << '%' << hex[c >> 4] << hex[c & 15];
    }
    return out;
}

juce::String url (const Target& t)
{
    if (problem (t).isNotEmpty())
        return {};

    if (t.destination == icecast)
    {
        auto user = t.user.trim();
        if (user.isEmpty())
            user = "source";
        auto mount = t.mount.trim();
        if (! mount.startsWith ("/"))
            mount = "/" + mount;
        // User and password are encoded because a ":", "@" or "/" in them would otherwise be read
        // as a separator.
        return "icecast://" + percentEncode (user) + ":" + percentEncode (t.password) + "@" + t.host.trim() + ":"
            + juce::String (t.port) + mount;
    }

    const auto& row = info (t.destination);
    auto base = row.needsServer && t.destination == row.id ? t.server.trim() : juce::String (row.defaultServer);
    while (base.endsWith ("/"))
        base = base.dropLastCharacters (1);
    const auto key = t.streamKey.trim();
    return key.isEmpty() ? base : base + "/" + key;
}

int sceneFromKey (const juce::String& key)
{
    if (key == "camera")
        return camera;
    if (key == "camera_wave")
        return cameraWave;
    if (key == "camera_deck")
        return cameraDeck;
    if (key == "deck_camera")
        return deckCamera;
    if (key == "deck")
        return deck;
    return card;
}

juce::String sceneKey (int scene)
{
    switch (scene)
    {
        case camera:
            return "camera";
        case cameraWave:
            return "camera_wave";
        case cameraDeck:
            return "camera_deck";
        case deckCamera:
            return "deck_camera";
        case deck:
            return "deck";
        default:
            return "card";
    }
}

bool sceneUsesCamera (int scene)
{
    // Relies on the camera scenes being numbered 0 to 3 without a gap; card (4) and deck (5) fall
    // outside.
    return scene >= camera && scene <= deckCamera;
}

juce::String clock (double seconds)
{
    // Written as a negated comparison so that NaN also gives "0:00".
    if (! (seconds > 0))
        return "0:00";
    const auto total = (juce::int64) seconds;
    // Fractions are already cut off: 3725.9 becomes 3725, so h = 1, m = 2, s = 5 and the text is
    // "1:02:05".
    const auto h = total / 3600, m = (total / 60) % 60, s = total % 60;
    if (h > 0)
        return juce::String (h) + ":" + juce::String (m).paddedLeft ('0', 2) + ":" + juce::String (s).paddedLeft ('0', 2);
    return juce::String (total / 60) + ":" + juce::String (s).paddedLeft ('0', 2);
}
}
