/*
 * Encodes stereo sound and, when asked, BGRA pictures with FFmpeg and sends them as one live
 * stream to a server. open() builds the encoders first, then connects and writes the container
 * header; writeAudio() and writeVideo() refuse data until that is done. Both convert their input,
 * hand frames to an encoder and let writePackets() pass the finished packets to the shared muxer.
 * The FFmpeg objects of a session sit in Impl, whose release() tears them down after a failed
 * open(), on close() and in the destructor. Network steps run under a deadline that interrupt()
 * polls.
 */
#include "broadcast/AvOutput.h"
#include "broadcast/BroadcastTarget.h"
#include "core/Log.h"
#include <algorithm>
#include <dlfcn.h>
#include <mutex>
#include <vector>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/hwcontext.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/time.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace broadcast
{
namespace
{
std::mutex secretsLock;
std::vector<juce::String> secrets; // longest first

juce::String errorText (int error)
{
    char text[64] = {};
    av_strerror (error, text, sizeof (text) - 1);
    return juce::String::fromUTF8 (text);
}

double nowMs()
{
    return (double) av_gettime_relative() / 1000.0;
}

bool libraryLoads (const char* name)
{
    if (void* handle = ::dlopen (name, RTLD_NOW | RTLD_LOCAL))
    {
        ::dlclose (handle);
        return true;
    }
    return false;
}

void logCallback (void* context, int level, const char* format, va_list arguments)
{
    if (level > AV_LOG_WARNING)
        return;
    char line[1024];
    int prefix = 1;
    av_log_format_line2 (context, level, format, arguments, line, sizeof (line), &prefix);
    // Masking comes before logging because FFmpeg's messages can quote the URL, stream key
    // included.
    const auto text = maskSecrets (juce::String::fromUTF8 (line).trimEnd());
    if (text.isNotEmpty())
        ombrex::log ("broadcast", "FFmpeg: " + text);
}
}

juce::StringArray h264Candidates()
{
    // Hardware first; libx264 last, so RTMP works on every machine with Debian's FFmpeg.
    return { "h264_vaapi", "h264_nvenc", "h264_qsv", "libopenh264", "libx264" };
}

bool hasMp3Encoder()
{
    return avcodec_find_encoder_by_name ("libmp3lame") != nullptr;
}

/** FFmpeg 5.1's Icecast protocol passes no options to its TLS connection, so it would
    take any certificate: the server's certificate is checked on a TLS connection of its
    own just before. 0 when it holds, else FFmpeg's error. Session thread. */
static int checkCertificate (const juce::String& url, const juce::String& caFile, const AVIOInterruptCB* interrupt)
{
    char host[1024] = {};
    int port = -1;
    // An IPv6 host gets its brackets back below, since its colons would otherwise run into the
    // port, and a URL without a port falls to 443.
    av_url_split (nullptr, 0, nullptr, 0, host, sizeof (host), &port, nullptr, 0, url.toRawUTF8());
    const juce::String hostText (host);
    const auto address =
        "tls://" + (hostText.contains (":") ? "[" + hostText + "]" : hostText) + ":" + juce::String (port > 0 ? port : 443);
    AVDictionary* options = nullptr;
    av_dict_set (&options, "tls_verify", "1", 0);
    if (caFile.isNotEmpty())
        av_dict_set (&options, "ca_file", caFile.toRawUTF8(), 0);
    AVIOContext* connection = nullptr;
    // Opening performs the TLS handshake, so the result already tells whether the certificate
    // held. The shared interrupt callback keeps open()'s deadline and stop request in force here
    // too.
    const int result = avio_open2 (&connection, address.toRawUTF8(), AVIO_FLAG_READ_WRITE, interrupt, &options);
    av_dict_free (&options);
    if (connection != nullptr)
        avio_closep (&connection);
    return result < 0 ? result : 0;
}

void setLogSecrets (const juce::StringArray& list)
{
    std::lock_guard<std::mutex> lock (secretsLock);
    secrets.clear();
    // Entries of one or two characters are left out, as masking them would blank ordinary text all
    // over the log.
    for (const auto& s : list)
        if (s.length() > 2)
        {
            secrets.push_back (s);
            // A URL carries the secret percent-encoded, so that spelling is masked too when it
            // differs.
            const auto encoded = percentEncode (s);
            if (encoded != s)
                secrets.push_back (encoded);
        }
    // Longest first, so a secret that contains another is masked whole: with abc and abcdef, the
    // other order would turn abcdef into ***def.
    std::stable_sort (secrets.begin(), secrets.end(),
                      [] (const juce::String& a, const juce::String& b) { return a.length() > b.length(); });
}

juce::String maskSecrets (const juce::String& line)
{
    std::lock_guard<std::mutex> lock (secretsLock);
    auto text = line;
    for (const auto& s : secrets)
        text = text.replace (s, "***");
    return text;
}

void installFFmpegLog()
{
    static std::once_flag once;
    std::call_once (once, [] { av_log_set_callback (logCallback); });
}

struct AvOutput::Impl
{
    AVFormatContext* format = nullptr;
    AVCodecContext* audio = nullptr;
    AVCodecContext* video = nullptr;
    AVStream* audioStream = nullptr;
    AVStream* videoStream = nullptr;
    SwrContext* resampler = nullptr;
    SwsContext* converter = nullptr;
    AVAudioFifo* sampleFifo = nullptr;
    AVFrame* audioFrame = nullptr;
    AVFrame* videoFrame = nullptr;
    AVFrame* uploadFrame = nullptr;
    AVBufferRef* hwDevice = nullptr;
    AVPacket* packet = nullptr;
    // The resampler's output: an array of plane pointers, kept between writeAudio() calls and
    // replaced when resampledCapacity, in samples per channel, is too small.
    uint8_t** resampled = nullptr;
    int resampledCapacity = 0;
    // Timestamps of the next audio frame and picture: samples at 48 kHz here, a picture count
    // below. Both start at 0 with the header, which puts sound and picture on one timeline.
    int64_t audioSamples = 0;
    int64_t videoFrames = 0;
    bool headerWritten = false;
    AvConfig config;
    juce::String videoName, audioName;
    std::function<bool()> abortCheck;
    // A time on nowMs()'s clock after which interrupt() breaks off the running FFmpeg call; 0
    // means no limit. It is set just before a network step and cleared after it.
    std::atomic<double> deadline { 0.0 };

    // FFmpeg polls this while it waits on the network, and 1 makes the waiting call fail. The stop
    // callback runs inside that wait, so it must not close this AvOutput, which would free the
    // objects in use.
    static int interrupt (void* opaque)
    {
        auto* self = static_cast<Impl*> (opaque);
        const double d = self->deadline.load();
        if (d > 0 && nowMs() > d)
            return 1;
        return self->abortCheck && self->abortCheck() ? 1 : 0;
    }

    void freeResampled()
    {
        if (resampled != nullptr)
        {
            // The first pointer owns the samples of both planes and the array is a second
            // allocation, so both are freed, in this order.
            av_freep (&resampled[0]);
            av_freep (&resampled);
        }
        resampledCapacity = 0;
    }

    // Copes with whatever part of open() got done, because the free calls accept null. Those that
    // take the pointer by value can't reset it, which is why converter, sampleFifo and format are
    // cleared by hand; a second call then finds nothing to free.
    void release()
    {
        freeResampled();
        av_frame_free (&audioFrame);
        av_frame_free (&videoFrame);
        av_frame_free (&uploadFrame);
        av_packet_free (&packet);
        if (sampleFifo != nullptr)
            av_audio_fifo_free (sampleFifo);
        sampleFifo = nullptr;
        swr_free (&resampler);
        sws_freeContext (converter);
        converter = nullptr;
        avcodec_free_context (&audio);
        avcodec_free_context (&video);
        av_buffer_unref (&hwDevice);
        if (format != nullptr)
        {
            if (format->pb != nullptr && (format->oformat->flags & AVFMT_NOFILE) == 0)
                avio_closep (&format->pb);
            avformat_free_context (format);
            format = nullptr;
        }
        headerWritten = false;
        audioStream = videoStream = nullptr;
        deadline.store (0.0);
    }

    // Drains what the encoder has ready after a frame was sent. One frame may yield no packet or
    // several, so the loop runs until the encoder asks for more input (EAGAIN), which counts as
    // success; false means encoding or writing failed.
    bool writePackets (AVCodecContext* encoder, AVStream* stream)
    {
        for (;;)
        {
            const int r = avcodec_receive_packet (encoder, packet);
            if (r == AVERROR (EAGAIN) || r == AVERROR_EOF)
                return true;
            if (r < 0)
                return false;
            // Encoder and muxer count time in different units: FLV uses 1/1000 s, so an audio pts
            // of 1024 in 1/48000 s becomes 21.
            av_packet_rescale_ts (packet, encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            deadline.store (nowMs() + 10000.0);
            const int w = av_interleaved_write_frame (format, packet);
            deadline.store (0.0);
            av_packet_unref (packet);
            if (w < 0)
                return false;
        }
    }

    // Tries the candidates in order, each with a fresh context, and keeps the first that opens;
    // release() frees that one, while rejected ones must be freed inside the loop. The stream,
    // colour converter and reusable frames are then set up to match the winner.
    bool openVideo (juce::String& message, juce::String& code)
    {
        const bool vaapiLibraries = libraryLoads ("libva.so.2") && libraryLoads ("libva-drm.so.2");
        for (const auto& name : h264Candidates())
        {
            if (name == "h264_vaapi" && ! vaapiLibraries)
                continue;
            const AVCodec* codec = avcodec_find_encoder_by_name (name.toRawUTF8());
            if (codec == nullptr)
                continue;
            AVCodecContext* c = avcodec_alloc_context3 (codec);
            if (c == nullptr)
                continue;
            c->width = config.width;
            c->height = config.height;
            c->time_base = AVRational { 1, config.fps };
            c->framerate = AVRational { config.fps, 1 };
            c->max_b_frames = 0;
            // A keyframe about every two seconds (60 pictures at 30 fps), since a viewer who joins
            // can start decoding only at one.
            c->gop_size = 2 * config.fps;
            c->pix_fmt = AV_PIX_FMT_NV12;
            c->color_primaries = AVCOL_PRI_BT709;
            c->color_trc = AVCOL_TRC_BT709;
            c->colorspace = AVCOL_SPC_BT709;
            c->color_range = AVCOL_RANGE_MPEG;
            c->bit_rate = (int64_t) config.videoKbps * 1000;
            c->rc_max_rate = c->bit_rate;
            // Counted in bits and worth two seconds of video: 4500 kbps gives 9,000,000.
            c->rc_buffer_size = config.videoKbps * 2000;
            // Containers such as FLV store the codec's parameter sets in their header, and the
            // encoder has to know that before it opens.
            if (format->oformat->flags & AVFMT_GLOBALHEADER)
                c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

            AVDictionary* options = nullptr;
            AVBufferRef* device = nullptr;
            bool ok = true;
            if (name == "h264_nvenc")
            {
                av_dict_set (&options, "preset", "p4", 0);
                av_dict_set (&options, "tune", "ll", 0);
                av_dict_set (&options, "rc", "cbr", 0);
            }
            else if (name == "h264_qsv")
                av_dict_set (&options, "preset", "veryfast", 0);
            else if (name == "libopenh264")
            {
                c->pix_fmt = AV_PIX_FMT_YUV420P;
                av_dict_set (&options, "allow_skip_frames", "1", 0);
            }
            else if (name == "libx264")
            {
                c->pix_fmt = AV_PIX_FMT_YUV420P;
                av_dict_set (&options, "preset", "veryfast", 0);
                av_dict_set (&options, "tune", "zerolatency", 0);
            }
            else if (name == "h264_vaapi")
            {
                // This encoder takes its pictures as GPU surfaces, so it needs a device and a pool
                // of NV12 surfaces at the stream's size before it opens. A failure at any step
                // moves on to the next candidate.
                ok = av_hwdevice_ctx_create (&device, AV_HWDEVICE_TYPE_VAAPI, nullptr, nullptr, 0) >= 0;
                if (ok)
                {
                    AVBufferRef* frames = av_hwframe_ctx_alloc (device);
                    ok = frames != nullptr;
                    if (ok)
                    {
                        auto* fc = (AVHWFramesContext*) frames->data;
                        fc->format = AV_PIX_FMT_VAAPI;
                        fc->sw_format = AV_PIX_FMT_NV12;
                        fc->width = config.width;
                        fc->height = config.height;
                        fc->initial_pool_size = 8;
                        ok = av_hwframe_ctx_init (frames) >= 0;
                        if (ok)
                        {
                            c->pix_fmt = AV_PIX_FMT_VAAPI;
                            // The encoder gets its own reference, which keeps the pool alive after
                            // the local one is dropped below.
                            c->hw_frames_ctx = av_buffer_ref (frames);
                        }
                        av_buffer_unref (&frames);
                    }
                }
            }

            if (ok && avcodec_open2 (c, codec, &options) >= 0)
            {
                av_dict_free (&options);
                video = c;
                hwDevice = device;
                videoName = name;
                break;
            }
            av_dict_free (&options);
            avcodec_free_context (&c);
            av_buffer_unref (&device);
        }

        if (video == nullptr)
        {
            message = "This computer has no H.264 video encoder Tamberlo can use. Try Icecast (audio only).";
            code = "no_h264";
            return false;
        }

        videoStream = avformat_new_stream (format, nullptr);
        if (videoStream == nullptr || avcodec_parameters_from_context (videoStream->codecpar, video) < 0)
            return fail (message, code, "Couldn't start the stream.", "muxer");
        // A request, not a promise: avformat_write_header() may pick another unit, so
        // writePackets() reads stream->time_base for each packet.
        videoStream->time_base = video->time_base;
        videoStream->avg_frame_rate = video->framerate;

        // A VA-API format names a GPU surface the converter can't write to, so pictures become
        // NV12 in memory and writeVideo() uploads them.
        const auto softwareFormat = video->pix_fmt == AV_PIX_FMT_VAAPI ? AV_PIX_FMT_NV12 : video->pix_fmt;
        converter = sws_getContext (config.width, config.height, AV_PIX_FMT_BGRA, config.width, config.height, softwareFormat,
                                    SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (converter != nullptr)
        {
            int* inv = nullptr;
            int srcRange = 0;
            int* table = nullptr;
            int dstRange = 0;
            int brightness = 0, contrast = 0, saturation = 0;
            sws_getColorspaceDetails (converter, &inv, &srcRange, &table, &dstRange, &brightness, &contrast, &saturation);
            // Full-range RGB in, limited-range BT.709 out, matching the colour tags on the
            // encoder: black 0 becomes luma 16 and white 255 becomes 235. The last three values
            // are neutral: brightness 0, contrast and saturation 1.0 in 16.16 fixed point.
            sws_setColorspaceDetails (converter, sws_getCoefficients (SWS_CS_DEFAULT), 1, sws_getCoefficients (SWS_CS_ITU709), 0,
                                      0, 1 << 16, 1 << 16);
        }
        videoFrame = av_frame_alloc();
        if (converter == nullptr || videoFrame == nullptr)
            return fail (message, code, "Couldn't convert the overlay's pictures for the video encoder.", "no_h264");
        videoFrame->format = softwareFormat;
        videoFrame->width = config.width;
        videoFrame->height = config.height;
        if (av_frame_get_buffer (videoFrame, 0) < 0)
            return fail (message, code, "Couldn't convert the overlay's pictures for the video encoder.", "no_h264");
        // Stays null for software encoders, which writeVideo() takes as the sign to skip the
        // upload.
        if (video->hw_frames_ctx != nullptr)
            uploadFrame = av_frame_alloc();
        return true;
    }

    // Builds the chain of resampler, FIFO and encoder, which runs at 48 kHz stereo whatever rate
    // the caller delivers. The container decides the codec: MP3 for "mp3", AAC for the rest.
    bool openAudio (juce::String& message, juce::String& code)
    {
        const bool mp3 = config.format == "mp3";
        const AVCodec* codec = avcodec_find_encoder_by_name (mp3 ? "libmp3lame" : "aac");
        if (codec == nullptr)
            return fail (message, code, mp3 ? "MP3 isn't in this build." : "AAC isn't in this build.", "audio_encoder");
        audio = avcodec_alloc_context3 (codec);
        if (audio == nullptr)
            return fail (message, code, "Couldn't start the audio encoder (out of memory).", "audio_encoder");

        // Planar float is what the caller delivers, so it is kept when the encoder lists it;
        // otherwise the resampler converts to the encoder's first format.
        auto sampleFormat = AV_SAMPLE_FMT_FLTP;
        if (codec->sample_fmts != nullptr)
        {
            bool listed = false;
            for (auto* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
                listed = listed || *f == AV_SAMPLE_FMT_FLTP;
            if (! listed)
                sampleFormat = codec->sample_fmts[0];
        }
        audio->sample_fmt = sampleFormat;
        audio->sample_rate = 48000;
        av_channel_layout_default (&audio->ch_layout, 2);
        audio->bit_rate = (int64_t) config.audioKbps * 1000;
        audio->time_base = AVRational { 1, 48000 };
        if (format->oformat->flags & AVFMT_GLOBALHEADER)
            audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (const int r = avcodec_open2 (audio, codec, nullptr); r < 0)
            return fail (message, code, "Couldn't start the audio encoder (" + errorText (r) + ").", "audio_encoder");
        audioName = codec->name;

        audioStream = avformat_new_stream (format, nullptr);
        if (audioStream == nullptr || avcodec_parameters_from_context (audioStream->codecpar, audio) < 0)
            return fail (message, code, "Couldn't start the stream.", "muxer");
        audioStream->time_base = audio->time_base;

        AVChannelLayout stereo;
        av_channel_layout_default (&stereo, 2);
        const int ok = swr_alloc_set_opts2 (&resampler, &audio->ch_layout, audio->sample_fmt, 48000, &stereo, AV_SAMPLE_FMT_FLTP,
                                            (int) config.sampleRate, 0, nullptr);
        av_channel_layout_uninit (&stereo);
        if (ok < 0 || resampler == nullptr || swr_init (resampler) < 0)
            return fail (message, code, "Couldn't start the resampler.", "audio_encoder");

        sampleFifo = av_audio_fifo_alloc (audio->sample_fmt, 2, 48000);
        audioFrame = av_frame_alloc();
        if (sampleFifo == nullptr || audioFrame == nullptr)
            return fail (message, code, "Couldn't start the audio encoder (out of memory).", "audio_encoder");
        audioFrame->format = audio->sample_fmt;
        av_channel_layout_copy (&audioFrame->ch_layout, &audio->ch_layout);
        audioFrame->sample_rate = 48000;
        // The encoder dictates the frame length, commonly 1024 samples for AAC. A frame_size of 0
        // means it takes any length, and 1152 serves then.
        audioFrame->nb_samples = audio->frame_size > 0 ? audio->frame_size : 1152;
        if (av_frame_get_buffer (audioFrame, 0) < 0)
            return fail (message, code, "Couldn't start the audio encoder (out of memory).", "audio_encoder");
        return true;
    }

    bool fail (juce::String& message, juce::String& code, const juce::String& m, const juce::String& c)
    {
        message = m;
        code = c;
        return false;
    }
};

AvOutput::AvOutput() : impl (std::make_unique<Impl>()) {}

// No trailer is written here; a caller who wants one must call close (true) first.
AvOutput::~AvOutput()
{
    impl->release();
}

bool AvOutput::headerWritten() const noexcept
{
    return impl->headerWritten;
}
juce::String AvOutput::videoEncoder() const
{
    return impl->videoName;
}
juce::String AvOutput::audioEncoder() const
{
    return impl->audioName;
}

juce::int64 AvOutput::bytesWritten() const
{
    // Counts bytes still in FFmpeg's buffer, so it can run slightly ahead of what was sent; 0
    // while nothing is open.
    return impl->format != nullptr && impl->format->pb != nullptr ? (juce::int64) avio_tell (impl->format->pb) : 0;
}

// Drops any earlier session without a trailer, then starts afresh. Encoders come before the
// network, so a machine without a usable one fails without contacting the server. On failure
// everything is released, message and code are filled in, and open() can be called again.
bool AvOutput::open (const AvConfig& config, std::function<bool()> stop, juce::String& message, juce::String& code)
{
    installFFmpegLog();
    close (false);
    auto& o = *impl;
    o.config = config;
    o.abortCheck = std::move (stop);
    o.videoName.clear();
    o.audioName.clear();
    o.packet = av_packet_alloc();

    if (avformat_alloc_output_context2 (&o.format, nullptr, config.format.toRawUTF8(), nullptr) < 0 || o.format == nullptr)
    {
        o.release();
        return o.fail (message, code, "Couldn't start the stream.", "muxer");
    }
    // Must be in place before the first network call, which polls it. FFmpeg keeps the raw pointer
    // to Impl, so Impl has to outlive the format context.
    o.format->interrupt_callback.callback = &Impl::interrupt;
    o.format->interrupt_callback.opaque = &o;
    // In microseconds: the muxer holds packets back for about one second at most while it waits
    // for the other stream to catch up.
    o.format->max_interleave_delta = 1000000;

    if ((config.video && ! o.openVideo (message, code)) || ! o.openAudio (message, code))
    {
        o.release();
        return false;
    }

    AVDictionary* options = nullptr;
    av_dict_set (&options, "rw_timeout", "10000000", 0);
    // FFmpeg's TLS accepts any certificate unless asked to check it: rtmps:// and
    // Icecast over HTTPS must refuse a server that cannot prove who it is, or the
    // stream key or password could go to anyone in between. RTMP passes the options
    // down to its TLS layer; a plain connection ignores them (Icecast: see
    // checkCertificate).
    av_dict_set (&options, "tls_verify", "1", 0);
    // Authorities to trust besides the system's, for a private server with its own
    // certificate (the tests' local one); verification itself stays on.
    const auto caFile = juce::SystemStats::getEnvironmentVariable ("OMBREX_BROADCAST_CA_FILE", {});
    if (caFile.isNotEmpty())
        av_dict_set (&options, "ca_file", caFile.toRawUTF8(), 0);
    if (config.audioOnly)
    {
        av_dict_set (&options, "content_type", config.format == "mp3" ? "audio/mpeg" : "audio/aac", 0);
        if (config.stationName.isNotEmpty())
            av_dict_set (&options, "ice_name", config.stationName.toRawUTF8(), 0);
        if (config.genre.isNotEmpty())
            av_dict_set (&options, "ice_genre", config.genre.toRawUTF8(), 0);
        av_dict_set (&options, "ice_public", "0", 0);
        av_dict_set (&options, "user_agent", "Ombrex", 0);
        if (config.tls)
            av_dict_set (&options, "tls", "1", 0);
    }
    // Fifteen seconds cover the certificate check and the connection together.
    o.deadline.store (nowMs() + 15000.0);
    int opened = config.audioOnly && config.tls ? checkCertificate (config.url, caFile, &o.format->interrupt_callback) : 0;
    if (opened >= 0)
        opened = avio_open2 (&o.format->pb, config.url.toRawUTF8(), AVIO_FLAG_WRITE, &o.format->interrupt_callback, &options);
    // Read before the deadline is cleared, because 0 means no limit and the test would then fail
    // every time.
    const bool timedOut = o.deadline.load() > 0 && nowMs() > o.deadline.load();
    o.deadline.store (0.0);
    av_dict_free (&options);
    if (opened < 0)
    {
        // A stop request also surfaces as an FFmpeg error, so it is asked about first and reported
        // as "aborted"; an AVERROR_EXIT that remains is put down to the deadline.
        const bool aborted = o.abortCheck && o.abortCheck();
        o.release();
        if (aborted)
            return o.fail (message, code, "Stopped.", "aborted");
        const bool isTimeout = timedOut || opened == AVERROR (ETIMEDOUT) || opened == AVERROR_EXIT;
        return o.fail (message, code,
                       "Couldn't connect to the server (" + errorText (opened) + "). Check the server and stream key.",
                       isTimeout ? "connect_timeout" : "connect");
    }

    AVDictionary* muxerOptions = nullptr;
    // A live connection can't seek back to fill in duration and file size at the end, so the FLV
    // muxer leaves them out.
    if (config.format == "flv")
        av_dict_set (&muxerOptions, "flvflags", "no_duration_filesize", 0);
    o.deadline.store (nowMs() + 10000.0);
    const int header = avformat_write_header (o.format, &muxerOptions);
    o.deadline.store (0.0);
    av_dict_free (&muxerOptions);
    if (header < 0)
    {
        const bool aborted = o.abortCheck && o.abortCheck();
        o.release();
        if (aborted)
            return o.fail (message, code, "Stopped.", "aborted");
        return o.fail (message, code, "The server didn't accept the stream (" + errorText (header) + "). Check the stream key.",
                       "header");
    }
    o.headerWritten = true;
    o.audioSamples = 0;
    o.videoFrames = 0;
    return true;
}

// Takes n samples per channel at config.sampleRate and encodes them in whole frames; a remainder
// waits for the next call. With 48 kHz input and frames of 1024, calls of 480 bring the FIFO to
// 480, 960, then 1440: the third sends one frame and leaves 416.
bool AvOutput::writeAudio (const float* left, const float* right, int n)
{
    auto& o = *impl;
    if (! o.headerWritten || o.audio == nullptr)
        return false;
    // An upper limit that counts samples the resampler still holds, so the buffer has room for the
    // whole conversion.
    const int out = swr_get_out_samples (o.resampler, n);
    if (out > o.resampledCapacity)
    {
        o.freeResampled();
        if (av_samples_alloc_array_and_samples (&o.resampled, nullptr, 2, out, o.audio->sample_fmt, 0) < 0)
            return false;
        o.resampledCapacity = out;
    }
    const uint8_t* in[2] = { reinterpret_cast<const uint8_t*> (left), reinterpret_cast<const uint8_t*> (right) };
    const int made = swr_convert (o.resampler, o.resampled, o.resampledCapacity, in, n);
    if (made < 0)
        return false;
    if (made > 0 && av_audio_fifo_write (o.sampleFifo, (void**) o.resampled, made) < made)
        return false;

    const int frameSize = o.audioFrame->nb_samples;
    while (av_audio_fifo_size (o.sampleFifo) >= frameSize)
    {
        // The encoder may still hold the last frame's buffer; in that case the frame gets a new
        // one instead of overwriting samples in use.
        if (av_frame_make_writable (o.audioFrame) < 0)
            return false;
        if (av_audio_fifo_read (o.sampleFifo, (void**) o.audioFrame->data, frameSize) < frameSize)
            return false;
        o.audioFrame->pts = o.audioSamples;
        o.audioSamples += frameSize;
        if (avcodec_send_frame (o.audio, o.audioFrame) < 0 || ! o.writePackets (o.audio, o.audioStream))
            return false;
    }
    return true;
}

// bgra must hold config.height rows, strideBytes apart. Time advances by one picture per call, not
// by the clock, so the caller has to deliver config.fps pictures a second: at 30 fps the 91st call
// has pts 90, which is second 3.
bool AvOutput::writeVideo (const uint8_t* bgra, int strideBytes)
{
    auto& o = *impl;
    if (! o.headerWritten || o.video == nullptr)
        return false;
    if (av_frame_make_writable (o.videoFrame) < 0)
        return false;
    const uint8_t* src[1] = { bgra };
    const int stride[1] = { strideBytes };
    sws_scale (o.converter, src, stride, 0, o.config.height, o.videoFrame->data, o.videoFrame->linesize);
    AVFrame* send = o.videoFrame;
    if (o.uploadFrame != nullptr)
    {
        av_frame_unref (o.uploadFrame);
        if (av_hwframe_get_buffer (o.video->hw_frames_ctx, o.uploadFrame, 0) < 0
            || av_hwframe_transfer_data (o.uploadFrame, o.videoFrame, 0) < 0)
            return false;
        send = o.uploadFrame;
    }
    // Set on the frame that is really sent, as the upload copies pixels and not the timestamp.
    send->pts = o.videoFrames++;
    return avcodec_send_frame (o.video, send) >= 0 && o.writePackets (o.video, o.videoStream);
}

// A trailer is valid only after a header, hence the check. Its deadline is short so that a dead
// connection holds up closing for about three seconds at most. With nothing open, the call just
// releases.
void AvOutput::close (bool writeTrailer)
{
    auto& o = *impl;
    if (o.format != nullptr && o.headerWritten && writeTrailer)
    {
        o.deadline.store (nowMs() + 3000.0);
        av_write_trailer (o.format);
        o.deadline.store (0.0);
    }
    o.release();
}
}
