// Render outputs: raw bytes, WAV (PCM or float behind a header of our own,
// with TagLib's INFO list of tags), and FLAC, Ogg Vorbis, Opus and MP3
// through libsndfile, into a temporary file that is
// renamed into place at the end, or straight to standard output. All writes go
// through our own descriptor calls, so every failure (libsndfile's final FLAC
// flush included) is seen and reported.
#include "cli/audio_output.h"
#include "cli/audio_tags.h"
#include "cli/descriptor.h"
#include "cli/ogg_serial.h"
#include "cli/partial_file.h"
#include "cli/resampler.h"
#include "cli/wav_header.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <vector>

namespace tamzel::cli {

namespace {

std::string systemError(int error) { return std::strerror(error); }

// What a file output gathers before it writes.
constexpr size_t fileBufferSize = size_t(1) << 20;

// The file being written: a hidden temporary beside the output, or standard
// output itself, written as the frames come.
class Target {
public:
    static std::unique_ptr<Target> create(const AudioOutputOptions& options, std::string& error)
    {
        auto target = std::unique_ptr<Target>(new Target(options));
        if (target->toStdout_) {
            const int fd = ::dup(STDOUT_FILENO);
            if (fd < 0) {
                error = "standard output: " + systemError(errno);
                return nullptr;
            }
            target->file_ = std::make_unique<Descriptor>(fd, "standard output");
            return target;
        }
        PartialFile partial = createPartialFile(options.path, error);
        if (!partial.isOpen())
            return nullptr;
        target->temp_ = partial.path();
        target->file_ = std::make_unique<Descriptor>(partial.takeFd(), options.path, fileBufferSize, true);
        target->partial_ = std::move(partial);
        if (options.overwrite)
            target->file_->forgetReplaced(openReplaced(options.path));
        return target;
    }

    ~Target()
    {
        file_.reset();
        if (!temp_.empty() && !placed_)
            ::unlink(temp_.c_str());
        // Only now is the lock let go: no one takes the file for a dead run's
        // between its close and its rename.
        partial_.close();
    }

    Descriptor& file() { return *file_; }
    // Standard output may be a pipe, or a file opened for appending: it is
    // written front to back and never seeked.
    bool streams() const { return toStdout_; }

    // Closes the file and puts it under its final name; error is set only when that fails.
    bool place(std::string& error)
    {
        const bool ok = toStdout_ ? file_->close() : file_->sync() && file_->close() && rename();
        if (!ok)
            error = file_->error();
        return ok;
    }

private:
    // The regular file the output will replace, opened for reading only;
    // -1 when there is none (or it is anything else).
    static int openReplaced(const std::string& path)
    {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return -1;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    explicit Target(const AudioOutputOptions& options)
        : path_(options.path), toStdout_(options.path == "-"), overwrite_(options.overwrite)
    {
    }

    bool rename()
    {
        if (overwrite_) {
            if (::rename(temp_.c_str(), path_.c_str()) != 0) {
                file_->fail(path_ + ": " + systemError(errno));
                return false;
            }
        } else if (!renameWithoutReplacing()) {
            return false;
        }
        // From here on the destructor leaves the file system alone.
        placed_ = true;
        return true;
    }

    // An output that appeared while rendering is not replaced either.
    bool renameWithoutReplacing()
    {
        // RENAME_NOREPLACE makes the existence check and the rename one step in the kernel, so no
        // other process can create the output in between.
        if (::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, path_.c_str(), RENAME_NOREPLACE) == 0)
            return true;
        if (errno == EEXIST) {
            file_->fail(path_ + ": already exists (use --force to overwrite it)");
            return false;
        }
        // These two codes mean that the file system or the kernel lacks the flag, and the next
        // method is tried. Other errors are final.
        if (errno != EINVAL && errno != ENOSYS) {
            file_->fail(path_ + ": " + systemError(errno));
            return false;
        }
        // A file system without the flag: a hard link refuses to replace as well.
        if (::link(temp_.c_str(), path_.c_str()) == 0) {
            ::unlink(temp_.c_str());
            return true;
        }
        if (errno == EEXIST) {
            file_->fail(path_ + ": already exists (use --force to overwrite it)");
            return false;
        }
        // Reached when hard links do not work here either. lstat does not follow links, so a
        // dangling symbolic link under the output name counts as existing too.
        struct stat st {};
        if (::lstat(path_.c_str(), &st) == 0) {
            file_->fail(path_ + ": already exists (use --force to overwrite it)");
            return false;
        }
        if (::rename(temp_.c_str(), path_.c_str()) != 0) {
            file_->fail(path_ + ": " + systemError(errno));
            return false;
        }
        return true;
    }

