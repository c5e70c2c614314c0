/*
 * Feeds short byte strings to ombrex::M3UPlaylist::parse and compares the paths it returns,
 * covering path forms, text decoding and input that yields no entries. The playlist goes in as a
 * raw memory block because the parser itself has to settle the encoding. The playlist's folder is
 * passed separately and is the base for relative entries.
 */
#include "interchange/M3UPlaylist.h"
#include <gtest/gtest.h>

namespace
{
// The terminator is left out and the text ends at its first zero byte, so input with an embedded
// zero needs a block built directly.
juce::MemoryBlock bytes (const char* text)
{
    return juce::MemoryBlock (text, std::strlen (text));
}
const juce::File folder ("/home/me/Playlists");
}

TEST (M3UPlaylist, EntriesBecomeAbsolutePathsInOrder)
{
    const auto paths = ombrex::M3UPlaylist::parse (bytes ("\xef\xbb\xbf#EXTM3U\r\n"
                                                          "#EXTINF:123,Artist - Title\r\n"
                                                          "sub/one.mp3\r\n"
                                                          "  file:///music/caf%C3%A9.flac  \n"
                                                          "\n"
                                                          "FILE://localhost/music/two.mp3\r"
                                                          "/abs/three.wav\n"
                                                          "~/four.mp3\n"
                                                          "..\\up\\five.mp3\n"
                                                          "C:\\Music\\six.mp3\n"
                                                          "sub/one.mp3\n"
                                                          "# comment\n"),
                                                   folder);
    juce::StringArray expected { "/home/me/Playlists/sub/one.mp3" };
    expected.add (juce::String::fromUTF8 ("/music/caf\xc3\xa9.flac"));
    expected.addArray (juce::StringArray { "/music/two.mp3", "/abs/three.wav", "~/four.mp3", "/home/me/up/five.mp3",
                                           "C:\\Music\\six.mp3", "/home/me/Playlists/sub/one.mp3" });
    EXPECT_EQ (paths, expected);
}

TEST (M3UPlaylist, TextIsUTF8WhenWellFormedElseLatin1)
{
    struct Case
    {
        const char* name;
        const char* data;
        const char* path;
    };
    // One malformed sequence switches the whole text to Latin-1, where each byte becomes one
    // character: c0 af, a two-byte spelling of a slash, turns into U+00C0 and U+00AF.
    const Case cases[] = {
        { "UTF-8", "/m/Beyonc\xc3\xa9.mp3\n", "/m/Beyonc\xc3\xa9.mp3" },
        { "Latin-1", "/m/Beyonc\xe9 \xc0 la.mp3\n", "/m/Beyonc\xc3\xa9 \xc3\x80 la.mp3" },
        { "overlong form is not UTF-8", "/m/\xc0\xaf.mp3\n", "/m/\xc3\x80\xc2\xaf.mp3" },
        { "surrogate is not UTF-8", "/m/\xed\xa0\x80.mp3\n", "/m/\xc3\xad\xc2\xa0\xc2\x80.mp3" },
        { "above U+10FFFF is not UTF-8", "/m/\xf4\x90\x80\x80.mp3\n", "/m/\xc3\xb4\xc2\x90\xc2\x80\xc2\x80.mp3" },
    };
    for (auto& c : cases)
    {
        const auto paths = ombrex::M3UPlaylist::parse (bytes (c.data), folder);
        ASSERT_EQ (paths.size(), 1) << c.name;
        EXPECT_EQ (paths[0], juce::String::fromUTF8 (c.path)) << c.name;
    }

    // Bytes after a zero byte are not part of the text.
    const char withZero[] = "/m/a.mp3\n\0/m/b.mp3\n";
    // Subtracting 1 drops the literal's own terminator, while the zero in the middle stays in the
    // block.
    EXPECT_EQ (ombrex::M3UPlaylist::parse (juce::MemoryBlock (withZero, sizeof (withZero) - 1), folder),
               juce::StringArray ({ "/m/a.mp3" }));
}

TEST (M3UPlaylist, EmptyAndHostileInput)
{
    EXPECT_TRUE (ombrex::M3UPlaylist::parse ({}, folder).isEmpty());
    EXPECT_TRUE (ombrex::M3UPlaylist::parse (bytes ("\xef\xbb\xbf"), folder).isEmpty());
    EXPECT_TRUE (ombrex::M3UPlaylist::parse (bytes ("#EXTM3U\n\n   \n#x"), folder).isEmpty());

    // The formula gives values from 1 to 251, so no zero byte ends the text early.
    juce::MemoryBlock noise (100000);
    for (size_t i = 0; i < noise.getSize(); ++i)
        noise[i] = (char) ((i * 7919) % 251 + 1);
    const auto paths = ombrex::M3UPlaylist::parse (noise, folder);
    for (auto& p : paths)
        EXPECT_TRUE (p.isNotEmpty());
}
