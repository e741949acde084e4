/*
 * Decodes audio files through FFmpeg libraries that are loaded at run time with dlopen, then
 * serves the whole decoded stream from memory through a JUCE reader. createReaderFor checks that
 * the libraries loaded and runs StreamDecoder. StreamDecoder reads the caller's stream through
 * InputStreamIo, opens the container, picks the best audio stream, decodes every packet and
 * converts each frame to planar float at the stream's own rate. The result is trimmed of encoder
 * padding and handed to DecodedAudioReader, which copies from the stored vectors on each read.
 * Every FFmpeg call goes through ff(), so nothing may call it before decoders() has returned
 * non-null.
 */
#include "engine/FfmpegAudioFormat.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <new>
#include <type_traits>
#include <vector>

// Lists every FFmpeg function called here. It expands once into the pointer fields of Decoders and
// once into the dlsym lookups, so a new call needs only a new entry here.
#define KX_DECODER_FUNCTIONS                 \
    KX_ENTRY (av_channel_layout_default)     \
    KX_ENTRY (av_channel_layout_uninit)      \
    KX_ENTRY (av_find_best_stream)           \
    KX_ENTRY (av_frame_alloc)                \
    KX_ENTRY (av_frame_free)                 \
    KX_ENTRY (av_frame_unref)                \
    KX_ENTRY (av_free)                       \
    KX_ENTRY (av_freep)                      \
    KX_ENTRY (av_get_bits_per_sample)        \
    KX_ENTRY (av_get_bytes_per_sample)       \
    KX_ENTRY (av_log_set_level)              \
    KX_ENTRY (av_malloc)                     \
    KX_ENTRY (av_packet_alloc)               \
    KX_ENTRY (av_packet_free)                \
    KX_ENTRY (av_packet_unref)               \
    KX_ENTRY (av_read_frame)                 \
    KX_ENTRY (av_rescale_q)                  \
    KX_ENTRY (av_strdup)                     \
    KX_ENTRY (avcodec_alloc_context3)        \
    KX_ENTRY (avcodec_descriptor_get)        \
    KX_ENTRY (avcodec_free_context)          \
    KX_ENTRY (avcodec_open2)                 \
    KX_ENTRY (avcodec_parameters_to_context) \
    KX_ENTRY (avcodec_receive_frame)         \
    KX_ENTRY (avcodec_send_packet)           \
    KX_ENTRY (avformat_alloc_context)        \
    KX_ENTRY (avformat_close_input)          \
    KX_ENTRY (avformat_find_stream_info)     \
    KX_ENTRY (avformat_open_input)           \
    KX_ENTRY (avio_alloc_context)            \
    KX_ENTRY (avio_context_free)             \
    KX_ENTRY (swr_alloc_set_opts2)           \
    KX_ENTRY (swr_convert)                   \
    KX_ENTRY (swr_free)                      \
    KX_ENTRY (swr_init)

namespace kx
{

namespace
{

    // The decoder libraries bring a hundred more libraries with them, which every process would
    // otherwise map and bind at start-up; they are opened on the first file that needs them.
    struct Decoders
    {
// Each entry becomes a null pointer typed like the library function, so calls through it keep the
// declared signature.
#define KX_ENTRY(name) decltype (&::name) name = nullptr;
        KX_DECODER_FUNCTIONS
#undef KX_ENTRY
        bool loaded = false;
    };