    std::string path_;
    bool toStdout_;
    bool overwrite_;
    std::string temp_;
    bool placed_ = false;
    PartialFile partial_;
    std::unique_ptr<Descriptor> file_;
};

// The samples as they are, after a header when the format has one.
// The length was promised beforehand (a WAV header states it), so commit
// checks that exactly that much came.
class PcmOutput : public AudioOutput {
public:
    PcmOutput(std::unique_ptr<Target> target, std::vector<uint8_t> header, uint64_t dataBytes)
        : target_(std::move(target)), dataBytes_(dataBytes)
    {
        std::copy(header.begin(), header.end(), buffer_.begin());
        fill_ = header.size();
        // An odd data size is followed by a pad byte, as RIFF chunks are.
        pad_ = !header.empty() && (dataBytes & 1) != 0;
    }

    bool write(std::span<const uint8_t> bytes) override
    {
        written_ += bytes.size();
        if (fill_ + bytes.size() > buffer_.size() && !flush())
            return false;
        if (bytes.size() > buffer_.size())
            return check(target_->file().writeAll(bytes.data(), bytes.size()));
        std::memcpy(buffer_.data() + fill_, bytes.data(), bytes.size());
        fill_ += bytes.size();
        return true;
    }

    bool commit() override
    {
        if (written_ != dataBytes_) {
            error_ = "the render gave " + std::to_string(written_) + " bytes instead of " + std::to_string(dataBytes_);
            return false;
        }
        if (pad_ && !write(std::array<uint8_t, 1>{0}))
            return false;
        return flush() && target_->place(error_);
    }

private:
    bool flush()
    {
        const bool ok = target_->file().writeAll(buffer_.data(), fill_);
        fill_ = 0;
        return check(ok);
    }
    bool check(bool ok)
    {
        if (!ok)
            error_ = target_->file().error();
        return ok;
    }

