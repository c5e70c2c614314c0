// The one XML reader: what the framework's writer writes reads back the same, the framework's
// own reading of ordinary documents is matched, and hostile text is refused with a reason.
#include <gtest/gtest.h>
#include "core/XmlText.h"
#include "TestSupport.h"

namespace
{
namespace xml = ombrex::xml;

// Puts every opening tag first and every closing tag after them, so nested (2) gives
// "<a><a></a></a>". An empty close leaves all the levels open. Since each opening tag has the same
// length, the byte where a given level starts can be worked out: level 201 of "<a>" starts at 200
// * 3 = 600.
std::string nested (int levels, const char* open = "<a>", const char* close = "</a>")
{
    std::string text;
    for (int i = 0; i < levels; ++i)
        text += open;
    for (int i = 0; i < levels; ++i)
        text += close;
    return text;
}

// Checks on every call that success and an element come together: a good result without an
// element, or a refusal that still hands one out, fails the calling test. The caller still has to
// test for null before using the element, as an EXPECT does not stop it.
std::unique_ptr<juce::XmlElement> read (const std::string& text, const xml::Rules& rules = {})
{
    std::unique_ptr<juce::XmlElement> element;
    const auto result = xml::parse (text.data(), text.size(), element, rules);
    EXPECT_EQ (result.wasOk(), element != nullptr);
    return element;
}

// The refusal counterpart of read: the text must yield no element, and the reason comes back for
// the caller to compare. Text that is wrongly accepted gives an empty message, so that comparison
// fails as well. The failure output is cut to 80 bytes because some inputs run to 700,000.
juce::String problemOf (const std::string& text, const xml::Rules& rules = {})
{
    std::unique_ptr<juce::XmlElement> element;
    const auto result = xml::parse (text.data(), text.size(), element, rules);
    EXPECT_EQ (element, nullptr) << text.substr (0, 80);
    return result.getErrorMessage();
}

// One line without a header leaves out layout and declaration, so two elements can be compared as
// plain strings, with attributes in their stored order.
juce::String oneLine (const juce::XmlElement& e)
{
    return e.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
}
}

TEST (XmlText, ReadsBackWhatTheFrameworkWrites)
{
    // Settings values as the framework stores them: every character that needs an entity,
    // line ends, control characters, text beyond the basic plane, nested elements and text.
    juce::XmlElement root ("PROPERTIES");
    // The spaces after \x1f and \xa9 also end those escapes. A hex escape takes every hex digit
    // that follows, so "\x1fcaf" would be read as one number.
    const juce::String awkward = juce::String::fromUTF8 ("{\"a\": \"<b> & 'c'\"}\r\n\ttab \x01\x1f caf\xc3\xa9 \xf0\x9f\x8e\xb5");
    auto* value = root.createNewChildElement ("VALUE");
    value->setAttribute ("name", "midi.mapping");
    value->setAttribute ("val", awkward);
    auto* plugin = root.createNewChildElement ("VALUE");
    plugin->setAttribute ("name", "plugin0");
    auto* inner = plugin->createNewChildElement ("OMBREXPLUGIN");
    inner->setAttribute ("bypassed", "1");
    inner->createNewChildElement ("PLUGIN")->setAttribute ("name", "Reverb & Delay");
    inner->createNewChildElement ("STATE")->addTextElement ("QUJD+/=");
    // Both written forms have to read back: the indented one with its header, and the single line
    // without. Line breaks put in for layout must not turn up as text elements in the first.
    for (const auto& text : { root.toString(), oneLine (root) })
    {
        const auto* utf8 = text.toRawUTF8();
        std::unique_ptr<juce::XmlElement> back;
        ASSERT_TRUE (xml::parse (utf8, std::strlen (utf8), back).wasOk());
        // Passing false keeps the order of attributes part of the comparison, so a reader that
        // stored them in another order would fail.
        EXPECT_TRUE (back->isEquivalentTo (&root, false)) << oneLine (*back);
        EXPECT_EQ (back->getChildElement (0)->getStringAttribute ("val"), awkward);
        EXPECT_EQ (oneLine (*back), oneLine (root));
    }
}

