// settings.xml read through our reader: the values the framework's properties file would
// read, huge and deep values left out one by one, and a framework object that never
// reads the file itself.
#include <gtest/gtest.h>
#include "core/SettingsFile.h"
#include "TestSupport.h"

namespace
{
using Values = std::map<juce::String, juce::String>;

juce::PropertiesFile::Options xmlOptions()
{
    juce::PropertiesFile::Options o;
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    o.millisecondsBeforeSaving = 0;
    return o;
}

Values valuesOf (juce::PropertySet& settings)
{
    Values values;
    const auto& all = settings.getAllProperties();
    for (int i = 0; i < all.size(); ++i)
        values[all.getAllKeys()[i]] = all.getAllValues()[i];
    return values;
}

/// A settings file with one value written as the framework writes it (entities and all).
void writeOneValue (const juce::File& file, const juce::String& key, const juce::String& value)
{
    juce::XmlElement root ("PROPERTIES");
    auto* e = root.createNewChildElement ("VALUE");
    e->setAttribute ("name", key);
    e->setAttribute ("val", value);
    root.createNewChildElement ("VALUE")->setAttribute ("name", "kept");
    root.getChildElement (1)->setAttribute ("val", "yes");
    ASSERT_TRUE (root.writeTo (file));
}

juce::String nestedText (int levels)
{
    // Made at its length at once: the framework's string grows by each append's bytes
    // alone, and appending 100,000 tags one by one copied gigabytes (minutes under the
    // address sanitizer).
    return juce::String::repeatedString ("<a>", levels) + "x" + juce::String::repeatedString ("</a>", levels);
}
}

TEST (SettingsFile, ReadsWhatTheFrameworkWritesAsTheFrameworkReadsIt)
{
    test::TempDataFolder data;
    const auto file = data.file ("settings.xml");
    {
        juce::PropertiesFile written (file, xmlOptions());
        written.setValue ("midi.mapping", "{\"a\": \"<b> & 'c'\",\r\n \"d\": [1, 2]}");
        written.setValue ("plugin0", "<OMBREXPLUGIN bypassed=\"1\"><PLUGIN name=\"R&amp;D\"/><STATE>QUJD</STATE></OMBREXPLUGIN>");
        written.setValue ("name", juce::String::fromUTF8 ("caf\xc3\xa9 \xf0\x9f\x8e\xb5 \x01 tab\t"));
        written.setValue ("empty", juce::String());
        written.setValue ("number", 12.5);
    }
    Values ours;
    ASSERT_TRUE (ombrex::readSettingsValues (file, ours).wasOk());
    juce::PropertiesFile theirs (file, xmlOptions());
    EXPECT_EQ (ours, valuesOf (theirs));
    EXPECT_EQ (ours.size(), 5u);
}

TEST (SettingsFile, ValuesTooLargeOrTooDeepAreLeftOutAndTheRestKept)
{
    test::TempDataFolder data;
    const auto file = data.file ("settings.xml");
    // 655 KB of entities took the framework 42 s; it is read at once and kept whole.
    const auto entities = juce::String::repeatedString ("&", 131000);
    const auto deep = nestedText (100000);
    const std::tuple<const char*, juce::String, bool, const char*> cases[] = {
        { "655 KB of entities", entities, true, nullptr },
        { "exactly the cap", juce::String::repeatedString ("x", (int) ombrex::maxSettingsValueBytes), true, nullptr },
        { "one byte over the cap", juce::String::repeatedString ("x", (int) ombrex::maxSettingsValueBytes + 1), false,
          "[settings] the value of \"big\" is 1.0 MB, more than a value may hold (1 MB): left out\n" },
        { "1.3 MB of entities", juce::String::repeatedString ("<", 1300000), false,
          "[settings] the value of \"big\" is 1.2 MB, more than a value may hold (1 MB): left out\n" },
        { "XML 100,000 deep", deep, false, "[settings] the value of \"big\" nests deeper than 200 levels: left out\n" },
        { "unclosed XML 100,000 deep", deep.substring (0, 300000), false,
          "[settings] the value of \"big\" nests deeper than 200 levels: left out\n" },
        { "XML 200 deep", nestedText (200), true, nullptr },
    };
    for (const auto& [name, value, kept, logged] : cases)
    {
        SCOPED_TRACE (name);
        writeOneValue (file, "big", value);
        Values values;
        testing::internal::CaptureStdout();
        const auto read = ombrex::readSettingsValues (file, values);
        const auto output = testing::internal::GetCapturedStdout();
        ASSERT_TRUE (read.wasOk()) << read.getErrorMessage();
        EXPECT_EQ (values["kept"], "yes");
        EXPECT_EQ (values.count ("big") == 1, kept);
        if (kept)
        {
            EXPECT_EQ (values["big"], value);
        }
        EXPECT_EQ (output, logged != nullptr ? logged : "");
    }
}