    std::unique_ptr<Target> target_;
    std::array<uint8_t, 1 << 16> buffer_{};
    size_t fill_ = 0;
    uint64_t dataBytes_;
    uint64_t written_ = 0;
    bool pad_ = false;
};

// FLAC, Ogg Vorbis, Opus and MP3 through libsndfile over our descriptor. The
// exact mode's bytes go in as 16-bit values whose high byte is the sample:
// libsndfile keeps exactly that byte for 8-bit FLAC, and the lossy encoders
// take them as they are. An Amiga model's samples go in as they are made:
// s16 as 16-bit values, s24 as 32-bit ones left-justified (whose top three
// bytes 24-bit FLAC keeps), f32 as floats; MP3's 16-bit ones widened to 32
// bits on the way. Opus is encoded at 48 kHz, the render resampled on the way. On
// standard output every seek fails, so each encoder leaves what it wrote
// first as it is: the streaming forms (FLAC without a sample count, MP3
// without the LAME tag frame). The tags: Vorbis comments for FLAC and Ogg
// from libsndfile; an ID3 tag from TagLib before MP3's first frame, which the
// encoder's positions are then counted after.
class EncodedOutput : public AudioOutput {
public:
    EncodedOutput(std::unique_ptr<Target> target, const AudioOutputOptions& options)
        : target_(std::move(target)), channels_(options.stereo ? 2 : 1), sampleFormat_(options.sampleFormat)
    {
        const AudioFormat format = options.format;
        const std::string& title = options.title;
        SF_INFO info{};
        info.samplerate = int(options.rate);
        info.channels = channels_;
        switch (format) {
        case AudioFormat::Ogg: info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS; break;
        case AudioFormat::Opus:
            info.format = SF_FORMAT_OGG | SF_FORMAT_OPUS;
            info.samplerate = opusRate;
            if (options.rate != opusRate) {
                resampler_ = std::make_unique<Resampler>(options.rate, opusRate, channels_, resamplerSamples());
                if (!resampler_->error().empty()) {
                    error_ = resampler_->error();
                    return;
                }
            }
            break;
        case AudioFormat::Mp3:
            info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
            wideSamples_ = true;
            break;
        default:
            info.format = SF_FORMAT_FLAC | (!sampleFormat_                       ? SF_FORMAT_PCM_S8
                                            : *sampleFormat_ == SampleFormat::S16 ? SF_FORMAT_PCM_16
                                                                                  : SF_FORMAT_PCM_24);
            break;
        }
        if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG)
            ogg_ = std::make_unique<OggSerial>(oggSerialFor(title), [this](std::span<const uint8_t> page) {
                return put(page);
            });
        if (format == AudioFormat::Mp3) {
            const std::vector<uint8_t> tag = id3v2Tag({title});
            if (!target_->file().writeAll(tag.data(), tag.size())) {
                error_ = target_->file().error();
                return;
            }
            base_ = sf_count_t(tag.size());
            rewritable_ = true;
        }
        SF_VIRTUAL_IO io{};
        io.get_filelen = [](void* self) -> sf_count_t { return static_cast<EncodedOutput*>(self)->length(); };
        io.seek = [](sf_count_t offset, int whence, void* self) -> sf_count_t {
            return static_cast<EncodedOutput*>(self)->seek(offset, whence);
        };
        io.read = [](void* ptr, sf_count_t count, void* self) -> sf_count_t {
            return static_cast<EncodedOutput*>(self)->read(ptr, count);
        };
        io.write = [](const void* ptr, sf_count_t count, void* self) -> sf_count_t {
            return static_cast<EncodedOutput*>(self)->writeBytes(ptr, count);
        };
        io.tell = [](void* self) -> sf_count_t { return static_cast<EncodedOutput*>(self)->tell(); };
        file_ = sf_open_virtual(&io, SFM_WRITE, &info, this);
        if (!file_) {
            error_ = std::string("cannot start the audio file: ") + sf_strerror(nullptr);
            return;
        }
        if (format != AudioFormat::Mp3) {
            // Vorbis comments are UTF-8; the name is 8-bit Amiga text.
            if (!title.empty())
                sf_set_string(file_, SF_STR_TITLE, latin1ToUtf8(title).c_str());
            sf_set_string(file_, SF_STR_SOFTWARE, std::string(encoderName).c_str());
        }
    }

    ~EncodedOutput() override
    {
        if (file_)
            sf_close(file_);
    }

    bool write(std::span<const uint8_t> bytes) override
    {
        if (!file_ || !error_.empty())
            return false;
        if (!sampleFormat_) {
            for (size_t done = 0; done < bytes.size();) {
                const size_t n = std::min(bytes.size() - done, samples_.size());
                for (size_t i = 0; i < n; ++i)
                    samples_[i] = int16_t((int(bytes[done + i]) - 128) * 256);
                if (!encode<int16_t>({samples_.data(), n}))
                    return false;
                done += n;
            }
            return true;
        }
        const size_t width = bytesPerSample(*sampleFormat_);
        const size_t count = bytes.size() / width;
        for (size_t done = 0; done < count;) {
            const size_t n = std::min(count - done, samples_.size());
            const uint8_t* p = bytes.data() + done * width;
            bool ok = false;
            switch (*sampleFormat_) {
            case SampleFormat::S16:
                for (size_t i = 0; i < n; ++i, p += 2)
                    samples_[i] = int16_t(uint16_t(p[0] | p[1] << 8));
                ok = encode<int16_t>({samples_.data(), n});
                break;
            case SampleFormat::S24:
                for (size_t i = 0; i < n; ++i, p += 3)
                    ints_[i] = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24);
                ok = encode<int32_t>({ints_.data(), n});
                break;
            case SampleFormat::F32:
                for (size_t i = 0; i < n; ++i, p += 4)
                    floats_[i] = std::bit_cast<float>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                                                      uint32_t(p[3]) << 24);
                ok = encode<float>({floats_.data(), n});
                break;
            }
            if (!ok)
                return false;
            done += n;
        }
        return true;
    }

    bool commit() override
    {
        if (!file_ || !error_.empty())
            return false;
        if (resampler_ && !drain())
            return false;
        const int closed = sf_close(file_);
        file_ = nullptr;
        if (closed != 0 || target_->file().failed())
            return fail();
        if (pending() != 0) {
            error_ = "audio file: the encoder's last Ogg page is incomplete";
            return false;
        }
        return target_->place(error_);
    }

