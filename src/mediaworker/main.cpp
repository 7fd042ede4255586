// quillmediaworker: reads media files for the player in a process of its own,
// so that a file that crashes or hangs a decoder costs one worker, never the
// player. One request a line on standard input, one answer a line on standard
// output (see mediaprotocol.h); it ends at the end of its input, or when the
// player that started it is gone.
#include "mediaworker/mediaprotocol.h"

#include <libffmpegthumbnailer/videothumbnailer.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/base64.h>
#include <libavutil/log.h>
}

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Only plain files are read: a pipe or a device under a media name would
// block the open for good.
bool isPlainFile(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool pathHolds(const std::string& path, const char* variable)
{
    const char* marker = std::getenv(variable);
    return marker && *marker && path.find(marker) != std::string::npos;
}

// Stand-ins for a decoder that never returns, for the player's tests. A
// media path holding the text in QMP_MEDIA_WORKER_TEST_STALL waits forever
// (a thumbnail request once its temporary picture file is there, as a worker
// cut off while writing would leave it); one holding the text in
// QMP_MEDIA_WORKER_TEST_HOLD waits, once the file is open, until the file
// QMP_MEDIA_WORKER_TEST_RELEASE exists.
void stallWhenAsked(const std::string& path, const std::string& part = std::string())
{
    if (!pathHolds(path, "QMP_MEDIA_WORKER_TEST_STALL")) return;
    if (!part.empty()) {
        const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) ::close(fd);
    }
    for (;;) ::pause();
}

void holdWhenAsked(const std::string& path)
{
    if (!pathHolds(path, "QMP_MEDIA_WORKER_TEST_HOLD")) return;
    const char* release = std::getenv("QMP_MEDIA_WORKER_TEST_RELEASE");
    if (!release || !*release) return;
    while (::access(release, F_OK) != 0) ::usleep(20000);
}

std::string partName(const std::string& image) { return image + ".part-" + std::to_string(::getpid()); }

// The formats of real media files. A file is opened only as one of these, so
// that a playlist, a concatenation list or an image sequence under a media
// name can never make the worker open another file (a pipe among them would
// block it) or read what nobody asked for. Names as libavformat's demuxers
// call themselves.
const char kContainers[] =
    "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,avi,asf,flv,live_flv,mpegts,mpeg,mpegvideo,ogg,rm,swf,"
    "mp3,wav,w64,aac,flac,ac3,eac3,dts,amr,amrnb,amrwb,m4v,h264,hevc,ivf,nut,dv,wv,ape,tta,aiff,caf,au,"
    "mpc,mpc8,truehd,mlp";

