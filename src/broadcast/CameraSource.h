#pragma once
#include "core/JuceIncludes.h"
#include <atomic>
#include <mutex>
#include <vector>

namespace broadcast
{
/** A webcam for the broadcast overlay: opens one Video4Linux2 device through
    FFmpeg's device library on its own thread ("camera"), scales each frame to
    cover the target size as BGRA and keeps only the newest frame. start/stop and
    listDevices on the message thread; the frame readers on any thread. */
class CameraSource : private juce::Thread
{
public:
    struct Device
    {
        juce::String device; ///< what start opens
        juce::String label;  ///< shown in the camera menu
    };

    CameraSource (int targetWidth, int targetHeight);
    ~CameraSource() override;

    /** (Re)starts capture of a device. `inputFormat` is FFmpeg's input ("v4l2" for
        cameras; tests feed "lavfi" test sources through the same path). */
    void start (const juce::String& device, const juce::String& inputFormat = "v4l2");
    /// Ends the capture and waits for its thread.
    void stop();
    bool isRunning() const { return isThreadRunning(); }

    /// The newest frame when it is at most maxAgeMs old, else a null image.
    juce::Image freshFrame (double maxAgeMs) const;
    bool hasFailed() const noexcept { return failed.load(); }
    juce::String error() const;

    /// The cameras the system offers, in FFmpeg's order.
    static std::vector<Device> listDevices();

    /// The size a w x h frame is scaled to: covers the target, even, at least 2.
    static juce::Point<int> coverSize (int w, int h, int targetWidth, int targetHeight);

private:
    void run() override;
    void fail (const juce::String& sentence);

    const int targetW, targetH;
    juce::String device, format;
    std::atomic<bool> failed { false };
    mutable std::mutex mutex;
    juce::Image latestFrame;
    juce::String errorText;
    double lastFrameAt = 0;
};
}