private:
    static constexpr uint32_t opusRate = 48000;

    Resampler::Samples resamplerSamples() const
    {
        if (sampleFormat_ == SampleFormat::S24)
            return Resampler::Samples::Int32;
        if (sampleFormat_ == SampleFormat::F32)
            return Resampler::Samples::Float;
        return Resampler::Samples::Int16;
    }

    template <typename T>
    std::vector<T>& resampled()
    {
        if constexpr (std::is_same_v<T, int16_t>)
            return resampled_;
        else if constexpr (std::is_same_v<T, int32_t>)
            return resampledInts_;
        else
            return resampledFloats_;
    }

    template <typename T>
    bool encode(std::span<const T> samples)
    {
        if (!resampler_)
            return writeFrames(samples);
        std::vector<T>& out = resampled<T>();
        out.clear();
        if (!resampler_->process(samples, out)) {
            error_ = resampler_->error();
            return false;
        }
        return writeFrames(std::span<const T>(out));
    }

    // What the resampler still holds, in the type it was fed.
    bool drain()
    {
        const auto finish = [this](auto& out) {
            out.clear();
            if (!resampler_->finish(out)) {
                error_ = resampler_->error();
                return false;
            }
            return writeFrames(std::span<const typename std::remove_reference_t<decltype(out)>::value_type>(out));
        };
        switch (resamplerSamples()) {
        case Resampler::Samples::Int32: return finish(resampledInts_);
        case Resampler::Samples::Float: return finish(resampledFloats_);
        case Resampler::Samples::Int16: break;
        }
        return finish(resampled_);
    }

    bool writeFrames(std::span<const int16_t> samples)
    {
        if (wideSamples_)
            return writeWideFrames(samples);
        const sf_count_t frames = sf_count_t(samples.size()) / channels_;
        if (frames != 0 && sf_writef_short(file_, samples.data(), frames) != frames)
            return fail();
        return true;
    }

    bool writeFrames(std::span<const int32_t> samples)
    {
        const sf_count_t frames = sf_count_t(samples.size()) / channels_;
        if (frames != 0 && sf_writef_int(file_, samples.data(), frames) != frames)
            return fail();
        return true;
    }

    bool writeFrames(std::span<const float> samples)
    {
        const sf_count_t frames = sf_count_t(samples.size()) / channels_;
        if (frames != 0 && sf_writef_float(file_, samples.data(), frames) != frames)
            return fail();
        return true;
    }

    // libsndfile 1.2.0 hands the MP3 encoder 16-bit stereo through a buffer
    // it fills only half of (it copies as many bytes as there are samples),
    // so half of every frame's input is whatever its stack held: the sound
    // is lost and no two runs agree. Its 32-bit path passes the samples as
    // they are; the same values widened go that way.
    bool writeWideFrames(std::span<const int16_t> samples)
    {
        for (size_t done = 0; done < samples.size();) {
            const size_t n = std::min(samples.size() - done, wide_.size());
            for (size_t i = 0; i < n; ++i)
                wide_[i] = int32_t(uint32_t(int32_t(samples[done + i])) << 16);
            const sf_count_t frames = sf_count_t(n) / channels_;
            if (sf_writef_int(file_, wide_.data(), frames) != frames)
                return fail();
            done += n;
        }
        return true;
    }

    bool fail()
    {
        // The descriptor's message is preferred because it has the system's reason, such as a full
        // disk. During commit file_ is null, and sf_strerror then gives the library's general
        // error.
        error_ = target_->file().failed() ? target_->file().error()
                                          : std::string("audio file: ") + sf_strerror(file_);
        return false;
    }

    // Bytes the encoder wrote that are not in the file yet (an Ogg page being gathered).
    sf_count_t pending() const { return ogg_ ? sf_count_t(ogg_->pending()) : 0; }

    // The encoder sees the file from base_ on, where the ID3 tag ends.
    sf_count_t length()
    {
        if (target_->streams())
            return streamed_ + pending();
        struct stat st {};
        return ::fstat(target_->file().fd(), &st) == 0 ? sf_count_t(st.st_size) - base_ + pending() : -1;
    }
    sf_count_t seek(sf_count_t offset, int whence)
    {
        // While a page is being gathered the encoder may ask where it is, not move.
        const bool tell = whence == SEEK_CUR && offset == 0;
        if (pending() != 0 && !tell)
            return -1;
        if (target_->streams()) {
            const sf_count_t at = streamSeek(offset, whence);
            return at < 0 ? -1 : at + pending();
        }
        const off_t at = ::lseek(target_->file().fd(), whence == SEEK_SET ? offset + base_ : offset, whence);
        return at < 0 ? -1 : sf_count_t(at) - base_ + pending();
    }
    // A stream cannot go back. The FLAC encoder takes a failed seek as the
    // sign of one and writes nothing back; the MP3 encoder seeks back at the
    // end to fill in its tag frame, and fails the file when it cannot: it is
    // let go back, and what it writes over bytes already sent is dropped, so
    // the stream keeps the frame as first written.
    sf_count_t streamSeek(sf_count_t offset, int whence)
    {
        if (!rewritable_)
            return whence == SEEK_CUR && offset == 0 ? streamed_ : -1;
        const sf_count_t from = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? position_ : streamed_;
        if (from + offset < 0 || from + offset > streamed_)
            return -1;
        position_ = from + offset;
        return position_;
    }
    sf_count_t tell() { return seek(0, SEEK_CUR); }
    sf_count_t read(void* ptr, sf_count_t count)
    {
        if (target_->streams())
            return 0;
        const ssize_t n = ::read(target_->file().fd(), ptr, size_t(count));
        return n < 0 ? 0 : sf_count_t(n);
    }
    sf_count_t writeBytes(const void* ptr, sf_count_t count)
    {
        const std::span bytes(static_cast<const uint8_t*>(ptr), size_t(count));
        if (!ogg_)
            return put(bytes) ? count : 0;
        if (ogg_->write(bytes))
            return count;
        if (!target_->file().failed())
            target_->file().fail("audio file: the encoder's output is not in Ogg pages");
        return 0;
    }
    bool put(std::span<const uint8_t> bytes)
    {
        if (target_->streams() && position_ < streamed_) {
            const size_t over = size_t(std::min(sf_count_t(bytes.size()), streamed_ - position_));
            position_ += sf_count_t(over); // bytes already sent: dropped
            bytes = bytes.subspan(over);
        }
        if (bytes.empty())
            return true;
        if (!target_->file().writeAll(bytes.data(), bytes.size()))
            return false;
        streamed_ += sf_count_t(bytes.size());
        position_ = streamed_;
        return true;
    }

    std::unique_ptr<Target> target_;
    int channels_;
    sf_count_t base_ = 0;     // bytes before the encoder's stream (MP3's ID3 tag)
    sf_count_t streamed_ = 0; // bytes the encoder wrote, where the stream cannot tell
    sf_count_t position_ = 0; // where the encoder believes it writes, on a stream
    bool rewritable_ = false; // a stream the encoder may seek back on (MP3)
    SNDFILE* file_ = nullptr;
    std::unique_ptr<Resampler> resampler_;
    std::unique_ptr<OggSerial> ogg_; // Vorbis and Opus: a serial of our own on every page
    bool wideSamples_ = false;       // MP3: the encoder is given 32-bit samples, not 16-bit ones
    std::optional<SampleFormat> sampleFormat_; // none: the exact mode's unsigned bytes
    std::vector<int16_t> resampled_;
    std::vector<int32_t> resampledInts_;
    std::vector<float> resampledFloats_;
    std::array<int16_t, 1764 * 8> samples_{};
    std::array<int32_t, 1764 * 8> ints_{};
    std::array<float, 1764 * 8> floats_{};
    std::array<int32_t, 1764 * 8> wide_{};
};

} // namespace

