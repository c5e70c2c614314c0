#pragma once
#include "core/JuceIncludes.h"
#include <array>

/** Where a live broadcast goes and with which options: the destinations, the target
    (server, key, Icecast login), the options the broadcast dialog edits, validation,
    the output URL and the elapsed-time text. Plain values and pure functions; any thread. */
namespace broadcast
{
enum Destination : int
{
    twitch = 0,
    youtube = 1,
    kick = 2,
    mixcloud = 3,
    custom = 4,
    icecast = 5
};

struct DestinationInfo
{
    int id;
    const char* key;
    const char* name;
    const char* defaultServer; ///< empty when the user supplies the server
    const char* placeholder;   ///< hint in an empty server field
    const char* help;          ///< where to find the key
    bool needsServer;
    bool copyrightNotice; ///< the platform mutes or strikes unlicensed commercial music
};

extern const std::array<DestinationInfo, 6> table;
/// The order the dialog offers the destinations in.
extern const std::array<int, 6> allDestinations;

/// The row of a destination value; an unknown value gives Twitch's row.
const DestinationInfo& info (int destination);

struct Target
{
    int destination = twitch;
    juce::String server;
    juce::String streamKey;
    juce::String host;
    juce::String mount { "/stream" };
    juce::String user { "source" };
    juce::String password;
    juce::String stationName;
    juce::String genre;
    int port = 8000;
    bool tls = false;
};

enum Scene : int
{
    camera = 0,
    cameraWave = 1,
    cameraDeck = 2,
    deckCamera = 3,
    card = 4,
    deck = 5
};

struct Settings
{
    Target target;
    int scene = card;
    int quality = 0;     ///< 0 "720p" (1280 x 720), 1 "480p" (854 x 480)
    juce::String camera; ///< device path; empty: no camera
    juce::String cameraName;
    juce::String djName;
};

/// Empty when the target can be used, else one sentence saying what to fix.
juce::String problem (const Target& target);
/// The output URL for the stream output; empty while problem() is not empty.
juce::String url (const Target& target);

/// Percent-encodes every UTF-8 byte but ASCII letters, digits and "_-.~()".
juce::String percentEncode (const juce::String& text);

/// "camera", "camera_wave", "camera_deck", "deck_camera", "deck"; anything else is card.
int sceneFromKey (const juce::String& key);
juce::String sceneKey (int scene);
/// Whether the scene draws the camera picture.
bool sceneUsesCamera (int scene);

/// H:MM:SS from one hour on, else M:SS; zero or less gives "0:00".
juce::String clock (double seconds);
}