// The container of one file, opened for reading local files only: a file that
// is really a playlist cannot make the worker fetch addresses.
class Container
{
public:
    explicit Container(const std::string& path)
    {
        if (!isPlainFile(path)) return;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "protocol_whitelist", "file", 0);
        av_dict_set(&options, "format_whitelist", kContainers, 0);
        const std::string url = "file:" + path;
        if (avformat_open_input(&m_context, url.c_str(), nullptr, &options) != 0) m_context = nullptr;
        av_dict_free(&options);
    }
    ~Container()
    {
        if (m_context) avformat_close_input(&m_context);
    }
    Container(const Container&) = delete;
    Container& operator=(const Container&) = delete;

    AVFormatContext* context() const { return m_context; }

    // Reads the streams' details, once: the decoder library does it on the
    // container it is handed (and a second time would break the container),
    // so only what the library does not see calls this.
    void readStreamInfo()
    {
        if (!m_context || m_streamInfoRead) return;
        m_streamInfoRead = true;
        avformat_find_stream_info(m_context, nullptr);
    }
    void streamInfoReadElsewhere() { m_streamInfoRead = true; }

    // The container's length in milliseconds, -1 when it does not say.
    long long lengthMs() const
    {
        if (!m_context) return -1;
        const int64_t d = m_context->duration;
        if (d == AV_NOPTS_VALUE || d < 0) return -1;
        return static_cast<long long>(d / (AV_TIME_BASE / 1000));
    }

    // The whole second of the video key frame at or before `second` (the
    // first key frame when there is none before it); -1 when the file has no
    // video, cannot seek or shows no key frame. The file is left at its start.
    int keyFrameSecond(int second) const
    {
        if (!m_context) return -1;
        const int video = av_find_best_stream(m_context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (video < 0) return -1;
        AVStream* stream = m_context->streams[video];
        if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) return -1;
        const int64_t target = av_rescale_q(static_cast<int64_t>(second) * AV_TIME_BASE, AV_TIME_BASE_Q,
                                            stream->time_base);
        if (av_seek_frame(m_context, video, target, AVSEEK_FLAG_BACKWARD) < 0 &&
            av_seek_frame(m_context, video, target, 0) < 0)
            return -1;
        int found = -1;
        AVPacket* packet = av_packet_alloc();
        // A key frame is seldom far from where the seek lands; a file that
        // shows none within this many packets is not worth decoding.
        for (int i = 0; packet && i < 5000 && av_read_frame(m_context, packet) >= 0; ++i) {
            const bool key = packet->stream_index == video && (packet->flags & AV_PKT_FLAG_KEY);
            const int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            av_packet_unref(packet);
            if (!key || ts == AV_NOPTS_VALUE) continue;
            int64_t start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
            const double at = static_cast<double>(ts - start) * av_q2d(stream->time_base);
            found = at <= 0 ? 0 : static_cast<int>(at);
            break;
        }
        av_packet_free(&packet);
        if (av_seek_frame(m_context, video, stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time,
                          AVSEEK_FLAG_BACKWARD) < 0)
            return -1;
        return found;
    }

private:
    AVFormatContext* m_context = nullptr;
    bool m_streamInfoRead = false;
};

// One frame as a JPEG of exactly width x height (the picture is scaled to it
// whatever its aspect), from the key frame at or before `second`; `shown`
// (when given) is the whole second of that key frame, the time the picture
// shows.
bool jpegFrame(Container& media, const std::string& path, int second, int width, int height,
               std::vector<uint8_t>* jpeg, int* shown = nullptr)
{
    if (!media.context()) return false;
    // The decoder library is only asked for times it can seek to: where a
    // seek of its own fails it starts the file again, which it cannot do on
    // a container handed to it. The start is always there.
    const int key = second == 0 ? 0 : media.keyFrameSecond(second);
    if (key < 0) return false;
    if (shown) *shown = key;
    media.streamInfoReadElsewhere();
    try {
        ffmpegthumbnailer::VideoThumbnailer thumbnailer;
        thumbnailer.setThumbnailSize(width, height);
        thumbnailer.setMaintainAspectRatio(false);
        thumbnailer.setSmartFrameSelection(false);
        thumbnailer.setPreferEmbeddedMetadata(false);
        char seek[32];
        std::snprintf(seek, sizeof seek, "%02d:%02d:%02d", key / 3600, key / 60 % 60, key % 60);
        thumbnailer.setSeekTime(seek);
        const ffmpegthumbnailer::VideoFrameInfo info =
            thumbnailer.generateThumbnail(path, Jpeg, *jpeg, media.context());
        return info.width > 0 && info.height > 0 && !jpeg->empty();
    } catch (...) {
        return false;
    }
}

// Whether the file is music: sound, and no video but attached pictures.
bool isMusic(const Container& media)
{
    AVFormatContext* ctx = media.context();
    if (!ctx) return false;
    bool sound = false;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVStream* st = ctx->streams[i];
        const AVMediaType type = st->codecpar->codec_type;
        if (type == AVMEDIA_TYPE_AUDIO) sound = true;
        if (type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC)) return false;
    }
    return sound;
}

bool hasAttachedPicture(const Container& media)
{
    AVFormatContext* ctx = media.context();
    if (!ctx) return false;
    for (unsigned i = 0; i < ctx->nb_streams; ++i)
        if (ctx->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC) return true;
    return false;
}