    // Returns loaded false if any library fails to open or any symbol is missing. The handles are
    // never closed, so the resolved pointers stay valid for the rest of the process.
    Decoders openDecoders()
    {
        Decoders decoders;
        // Utilities are opened first and the container library last. Each name carries the major
        // version the headers were built against, so a library with another major version is not
        // picked up.
        const char* const libraries[] {
            "libavutil.so." AV_STRINGIFY (LIBAVUTIL_VERSION_MAJOR),
            "libswresample.so." AV_STRINGIFY (LIBSWRESAMPLE_VERSION_MAJOR),
            "libavcodec.so." AV_STRINGIFY (LIBAVCODEC_VERSION_MAJOR),
            "libavformat.so." AV_STRINGIFY (LIBAVFORMAT_VERSION_MAJOR),
        };
        void* handles[std::size (libraries)] {};

        for (size_t i = 0; i < std::size (libraries); ++i)
            if ((handles[i] = dlopen (libraries[i], RTLD_NOW | RTLD_LOCAL)) == nullptr)
                return decoders;

        auto found = true;
        // Searches every handle in turn, so a symbol resolves from whichever library defines it. A
        // miss clears found, but the remaining entries are still looked up.
        const auto find = [&handles, &found] (auto& function, const char* name)
        {
            for (auto* handle : handles)
                if (auto* symbol = dlsym (handle, name))
                {
                    function = reinterpret_cast<std::remove_reference_t<decltype (function)>> (symbol);
                    return;
                }

            found = false;
        };

#define KX_ENTRY(name) find (decoders.name, #name);
        KX_DECODER_FUNCTIONS
#undef KX_ENTRY
        decoders.loaded = found;
        return decoders;
    }

    /** Null when the libraries cannot be opened; opened once, on first use. */
    const Decoders* decoders()
    {
        // Function-local static: the libraries are opened on the first call only, thread-safely. A
        // failed load is kept and never retried.
        static const auto opened = openDecoders();
        return opened.loaded ? &opened : nullptr;
    }

    // Dereferences without a check, so it must only run after decoders() has returned non-null.
    // createReaderFor makes that check before anything else here runs.
    const Decoders& ff() noexcept
    {
        return *decoders();
    }
    const char* const kFormatName = "System Decoders";
    const char* const kOwnExtensions = ".mp3 .m4a .m4b .mp4 .aac .adts .alac .caf .opus";

    // Mislabelled files are common, so the basic formats' files get a second chance here.
    const char* const kBasicExtensions = "wav;bwf;aif;aiff;aifc;flac;ogg";

    // Only audio containers are probed; anything else FFmpeg recognises is refused rather than opened.
    const char* const kContainerWhitelist = "mp3,mov,aac,caf,ogg,wav,aiff,flac";

    // The buffer FFmpeg reads the stream through is allocated with av_malloc, because the I/O
    // context takes it over and it is released with av_freep.
    constexpr int kIoBufferSize = 32768;

    void silenceLibraryLog()
    {
        // The static initialiser runs once per process, and it calls through ff().
        static const auto silenced = []
        {
            ff().av_log_set_level (AV_LOG_QUIET);
            return true;
        }();

        juce::ignoreUnused (silenced);
    }

    // Each deleter passes the address of its by-value parameter, because the FFmpeg free functions
    // take a pointer to the pointer and null it.
    struct FormatContextCloser
    {
        void operator() (AVFormatContext* context) const noexcept { ff().avformat_close_input (&context); }
    };

    struct CodecContextFreer
    {
        void operator() (AVCodecContext* context) const noexcept { ff().avcodec_free_context (&context); }
    };

    struct PacketFreer
    {
        void operator() (AVPacket* packet) const noexcept { ff().av_packet_free (&packet); }
    };

    struct FrameFreer
    {
        void operator() (AVFrame* frame) const noexcept { ff().av_frame_free (&frame); }
    };

    struct ResamplerFreer
    {
        void operator() (SwrContext* resampler) const noexcept { ff().swr_free (&resampler); }
    };

    struct IoContextFreer
    {
        void operator() (AVIOContext* context) const noexcept
        {
            // avio_context_free does not release the buffer, and FFmpeg may have swapped in a new
            // one while reading, so the context's current buffer is freed first.
            ff().av_freep (&context->buffer);
            ff().avio_context_free (&context);
        }
    };

    /** Lets FFmpeg read any juce::InputStream, taking the stream's current position as the start. */
    class InputStreamIo
    {
    public:
        explicit InputStreamIo (juce::InputStream& streamToRead)
            : stream (streamToRead),
              origin (streamToRead.getPosition())
        {
            // If either allocation fails, context stays null, and open() treats that as failure. A
            // buffer whose context failed is freed here, since nothing else owns it.
            if (auto* buffer = static_cast<unsigned char*> (ff().av_malloc (kIoBufferSize)))
            {
                // Write flag 0 and no write callback make the context read-only. this is passed as
                // the opaque pointer through which the static callbacks reach the stream.
                context.reset (ff().avio_alloc_context (buffer, kIoBufferSize, 0, this, read, nullptr, seek));

                if (context == nullptr)
                    ff().av_free (buffer);
            }
        }