TEST (SettingsFile, ValuesThatAreXmlTakeTheFrameworksForm)
{
    // The framework parses every value that looks like XML again at each save; one with an
    // instruction inside an element would never come back from it.
    test::TempDataFolder data;
    const auto file = data.file ("settings.xml");
    const std::pair<const char*, const char*> cases[] = {
        { "<a><?pi x?>text<b/></a>", "<a>text<b/></a>" },
        { "  <a  x='1' />", "<a x=\"1\"/>" },
        { "<3 not xml", "<3 not xml" },
        { "<a>unclosed", "<a>unclosed" },
    };
    for (const auto& [value, kept] : cases)
    {
        writeOneValue (file, "v", value);
        Values values;
        ASSERT_TRUE (ombrex::readSettingsValues (file, values).wasOk());
        EXPECT_EQ (values["v"], kept) << value;
    }
}

TEST (SettingsFile, FilesThatCannotBeReadSayWhy)
{
    test::TempDataFolder data;
    const auto file = data.file ("settings.xml");
    const std::pair<juce::String, const char*> cases[] = {
        { "<PROPERTIES>" + nestedText (100000) + "</PROPERTIES>", "The text nests deeper than 200 levels (at byte 609)." },
        { "<PROPERTIES><VALUE name=\"a\" val=\"1\"/>", "The text ends inside <PROPERTIES> (at byte 37)." },
        { "<OTHER/>", "The document is <OTHER>, not <PROPERTIES>." },
    };
    for (const auto& [text, problem] : cases)
    {
        ASSERT_TRUE (file.replaceWithText (text));
        Values values;
        EXPECT_EQ (ombrex::readSettingsValues (file, values).getErrorMessage(), problem);
        EXPECT_TRUE (values.empty());
    }
}

TEST (SettingsFile, TheFrameworksObjectNeverReadsTheFileItself)
{
    test::TempDataFolder data;
    const auto file = data.file ("settings.xml");
    writeOneValue (file, "big", juce::String::repeatedString ("x", (int) ombrex::maxSettingsValueBytes + 1));
    const auto before = file.loadFileAsString();

    Values values;
    testing::internal::CaptureStdout();
    ASSERT_TRUE (ombrex::readSettingsValues (file, values).wasOk());
    testing::internal::GetCapturedStdout();
    auto settings = ombrex::openSettingsFile (file, xmlOptions(), values);

    // Had the framework read the file, the value left out would be back.
    EXPECT_EQ (valuesOf (*settings), Values ({ { "kept", "yes" } }));
    EXPECT_EQ (file.loadFileAsString(), before) << "the file is back in place, untouched";
    EXPECT_FALSE (data.file (".settings.xml.opening").exists());
    EXPECT_FALSE (settings->needsToBeSaved());

    // Saving writes the file in place, without the value left out.
    settings->setValue ("added", 1);
    EXPECT_TRUE (settings->saveIfNeeded());
    Values after;
    ASSERT_TRUE (ombrex::readSettingsValues (file, after).wasOk());
    EXPECT_EQ (after, Values ({ { "added", "1" }, { "kept", "yes" } }));
}

TEST (SettingsFile, AnOpenCutShortBetweenItsRenamesLosesNothing)
{
    test::TempDataFolder data;
    const auto file = data.file ("settings.xml");
    const auto aside = data.file (".settings.xml.opening");
    writeOneValue (file, "a", "1");
    ASSERT_TRUE (file.moveFileTo (aside));

    // Only the file standing aside: it is put back and read.
    Values values;
    ASSERT_TRUE (ombrex::readSettingsValues (file, values).wasOk());
    EXPECT_EQ (values["a"], "1");
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_FALSE (aside.exists());

    // Both: the one in place was saved after it, and wins.
    ASSERT_TRUE (file.copyFileTo (aside));
    writeOneValue (file, "a", "2");
    ASSERT_TRUE (ombrex::readSettingsValues (file, values).wasOk());
    EXPECT_EQ (values["a"], "2");
    EXPECT_FALSE (aside.exists());
}