namespace {

WavSamples wavSamplesOf(int channels, uint32_t rate, std::optional<SampleFormat> sampleFormat)
{
    if (!sampleFormat)
        return {44100, channels, 8, false};
    return {rate, channels, int(8 * bytesPerSample(*sampleFormat)), *sampleFormat == SampleFormat::F32};
}

uint64_t bytesPerFrame(int channels, std::optional<SampleFormat> sampleFormat)
{
    return uint64_t(channels) * (sampleFormat ? bytesPerSample(*sampleFormat) : 1);
}

// The rates an MPEG layer III stream can state: the encoder takes no other.
constexpr uint32_t mp3Rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

} // namespace

std::string outputRefusal(AudioFormat format, uint32_t rate, std::optional<SampleFormat> sampleFormat)
{
    if (format == AudioFormat::Flac && sampleFormat == SampleFormat::F32)
        return "flac holds integer samples only: give --sample-format s16 or s24, or write wav (which holds f32)";
    if (format == AudioFormat::Mp3 && std::find(std::begin(mp3Rates), std::end(mp3Rates), rate) == std::end(mp3Rates))
        return "mp3 takes the rates 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100 and 48000 Hz, not " +
               std::to_string(rate);
    return {};
}

std::optional<uint64_t> expectedOutputBytes(AudioFormat format, uint64_t sampleFrames, bool stereo, uint32_t rate,
                                            std::optional<SampleFormat> sampleFormat)
{
    const int channels = stereo ? 2 : 1;
    switch (format) {
    case AudioFormat::Raw: return sampleFrames * bytesPerFrame(channels, sampleFormat);
    case AudioFormat::Wav:
        return wavLayout(wavSamplesOf(channels, rate, sampleFormat), sampleFrames,
                         wavInfoChunk({std::string(26, ' ')}))
            .fileBytes;
    case AudioFormat::Flac:
    case AudioFormat::Ogg:
    case AudioFormat::Opus:
    case AudioFormat::Mp3: return std::nullopt;
    }
    return std::nullopt;
}

std::unique_ptr<AudioOutput> openAudioOutput(const AudioOutputOptions& options, std::string& error)
{
    std::unique_ptr<Target> target = Target::create(options, error);
    if (!target)
        return nullptr;
    const int channels = options.stereo ? 2 : 1;
    const uint64_t dataBytes = options.sampleFrames * bytesPerFrame(channels, options.sampleFormat);
    switch (options.format) {
    case AudioFormat::Raw: return std::make_unique<PcmOutput>(std::move(target), std::vector<uint8_t>{}, dataBytes);
    case AudioFormat::Wav:
        return std::make_unique<PcmOutput>(
            std::move(target),
            wavHeader(wavSamplesOf(channels, options.rate, options.sampleFormat), options.sampleFrames,
                      wavInfoChunk({options.title})),
            dataBytes);
    case AudioFormat::Flac:
    case AudioFormat::Ogg:
    case AudioFormat::Opus:
    case AudioFormat::Mp3: break;
    }
    auto output = std::make_unique<EncodedOutput>(std::move(target), options);
    if (!output->error().empty()) {
        error = output->error();
        return nullptr;
    }
    return output;
}

} // namespace tamzel::cli