        AVIOContext* get() const noexcept { return context.get(); }

    private:
        static int read (void* opaque, uint8_t* buffer, int size)
        {
            auto& io = *static_cast<InputStreamIo*> (opaque);
            const auto numRead = io.stream.read (buffer, size);
            // Zero or a negative count becomes AVERROR_EOF, because FFmpeg expects that code
            // rather than 0 at the end of the data.
            return numRead > 0 ? numRead : AVERROR_EOF;
        }

        static int64_t seek (void* opaque, int64_t offset, int whence)
        {
            auto& io = *static_cast<InputStreamIo*> (opaque);
            const auto total = io.stream.getTotalLength();
            // Length from origin to the end, or -1 when the stream cannot tell: 1000 bytes in
            // total with origin 200 gives 800.
            const auto size = total >= 0 ? total - io.origin : juce::int64 { -1 };
            juce::int64 target = 0;

            // AVSEEK_FORCE is only a flag, so it is masked off before the mode is chosen.
            switch (whence & ~AVSEEK_FORCE)
            {
                // AVSEEK_SIZE asks only for the length and moves nothing.
                case AVSEEK_SIZE:
                    return size >= 0 ? size : AVERROR (ENOSYS);
                case SEEK_SET:
                    target = offset;
                    break;
                case SEEK_CUR:
                    // The absolute position is made origin-relative before adding: position 500,
                    // origin 200 and offset 100 give target 400.
                    target = io.stream.getPosition() - io.origin + offset;
                    break;
                case SEEK_END:
                    if (size < 0)
                        return AVERROR (ENOSYS);
                    target = size + offset;
                    break;
                default:
                    return AVERROR (EINVAL);
            }

            // A negative target would lie before origin, outside the data FFmpeg was given.
            if (target < 0 || ! io.stream.setPosition (io.origin + target))
                return AVERROR (EIO);

            // FFmpeg expects the new position, again relative to origin.
            return io.stream.getPosition() - io.origin;
        }

        juce::InputStream& stream;
        juce::int64 origin;
        std::unique_ptr<AVIOContext, IoContextFreer> context;
    };

    struct DecodedAudio
    {
        // Planar samples, one vector per channel, all the same length.
        std::vector<std::vector<float>> channels;
        double sampleRate = 0.0;
        // Stays 0 unless the codec is lossless.
        unsigned int bitsPerSample = 0;

        juce::int64 getNumFrames() const noexcept
        {
            return channels.empty() ? 0 : (juce::int64) channels.front().size();
        }
    };

    // Reports a depth only for lossless codecs and 0 for the rest. It tries the stream's raw
    // sample bits first, then the codec's fixed bits, then the width of the decoder's sample
    // format: 4 bytes gives 32.
    unsigned int losslessBitDepth (const AVCodecContext& codec)
    {
        const auto* descriptor = ff().avcodec_descriptor_get (codec.codec_id);

        if (descriptor == nullptr || (descriptor->props & AV_CODEC_PROP_LOSSLESS) == 0)
            return 0;

        if (codec.bits_per_raw_sample > 0)
            return (unsigned int) codec.bits_per_raw_sample;

        if (const auto codecBits = ff().av_get_bits_per_sample (codec.codec_id); codecBits > 0)
            return (unsigned int) codecBits;

        return (unsigned int) std::max (0, ff().av_get_bytes_per_sample (codec.sample_fmt) * 8);
    }

    /** Decodes the best audio stream of a container to planar float at the stream's own rate. */
    class StreamDecoder
    {
    public:
        // The stream is borrowed and must outlive the decoder.
        StreamDecoder (juce::InputStream& stream, juce::int64 maxFramesToDecode)
            : io (stream),
              maxFrames (maxFramesToDecode)
        {
        }

        // The audio is moved out, so a decoder gives one result. A failure partway leaves whatever
        // frames were already appended, possibly none.
        DecodedAudio decode()
        {
            if (open())
                decodeAllPackets();

            return std::move (audio);
        }