// A music file's embedded picture as a JPEG, in its own proportions.
bool jpegAttachedPicture(Container& media, const std::string& path, std::vector<uint8_t>* jpeg)
{
    if (!hasAttachedPicture(media)) return false;
    media.streamInfoReadElsewhere();
    try {
        ffmpegthumbnailer::VideoThumbnailer thumbnailer;
        thumbnailer.setThumbnailSize(mediaprotocol::kAudioCoverSide);
        thumbnailer.setMaintainAspectRatio(true);
        thumbnailer.setSmartFrameSelection(false);
        thumbnailer.setPreferEmbeddedMetadata(true);
        const ffmpegthumbnailer::VideoFrameInfo info = thumbnailer.generateThumbnail(path, Jpeg, *jpeg, media.context());
        return info.width > 0 && info.height > 0 && !jpeg->empty();
    } catch (...) {
        return false;
    }
}

// A tag's text cut to kMaxTagBytes without splitting a UTF-8 character.
std::string tagText(const AVDictionary* dict, const char* key)
{
    const AVDictionaryEntry* e = av_dict_get(dict, key, nullptr, 0);
    if (!e || !e->value) return std::string();
    std::string v(e->value);
    if (v.size() > mediaprotocol::kMaxTagBytes) {
        size_t cut = mediaprotocol::kMaxTagBytes;
        while (cut > 0 && (static_cast<unsigned char>(v[cut]) & 0xC0) == 0x80) --cut;
        v.resize(cut);
    }
    return v;
}

// " =<title> =<artist> =<album> =<track>" for music, "" for anything else.
std::string tagFields(const Container& media)
{
    if (!isMusic(media)) return std::string();
    AVFormatContext* ctx = media.context();
    // Most containers keep the tags for the whole file; Ogg keeps them with
    // the sound stream.
    const int best = av_find_best_stream(ctx, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    const AVDictionary* streamTags = best >= 0 ? ctx->streams[best]->metadata : nullptr;
    auto tag = [&](const char* key, const char* fallback) {
        std::string v = tagText(ctx->metadata, key);
        if (v.empty()) v = tagText(streamTags, key);
        if (v.empty() && fallback) v = tagText(ctx->metadata, fallback);
        if (v.empty() && fallback) v = tagText(streamTags, fallback);
        return " =" + mediaprotocol::escape(v);
    };
    return tag("title", nullptr) + tag("artist", "album_artist") + tag("album", nullptr) + tag("track", nullptr);
}

// Writes the picture under a temporary name beside `image` and moves it into
// place, so that nobody ever sees half a picture at its name.
bool writeWhole(const std::string& image, const std::vector<uint8_t>& bytes)
{
    const std::string part = partName(image);
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    const bool ok = ::close(fd) == 0 && done == bytes.size();
    if (!ok || ::rename(part.c_str(), image.c_str()) != 0) {
        ::unlink(part.c_str());
        return false;
    }
    return true;
}

void answer(const std::string& line)
{
    const std::string whole = line + "\n";
    size_t done = 0;
    while (done < whole.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, whole.data() + done, whole.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) std::_Exit(0); // the player is gone
        done += static_cast<size_t>(n);
    }
}

bool toInt(const std::string& text, int low, int high, int* out)
{
    if (text.empty() || text.size() > 9) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    const int v = std::atoi(text.c_str());
    if (v < low || v > high) return false;
    *out = v;
    return true;
}