TEST (XmlText, ReadsOrdinaryDocumentsAsTheFrameworkDoes)
{
    // No expected results are written out here: the framework's parser reads the same text and
    // serves as the reference. A document added to this list must therefore be one that it accepts
    // and returns from.
    const char* const documents[] = {
        "<r/>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- saved --><r a='1' b=\"two\"/>\n<!-- end -->\n",
        "<!DOCTYPE r SYSTEM \"r.dtd\"><r><c>text</c></r>",
        "<!DOCTYPE r [ <!ELEMENT r ANY> ]><r/>",
        "<r>\r\n  <c x=\"&lt;&gt;&amp;&quot;&apos;\"/>\r\n  <c>line one\r\nline two\rthree</c>\n</r>",
        "<r>&#65;&#x42;&#x1F3B5;<![CDATA[<not> &amp; parsed]]>tail</r>",
        "<r>before<!-- a comment -->after<c/>  </r>",
        "<r><a:b.c-d _x=\"1\"/></r>",
        "<DJ_PLAYLISTS Version=\"1.0.0\"><COLLECTION Entries=\"1\"><TRACK TrackID=\"1\" Name=\"A &amp; B\" "
        "Location=\"file://localhost/m/a.mp3\"><TEMPO Inizio=\"0.05\" Bpm=\"120.00\"/></TRACK></COLLECTION>"
        "<PLAYLISTS><NODE Type=\"0\" Name=\"ROOT\"><NODE Type=\"1\" Name=\"Set\"><TRACK Key=\"1\"/></NODE></NODE>"
        "</PLAYLISTS></DJ_PLAYLISTS>",
    };
    for (const auto* text : documents)
    {
        SCOPED_TRACE (text);
        const auto ours = read (text);
        const auto theirs = juce::parseXML (juce::String::fromUTF8 (text));
        ASSERT_NE (ours, nullptr);
        ASSERT_NE (theirs, nullptr);
        EXPECT_EQ (oneLine (*ours), oneLine (*theirs));
        // Compared apart from the one-line form, because this is the text after decoding, without
        // the escapes that writing it out puts back.
        EXPECT_EQ (ours->getAllSubText(), theirs->getAllSubText());
    }
}