    private:
        bool open()
        {
            // A null I/O context, left by a failed allocation, ends opening before any format
            // context exists.
            auto* raw = io.get() != nullptr ? ff().avformat_alloc_context() : nullptr;

            if (raw == nullptr)
                return false;

            // With custom I/O, FFmpeg reads through InputStreamIo instead of opening a file, which
            // is why the URL passed below is empty.
            raw->pb = io.get();
            // The whitelist limits which demuxers probing may choose.
            raw->format_whitelist = ff().av_strdup (kContainerWhitelist);

            // On failure this frees the context itself, but never the caller's I/O context.
            if (ff().avformat_open_input (&raw, "", nullptr, nullptr) < 0)
                return false;

            // Ownership passes to container only after a successful open, so avformat_close_input
            // runs only on an opened context.
            container.reset (raw);

            if (ff().avformat_find_stream_info (raw, nullptr) < 0)
                return false;

            const AVCodec* codec = nullptr;
            streamIndex = ff().av_find_best_stream (raw, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);

            if (streamIndex < 0 || codec == nullptr)
                return false;

            // Discarded streams let the demuxer skip their packets; any that still arrive are
            // dropped in decodeAllPackets.
            for (unsigned int i = 0; i < raw->nb_streams; ++i)
                if ((int) i != streamIndex)
                    raw->streams[i]->discard = AVDISCARD_ALL;

            return openCodec (*codec, *raw->streams[streamIndex]);
        }

        bool openCodec (const AVCodec& codec, const AVStream& stream)
        {
            codecContext.reset (ff().avcodec_alloc_context3 (&codec));
            packet.reset (ff().av_packet_alloc());
            frame.reset (ff().av_frame_alloc());

            if (codecContext == nullptr || packet == nullptr || frame == nullptr
                || ff().avcodec_parameters_to_context (codecContext.get(), stream.codecpar) < 0)
                return false;

            // Tells the decoder the time base in which packet timestamps are expressed.
            codecContext->pkt_timebase = stream.time_base;
            // Used only to size the first reservation in startOutput.
            expectedSeconds = estimateSeconds (stream);
            return ff().avcodec_open2 (codecContext.get(), &codec, nullptr) >= 0;
        }

        double estimateSeconds (const AVStream& stream) const
        {
            // Duration in the stream's time base: 441000 at 1/44100 gives 10 s. Otherwise the
            // container's duration in AV_TIME_BASE units is used, and 0 when neither is known.
            if (stream.duration > 0 && stream.time_base.den > 0)
                return (double) stream.duration * av_q2d (stream.time_base);

            return container->duration > 0 ? (double) container->duration / AV_TIME_BASE : 0.0;
        }

        void decodeAllPackets()
        {
            // Reads packets until the input ends, a read fails, or append stops decoding.
            while (! finished && ff().av_read_frame (container.get(), packet.get()) >= 0)
            {
                if (packet->stream_index == streamIndex)
                    decodePacket (packet.get());

                ff().av_packet_unref (packet.get());
            }

            // A null packet drains the decoder, so frames it still holds come out. This is skipped
            // once decoding was stopped early.
            if (! finished)
                decodePacket (nullptr);

            trimEncoderPadding();
            audio.bitsPerSample = losslessBitDepth (*codecContext);
        }

        // Encoders fill up the last packet; where the container states the true length, the fill is cut
        // off, but never more than a couple of codec frames, so a wrong header cannot eat real audio.
        void trimEncoderPadding()
        {
            const auto& stream = *container->streams[streamIndex];

            // Nothing is trimmed without decoded frames, a stated stream duration or a fixed codec
            // frame size, or when the container estimated its length from the bitrate.
            if (decodedFrames == 0 || stream.duration <= 0 || codecContext->frame_size <= 0
                || container->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE)
                return;

            // Converts the stated length to sample frames: duration 90000 at 1/90000 and 44100 Hz
            // gives 44100 frames.
            const auto statedFrames = ff().av_rescale_q (stream.duration, stream.time_base, AVRational { 1, (int) audio.sampleRate });
            const auto surplus = decodedFrames - statedFrames;

            // With frame size 1152, up to 2304 surplus frames are cut. A surplus of 3000, or a
            // shortfall, leaves the audio as decoded.
            if (surplus > 0 && surplus <= 2 * codecContext->frame_size)
            {
                for (auto& samples : audio.channels)
                    samples.resize ((size_t) statedFrames);

                decodedFrames = statedFrames;
            }
        }

