// The one JSON reader and writer: hostile text refused by every reader that takes text
// from outside, the rules in which the program's readers differ, and framework values
// written in each file's number form.
#include "core/JsonVar.h"
#include "app/UpdateChecker.h"
#include "library/LibraryFile.h"
#include "midi/ControllerModel.h"
#include "online/CatalogueJson.h"
#include "performance/SoundPadBank.h"
#include "sampler/SamplerJson.h"
#include <gtest/gtest.h>
#include <functional>

using namespace ombrex;

namespace
{
// Wraps the number 1 in `depth` repeats: "[", "]" and 3 give [[[1]]]. An opening text may hold
// several levels, so "[{\"v\": " with 50000 repeats nests 100000 deep.
std::string nested (const char* open, const char* close, int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += open;
    text += "1";
    for (int i = 0; i < depth; ++i)
        text += close;
    return text;
}

juce::String textOf (const std::string& s)
{
    return juce::String::fromUTF8 (s.data(), (int) s.size());
}
}

// The readers report a refusal in different ways: a failed result, a damaged flag, an empty
// optional, default values or an exception. Each lambda turns its reader's way into one bool, and
// where there is a message it must be the one about nesting.
TEST (JsonReader, DeepNestingCrashedEveryDirectParseAndIsNowRefused)
{
    // Each reader of text from outside, with its nesting limit and whether it refused the
    // text (it must return).
    struct Reader
    {
        const char* name;
        // Used for the text just one level over the limit. The catalogue's 100 is written out in
        // the table instead of taken from a constant, so raising that reader's limit means
        // changing it here too.
        size_t maxDepth;
        std::function<bool (const std::string&)> refuses;
    };
    const Reader readers[] = {
        { "framework values", json::outside.maxDepth,
          [] (const std::string& t) {
              // Starts void and must still be void afterwards: a refused text leaves no half-built
              // value behind.
              juce::var v;
              const auto r = json::parse (t.data(), t.size(), v);
              return r.failed() && r.getErrorMessage().contains ("nests deeper") && v.isVoid();
          } },
        { "library.json", json::Rules().maxDepth,
          [] (const std::string& t) {
              const auto c = LibraryFile::parse (t.data(), t.size());
              return c.damaged && c.problem.contains ("nests deeper");
          } },
        { "kit.json", (size_t) sampler::json::maxDepth,
          [] (const std::string& t) {
              juce::var v;
              return sampler::json::parse (t.data(), t.size(), v).getErrorMessage().contains ("nests deeper");
          } },
        { "controller mapping", json::outside.maxDepth,
          [] (const std::string& t) { return ! midi::Mapping::fromJSON (textOf (t)).has_value(); } },
        { "sound pad bank", json::outside.maxDepth,
          [] (const std::string& t) {
              // This reader has no failure to return, as a refused text gives the default bank.
              // The two banks are compared by the JSON they write.
              return SoundPadBank::toJSON (SoundPadBank::parse (textOf (t))) == SoundPadBank::toJSON (SoundPadBank::defaults());
          } },
        { "update feed", json::outside.maxDepth,
          [] (const std::string& t) { return ! UpdateChecker::readFeed (textOf (t), "0.2.12").has_value(); } },
        { "catalogue reply", 100,
          [] (const std::string& t) {
              try
              {
                  // Only OnlineMusicError counts as a refusal; another exception type would leave
                  // the lambda and fail the test.
                  OnlineMusic::detail::parseJSON (textOf (t));
                  return false;
              }
              catch (const OnlineMusicError&)
              {
                  return true;
              }
          } },
    };
    // The first three are well-formed, so depth is the only reason to refuse them. The last never
    // closes: the readers that check the message must report the depth, not the missing end.
    const std::pair<const char*, std::string> texts[] = {
        { "arrays", nested ("[", "]", 100000) },
        { "objects", "{\"a\": " + nested ("{\"a\": ", "}", 100000) + "}" },
        { "arrays and objects", nested ("[{\"v\": ", "}]", 50000) },
        { "unclosed", std::string (100000, '[') },
    };
    for (const auto& reader : readers)
    {
        for (const auto& [what, text] : texts)
            EXPECT_TRUE (reader.refuses (text)) << reader.name << ", " << what;
        EXPECT_TRUE (reader.refuses (nested ("[", "]", (int) reader.maxDepth + 1))) << reader.name << ", one level too deep";
    }

    // As deep as the rules allow is read.
    juce::var v;
    // The same arrays with one level fewer than the refused text above, which pins the limit of
    // json::outside exactly. The number in the middle doesn't count as a level.
    const auto deepest = nested ("[", "]", (int) json::outside.maxDepth);
    EXPECT_TRUE (json::parse (deepest.data(), deepest.size(), v).wasOk());
}