TEST (XmlText, ReferencesDecodeOrStayAsTheyAre)
{
    // Names and the x of a hex number are matched in any case. Zero, a surrogate (D800) and
    // numbers past the last code point (10FFFF) each become one U+FFFD; 4294967296 is 2^32, which
    // would wrap to 0 in 32 bits. An unknown name, a missing semicolon, a lone & or an 11-digit
    // number stays as written.
    const std::pair<const char*, const char*> cases[] = {
        { "&amp;&AMP;&Lt;", "&&<" },
        { "&#233;&#xe9;&#Xe9;", "\xc3\xa9\xc3\xa9\xc3\xa9" },
        { "&#0;&#xD800;&#x110000;&#4294967296;", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" },
        { "&nbsp;&unknown;", "&nbsp;&unknown;" },
        { "a & b &; &#; &#xZZ; &#12345678901; &amp;", "a & b &; &#; &#xZZ; &#12345678901; &" },
        { "&amp", "&amp" },
        { "ends with &", "ends with &" },
    };
    for (const auto& [text, decoded] : cases)
    {
        // The same text is placed as the attribute's value and as the element's content, so both
        // places must decode alike. A case must not hold a raw < or double quote, which would end
        // the value or open a tag.
        const auto element = read ("<r v=\"" + std::string (text) + "\">" + text + "</r>");
        ASSERT_NE (element, nullptr) << text;
        EXPECT_EQ (element->getStringAttribute ("v"), juce::String::fromUTF8 (decoded)) << text;
        EXPECT_EQ (element->getAllSubText(), juce::String::fromUTF8 (decoded)) << text;
    }

    // A byte-order mark is skipped; a "]" in a comment does not end a document type.
    EXPECT_NE (read ("\xef\xbb\xbf<!DOCTYPE r [ <!-- ] --> <!ATTLIST r a CDATA \"]\"> ]><r/>"), nullptr);

    // Bytes that are not UTF-8 read as U+FFFD wherever they stand.
    const auto bad = read ("<r\xff v=\"\xc0\xaf\">\xed\xa0\x80</r\xff>");
    ASSERT_NE (bad, nullptr);
    EXPECT_EQ (bad->getTagName(), juce::String::fromUTF8 ("r\xef\xbf\xbd"));
    // The two bytes are an overlong form of "/". They must not decode to that character; each
    // becomes a U+FFFD of its own, hence two of them.
    EXPECT_EQ (bad->getStringAttribute ("v"), juce::String::fromUTF8 ("\xef\xbf\xbd\xef\xbf\xbd"));
}

TEST (XmlText, HostileTextIsRefusedWithItsReason)
{
    // Used by the last two cases alone; the others run with the default rules.
    xml::Rules small;
    small.maxBytes = 100;
    small.maxAttributes = 3;
    // Four attributes against a limit of three. "<r" takes 2 bytes and each attribute 6 with its
    // space, so the fourth name starts at 2 + 3 * 6 + 1 = 21, the byte the message gives.
    std::string manyAttributes = "<r";
    for (int i = 0; i < 4; ++i)
        manyAttributes += " a" + std::to_string (i) + "=\"\"";
    manyAttributes += "/>";

    // The byte in a message is where the offending piece starts, such as the opening quote of an
    // unclosed value (5), or the text's end when elements are still open (16). The NUL case passes
    // its length of 8, as a string made from the bare literal would stop at the NUL. 101 spaces
    // are no document either, yet the size is the reason given.
    const std::tuple<const char*, std::string, xml::Rules, const char*> cases[] = {
        { "100,000 levels", nested (100000), {}, "The text nests deeper than 200 levels (at byte 600)." },
        { "100,000 open tags", nested (100000, "<aaaa>", ""), {}, "The text nests deeper than 200 levels (at byte 1200)." },
        { "empty", "", {}, "The text is not an XML document (at byte 0)." },
        { "not XML", "{\"json\": 1}", {}, "The text is not an XML document (at byte 0)." },
        { "a NUL byte", std::string ("<r>\0</r>", 8), {}, "The text holds a NUL byte." },
        { "truncated", "<r><c a=\"1\"/><c>", {}, "The text ends inside <c> (at byte 16)." },
        { "inside a tag", "<r a=\"1\"", {}, "The text ends inside a tag (at byte 0)." },
        { "unclosed value", "<r a=\"1/>", {}, "An attribute's value is not closed (at byte 5)." },
        { "mismatched", "<r><c></r></c>", {}, "A closing tag does not match <c> (at byte 6)." },
        { "entity declared",
          "<!DOCTYPE r [<!ENTITY a \"&a;&a;\">]><r>&a;</r>",
          {},
          "The text declares entities, which are not read (at byte 13)." },
        { "text after the end", "<r/><r/>", {}, "The text goes on after the document's end (at byte 4)." },
        { "unclosed comment", "<r><!-- </r>", {}, "A comment is not closed (at byte 3)." },
        { "unclosed instruction", "<r><? j?", {}, "A processing instruction is not closed (at byte 3)." },
        { "declaration inside", "<r><!ELEMENT r ANY></r>", {}, "A declaration stands inside an element (at byte 3)." },
        { "unquoted value", "<r a=1/>", {}, "An attribute's value is not quoted (at byte 5)." },
        { "attribute without value", "<r a/>", {}, "An attribute has no value (at byte 4)." },
        { "no tag name", "<r>< c/></r>", {}, "A tag has no name (at byte 3)." },
        { "too large", std::string (101, ' '), small, "The text is larger than 100 bytes." },
        { "too many attributes", manyAttributes, small, "An element has more than 3 attributes (at byte 21)." },
    };
    // The whole message is compared, so a change of wording or of the reported byte has to be made
    // here too.
    for (const auto& [name, text, rules, problem] : cases)
        EXPECT_EQ (problemOf (text, rules), problem) << name;

    // The limit itself is allowed.
    EXPECT_NE (read (nested (200)), nullptr);
    EXPECT_EQ (problemOf (nested (201)), "The text nests deeper than 200 levels (at byte 600).");
}

TEST (XmlText, InstructionsInsideElementsAreSkipped)
{
    // The framework's parser never returns from these.
    const auto withText = read ("<r><?pi x?>text<c/></r>");
    ASSERT_NE (withText, nullptr);
    EXPECT_EQ (withText->getAllSubText(), "text");
    EXPECT_EQ (problemOf ("<r><<?"
                          "?>?x?>text</r>"),
               "A tag has no name (at byte 3).");
}

TEST (XmlText, LongValuesOfEntitiesReadWhole)
{
    // 200,000 entities in one value: the framework copied the value once per entity.
    std::string text = "<r v=\"";
    // Even turns add a named entity for &, odd ones a numeric one for <, so the value must begin
    // "&<&<" and hold one character per entity.
    for (int i = 0; i < 200000; ++i)
        text += i % 2 == 0 ? "&amp;" : "&#x3c;";
    text += "\">";
    for (int i = 0; i < 200000; ++i)
        text += "&quot;";
    text += "</r>";
    const auto element = read (text);
    ASSERT_NE (element, nullptr);
    const auto value = element->getStringAttribute ("v");
    ASSERT_EQ (value.length(), 200000);
    EXPECT_EQ (value.substring (0, 4), "&<&<");
    EXPECT_EQ (element->getAllSubText(), juce::String::repeatedString ("\"", 200000));
}

TEST (XmlText, ManyChildrenKeepTheirOrder)
{
    std::string text = "<r>";
    for (int i = 0; i < 50000; ++i)
        text += "<t n=\"" + std::to_string (i) + "\"/>";
    text += "</r>";
    const auto element = read (text);
    ASSERT_NE (element, nullptr);
    ASSERT_EQ (element->getNumChildElements(), 50000);
    int expected = 0;
    // The counter goes up within the comparison itself, so the message takes 1 off again to name
    // the child that failed. FAIL leaves the test at the first wrong child instead of reporting
    // thousands. The iterator steps from sibling to sibling, where fetching each child by index
    // would walk the list from its start every time.
    for (auto* child : element->getChildIterator())
        if (child->getIntAttribute ("n") != expected++)
            FAIL() << "child " << expected - 1 << " out of order";
}

TEST (XmlText, FilesAreReadWholeWithTheirRoot)
{
    test::TempDataFolder data;
    const auto file = data.file ("a.xml");
    std::unique_ptr<juce::XmlElement> element;
    ASSERT_TRUE (file.replaceWithText ("<DEVICESETUP deviceType=\"JACK\"/>"));
    EXPECT_TRUE (xml::readFile (file, "DEVICESETUP", element).wasOk());
    ASSERT_NE (element, nullptr);
    EXPECT_EQ (element->getStringAttribute ("deviceType"), "JACK");

    // The element still holds the document from the successful read above, so this also shows that
    // a refusal clears what the caller passed in.
    EXPECT_EQ (xml::readFile (file, "PROPERTIES", element).getErrorMessage(), "The document is <DEVICESETUP>, not <PROPERTIES>.");
    EXPECT_EQ (element, nullptr);
    // The words in brackets are the system's own text for the error, while a folder gets a wording
    // of its own below.
    EXPECT_EQ (xml::readFile (data.file ("none.xml"), "PROPERTIES", element).getErrorMessage(),
               "The file couldn't be read (No such file or directory).");
    EXPECT_EQ (xml::readFile (data.folder, "PROPERTIES", element).getErrorMessage(),
               "The file couldn't be read (it is a folder).");
}

TEST (XmlText, NestingDepthCountsWhatTheFrameworkWouldRecurseInto)
{
    // An element that closes itself adds no level: in the plain case <c/> stands inside two open
    // elements and the depth stays 2. Any closing tag ends the innermost level whatever its name,
    // so </x> closes <b> and <c> is again the second. Tags inside comments, CDATA, instructions
    // and quoted values are not counted.
    const std::tuple<const char*, std::string, size_t> cases[] = {
        { "plain", "<a><b><c/></b></a>", 2 },
        { "unclosed", nested (5, "<a>", ""), 5 },
        { "closing names ignored", "<a><b></x><c></c></a>", 2 },
        { "comments", "<a><!-- <b><c><d> --></a>", 1 },
        { "CDATA", "<a><![CDATA[<b><c>]]></a>", 1 },
        { "instructions and declarations", "<?xml version=\"1.0\"?><!DOCTYPE a><a><?x <b>?></a>", 1 },
        { "quoted >", "<a v=\"x>y\" w='<b>'><b/></a>", 1 },
        { "no elements", "just text", 0 },
        { "stops above the limit", nested (100000), 11 },
    };
    // The limit here is 10. Counting stops once it is passed, so 100,000 levels give 11, which
    // tells the caller "too deep" and not the real depth.
    for (const auto& [name, text, depth] : cases)
        EXPECT_EQ (xml::nestingDepth (text.data(), text.size(), 10), depth) << name;
}