        void decodePacket (const AVPacket* packetToDecode)
        {
            // A packet the codec refuses is skipped, as a player would.
            if (ff().avcodec_send_packet (codecContext.get(), packetToDecode) < 0)
                return;

            // Takes every frame this packet produced, unreferencing the frame each time so it can
            // be reused.
            while (! finished && ff().avcodec_receive_frame (codecContext.get(), frame.get()) >= 0)
            {
                finished = ! append (*frame);
                ff().av_frame_unref (frame.get());
            }
        }

        /** Returns false when decoding should stop: the limit is reached or the stream changed shape. */
        bool append (const AVFrame& decoded)
        {
            // The first frame configures the converter.
            if (resampler == nullptr && ! startOutput (decoded))
                return false;

            // The converter was set up for the first frame's format, channel count and rate, so a
            // frame that differs stops decoding.
            if (decoded.format != inputFormat || decoded.ch_layout.nb_channels != (int) outputs.size()
                || decoded.sample_rate != (int) audio.sampleRate)
                return false;

            // Converts only what fits under maxFrames: a 1152-frame packet with 500 frames left
            // converts 500.
            const auto numFrames = (int) std::min<juce::int64> (decoded.nb_samples, maxFrames - decodedFrames);
            const auto oldSize = (size_t) decodedFrames;

            for (size_t channel = 0; channel < outputs.size(); ++channel)
            {
                auto& samples = audio.channels[channel];
                // Each channel grows first, and outputs points at the new tail, so swr_convert
                // writes straight into the vectors.
                samples.resize (oldSize + (size_t) numFrames);
                outputs[channel] = reinterpret_cast<uint8_t*> (samples.data() + oldSize);
            }

            const auto converted = ff().swr_convert (resampler.get(), outputs.data(), numFrames,
                                                     const_cast<const uint8_t**> (decoded.extended_data), numFrames);

            // Shrinks back to what was actually converted, counting a negative result as none, so
            // all channels keep one length.
            for (auto& samples : audio.channels)
                samples.resize (oldSize + (size_t) std::max (converted, 0));

            decodedFrames += std::max (converted, 0);
            // Stops on a conversion error or once the limit is reached.
            return converted >= 0 && decodedFrames < maxFrames;
        }

        bool startOutput (const AVFrame& first)
        {
            const auto numChannels = first.ch_layout.nb_channels;

            if (numChannels <= 0 || first.sample_rate <= 0)
                return false;

            // Same layout on both sides: only the sample format changes, never the rate or the channels.
            AVChannelLayout layout {};
            ff().av_channel_layout_default (&layout, numChannels);
            const auto inFormat = static_cast<AVSampleFormat> (first.format);
            SwrContext* raw = nullptr;
            // Input and output rates match, so the converter only turns the decoder's sample
            // format into planar float.
            const auto configured = ff().swr_alloc_set_opts2 (&raw, &layout, AV_SAMPLE_FMT_FLTP, first.sample_rate,
                                                              &layout, inFormat, first.sample_rate, 0, nullptr);
            // The resampler keeps its own copy of the layout, so the local one can be released.
            ff().av_channel_layout_uninit (&layout);
            // The context is owned before the result is checked, so it is freed even if
            // configuration or init fails.
            resampler.reset (raw);

            if (configured < 0 || ff().swr_init (raw) < 0)
                return false;

            inputFormat = first.format;
            audio.sampleRate = first.sample_rate;
            audio.channels.resize ((size_t) numChannels);
            outputs.resize ((size_t) numChannels);

            // The container's duration is only a claim: reserve for it up to a few seconds and let a
            // longer stream grow the storage as it really decodes.
            constexpr double largestReservation = 1 << 18;
            // Takes the smallest of the limit, the estimated length and 2^18 frames: a 10 s claim
            // at 44100 Hz reserves 262144 frames, not 441000.
            const auto reserved = std::min ({ (double) maxFrames, expectedSeconds * first.sample_rate, largestReservation });

            for (auto& samples : audio.channels)
                samples.reserve ((size_t) reserved);

            return true;
        }

