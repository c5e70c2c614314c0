/*
 * Lets JUCE read audio files through FFmpeg. A JUCE stream feeds the demuxer through two
 * callbacks, packets go to the decoder, and each decoded frame is converted to planar floats and
 * kept until the next one replaces it. Reads for any sample range are served from that one frame,
 * by decoding onwards or by seeking first. The chain has to be opened before anything is decoded,
 * and the sample rate and channel count set from it, because buffer sizes and positions depend on
 * them. Counting a file's decodable frames uses the same chain without looking up a length.
 */
#include "analysis/FFmpegAudioFormat.h"
#include "core/ReadFile.h"
#include <cstring>

// These are C headers without linkage guards of their own, so without this block the calls would
// not link.
extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace ombrex
{
namespace
{
constexpr int ioBufferSize = 65536;
constexpr int maxChannels = 64;
// Packets a damaged file may fail to decode in a row before decoding gives up.
constexpr int maxDecodeErrors = 64;

// FFmpeg expects an error code at the end of the data, not 0, so an empty read and a failed one
// both become AVERROR_EOF.
int readFromStream (void* opaque, uint8_t* buffer, int size)
{
    auto* stream = static_cast<juce::InputStream*> (opaque);
    const auto n = stream->read (buffer, size);
    return n > 0 ? n : AVERROR_EOF;
}

int64_t seekInStream (void* opaque, int64_t offset, int whence)
{
    auto* stream = static_cast<juce::InputStream*> (opaque);
    // A question about the stream's size, not a move: the position stays where it is.
    if (whence & AVSEEK_SIZE)
    {
        const auto total = stream->getTotalLength();
        return total >= 0 ? total : -1;
    }
    // This flag can be combined with the whence value and would defeat the comparisons below.
    whence &= ~AVSEEK_FORCE;
    juce::int64 target = offset;
    if (whence == SEEK_CUR)
        target = stream->getPosition() + offset;
    else if (whence == SEEK_END)
    {
        const auto total = stream->getTotalLength();
        if (total < 0)
            return -1;
        target = total + offset;
    }
    else if (whence != SEEK_SET)
        return -1;
    if (target < 0 || ! stream->setPosition (target))
        return -1;
    return target;
}

/** The demuxer, decoder and converter of one open file. Every decoded frame is
    converted to planar 32-bit floats at the stream's own rate. */
class FFmpegReader : public juce::AudioFormatReader
{
public:
    explicit FFmpegReader (juce::InputStream* source) : juce::AudioFormatReader (source, "FFmpeg audio") {}

    // Runs before the base class deletes the stream, which the I/O context still points to.
    ~FFmpegReader() override { close(); }

    /// The number of frames that really decode, or -1 when the stream holds no audio.
    juce::int64 countDecodableFrames()
    {
        if (! openDemuxerAndDecoder())
            return -1;
        // Set before counting, since takeFrame() sizes its buffer by numChannels.
        sampleRate = decoder->sample_rate;
        numChannels = (unsigned int) decoder->ch_layout.nb_channels;
        return countSamplesByDecoding();
    }

    bool open()
    {
        if (! openDemuxerAndDecoder())
            return false;

        sampleRate = decoder->sample_rate;
        numChannels = (unsigned int) decoder->ch_layout.nb_channels;
        // The samples are floats, although JUCE passes them through int pointers; the flag below
        // tells callers how to read the bits.
        bitsPerSample = 32;
        usesFloatingPointData = true;

        const auto* st = format->streams[streamIndex];
        // Only the MP4 family states its length exactly (edit lists included): CAF
        // counts whole packets, raw AAC states nothing.
        const bool exact = std::strstr (format->iformat->name, "mp4") != nullptr
            && format->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE;
        // Converts from the stream's time base to samples: 2500 ticks of 1/1000 s at 44100 Hz are
        // 110250 samples.
        if (exact && st->duration != AV_NOPTS_VALUE && st->duration > 0)
            lengthInSamples = av_rescale_q (st->duration, st->time_base, AVRational { 1, (int) sampleRate });
        else
        {
            // Decode once to count the samples, then start again.
            lengthInSamples = countSamplesByDecoding();
            // Counting has run the demuxer to its end. The old objects must be freed first,
            // because opening again overwrites the pointers to them.
            close();
            if (! openDemuxerAndDecoder())
                return false;
        }
        return lengthInSamples > 0;
    }

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile,
                      int numSamples) override
    {
        // Silences whatever lies past the end and shortens numSamples to match, which can leave
        // nothing to decode.
        clearSamplesBeyondAvailableLength (destSamples, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples,
                                           lengthInSamples);
        if (numSamples <= 0)
            return true;

        juce::int64 position = startSampleInFile;
        int written = 0;
        bool seekedForThisRead = false;

        // Each pass copies from the current frame or fetches another. With frames of 1024, reading
        // 5000 samples from 0 takes four whole frames and 904 samples of the fifth; the other 120
        // stay for a read that continues from there.
        while (written < numSamples)
        {
            const auto frameEnd = decodedStart + decodedCount;
            if (position >= decodedStart && position < frameEnd)
            {
                const auto offset = (int) (position - decodedStart);
                const auto n = (int) std::min<juce::int64> (numSamples - written, frameEnd - position);
                copyOut (destSamples, numDestChannels, startOffsetInDestBuffer + written, offset, n);
                written += n;
                position += n;
                continue;
            }

            const bool ahead = position >= frameEnd;
            // Decoding through a gap of less than two seconds replaces a seek, so reads that
            // follow each other run on without one.
            const bool nearAhead = ahead && position - frameEnd < (juce::int64) sampleRate * 2;
            // One seek per read at most: if it lands early, decoding goes on from there instead of
            // seeking again and again.
            if (! nearAhead && ! seekedForThisRead)
            {
                seekTo (position);
                seekedForThisRead = true;
            }

            if (! decodeNextFrame())
            {
                // A stream that never yields a single frame does not decode: say so
                // rather than hand out silence.
                if (! everDecoded)
                    return false;
                break;
            }

            // A seek may land after the requested sample: that stretch reads as silence.
            if (decodedStart > position)
            {
                // Both position and written move past the gap, so the samples that follow keep
                // their place in the file.
                const auto gap = (int) std::min<juce::int64> (numSamples - written, decodedStart - position);
                zeroOut (destSamples, numDestChannels, startOffsetInDestBuffer + written, gap);
                written += gap;
                position += gap;
            }
        }

        // When decoding ends before the stated length, the rest is silence and the read still
        // succeeds.
        if (written < numSamples)
            zeroOut (destSamples, numDestChannels, startOffsetInDestBuffer + written, numSamples - written);
        return true;
    }

private:
    bool openDemuxerAndDecoder()
    {
        // Opening can happen a second time on the same stream, so it has to start from the
        // beginning.
        if (input == nullptr || ! input->setPosition (0))
            return false;

        // Must come from av_malloc, because libavformat may free this buffer and put another in
        // its place.
        auto* ioBuffer = static_cast<unsigned char*> (av_malloc (ioBufferSize));
        if (ioBuffer == nullptr)
            return false;
        io = avio_alloc_context (ioBuffer, ioBufferSize, 0, input, readFromStream, nullptr, seekInStream);
        if (io == nullptr)
        {
            av_free (ioBuffer);
            return false;
        }

        // From here on a failure just returns: what has been made so far sits in the members, and
        // close() frees it.
        format = avformat_alloc_context();
        if (format == nullptr)
            return false;
        format->pb = io;
        // The I/O context stays ours, so closing the demuxer does not free it and close() has to.
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        if (avformat_open_input (&format, nullptr, nullptr, nullptr) < 0)
        {
            format = nullptr; // freed by avformat_open_input on failure
            return false;
        }
        if (avformat_find_stream_info (format, nullptr) < 0)
            return false;

        const AVCodec* codec = nullptr;
        streamIndex = av_find_best_stream (format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (streamIndex < 0 || codec == nullptr)
            return false;
        // Spares the demuxer the packets of other streams, such as a cover picture.
        for (unsigned int i = 0; i < format->nb_streams; ++i)
            if ((int) i != streamIndex)
                format->streams[i]->discard = AVDISCARD_ALL;

        auto* st = format->streams[streamIndex];
        decoder = avcodec_alloc_context3 (codec);
        if (decoder == nullptr || avcodec_parameters_to_context (decoder, st->codecpar) < 0)
            return false;
        decoder->pkt_timebase = st->time_base;
        decoder->thread_count = 1;
        if (avcodec_open2 (decoder, codec, nullptr) < 0)
            return false;
        // The rate is later used as the denominator of a time base, so it must not be zero.
        if (decoder->sample_rate <= 0 || decoder->ch_layout.nb_channels <= 0 || decoder->ch_layout.nb_channels > maxChannels)
            return false;

        AVChannelLayout layout {};
        if (av_channel_layout_copy (&layout, &decoder->ch_layout) < 0)
            return false;
        // Layout and rate are the same on both sides and only the sample format changes, so n
        // samples in need room for no more than n out.
        const auto made = swr_alloc_set_opts2 (&converter, &layout, AV_SAMPLE_FMT_FLTP, decoder->sample_rate, &layout,
                                               decoder->sample_fmt, decoder->sample_rate, 0, nullptr);
        av_channel_layout_uninit (&layout);
        if (made < 0 || converter == nullptr || swr_init (converter) < 0)
            return false;

        packet = av_packet_alloc();
        frame = av_frame_alloc();
        if (packet == nullptr || frame == nullptr)
            return false;

        resetDecodingState();
        return true;
    }

    // Frees in reverse order of creation. Each pointer ends up null, so this also works on a
    // half-opened chain or when called twice.
    void close()
    {
        av_frame_free (&frame);
        av_packet_free (&packet);
        swr_free (&converter);
        avcodec_free_context (&decoder);
        if (format != nullptr)
            avformat_close_input (&format);
        if (io != nullptr)
        {
            // Frees the buffer the context holds now, which need not be the one allocated at
            // opening; avio_context_free leaves it alone.
            av_freep (&io->buffer);
            avio_context_free (&io);
        }
        streamIndex = -1;
    }

    // Leaves everDecoded as it is, so a successful counting pass still counts after the chain is
    // reopened.
    void resetDecodingState()
    {
        decodedStart = 0;
        decodedCount = 0;
        nextSample = 0;
        flushing = false;
        finished = false;
        useTimestamps = false;
        errors = 0;
    }

    // Expects a freshly opened chain and uses it up: afterwards the decoder is finished until a
    // seek or another opening.
    juce::int64 countSamplesByDecoding()
    {
        juce::int64 total = 0;
        while (decodeNextFrame())
            total += decodedCount;
        return total;
    }

    void seekTo (juce::int64 sample)
    {
        auto* st = format->streams[streamIndex];
        // Timestamps need not begin at 0; sample 0 belongs to the stream's start time.
        const auto start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
        // Decoders of overlapped transforms (AAC) need a little audio before the
        // target before their output is right: start a tenth of a second early.
        const auto preroll = std::max<juce::int64> (0, sample - (juce::int64) (sampleRate * 0.1));
        // At 44100 Hz, sample 441000 gives a preroll of 436590, here converted to the stream's
        // time base. The backward flag then picks a point at or before it.
        const auto ts = start + av_rescale_q (preroll, AVRational { 1, (int) sampleRate }, st->time_base);
        // If that seek fails, go back to the start and let the read decode forward from there.
        if (av_seek_frame (format, streamIndex, preroll <= 0 ? start : ts, AVSEEK_FLAG_BACKWARD) < 0)
            av_seek_frame (format, streamIndex, start, AVSEEK_FLAG_BACKWARD);
        // Drops frames from the old position and ends draining, so a seek also works after the end
        // was reached.
        avcodec_flush_buffers (decoder);
        decodedStart = 0;
        decodedCount = 0;
        flushing = false;
        finished = false;
        // From the start, positions are counted exactly; elsewhere the frames' timestamps say where they are.
        useTimestamps = preroll > 0;
        nextSample = 0;
    }

    // Asks the decoder for a frame first and feeds it a packet only when it has none, since one
    // packet may yield no frame or several. At the end of the file an empty packet drains the
    // frames still held back.
    bool decodeNextFrame()
    {
        while (! finished)
        {
            const auto received = avcodec_receive_frame (decoder, frame);
            if (received == 0)
            {
                const bool ok = takeFrame();
                // The samples have been converted into our own buffer by now, so the frame can be
                // reused.
                av_frame_unref (frame);
                if (ok)
                    return true;
                continue;
            }
            // EAGAIN only means that more input is needed and is not counted. Other errors move on
            // to the next packet until the 65th without a good frame in between.
            if (received == AVERROR_EOF || (received != AVERROR (EAGAIN) && ++errors > maxDecodeErrors))
            {
                finished = true;
                break;
            }
            // After the drain has begun there is no more input to give, so a decoder without a
            // frame is done.
            if (flushing)
            {
                finished = true;
                break;
            }

            if (av_read_frame (format, packet) < 0)
            {
                avcodec_send_packet (decoder, nullptr);
                flushing = true;
                continue;
            }
            if (packet->stream_index == streamIndex)
            {
                if (avcodec_send_packet (decoder, packet) < 0 && ++errors > maxDecodeErrors)
                    finished = true;
            }
            // Needed on every pass, also for skipped or refused packets, or their data would leak.
            av_packet_unref (packet);
        }
        return false;
    }

    bool takeFrame()
    {
        const auto n = frame->nb_samples;
        if (n <= 0)
            return false;

        if (useTimestamps)
        {
            const auto* st = format->streams[streamIndex];
            const auto ts = frame->best_effort_timestamp;
            if (ts != AV_NOPTS_VALUE)
            {
                const auto start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
                // With a time base of 1/1000 s and a start of 0, timestamp 2000 at 48000 Hz is
                // sample 96000.
                nextSample = av_rescale_q (ts - start, st->time_base, AVRational { 1, (int) sampleRate });
            }
            // Only the first frame after a seek is placed by its timestamp. Later ones are counted
            // on from it, so rounding in a coarse time base cannot open gaps or overlaps between
            // frames.
            useTimestamps = false;
        }

        // The last argument keeps the memory already allocated when it is large enough.
        decoded.setSize ((int) numChannels, n, false, false, true);
        // extended_data instead of data, because planar audio with more than eight channels does
        // not fit in the latter.
        const auto converted =
            swr_convert (converter, const_cast<uint8_t**> (reinterpret_cast<uint8_t* const*> (decoded.getArrayOfWritePointers())),
                         n, const_cast<const uint8_t**> (frame->extended_data), n);
        if (converted <= 0)
            return false;

        decodedStart = nextSample;
        decodedCount = converted;
        everDecoded = true;
        nextSample += converted;
        // A good frame ends the run of errors, so scattered damage does not add up to the limit.
        errors = 0;
        return true;
    }

    // Null destination channels are skipped, and those beyond the file's own are silenced: a
    // stereo file read into four channels leaves the last two at zero.
    void copyOut (int* const* dest, int numDest, int destOffset, int sourceOffset, int n) const
    {
        for (int c = 0; c < numDest; ++c)
            if (dest[c] != nullptr)
            {
                auto* out = reinterpret_cast<float*> (dest[c]) + destOffset;
                if (c < decoded.getNumChannels())
                    std::memcpy (out, decoded.getReadPointer (c, sourceOffset), sizeof (float) * (size_t) n);
                else
                    std::fill (out, out + n, 0.0f);
            }
    }

    static void zeroOut (int* const* dest, int numDest, int destOffset, int n)
    {
        for (int c = 0; c < numDest; ++c)
            if (dest[c] != nullptr)
                std::fill (reinterpret_cast<float*> (dest[c]) + destOffset, reinterpret_cast<float*> (dest[c]) + destOffset + n,
                           0.0f);
    }

    // Owned by the reader from openDemuxerAndDecoder() to close().
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* decoder = nullptr;
    SwrContext* converter = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int streamIndex = -1;

    juce::AudioBuffer<float> decoded;
    // The decoded buffer holds file samples decodedStart up to, but not including, decodedStart +
    // decodedCount; a count of 0 means it holds nothing usable.
    juce::int64 decodedStart = 0;
    int decodedCount = 0;
    // The file position that the next decoded frame will be given.
    juce::int64 nextSample = 0;
    bool flushing = false, finished = false, useTimestamps = false, everDecoded = false;
    int errors = 0;

    JUCE_DECLARE_NON_COPYABLE (FFmpegReader)
};
}

FFmpegAudioFormat::FFmpegAudioFormat() : juce::AudioFormat ("FFmpeg audio", juce::StringArray { ".m4a", ".aac", ".alac", ".caf" })
{
    // Damaged files are reported by the reader's result, not by the libraries' own log
    // lines; some decoders log a damaged cover picture as fatal, so nothing is let through.
    av_log_set_level (AV_LOG_QUIET);
}

// Does not look at the extension, so it also serves files that other formats read. The reader
// takes over the stream and deletes it.
juce::int64 FFmpegAudioFormat::decodableFrames (const juce::File& file)
{
    auto stream = ombrex::openForReading (file);
    if (stream == nullptr)
        return -1;
    FFmpegReader reader (stream.release());
    return reader.countDecodableFrames();
}

juce::AudioFormatReader* FFmpegAudioFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;
    // The reader owns the stream from here on, so destroying it on failure deletes the stream as
    // well, unless it is detached first.
    auto reader = std::make_unique<FFmpegReader> (sourceStream);
    if (reader->open())
        return reader.release();
    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr; // the caller keeps its stream
    return nullptr;
}
}
