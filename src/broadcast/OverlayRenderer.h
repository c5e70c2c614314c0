#pragma once
#include "core/JuceIncludes.h"
#include <cstdint>
#include <mutex>
#include <vector>

namespace broadcast
{
class CameraSource;

/** What the overlay shows of the playing track. */
struct NowPlaying
{
    juce::String title, artist;
    juce::Image artwork; ///< longer side at most 512 px; null when none
    std::vector<float> waveform;
};

/** Draws the broadcast's video frames: the camera picture, a deck snapshot, the
    playing track, a waveform strip, the DJ name and the program's mark, arranged by
    the scene. Its own thread ("broadcast video") renders fps frames a second
    and publishes the latest; the preview renderer's thread never runs (the dialog
    calls renderFrame on the message thread). Setters and copyFrame: any thread. */
class OverlayRenderer : private juce::Thread
{
public:
    static constexpr juce::uint32 accent = 0xff7cff6b;
    static constexpr juce::uint32 ink = 0xff0e0f12;

    OverlayRenderer (int width, int height, int fps);
    ~OverlayRenderer() override;

    int width() const noexcept { return w; }
    int height() const noexcept { return h; }
    int fps() const noexcept { return rate; }

    void setScene (int scene);
    void setDjName (const juce::String& name);
    void setCamera (CameraSource* camera);
    void setDeckImage (const juce::Image& image);
    void setLevels (const std::vector<float>& levels);
    void setNowPlaying (const NowPlaying& nowPlaying);

    /// A new frame of the current state.
    juce::Image renderFrame() const;
    /// Copies the latest published frame's rows into dest (width * 4 bytes a row at
    /// `stride`); false before the first frame.
    bool copyFrame (uint8_t* dest, int stride) const;

    void startRendering()
    {
        if (! isThreadRunning())
            startThread();
    }
    /// Ends the rendering and waits for its thread (it looks at the request between frames).
    void stopRendering();

    /** The state a frame is drawn from (copied under the state lock). */
    struct Snapshot
    {
        int scene = 4;
        juce::Image camera, deckImage, artwork;
        juce::String djName, title, artist;
        std::vector<float> levels;
        double now = 0, changedAt = 0;
    };
    /// Draws one frame of the snapshot into g over a w x h area.
    static void paintFrame (juce::Graphics& g, int w, int h, const Snapshot& state);

private:
    void run() override;

    const int w, h, rate;
    mutable std::mutex stateMutex;
    int scene = 4;
    juce::String djName, title, artist;
    juce::Image artwork, deckImage;
    std::vector<float> levels;
    CameraSource* cameraSource = nullptr;
    double nowPlayingChangedAt = 0;

    mutable std::mutex frameMutex;
    juce::Image latestFrame;
    bool hasFrame = false;
};
}