// One request; returns the answer line.
std::string serve(const std::vector<std::string>& f)
{
    const std::string& id = f[0];
    const std::string& verb = f[1];
    std::string media;
    if (f.size() < 3 || !mediaprotocol::unescape(f[2], &media) || media.empty()) return id + " error";

    if (verb == "cover" && f.size() == 4) {
        std::string image;
        if (!mediaprotocol::unescape(f[3], &image) || image.empty()) return id + " error";
        stallWhenAsked(media, partName(image));
        Container file(media);
        holdWhenAsked(media);
        std::vector<uint8_t> jpeg;
        // Music: the embedded picture. Anything else: the first frame,
        // 60 x 40 whatever the picture's aspect.
        const bool music = isMusic(file);
        const bool made = (music ? jpegAttachedPicture(file, media, &jpeg) : jpegFrame(file, media, 0, 60, 40, &jpeg)) &&
                          writeWhole(image, jpeg);
        // A music file's length may need its streams read (unless the
        // decoder library did so for the picture).
        if (music) file.readStreamInfo();
        return id + " cover " + (made ? "1 " : "0 ") + std::to_string(file.lengthMs()) + tagFields(file);
    }
    stallWhenAsked(media);
    if (verb == "length" && f.size() == 3) {
        Container file(media);
        holdWhenAsked(media);
        file.readStreamInfo();
        return id + " length " + std::to_string(file.lengthMs()) + tagFields(file);
    }
    if (verb == "frame" && f.size() == 6) {
        int second = 0, width = 0, height = 0;
        if (!toInt(f[3], 0, 999999, &second) || !toInt(f[4], 8, 2048, &width) || !toInt(f[5], 8, 2048, &height))
            return id + " error";
        Container file(media);
        holdWhenAsked(media);
        std::vector<uint8_t> jpeg;
        int shown = second;
        if (!jpegFrame(file, media, second, width, height, &jpeg, &shown)) return id + " frame -";
        std::string text(static_cast<size_t>(AV_BASE64_SIZE(jpeg.size())), '\0');
        if (!av_base64_encode(&text[0], static_cast<int>(text.size()), jpeg.data(), static_cast<int>(jpeg.size())))
            return id + " frame -";
        text.resize(std::strlen(text.c_str()));
        return id + " frame " + text + ' ' + std::to_string(shown);
    }
    return id + " error";
}

// The address space this process holds now (its program, libraries and
// start-up reservations), in bytes; 0 when it cannot be read.
unsigned long long addressSpaceNow()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 7, "VmSize:") != 0) continue;
        return std::strtoull(line.c_str() + 7, nullptr, 10) * 1024ULL;
    }
    return 0;
}

// At most `megabytes` of address space beyond what the worker holds once
// started: a file whose frames would take more (a 16000 x 16000 picture takes
// half a gigabyte) gets no picture, instead of taking the machine's memory,
// once in each worker. Counted from the start, so that the same budget holds
// in a build with AddressSanitizer, which reserves terabytes of address space
// at start-up (and ends the worker when an allocation fails, where the
// decoders otherwise give up on the file). The C library keeps few heaps,
// each a large reservation, so that the threads of the decoders do not use
// the budget up by their heaps alone.
void capAddressSpace(unsigned long long megabytes)
{
    if (megabytes == 0) return;
#ifdef M_ARENA_MAX
    mallopt(M_ARENA_MAX, 2);
#endif
    const unsigned long long base = addressSpaceNow();
    if (base == 0) return;
    rlimit cap{};
    cap.rlim_cur = cap.rlim_max = static_cast<rlim_t>(base + megabytes * 1024ULL * 1024ULL);
    ::setrlimit(RLIMIT_AS, &cap);
    // Where the decoders give up on a failed allocation the file simply gets
    // no picture; an allocation of our own (or the decoder library's) that
    // fails ends the worker, which is then replaced.
    std::set_new_handler([] { std::_Exit(3); });
}

} // namespace

// quillmediaworker [--parent PID] [--memory-mb N]
int main(int argc, char** argv)
{
    // Ends with the player, also when the player crashed: "--parent PID"
    // names it, and a worker whose parent is already another is not wanted.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    unsigned long long memoryMb = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--parent") == 0 && std::atol(argv[i + 1]) != static_cast<long>(::getppid()))
            return 0;
        if (std::strcmp(argv[i], "--memory-mb") == 0) memoryMb = std::strtoull(argv[i + 1], nullptr, 10);
    }
    std::signal(SIGPIPE, SIG_IGN);
    av_log_set_level(AV_LOG_QUIET);
    capAddressSpace(memoryMb);

    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.size() > mediaprotocol::kMaxRequestLine) {
            answer("0 error");
            continue;
        }
        const std::vector<std::string> fields = mediaprotocol::split(line);
        if (fields.size() < 2 || fields[0].empty()) {
            answer("0 error");
            continue;
        }
        answer(serve(fields));
    }
    return 0;
}
