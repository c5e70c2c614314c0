#include "library/TagReader.h"
#include "analysis/AudioLoader.h"
#include "core/ReadFile.h"

namespace ombrex::TagReader
{
namespace
{
juce::String firstValue (const juce::StringPairArray& metadata, std::initializer_list<const char*> keys)
{
    const auto& names = metadata.getAllKeys();
    const auto& values = metadata.getAllValues();
    for (const auto* key : keys)
        for (int i = 0; i < names.size(); ++i)
            if (names[i].equalsIgnoreCase (key))
                if (auto v = values[i].trim(); v.isNotEmpty())
                    return v;
    return {};
}

void fill (juce::String& field, const juce::StringPairArray& metadata, std::initializer_list<const char*> keys)
{
    if (field.isEmpty())
        field = firstValue (metadata, keys);
}
}

void applyMetadata (TrackTags& tags, const juce::StringPairArray& metadata)
{
    // The framework's Ogg Vorbis reader reports its comments as "id3title" and so on.
    fill (tags.title, metadata, { "title", "INAM", "TITLE", "id3title", "NAME" });
    fill (tags.artist, metadata, { "artist", "IART", "ARTIST", "id3artist", "AUTH" });
    fill (tags.album, metadata, { "album", "IPRD", "ALBUM", "id3album" });
    fill (tags.genre, metadata, { "genre", "IGNR", "GENRE", "id3genre" });
    // Vorbis comments written by ffmpeg carry the comment as "DESCRIPTION".
    fill (tags.comment, metadata, { "comments", "ICMT", "COMMENT", "id3comment", "DESCRIPTION", "ANNO" });
    fill (tags.composer, metadata, { "composer", "COMPOSER" });
    fill (tags.label, metadata, { "LABEL", "ORGANIZATION", "publisher" });
    fill (tags.isrc, metadata, { "ISRC" });
    if (tags.year == 0)
    {
        const auto text = firstValue (metadata, { "year", "ICRD", "DATE", "id3date" });
        for (int i = 0; i < juce::jmin (4, text.length()) && juce::CharacterFunctions::isDigit (text[i]); ++i)
            tags.year = tags.year * 10 + (text[i] - '0');
    }
}

TrackTags read (const juce::File& file)
{
    TrackTags tags;
    if (! isRegularFile (file))
        return tags;
    juce::StringPairArray fileMetadata;
    readEmbedded (file, tags, fileMetadata);

    // What the file's own comment blocks say comes before the framework's reading
    // of them: it is decoded as UTF-8 and complete where the framework's is not.
    applyMetadata (tags, fileMetadata);
    if (auto reader = AudioLoader::openReader (file))
        applyMetadata (tags, reader->metadataValues);
    return tags;
}
}
