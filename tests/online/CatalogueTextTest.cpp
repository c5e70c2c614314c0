/*
 * Pins down the text side of the online catalogue: defaults of a track record, source names, error
 * messages, and the conversions between raw replies and what is shown or requested. Most tests
 * walk a table of input and expected output and stream the input on failure, so a broken row names
 * itself. JSON cases reach the conversions either through the local json helper or through
 * detail::parseJSON, which adds checks of its own before values are read. The tests share no state
 * and touch no network, so their order doesn't matter.
 */
#include "online/CatalogueJson.h"
#include "online/OnlineMusic.h"
#include <gtest/gtest.h>

using namespace ombrex;
namespace detail = ombrex::OnlineMusic::detail;

namespace
{
// Uses JSON::fromString because JUCE's JSON::parse accepts only an object or array at the top
// level, while the tables here also hold bare values such as 3.0 or true.
juce::var json (const char* text)
{
    return juce::JSON::fromString (juce::String::fromUTF8 (text));
}
}

TEST (OnlineTrack, DefaultsAndCopiesKeepAbsentAndFalseApart)
{
    const OnlineTrack blank;
    EXPECT_EQ (blank.format, "mp3");
    EXPECT_FALSE (blank.duration.has_value());
    EXPECT_FALSE (blank.owned.has_value());
    EXPECT_EQ ((int) blank.source, 0);
    EXPECT_EQ (blank.year + blank.priceCents, 0);
    EXPECT_EQ (blank.bpm + blank.previewStart, 0.0);

    // An optional holding false is not the same as an empty one: false means known not to be
    // owned, empty means nobody said. A copy that tested the value instead of has_value() would
    // lose the difference.
    OnlineTrack notOwned;
    notOwned.owned = false;
    const auto copy = notOwned;
    ASSERT_TRUE (copy.owned.has_value());
    EXPECT_FALSE (*copy.owned);
}

TEST (OnlineTrack, SourceNamesCoverTheSixSourcesOnly)
{
    // The numbers are spelled out so that reordering the enum breaks the test. The values just
    // outside the range, 6 and -1, must give an empty name.
    const std::pair<int, const char*> names[] = { { 0, "Internet Archive" },
                                                  { 1, "Jamendo" },
                                                  { 2, "Apple Music" },
                                                  { 3, "BBC Sound Effects" },
                                                  { 4, "Deezer" },
                                                  { 5, "Tamberlo Store" },
                                                  { 6, "" },
                                                  { -1, "" } };
    for (const auto& [value, name] : names)
        EXPECT_EQ (OnlineMusic::sourceName ((OnlineTrack::Source) value), name) << value;
}

TEST (OnlineMusicError, MessagesSurviveNonAsciiText)
{
    // The escapes are the UTF-8 bytes of a two-byte letter and the three-byte euro sign. what()
    // must hand out those same bytes, since it returns a plain char pointer with no encoding
    // attached.
    const auto text =
        juce::String::fromUTF8 ("Couldn't connect to m\xc3\xbcsik.example \xe2\x82\xac. Check your internet connection.");
    const OnlineMusicError error (text);
    EXPECT_EQ (error.message(), text);
    EXPECT_STREQ (error.what(), text.toRawUTF8());
}