// One table of texts for four sets of rules. A null problem means that the text must be read and
// its value pass the check; otherwise the error message must contain the given words.
TEST (JsonReader, RulesOfTheProgramsReaders)
{
    // The lambda can share the namespace's name because a name in front of :: is looked up among
    // namespaces and types only, not variables.
    auto sampler = [] (const std::string& t, juce::var& v) { return sampler::json::parse (t.data(), t.size(), v); };
    auto outside = [] (const std::string& t, juce::var& v) { return json::parse (t.data(), t.size(), v); };
    // Parses into a Document and leaves the var alone, so a library case can test a refusal but
    // has no value to check.
    auto library = [] (const std::string& t, juce::var&) { return json::Document().parse (t.data(), t.size()); };
    // Works on a copy of the outside rules with limits low enough for short texts, each of which
    // crosses just one. Three members exceed 2 in only 24 bytes; five numbers and their array make
    // 6 values; 40 letters with quotes and brackets make 44 bytes.
    auto few = [] (const std::string& t, juce::var& v) {
        auto rules = json::outside;
        rules.maxMembers = 2;
        rules.maxValues = 5;
        rules.maxBytes = 40;
        return json::parse (t.data(), t.size(), v, rules);
    };
    using Parse = std::function<juce::Result (const std::string&, juce::var&)>;
    struct Case
    {
        const char* what;
        Parse parse;
        std::string text;
        const char* problem;
        // Left empty in the cases with a problem, where it isn't called; calling an empty
        // std::function would throw.
        std::function<bool (const juce::var&)> check;
    };
    const auto text = [] (const char* utf8) { return juce::String (juce::CharPointer_UTF8 (utf8)); };
    // Raw string literals keep the backslash, so the parser sees the escape itself, while "a\ab"
    // in a check is a real bell character. Byte positions in the messages count from 0: in "[1,]"
    // the bracket that can't follow the comma is byte 3, and in "{} {}" the second object starts
    // at byte 3.
    const Case cases[] = {
        { "zero escape as U+FFFD", outside, R"(["a\u0000b"])", nullptr,
          [&] (const juce::var& v) {
              // The literal is split before the b because a hex escape takes in as many hex digits
              // as follow, and b is one.
              return v[0].toString()
                  == text ("a\xef\xbf\xbd"
                           "b");
          } },
        { "zero escape in library.json", library, R"(["a\u0000b"])", "zero character", {} },
        { "the framework writer's bell", outside, R"(["a\ab"])", nullptr,
          [] (const juce::var& v) { return v[0].toString() == "a\ab"; } },
        { "bell in a sampler file", sampler, R"(["a\ab"])", "not well-formed", {} },
        { "overlong UTF-8 the framework read", outside, "[\"\xc0\xaf\"]", nullptr,
          [&] (const juce::var& v) { return v[0].toString() == text ("\xef\xbf\xbd"); } },
        { "overlong UTF-8 in a sampler file", sampler, "[\"\xc0\xaf\"]", "not valid UTF-8 (at byte 2)", {} },
        { "number types", outside, "[1, -2147483648, 2147483648, 1.5, 18446744073709551615, 1e999, 123456789012345678901234]",
          nullptr,
          [] (const juce::var& v) {
              // A whole number takes the smallest type that holds it: -2147483648 still fits an
              // int, 2147483648 needs 64 bits, and 18446744073709551615 is beyond a signed 64-bit
              // integer and becomes a double. 1e999 is read as infinity, not refused.
              return v[0].isInt() && v[1].isInt() && v[2].isInt64() && (juce::int64) v[2] == 2147483648LL && v[3].isDouble()
                  && v[4].isDouble() && std::isinf ((double) v[5]) && (double) v[6] == 123456789012345678901234.0;
          } },
        { "members in order, the last of a repeated name, no empty name", outside, R"({"b": 1, "": 2, "a": 3, "b": 4})", nullptr,
          [] (const juce::var& v) {
              // Four members become two: the empty name is dropped, and the repeated b keeps its
              // first place but takes its last value, 4.
              const auto& p = v.getDynamicObject()->getProperties();
              return p.size() == 2 && p.getName (0) == juce::Identifier ("b") && (int) *p.getVarPointerAt (0) == 4
                  && (int) v["a"] == 3;
          } },
        { "too many members", few, R"({"a": 1, "b": 2, "c": 3})", "more than 2 members", {} },
        { "too many values", few, "[1, 2, 3, 4, 5]", "more than 5 values", {} },
        { "too large", few, "[\"" + std::string (40, 'x') + "\"]", "larger than", {} },
        { "content after the end", outside, "{} {}", "content after its end (at byte 3)", {} },
        { "a scalar at the top", outside, "17", "not a JSON object or array", {} },
        { "empty", outside, "", "not a JSON object or array", {} },
        { "a trailing comma", outside, "[1,]", "not well-formed JSON (at byte 3)", {} },
        { "a single-quoted name", outside, "{'a': 1}", "not well-formed", {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Starts as 7 so that a reader which reports success without filling the value in fails
        // the check.
        juce::var v (7);
        const auto result = c.parse (c.text, v);
        if (c.problem == nullptr)
        {
            // Ends the test on a failure, since the checks reach into the value and one of them
            // dereferences its object.
            ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
            EXPECT_TRUE (c.check (v));
        }
        else
        {
            // A text read by mistake fails here as well, because a successful result has an empty
            // message.
            EXPECT_TRUE (result.getErrorMessage().contains (c.problem)) << result.getErrorMessage();
        }
    }
}

TEST (JsonWriter, FrameworkValuesInEachFilesNumberForm)
{
    auto* o = new juce::DynamicObject();
    // Takes shared ownership of the object; the plain pointer stays usable for as long as this var
    // holds it.
    const juce::var v (o);
    // The cast binds before the shift, so 1 << 40 is worked out in 64 bits and gives
    // 1099511627776. NaN has no JSON form and is written as null.
    o->setProperty ("n", juce::Array<juce::var> { 0.1, 100.0, 1.0e20, 1.0 / 3.0, 7, (juce::int64) 1 << 40, std::nan ("") });
    o->setProperty ("say \"hi\"\n", true);
    o->setProperty ("empty", juce::var (new juce::DynamicObject()));
    o->setProperty ("none", juce::Array<juce::var>());
    o->setProperty ("text", juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9\t")));

    // The frame that both forms share: CRLF line ends, two spaces for each level, members in the
    // order they were set, and no line end after the last brace. An empty object still breaks the
    // line while an empty array is "[]", and the accented letter stays as UTF-8 where the tab is
    // escaped.
    const auto expected = [] (const char* numbers) {
        return std::string ("{\r\n  \"n\": [\r\n") + numbers
            + "\r\n  ],\r\n  \"say \\\"hi\\\"\\n\": true,\r\n  \"empty\": {\r\n  },\r\n  \"none\": [],\r\n"
              "  \"text\": \"caf\xc3\xa9\\t\"\r\n}";
    };
    std::string shortest, framework;
    json::write (shortest, v, json::NumberText::shortest);
    json::write (framework, v, json::NumberText::framework);
    // Among these numbers the two forms differ only in 1.0e20, which is 1e+20 here and 1.0e20 in
    // the framework's form.
    EXPECT_EQ (shortest,
               expected ("    0.1,\r\n    100.0,\r\n    1e+20,\r\n    0.3333333333333333,\r\n    7,\r\n"
                         "    1099511627776,\r\n    null"));
    EXPECT_EQ (framework,
               expected ("    0.1,\r\n    100.0,\r\n    1.0e20,\r\n    0.3333333333333333,\r\n    7,\r\n"
                         "    1099511627776,\r\n    null"));
    // What was written reads back as the same values.
    juce::var back;
    ASSERT_TRUE (json::parse (shortest.data(), shortest.size(), back).wasOk());
    std::string again;
    json::write (again, back, json::NumberText::shortest);
    // Compared as text because NaN came back as an empty value, which is written as null again. It
    // also shows that 100.0 stayed a double: an int would be written without the ".0".
    EXPECT_EQ (again, shortest);
}
