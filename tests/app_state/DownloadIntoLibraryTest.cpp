#include "online/OnlineMusic.h"
#include "library/Library.h"
#include "../online/CatalogueTestSupport.h"
#include <cmath>
#include <gtest/gtest.h>

using namespace ombrex;
using test::LoopbackServer;
namespace OM = ombrex::OnlineMusic;

namespace
{
/** A short real WAV file, served as a catalogue's audio. */
LoopbackServer::Reply wavReply()
{
    LoopbackServer::Reply reply;
    reply.type = "audio/wav";
    juce::AudioBuffer<float> buffer (1, 8820);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        buffer.setSample (0, i, 0.3f * (float) std::sin (i * 0.05));
    juce::WavAudioFormat wav;
    auto* stream = new juce::MemoryOutputStream (reply.body, false);
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream, 44100.0, 1, 16, {}, 0));
    if (writer == nullptr)
        delete stream;
    else
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    return reply;
}

LoopbackServer::Reply pngReply()
{
    LoopbackServer::Reply reply = LoopbackServer::bytes (64, "image/png");
    const uint8_t signature[] = { 0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a };
    memcpy (reply.body.getData(), signature, sizeof (signature));
    return reply;
}
}

// The road of an import: a search result's file goes into its source's folder below the
// downloads folder, the library takes it in as a track and its cover is stored.
TEST (CatalogueDownloadIntoLibrary, ASearchResultBecomesALibraryTrackWithItsCover)
{
    test::TempDataFolder data;
    test::CatalogueServer net;
    auto& server = net.server;
    server.route ("/media/wav/ABC123.wav", wavReply());
    server.route ("/bbc/api/sfx/search", LoopbackServer::json (R"({"results":[{"id":"ABC123","description":"Rain on a tin roof",
                                          "additionalMetadata":{"recordist":"Field: Crew"}}]})"));
    server.route ("/cover.png", pngReply());

    const auto results = OM::search (OnlineTrack::Source::bbcSoundEffects, "rain", 1, {}).tracks;
    ASSERT_EQ (results.size(), 1u);
    auto result = results[0];
    result.artworkURL = server.url ("/cover.png");

    Library library;
    const auto downloads = data.folder.getChildFile ("Downloads");
    const auto folder = downloads.getChildFile (OM::sourceName (result.source));
    const auto file = OM::downloadTrack (result, folder, {});
    EXPECT_EQ (file.getFullPathName(), folder.getFullPathName() + "/Field- Crew - Rain on a tin roof.wav");

    ASSERT_EQ (library.importFiles ({ file }), 1);
    const auto* track = library.trackWithFile (file);
    ASSERT_NE (track, nullptr);
    const auto id = track->id;
    EXPECT_TRUE (Library::saveArtwork (id, OM::fetchData (result.artworkURL, 15000), true));
    EXPECT_EQ (Library::artworkFile (id).getFileExtension(), ".png");
    EXPECT_EQ (library.flush(), "");

    // The same result again lands beside the first under a free name and is a second track.
    const auto again = OM::downloadTrack (result, folder, {});
    EXPECT_EQ (again.getFileName(), "Field- Crew - Rain on a tin roof 2.wav");
    EXPECT_EQ (library.importFiles ({ again }), 1);
    EXPECT_EQ (library.importFiles ({ file, again }), 0);
    EXPECT_EQ (library.flush(), "");
}
