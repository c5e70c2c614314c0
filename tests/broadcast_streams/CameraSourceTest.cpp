// The camera layer fed from FFmpeg's test source (these machines have no camera).
#include "../broadcast/StreamServers.h"
#include "broadcast/BroadcastTarget.h"
#include "broadcast/CameraSource.h"
#include "broadcast/OverlayRenderer.h"

using namespace broadcast;

TEST (CameraSource, DeliversCoveringFramesAndFailsClearlyWithoutADevice)
{
    CameraSource camera (1280, 720);
    camera.start ("testsrc=size=640x480:rate=30,realtime", "lavfi");
    ASSERT_TRUE (test::waitFor ([&] { return camera.freshFrame (2000).isValid(); }));
    const auto frame = camera.freshFrame (2000);
    EXPECT_EQ (frame.getWidth(), 1280);
    EXPECT_EQ (frame.getHeight(), 960);
    EXPECT_FALSE (camera.hasFailed());

    // The overlay shows it in the camera scene; a stopped camera ages out after 2 s.
    OverlayRenderer overlay (640, 360, 30);
    overlay.setScene (broadcast::camera);
    overlay.setCamera (&camera);
    const auto withCamera = overlay.renderFrame();
    camera.stop();
    overlay.setCamera (nullptr);
    EXPECT_NE (withCamera.getPixelAt (2, 2), overlay.renderFrame().getPixelAt (2, 2)) << "the card differs from the test picture";

    camera.start ("/dev/video-none");
    ASSERT_TRUE (test::waitFor ([&] { return camera.hasFailed(); }));
    EXPECT_EQ (camera.error(), "Couldn't open the camera.");
    EXPECT_FALSE (camera.freshFrame (1e9).isValid());
    for (const auto& d : CameraSource::listDevices())
        EXPECT_TRUE (d.device.isNotEmpty());
}