        // io is declared first, so it is built before the format context that reads through it and
        // destroyed after it.
        InputStreamIo io;
        juce::int64 maxFrames;
        std::unique_ptr<AVFormatContext, FormatContextCloser> container;
        std::unique_ptr<AVCodecContext, CodecContextFreer> codecContext;
        std::unique_ptr<AVPacket, PacketFreer> packet;
        std::unique_ptr<AVFrame, FrameFreer> frame;
        std::unique_ptr<SwrContext, ResamplerFreer> resampler;
        // Write pointers for swr_convert, one per channel, re-aimed for every frame.
        std::vector<uint8_t*> outputs;
        int streamIndex = -1;
        int inputFormat = -1;
        double expectedSeconds = 0.0;
        juce::int64 decodedFrames = 0;
        // Once set, no further frames are taken, even from packets already read.
        bool finished = false;
        DecodedAudio audio;
    };

    class DecodedAudioReader final : public juce::AudioFormatReader
    {
    public:
        // The base gets no stream, because every sample is served from memory.
        explicit DecodedAudioReader (DecodedAudio decodedAudio)
            : juce::AudioFormatReader (nullptr, kFormatName),
              audio (std::move (decodedAudio))
        {
            sampleRate = audio.sampleRate;
            bitsPerSample = audio.bitsPerSample;
            lengthInSamples = audio.getNumFrames();
            numChannels = (unsigned int) audio.channels.size();
            usesFloatingPointData = true;
        }

        bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                          juce::int64 startSampleInFile, int numSamples) override
        {
            // Zeroes destination samples past the decoded length and reduces numSamples to what
            // remains, so the copy below stays inside the vectors.
            clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer,
                                               startSampleInFile, numSamples, lengthInSamples);

            if (numSamples <= 0 || startSampleInFile < 0)
                return true;

            // Destination channels beyond the decoded ones are left untouched, and null
            // destinations are skipped.
            const auto numToCopy = std::min (numDestChannels, (int) numChannels);

            for (int channel = 0; channel < numToCopy; ++channel)
                if (auto* dest = destChannels[channel])
                    std::copy_n (audio.channels[(size_t) channel].data() + startSampleInFile, numSamples,
                                 reinterpret_cast<float*> (dest) + startOffsetInDestBuffer);

            return true;
        }

    private:
        DecodedAudio audio;
    };

} // namespace

FfmpegAudioFormat::FfmpegAudioFormat (juce::int64 maxFramesToDecode)
    : juce::AudioFormat (kFormatName, kOwnExtensions),
      maxFrames (maxFramesToDecode)
{
}

bool FfmpegAudioFormat::canHandleFile (const juce::File& file)
{
    // Accepts files with no extension, its own extensions and the basic formats' extensions.
    return file.getFileExtension().isEmpty() || juce::AudioFormat::canHandleFile (file)
        || file.hasFileExtension (kBasicExtensions);
}

juce::AudioFormatReader* FfmpegAudioFormat::createReaderFor (juce::InputStream* sourceStream,
                                                             bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;

    // The libraries are missing: the stream is handled as the flag requires and no reader is made.
    if (decoders() == nullptr)
    {
        if (deleteStreamIfOpeningFails)
            delete sourceStream;

        return nullptr;
    }

    silenceLibraryLog();
    DecodedAudio audio;

    // Running out of memory while decoding is treated like an unreadable file.
    try
    {
        audio = StreamDecoder (*sourceStream, maxFrames).decode();
    }
    catch (const std::bad_alloc&)
    {
        audio = {};
    }

    if (audio.getNumFrames() <= 0)
    {
        if (deleteStreamIfOpeningFails)
            delete sourceStream;

        return nullptr;
    }

    // Everything is in memory now, so the file need not stay open for as long as the reader lives.
    delete sourceStream;
    return new DecodedAudioReader (std::move (audio));
}

} // namespace kx