TEST (CatalogueText, JsonValuesAsDisplayText)
{
    // Whole numbers lose their decimal point, so 3.0 shows as 3. An array keeps only its strings:
    // from "a", 1, "b", null and an object, just "a, b" is left. An object or null has no display
    // text and gives an empty string.
    const std::pair<const char*, const char*> cases[] = {
        { "\"plain\"", "plain" },
        { "3.0", "3" },
        { "2.5", "2.5" },
        { "128", "128" },
        { "-7", "-7" },
        { "12345678901234", "12345678901234" },
        { "[\"a\", 1, \"b\", null, {\"c\": 2}]", "a, b" },
        { "[]", "" },
        { "true", "true" },
        { "false", "false" },
        { "{\"a\": 1}", "" },
        { "null", "" },
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ (detail::str (json (input)), juce::String::fromUTF8 (expected)) << input;

    // 10^15 and larger are no longer written as integers; neither are infinities.
    EXPECT_NE (detail::str (juce::var (1.0e15)), "1000000000000000");
    // Infinity must still give some text; only its being empty is ruled out, not a particular
    // spelling.
    EXPECT_NE (detail::str (juce::var (std::numeric_limits<double>::infinity())), "");
    EXPECT_EQ (detail::str (juce::var()), "");
}

// A stalled download's sentence and its row say the same amount: below a kilobyte in bytes.
TEST (CatalogueText, AStalledDownloadSaysHowMuchCame)
{
    // Kilobytes are rounded to whole numbers and megabytes to one decimal: 1536 / 1024 = 1.5
    // becomes 2 KB, and 3355443 / 1048576 is just under 3.2 and becomes 3.2 MB. One byte takes the
    // singular.
    const std::pair<juce::int64, const char*> cases[] = {
        { 0, "0 bytes" }, { 1, "1 byte" },          { 15, "15 bytes" },    { 1023, "1023 bytes" }, { 1024, "1 KB" },
        { 1536, "2 KB" }, { 640 * 1024, "640 KB" }, { 1048576, "1.0 MB" }, { 3355443, "3.2 MB" },
    };
    for (const auto& [bytes, amount] : cases)
        EXPECT_EQ (OnlineMusic::stalledText ("127.0.0.1", bytes),
                   "127.0.0.1 stopped sending after " + juce::String (amount) + ", so the download was stopped.")
            << bytes;
    // Without a host name the sentence starts with "The server" instead.
    EXPECT_EQ (OnlineMusic::stalledText ({}, 15), "The server stopped sending after 15 bytes, so the download was stopped.");
}

TEST (CatalogueText, PathsArePercentEncodedByteByByte)
{
    // Separators and other characters legal in a path stay as they are, but a percent sign is
    // itself encoded: 100% becomes 100%25. A path that is already encoded would therefore be
    // encoded twice. A character of two UTF-8 bytes gives two escapes.
    const std::pair<const char*, const char*> cases[] = {
        { "a b/c?d", "a%20b/c%3Fd" },
        { "\xc3\xa9", "%C3%A9" },
        { "\t", "%09" },
        { "line\nend", "line%0Aend" },
        { "100%#\"'", "100%25%23%22'" },
        { "Az09-._~!$&'()*+,;=:@/", "Az09-._~!$&'()*+,;=:@/" },
        { "", "" },
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ (OnlineMusic::encodePath (juce::String::fromUTF8 (input)), expected) << input;
}

TEST (CatalogueText, LicenceNamesFromTheirAddresses)
{
    // The part after the licence code counts as a version only if it looks like one: 3.0 is kept,
    // legalcode is not, and a country such as de after the version is dropped. Case is ignored,
    // and an address that isn't recognised comes back unchanged.
    const std::pair<const char*, const char*> cases[] = {
        { "https://creativecommons.org/publicdomain/zero/1.0/", "CC0" },
        { "http://creativecommons.org/publicdomain/mark/1.0/", "Public domain" },
        { "https://creativecommons.org/licenses/by-nc-sa/4.0/", "CC BY-NC-SA 4.0" },
        { "https://creativecommons.org/licenses/by/", "CC BY" },
        { "https://creativecommons.org/licenses/by-sa/3.0/de/", "CC BY-SA 3.0" },
        { "https://creativecommons.org/licenses/by/legalcode", "CC BY" },
        { "https://creativecommons.org/licenses/", "Creative Commons" },
        { "HTTPS://CreativeCommons.org/Licenses/BY/2.5", "CC BY 2.5" },
        { "https://example.com/My-Own-Terms", "https://example.com/My-Own-Terms" },
        { "", "Unknown licence" },
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ (OnlineMusic::licenseName (input), expected) << input;
}

TEST (CatalogueText, OnlyWebAddressesPass)
{
    // Surrounding blanks are trimmed but the spelling of the address is kept, capitals included. A
    // scheme alone isn't enough, as a host must follow it. A line break inside is refused, because
    // in a request it would end the header line and begin another.
    const std::pair<const char*, const char*> cases[] = {
        { "https://example.com/a.mp3", "https://example.com/a.mp3" },
        { " HTTP://Example.com ", "HTTP://Example.com" },
        { "http://127.0.0.1:8080/x?y=1#z", "http://127.0.0.1:8080/x?y=1#z" },
        { "file:///etc/passwd", "" },
        { "FILE:///etc/passwd", "" },
        { "/etc/passwd", "" },
        { "~/Music/a.mp3", "" },
        { "ftp://example.com/a.mp3", "" },
        { "javascript:alert(1)", "" },
        { "smb://host/share", "" },
        { "https://", "" },
        { "https:///path", "" },
        { "http://host/a\r\nX-Injected: 1", "" },
        { "", "" },
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ (OnlineMusic::webAddress (input), expected) << input;
}

TEST (CatalogueText, ReplyBytesDecodeWithTheirByteOrderMarks)
{
    // sizeof counts the literal's closing zero, hence the - 1; the brace-initialised UTF-16 arrays
    // below have none and pass their full size.
    const char utf8[] = "\xef\xbb\xbf{\"a\":\"\xc3\xa9\"}";
    EXPECT_EQ (OnlineMusic::replyText (utf8, sizeof (utf8) - 1), juce::String::fromUTF8 ("{\"a\":\"\xc3\xa9\"}"));

    // The mark FF FE means low byte first, so each character is followed by its zero byte; FE FF
    // below means the reverse.
    const unsigned char utf16le[] = { 0xff, 0xfe, '{', 0, '}', 0 };
    EXPECT_EQ (OnlineMusic::replyText (utf16le, sizeof (utf16le)), "{}");
    const unsigned char utf16be[] = { 0xfe, 0xff, 0, '[', 0, ']' };
    EXPECT_EQ (OnlineMusic::replyText (utf16be, sizeof (utf16be)), "[]");

    // Malformed UTF-8 never reaches the framework's strings as such.
    const char broken[] = "{\"a\":\"\xff\xc3\"}";
    // 0xFF can't occur in UTF-8, and 0xC3 announces a second byte that the closing quote isn't.
    // What replaces them is left open: the text before them must survive and the whole must be
    // valid.
    const auto text = OnlineMusic::replyText (broken, sizeof (broken) - 1);
    EXPECT_TRUE (text.startsWith ("{\"a\":\""));
    EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (text.toRawUTF8(), (int) text.getNumBytesAsUTF8()));
}

TEST (CatalogueText, JsonParsingRejectsWhatIsNotAReply)
{
    for (const auto* body : { "", "<html><body>Service unavailable</body></html>", "{\"a\": ", "not json at all" })
    {
        try
        {
            // Reaching the next line means nothing was thrown. Even an empty body has to throw, so
            // callers never mistake it for an empty result.
            detail::parseJSON (body);
            ADD_FAILURE() << body;
        }
        catch (const OnlineMusicError& e)
        {
            EXPECT_EQ (e.message(), "The catalogue returned an unexpected response (not JSON).") << body;
        }
    }
    // Nesting deep enough to exhaust a worker's stack is refused before the parser sees it.
    const auto deep = juce::String::repeatedString ("[", 200000) + juce::String::repeatedString ("]", 200000);
    EXPECT_THROW (detail::parseJSON (deep), OnlineMusicError);
    // Numbers the framework would overflow on reading are kept as their text.
    const auto numbers = detail::parseJSON (R"({"id": 12345678901234567890123, "big": -99999999999999999999.5,
        "e": 1e99999999999, "fits": 123456789012345678, "small": 1e-0000000000005, "quoted": "12345678901234567890123"})");
    EXPECT_EQ (detail::str (numbers["id"]), "12345678901234567890123");
    EXPECT_EQ (detail::str (numbers["big"]), "-99999999999999999999.5");
    EXPECT_EQ (detail::str (numbers["e"]), "1e99999999999");
    // Has 18 digits and fits 64 bits, so it must come back exact. Held as a double it would lose
    // its last digits, since those are exact only up to about 9 * 10^15.
    EXPECT_EQ (detail::str (numbers["fits"]), "123456789012345678");
    // A long exponent alone doesn't make a number too large: the leading zeros carry no weight,
    // and this one is 1e-5.
    EXPECT_DOUBLE_EQ ((double) numbers["small"], 1e-5);
    EXPECT_EQ (detail::str (numbers["quoted"]), "12345678901234567890123");
    // Brackets inside strings are text, not nesting.
    const auto quoted = "{\"a\": \"" + juce::String::repeatedString ("[{", 5000) + "\"}";
    // 5000 repeats of two characters make 10000, so nothing in the string was cut or refused.
    EXPECT_EQ (detail::str (detail::parseJSON (quoted)["a"]).length(), 10000);
}

TEST (CatalogueText, NumbersFromRepliesStayFinite)
{
    EXPECT_EQ (detail::number (json ("12.5")), 12.5);
    EXPECT_EQ (detail::number (json ("7")), 7.0);
    // Only JSON numbers count: a quoted 7 or a true gives no value rather than being converted.
    EXPECT_FALSE (detail::number (json ("\"7\"")).has_value());
    EXPECT_FALSE (detail::number (json ("true")).has_value());
    EXPECT_FALSE (detail::number (juce::var (std::numeric_limits<double>::quiet_NaN())).has_value());
    EXPECT_FALSE (detail::number (juce::var (std::numeric_limits<double>::infinity())).has_value());
    EXPECT_EQ (detail::clampToInt (1.0e30), std::numeric_limits<int>::max());
    EXPECT_EQ (detail::clampToInt (-1.0e30), std::numeric_limits<int>::min());
    // NaN is neither above nor below any bound, so clamping can't place it and it becomes 0.
    EXPECT_EQ (detail::clampToInt (std::numeric_limits<double>::quiet_NaN()), 0);

    // Reads the number at the start and ignores what follows, so "12 seconds" gives 12. The words
    // inf and nan, which the C library's strtod would accept, give nothing, and so does a number
    // too large for a double.
    const std::pair<const char*, std::optional<double>> decimals[] = {
        { "213", 213.0 },           { " 95.5", 95.5 },
        { "+1e3", 1000.0 },         { "-4", -4.0 },
        { "12 seconds", 12.0 },     { "abc", std::nullopt },
        { "", std::nullopt },       { "inf", std::nullopt },
        { "nan", std::nullopt },    { "1e99999999999", std::nullopt },
        { "-1e400", std::nullopt },
    };
    for (const auto& [text, value] : decimals)
        EXPECT_EQ (detail::decimal (text), value) << text;

    // The first four characters must all be digits, and nothing is trimmed: " 2019" gives 0,
    // unlike " 95.5" above, which is read past its blank. 0 stands for an unknown year.
    const std::pair<const char*, int> years[] = { { "2019-04-01", 2019 }, { "1999", 1999 }, { "199", 0 },
                                                  { "20x9-01-01", 0 },    { "", 0 },        { "-201", 0 },
                                                  { " 2019", 0 } };
    for (const auto& [date, year] : years)
        EXPECT_EQ (detail::yearOf (date), year) << date;
}
