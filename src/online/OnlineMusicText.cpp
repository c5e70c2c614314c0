// The catalogue client's text utilities, address configuration and JSON helpers.
// Pure, any thread; built with juce_core alone so the readers can be fuzzed.
#include "online/CatalogueJson.h"
#include "core/JsonVar.h"
#include "core/TextBytes.h"
#include <charconv>
#include <cstdlib>
#include <cmath>
#include <limits>
#include <mutex>
#include <string>

namespace ombrex::OnlineMusic
{
namespace
{
/** The built-in hosts, each replaced by its environment variable when that holds an http or
    https address, so the program can be pointed at local catalogue servers. */
Hosts hostsFromEnvironment()
{
    Hosts h;
    const std::pair<const char*, juce::String*> variables[] = {
        { "OMBREX_ARCHIVE_SERVER", &h.archive }, { "OMBREX_JAMENDO_SERVER", &h.jamendo }, { "OMBREX_ITUNES_SERVER", &h.itunes },
        { "OMBREX_DEEZER_SERVER", &h.deezer },   { "OMBREX_BBC_SERVER", &h.bbcSearch },   { "OMBREX_BBC_SITE", &h.bbcSite },
        { "OMBREX_BBC_MEDIA", &h.bbcMedia },
    };
    // An override counts only if webAddress accepts it, so an unset variable, a blank one or one
    // without an http or https scheme leaves the built-in host in place. Trailing slashes are cut,
    // so the stored host has the same form however it was typed.
    for (const auto& [name, host] : variables)
        if (const char* value = std::getenv (name))
            if (const auto address = webAddress (juce::String::fromUTF8 (value)); address.isNotEmpty())
                *host = address.trimCharactersAtEnd ("/");
    return h;
}

// The hosts are filled in while the store is being constructed, so the environment is read at that
// moment and not on each lookup.
struct HostStore
{
    std::mutex lock;
    Hosts hosts = hostsFromEnvironment();
};

HostStore& hostStore()
{
    // A function-local static is built once, on the first call from any thread, while other
    // callers wait for it. Changing an environment variable after that has no effect; setHosts is
    // the way to change the hosts of a running program.
    static HostStore store;
    return store;
}

// Deeper nesting than any catalogue sends.
constexpr size_t maxJsonDepth = 100;

// Room under the 255-byte name limit for " 9999", the extension and ".part".
constexpr int maxBaseNameBytes = 200;

/** Numbers a catalogue sends that a double cannot hold exactly as written (more than 18
    integer digits, more than 9 exponent digits: long ids, odd durations) become strings
    of the same text, so they read as the text the catalogue meant. */
juce::String longNumbersAsText (const juce::String& body)
{
    // Scanning byte by byte is enough: quotes, backslashes and digits are ASCII, and no byte of a
    // multi-byte UTF-8 character can be mistaken for one.
    const auto* text = body.toRawUTF8();
    const auto size = body.getNumBytesAsUTF8();
    const auto isNumberChar = [] (char c) {
        return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
    };

    // Text is copied only when a number has to be quoted: everything before copiedUpTo is already
    // in rewritten, and the rest is still to be taken from the body.
    std::string rewritten;
    size_t copiedUpTo = 0;
    bool inString = false, escaped = false;
    for (size_t i = 0; i < size; ++i)
    {
        const char c = text[i];
        if (inString)
        {
            // The character after a backslash is passed over, so \" does not end the string, while
            // in \\" the second backslash is used up and the quote does end it. Digits inside
            // strings never reach the number branch.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '-' || (c >= '0' && c <= '9'))
        {
            // The run is taken whole without checking that it is a well-formed number; only its
            // length matters here.
            size_t end = i;
            while (end < size && isNumberChar (text[end]))
                ++end;
            size_t p = i + (c == '-' ? 1 : 0);
            size_t integerDigits = 0, exponentDigits = 0;
            while (p < end && text[p] >= '0' && text[p] <= '9')
                ++p, ++integerDigits;
            while (p < end && text[p] != 'e' && text[p] != 'E')
                ++p;
            // The exponent's sign and leading zeros are not counted: 1e-0000000012 has two
            // exponent digits and stays a number, while 1e1234567890 has ten and is quoted.
            if (p < end)
            {
                ++p;
                while (p < end && (text[p] == '+' || text[p] == '-' || text[p] == '0'))
                    ++p;
                exponentDigits = end - p;
            }
            // Any integer of 18 digits fits a signed 64-bit value, but not every one of 19 does.
            // So {"id":1234567890123456789} becomes {"id":"1234567890123456789"}; the quotes go
            // around the whole run, sign, fraction and exponent included.
            if (integerDigits > 18 || exponentDigits > 9)
            {
                rewritten.append (text + copiedUpTo, i - copiedUpTo);
                rewritten.append ("\"").append (text + i, end - i).append ("\"");
                copiedUpTo = end;
            }
            // The run holds at least the character at i, so this never steps back; the loop's own
            // increment then moves to the first character after the number.
            i = end - 1;
        }
    }
    // Quoting a number sets copiedUpTo to at least 1, so zero means nothing was changed and the
    // body can be returned as it came.
    if (copiedUpTo == 0)
        return body;
    return juce::String::fromUTF8 (rewritten.append (text + copiedUpTo, size - copiedUpTo).c_str());
}
}

Hosts hosts()
{
    auto& store = hostStore();
    const std::lock_guard<std::mutex> guard (store.lock);
    // The copy is made while the guard is still held; a reference would let the caller read the
    // hosts while setHosts replaces them.
    return store.hosts;
}

void setHosts (const Hosts& newHosts)
{
    auto& store = hostStore();
    const std::lock_guard<std::mutex> guard (store.lock);
    store.hosts = newHosts;
}

juce::String sourceName (OnlineTrack::Source source)
{
    switch (source)
    {
        case OnlineTrack::Source::internetArchive:
            return "Internet Archive";
        case OnlineTrack::Source::jamendo:
            return "Jamendo";
        case OnlineTrack::Source::appleMusic:
            return "Apple Music";
        case OnlineTrack::Source::bbcSoundEffects:
            return "BBC Sound Effects";
        case OnlineTrack::Source::deezer:
            return "Deezer";
        case OnlineTrack::Source::store:
            return "Tamberlo Store";
    }
    // Reached only by a value outside the enum, such as an unknown number cast to Source; it gives
    // an empty name.
    return {};
}

juce::String byteCountText (juce::int64 bytes)
{
    if (bytes == 1)
        return "1 byte";
    if (bytes < 1024)
        return juce::String (bytes) + " bytes";
    // Adding 512 rounds to the nearest whole KB: 1536 bytes give 2048 / 1024, "2 KB". From 1048576
    // bytes on, the size is shown in MB with one decimal, so 1572864 reads "1.5 MB".
    if (bytes < (juce::int64) 1 << 20)
        return juce::String ((bytes + 512) / 1024) + " KB";
    return juce::String ((double) bytes / (double) (1 << 20), 1) + " MB";
}

// Expects a path that is not yet encoded, since "%" itself becomes "%25". "/" is kept, so folders
// stay separate, while "?" and "#" are encoded and cannot start a query or fragment. Other
// characters are encoded per UTF-8 byte: a space gives "%20" and "é" gives "%C3%A9".
juce::String encodePath (const juce::String& path)
{
    static const juce::String kept { "-._~!$&'()*+,;=:@/" };
    const char* hex = "0123456789ABCDEF";
    juce::String out;
    const auto* bytes = path.toRawUTF8();
    for (size_t i = 0, n = path.getNumBytesAsUTF8(); i < n; ++i)
    {
        const auto b = (unsigned char) bytes[i];
        const bool plain =
            b < 0x80 && (juce::CharacterFunctions::isLetterOrDigit ((char) b) || kept.containsChar ((juce::juce_wchar) b));
        if (plain)
            out << (char) b;
        else
            out << '%' << hex[b >> 4] << hex[b & 15];
    }
    return out;
}

juce::String licenseName (const juce::String& address)
{
    const auto lower = address.toLowerCase();
    // Must come before the broader "publicdomain" test, which would also match and hide CC0.
    if (lower.contains ("publicdomain/zero"))
        return "CC0";
    if (lower.contains ("publicdomain"))
        return "Public domain";
    if (! lower.contains ("/licenses/"))
        return address.isNotEmpty() ? address : juce::String ("Unknown licence");

    // "/licenses/by-nc/4.0/" splits into "by-nc" and "4.0" and gives "CC BY-NC 4.0". The second
    // piece is used only if it starts with a digit, so "/licenses/by/deed" gives "CC BY"; later
    // pieces, such as a country, are ignored.
    auto pieces = juce::StringArray::fromTokens (lower.fromFirstOccurrenceOf ("/licenses/", false, false), "/", "");
    pieces.removeEmptyStrings();
    if (pieces.isEmpty())
        return "Creative Commons";
    auto name = "CC " + pieces[0].toUpperCase();
    if (pieces.size() >= 2 && juce::CharacterFunctions::isDigit (pieces[1][0]))
        name << " " << pieces[1];
    return name;
}

juce::String webAddress (const juce::String& address)
{
    const auto trimmed = address.trim();
    const auto lower = trimmed.toLowerCase();
    // The scheme is matched without regard to case, but the address is returned in its own case,
    // since paths can depend on it. hostStart is where the host should begin; an address that ends
    // there or goes on with "/", "?" or "#" has no host and gives an empty string.
    const int hostStart = lower.startsWith ("https://") ? 8 : lower.startsWith ("http://") ? 7 : -1;
    if (hostStart < 0 || trimmed.length() <= hostStart || juce::String ("/?#").containsChar (trimmed[hostStart]))
        return {};
    // The trim has dealt with the ends, so this catches a line break or other control character in
    // the middle, which rejects the whole address.
    for (auto p = trimmed.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p < 0x20 || *p == 0x7f)
            return {};
    return trimmed;
}

juce::String downloadBaseName (const OnlineTrack& track)
{
    // Replaced before createLegalFileName, which would drop these characters altogether: "AC/DC"
    // becomes "AC-DC" and not "ACDC".
    auto name = (track.artist + " - " + track.title).replaceCharacters ("/:", "--");
    name = juce::File::createLegalFileName (name);
    // Control characters are legal on this system but no one wants them in a file name.
    static const juce::String controls = [] {
        juce::String c;
        for (juce::juce_wchar ch = 1; ch < 0x20; ++ch)
            c += juce::String::charToString (ch);
        return c + juce::String::charToString (0x7f);
    }();
    name = name.removeCharacters (controls);
    // The limit is in bytes but whole characters are dropped, so a multi-byte character is never
    // split. The trim comes afterwards because the cut can leave a space at the end.
    while (name.getNumBytesAsUTF8() > (size_t) maxBaseNameBytes)
        name = name.dropLastCharacters (1);
    // A leading dot would hide the file.
    name = name.trim().trimCharactersAtStart (".").trim();
    return name.isNotEmpty() ? name : juce::String ("Track");
}

juce::String replyText (const void* data, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*> (data);
    // A byte order mark decides the encoding and is not passed on as text; without one the reply
    // is read as UTF-8. The size is tested first, so a short or empty reply is never read past its
    // end.
    if (size >= 2 && bytes[0] == 0xff && bytes[1] == 0xfe)
        return TextBytes::fromUTF16 (bytes + 2, size - 2, false, false);
    if (size >= 2 && bytes[0] == 0xfe && bytes[1] == 0xff)
        return TextBytes::fromUTF16 (bytes + 2, size - 2, true, false);
    if (size >= 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf)
        return TextBytes::fromUTF8 (bytes + 3, size - 3);
    return TextBytes::fromUTF8 (bytes, size);
}
}

namespace ombrex::OnlineMusic::detail
{
// Always throws, so nothing after a call to it runs.
void bad (const juce::String& detail)
{
    throw OnlineMusicError ("The catalogue returned an unexpected response (" + detail + ").");
}

juce::var parseJSON (const juce::String& body)
{
    auto rules = json::outside;
    rules.maxDepth = maxJsonDepth;
    juce::var parsed;
    // Blank bodies are refused before parsing, and long numbers are quoted before the parser can
    // round them. Callers therefore meet long ids as strings, which str returns unchanged and
    // number turns down.
    if (! body.containsNonWhitespaceChars() || json::parse (longNumbersAsText (body), parsed, rules).failed())
        throw OnlineMusicError ("The catalogue returned an unexpected response (not JSON).");
    return parsed;
}

juce::String str (const juce::var& value)
{
    if (value.isString())
        return value.toString();
    if (value.isArray())
    {
        // Elements that are not strings are left out: ["Jazz", 5, "Live"] gives "Jazz, Live".
        juce::StringArray parts;
        for (const auto& element : *value.getArray())
            if (element.isString())
                parts.add (element.toString());
        return parts.joinIntoString (", ");
    }
    if (value.isInt() || value.isInt64())
        return juce::String ((juce::int64) value);
    if (value.isDouble())
    {
        const auto d = (double) value;
        // Whole doubles are written without a fraction, so 2013.0 reads "2013". Below 1.0e15 a
        // double holds whole numbers exactly and the cast to 64 bits cannot overflow.
        if (std::isfinite (d) && std::abs (d) < 1.0e15 && d == std::floor (d))
            return juce::String ((juce::int64) d);
        return juce::String (d);
    }
    if (value.isBool())
        return (bool) value ? "true" : "false";
    return {};
}

juce::var member (const juce::var& object, const char* name)
{
    // A value that is not an object gives a void result, as a missing property does, so lookups
    // can be nested and text then gives an empty string.
    if (auto* o = object.getDynamicObject())
        return o->getProperty (juce::Identifier (name));
    return {};
}

juce::String text (const juce::var& object, const char* name)
{
    return str (member (object, name));
}

std::optional<double> number (const juce::var& value)
{
    // Tested by type because var would also convert booleans and strings; for a number sent as a
    // string there is decimal.
    if (! (value.isInt() || value.isInt64() || value.isDouble()))
        return std::nullopt;
    const auto d = (double) value;
    if (! std::isfinite (d))
        return std::nullopt;
    return d;
}

std::optional<double> decimal (const juce::String& text)
{
    // Kept in a local because first and last point into it. from_chars ignores the locale, but
    // accepts neither leading spaces nor "+", so both are removed first.
    const auto utf8 = text.trimStart().toStdString();
    const char* first = utf8.data();
    const char* last = first + utf8.size();
    if (first != last && *first == '+')
        ++first;
    double value = 0;
    const auto [end, error] = std::from_chars (first, last, value);
    // Text after the number is ignored: "128 kbps" gives 128. The finite test is needed because
    // from_chars also reads "inf" and "nan"; a number too large for a double comes back as an
    // error.
    if (error != std::errc() || end == first || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

int clampToInt (double value)
{
    // NaN fails both comparisons below and would reach the cast, whose result is then undefined.
    // Values beyond the range stop at its ends, 3e9 giving 2147483647, and the others lose their
    // fraction.
    if (std::isnan (value))
        return 0;
    if (value >= (double) std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (value <= (double) std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return (int) value;
}

int yearOf (const juce::String& date)
{
    const auto head = date.substring (0, 4);
    // The length is tested too, because containsOnly accepts an empty string. "2013-05-01" gives
    // 2013; "987" and "May 2013" give 0, the value for an unknown year.
    if (head.length() != 4 || ! head.containsOnly ("0123456789"))
        return 0;
    return head.getIntValue();
}

std::optional<double> seconds (double value)
{
    // Zero is kept as a real duration; a negative one, such as -1, counts as absent.
    if (! std::isfinite (value) || value < 0)
        return std::nullopt;
    return value;
}
}
