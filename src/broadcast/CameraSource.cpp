/*
 * Captures a camera on a background thread and offers its latest picture to other threads. start()
 * ends any earlier capture, stores the device and launches run(), which opens the input, decodes
 * packets, scales each frame and publishes it under the mutex. Readers take the picture through
 * freshFrame(). When the capture can't open or breaks off, fail() replaces the picture with a
 * sentence for error() and raises the failed flag.
 */
#include "broadcast/CameraSource.h"
#include "broadcast/AvOutput.h"
#include "core/ThreadStop.h"
#include <algorithm>
#include <cmath>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace broadcast
{
CameraSource::CameraSource (int w, int h) : juce::Thread ("camera"), targetW (w), targetH (h) {}

CameraSource::~CameraSource()
{
    // run() uses this object's members, so its thread has to end before they are destroyed.
    stop();
}

void CameraSource::stop()
{
    // The capture looks at the request between frames.
    ombrex::stopThreadPatiently (*this, "the camera");
}

void CameraSource::start (const juce::String& d, const juce::String& inputFormat)
{
    // The old thread must be gone before device and format change, since run() reads them without
    // the lock.
    stop();
    device = d;
    format = inputFormat;
    failed.store (false);
    {
        std::lock_guard<std::mutex> l (mutex);
        latestFrame = {};
        errorText.clear();
    }
    startThread();
}

juce::Image CameraSource::freshFrame (double maxAgeMs) const
{
    std::lock_guard<std::mutex> l (mutex);
    // The age limit makes a stalled or stopped camera turn into a null image by itself, with no
    // signal from the capture thread.
    if (latestFrame.isValid() && juce::Time::getMillisecondCounterHiRes() - lastFrameAt <= maxAgeMs)
        return latestFrame;
    return {};
}

juce::String CameraSource::error() const
{
    std::lock_guard<std::mutex> l (mutex);
    return errorText;
}

juce::Point<int> CameraSource::coverSize (int w, int h, int tw, int th)
{
    // The larger ratio wins, so the picture fills the target and may overhang on one side: 640 x
    // 480 for a 1280 x 720 target has ratios 2 and 1.5, giving 1280 x 960. The max with 1 avoids
    // dividing by zero.
    const double scale = std::max ((double) th / std::max (h, 1), (double) tw / std::max (w, 1));
    // Clearing the lowest bit rounds an odd size down, so 853 becomes 852.
    auto even = [] (double v) { return std::max (2, (int) std::lround (v) & ~1); };
    return { even (w * scale), even (h * scale) };
}

void CameraSource::fail (const juce::String& sentence)
{
    {
        std::lock_guard<std::mutex> l (mutex);
        errorText = sentence;
        latestFrame = {};
    }
    // Set after the text is stored, so a thread that sees hasFailed() finds the sentence already
    // in error().
    failed.store (true);
}

std::vector<CameraSource::Device> CameraSource::listDevices()
{
    installFFmpegLog();
    avdevice_register_all();
    std::vector<Device> out;
    const AVInputFormat* input = av_find_input_format ("v4l2");
    if (input == nullptr)
        return out;
    AVDeviceInfoList* list = nullptr;
    if (avdevice_list_input_sources (input, nullptr, nullptr, &list) < 0 || list == nullptr)
    {
        avdevice_free_list_devices (&list);
        return out;
    }
    for (int i = 0; i < list->nb_devices; ++i)
    {
        const auto* d = list->devices[i];
        // A device that lists no media types is kept, as nothing rules out video; otherwise one
        // video entry is enough.
        bool video = d->nb_media_types == 0;
        for (int m = 0; m < d->nb_media_types; ++m)
            video = video || d->media_types[m] == AVMEDIA_TYPE_VIDEO;
        if (! video)
            continue;
        const auto name = juce::String::fromUTF8 (d->device_name);
        const auto description =
            d->device_description != nullptr ? juce::String::fromUTF8 (d->device_description) : juce::String();
        out.push_back ({ name, description.isNotEmpty() ? description : name });
    }
    avdevice_free_list_devices (&list);
    return out;
}

// Each early exit releases what was opened so far before calling fail(), and the loop's exits
// share the cleanup at the end.
void CameraSource::run()
{
    installFFmpegLog();
    avdevice_register_all();
    const AVInputFormat* input = av_find_input_format (format.toRawUTF8());
    AVFormatContext* context = nullptr;
    AVDictionary* options = nullptr;
    av_dict_set (&options, "framerate", "30", 0);
    av_dict_set (&options, "video_size", "1280x720", 0);
    int opened = input != nullptr ? avformat_open_input (&context, device.toRawUTF8(), input, &options) : -1;
    // FFmpeg leaves the options it did not use in the dictionary, so it is freed whether or not
    // the open succeeded.
    av_dict_free (&options);
    // The rate and size are only a preference: a device that refuses them is opened again with its
    // own defaults.
    if (opened < 0 && input != nullptr)
    {
        context = nullptr;
        opened = avformat_open_input (&context, device.toRawUTF8(), input, nullptr);
    }
    if (opened < 0)
        return fail ("Couldn't open the camera.");

    const int stream = avformat_find_stream_info (context, nullptr) >= 0
        ? av_find_best_stream (context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)
        : -1;
    if (stream < 0)
    {
        avformat_close_input (&context);
        return fail ("The camera has no video.");
    }

    const AVCodec* codec = avcodec_find_decoder (context->streams[stream]->codecpar->codec_id);
    AVCodecContext* decoder = codec != nullptr ? avcodec_alloc_context3 (codec) : nullptr;
    if (decoder == nullptr || avcodec_parameters_to_context (decoder, context->streams[stream]->codecpar) < 0
        || avcodec_open2 (decoder, codec, nullptr) < 0)
    {
        avcodec_free_context (&decoder);
        avformat_close_input (&context);
        return fail ("Couldn't read the camera's video.");
    }

    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* scaler = nullptr;
    int scalerW = -1, scalerH = -1, scalerFormat = -1, outW = 0, outH = 0;
    int failures = 0;
    bool broken = false;

    while (! threadShouldExit())
    {
        const int r = av_read_frame (context, packet);
        // No data yet is not counted as a failure; the short sleep keeps the loop from spinning.
        if (r == AVERROR (EAGAIN))
        {
            juce::Thread::sleep (2);
            continue;
        }
        if (r < 0)
        {
            // Counts read errors in a row, as a packet that arrives resets it. The 51st ends the
            // capture, after about half a second of 10 ms waits.
            if (++failures > 50)
            {
                broken = true;
                break;
            }
            juce::Thread::sleep (10);
            continue;
        }
        if (packet->stream_index != stream)
        {
            av_packet_unref (packet);
            failures = 0;
            continue;
        }
        avcodec_send_packet (decoder, packet);
        av_packet_unref (packet);
        // One packet may yield no frame or several, so the decoder is drained before the next
        // read.
        while (avcodec_receive_frame (decoder, frame) >= 0)
        {
            // The scaler is bound to one source size and pixel format and is rebuilt when either
            // changes. If it can't be made, the frame is skipped and the next one tries again.
            if (scaler == nullptr || frame->width != scalerW || frame->height != scalerH || frame->format != scalerFormat)
            {
                sws_freeContext (scaler);
                const auto size = coverSize (frame->width, frame->height, targetW, targetH);
                outW = size.x;
                outH = size.y;
                scaler = sws_getContext (frame->width, frame->height, (AVPixelFormat) frame->format, outW, outH, AV_PIX_FMT_BGRA,
                                         SWS_BILINEAR, nullptr, nullptr, nullptr);
                scalerW = frame->width;
                scalerH = frame->height;
                scalerFormat = frame->format;
            }
            if (scaler != nullptr)
            {
                // A new image per frame, because juce::Image copies share their pixels and a
                // reader may still hold the previous one. It needs no clearing, as the scaler
                // fills it.
                juce::Image image (juce::Image::ARGB, outW, outH, false, juce::SoftwareImageType());
                {
                    // The inner scope ends the pixel access before the image is published.
                    juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
                    uint8_t* dst[1] = { data.data };
                    const int stride[1] = { data.lineStride };
                    sws_scale (scaler, frame->data, frame->linesize, 0, frame->height, dst, stride);
                }
                // Locked only for the handover, so readers don't wait for the scaling.
                std::lock_guard<std::mutex> l (mutex);
                latestFrame = image;
                lastFrameAt = juce::Time::getMillisecondCounterHiRes();
            }
            av_frame_unref (frame);
        }
        failures = 0;
    }

    sws_freeContext (scaler);
    av_frame_free (&frame);
    av_packet_free (&packet);
    avcodec_free_context (&decoder);
    avformat_close_input (&context);
    // Reached without an error when a stop was requested; then the last frame stays until it is
    // too old for freshFrame().
    if (broken)
        fail ("The camera stopped.");
}
}
