#include "player/cloudstream.h"

#include "bridge/logcategories.h"
#include "bridge/bg.h"

#include <QByteArray>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

#include <curl/curl.h>
#include <mpv/stream_cb.h>
#include <openssl/evp.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

namespace player {

namespace {

const char* const kProtocol = "quillenc";

std::string envelopeKey()
{
    bg::Settings& s = bg::bridge()->settings();
    const bool release = s.get(bg::keys::kRelease, bg::Value(true)).toBool(true);
    return s.get(release ? bg::keys::kEnvelopeKeyRelease : bg::keys::kEnvelopeKeyDebug).toStdString();
}

struct CtxFree
{
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

} // namespace

bool decodeCloudKey(const QString& encoded, std::string* key16)
{
    const std::string text = bg::bridge()->codec().decodePlayKey(encoded.toStdString(), envelopeKey());
    if (text.empty()) return false;
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) return false;
    const QJsonObject o = doc.object();
    if (o.value(QStringLiteral("type")).toString() != QLatin1String("enc1")) return false;
    const QString hex = o.value(QStringLiteral("key")).toString();
    if (hex.size() != 32) return false;
    for (const QChar c : hex)
        if (!isxdigit(c.toLatin1())) return false;
    *key16 = QByteArray::fromHex(hex.toLatin1()).toStdString();
    return key16->size() == 16;
}

bool enc1Apply(const std::string& key16, uint64_t offset, unsigned char* data, size_t len)
{
    if (key16.size() != 16) return false;
    unsigned char iv[16] = {0};
    uint64_t block = offset / 16;
    for (int i = 15; i >= 8; --i) {
        iv[i] = static_cast<unsigned char>(block & 0xff);
        block >>= 8;
    }
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_ctr(), nullptr,
                                   reinterpret_cast<const unsigned char*>(key16.data()), iv) != 1)
        return false;
    int outl = 0;
    unsigned char skip[16] = {0};
    const int skipLen = int(offset % 16);
    if (skipLen && EVP_EncryptUpdate(ctx.get(), skip, &outl, skip, skipLen) != 1) return false;
    size_t done = 0;
    while (done < len) {
        const int part = int(std::min<size_t>(len - done, 1 << 30));
        if (EVP_EncryptUpdate(ctx.get(), data + done, &outl, data + done, part) != 1) return false;
        done += size_t(part);
    }
    return true;
}

// ---- Reader ---------------------------------------------------------------------

namespace {

// Decrypted bytes waiting for the reader: a transfer is driven only while a
// read waits, and one turn of libcurl's delivers at most about a megabyte,
// so the buffer stays small (and in the processor's cache when the reader
// copies from it). It grows when a turn brings more.
constexpr size_t kBufferSize = 512 * 1024;
// A read this far ahead of the transfer goes on with it, dropping the bytes
// between, instead of asking again.
constexpr uint64_t kSkipAhead = 1024 * 1024;
// A transfer that broke off after delivering at least this much is asked
// again from where it stopped (a service ends an answer nobody read for a
// while); one that broke off sooner fails.
constexpr uint64_t kResumeAfter = 64 * 1024;
constexpr uint64_t kToEnd = ~uint64_t(0);

bool brokeOff(CURLcode rc)
{
    return rc == CURLE_PARTIAL_FILE || rc == CURLE_RECV_ERROR || rc == CURLE_SEND_ERROR ||
           rc == CURLE_GOT_NOTHING;
}

} // namespace

struct CloudStreamReader::Curl
{
    CURLM* multi = nullptr;
    CURL* handle = nullptr;
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> cipher{EVP_CIPHER_CTX_new()};
    const uint64_t* readPos = nullptr; // the reader's position: bytes before it may go

    // Decrypted bytes [bufStart, bufStart + bufLen) of the file; a transfer
    // under way delivers byte bufStart + bufLen next.
    std::unique_ptr<char[]> store{new char[kBufferSize]};
    size_t capacity = kBufferSize;
    uint64_t bufStart = 0;
    size_t bufLen = 0;
    uint64_t bufEnd() const { return bufStart + bufLen; }

    // The transfer.
    bool running = false;  // in the multi handle
    bool ended = false;    // libcurl finished it
    CURLcode result = CURLE_OK;
    bool answered = false; // its head was read and accepted
    uint64_t first = 0;    // first byte asked
    uint64_t last = 0;     // last byte asked (kToEnd: to the file's end)
    uint64_t end = 0;      // one past the last byte the answer announced
    uint64_t total = 0;    // the file's size, as announced
    long status = 0;
    uint64_t delivered = 0;
    CloudFailure verdict;  // ours, when we refused the answer
    std::string contentRange;
    // Where the last transfer that ended well ended (kToEnd: none did).
    uint64_t lastEnd = kToEnd;
    // Waiting for bytes: the time spent and the bytes that came meanwhile.
    int64_t waitNs = 0;
    uint64_t waitBytes = 0;

    std::atomic<bool>* cancelled = nullptr;
    CloudStreamState* state = nullptr;
    char errorText[CURL_ERROR_SIZE] = {0};

    ~Curl()
    {
        if (handle && running) curl_multi_remove_handle(multi, handle);
        if (handle) curl_easy_cleanup(handle);
        if (multi) curl_multi_cleanup(multi);
    }
    // Key stream positioned at byte `offset` of the file.
    bool startAt(const std::string& key16, uint64_t offset)
    {
        unsigned char iv[16] = {0};
        uint64_t block = offset / 16;
        for (int i = 15; i >= 8; --i) {
            iv[i] = static_cast<unsigned char>(block & 0xff);
            block >>= 8;
        }
        if (!cipher || EVP_EncryptInit_ex(cipher.get(), EVP_aes_128_ctr(), nullptr,
                                          reinterpret_cast<const unsigned char*>(key16.data()), iv) != 1)
            return false;
        unsigned char skip[16] = {0};
        int outl = 0;
        const int skipLen = int(offset % 16);
        return !skipLen || EVP_EncryptUpdate(cipher.get(), skip, &outl, skip, skipLen) == 1;
    }
    // Drops the bytes before the reader's position.
    void dropRead()
    {
        if (*readPos <= bufStart) return;
        const size_t gone = size_t(std::min<uint64_t>(*readPos - bufStart, bufLen));
        if (gone < bufLen) std::memmove(store.get(), store.get() + gone, bufLen - gone);
        bufStart += gone;
        bufLen -= gone;
    }
    bool refuse(CloudFailure::Reason reason, int detail)
    {
        verdict.reason = reason;
        verdict.detail = detail;
        return false;
    }
    // The answer's head is complete: is it the range asked for?
    bool acceptHead()
    {
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        if (status == 416) return true; // at or beyond the end: nothing to read
        if (status != 206) {
            qCWarning(lcPlayer) << "cloud stream answered" << status;
            // Another success than the range (the whole file, say) is not
            // what was asked for; anything else is a refusal.
            return status >= 200 && status < 300 ? refuse(CloudFailure::BadAnswer, 0)
                                                 : refuse(CloudFailure::Refused, int(status));
        }
        // "bytes a-b/total"
        unsigned long long a = 0, b = 0, size = 0;
        if (std::sscanf(contentRange.c_str(), " bytes %llu-%llu/%llu", &a, &b, &size) != 3 || a != first || b < a ||
            b >= size || (last != kToEnd && b > last)) {
            qCWarning(lcPlayer) << "cloud stream sent another range than asked";
            return refuse(CloudFailure::BadAnswer, 0);
        }
        end = b + 1;
        total = size;
        answered = true;
        return true;
    }
    static size_t onBody(char* data, size_t size, size_t n, void* userdata)
    {
        auto* self = static_cast<Curl*>(userdata);
        const size_t len = size * n;
        if (!self->answered) return self->status == 416 ? len : 0;
        if (self->bufEnd() + len > self->end) {
            qCWarning(lcPlayer) << "cloud stream sent more than it announced";
            self->refuse(CloudFailure::BadAnswer, 0);
            return 0;
        }
        if (self->capacity - self->bufLen < len) self->dropRead();
        if (self->capacity - self->bufLen < len) {
            size_t grown = self->capacity * 2;
            while (grown - self->bufLen < len) grown *= 2;
            std::unique_ptr<char[]> bigger(new char[grown]);
            std::memcpy(bigger.get(), self->store.get(), self->bufLen);
            self->store = std::move(bigger);
            self->capacity = grown;
        }
        int outl = 0;
        if (EVP_EncryptUpdate(self->cipher.get(), reinterpret_cast<unsigned char*>(self->store.get() + self->bufLen),
                              &outl, reinterpret_cast<const unsigned char*>(data), int(len)) != 1) {
            qCWarning(lcPlayer) << "cloud stream could not be decrypted";
            self->refuse(CloudFailure::BadAnswer, 0);
            return 0;
        }
        self->bufLen += len;
        self->delivered += len;
        return len;
    }
    static size_t onHeader(char* data, size_t size, size_t n, void* userdata)
    {
        auto* self = static_cast<Curl*>(userdata);
        const size_t len = size * n;
        static const char name[] = "content-range:";
        if (len > sizeof(name) - 1 && qstrnicmp(data, name, sizeof(name) - 1) == 0)
            self->contentRange.assign(data + sizeof(name) - 1, len - (sizeof(name) - 1));
        if ((len == 2 && data[0] == '\r' && data[1] == '\n') || (len == 1 && data[0] == '\n')) {
            // The end of a head; an interim one (1xx) is followed by another.
            long code = 0;
            curl_easy_getinfo(self->handle, CURLINFO_RESPONSE_CODE, &code);
            if (code >= 100 && code < 200) {
                self->contentRange.clear();
                return len;
            }
            if (!self->acceptHead()) return 0;
        }
        return len;
    }
    static int onProgress(void* userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        const auto* self = static_cast<Curl*>(userdata);
        return self->cancelled->load() || (self->state && self->state->cancelled.load()) ? 1 : 0;
    }
};

CloudStreamReader::CloudStreamReader(const std::string& httpsUrl, const std::string& key16,
                                     std::shared_ptr<CloudStreamState> state)
    : curl_(new Curl), url_(httpsUrl), key_(key16), state_(std::move(state))
{
    curl_->cancelled = &cancelled_;
    curl_->state = state_.get();
    curl_->readPos = &pos_;
    curl_->multi = curl_multi_init();
    curl_->handle = curl_easy_init();
    CURL* c = curl_->handle;
    if (!c || !curl_->multi) return;
    curl_easy_setopt(c, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    const std::string ca = bg::bridge()->settings().get(bg::keys::kCaFile).toStdString();
    if (!ca.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 10000L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Curl::onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, curl_.get());
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &Curl::onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, curl_.get());
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Curl::onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, curl_.get());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, curl_->errorText);
}

CloudStreamReader::~CloudStreamReader() = default;

bool CloudStreamReader::isCancelled() const { return cancelled_ || (state_ && state_->cancelled); }

void CloudStreamReader::cancel()
{
    cancelled_ = true;
    // A read waiting for bytes wakes at once.
    if (curl_->multi) curl_multi_wakeup(curl_->multi);
}

bool CloudStreamReader::failed(CloudFailure::Reason reason, int detail)
{
    // A cancel is no failure of the stream.
    if (isCancelled()) return false;
    failure_.reason = reason;
    failure_.detail = detail;
    if (state_) {
        state_->failureDetail = detail;
        state_->failure = reason;
    }
    return false;
}

void CloudStreamReader::stop()
{
    Curl& c = *curl_;
    if (c.running) curl_multi_remove_handle(c.multi, c.handle);
    c.running = false;
}

bool CloudStreamReader::start(uint64_t pos, uint64_t last)
{
    Curl& c = *curl_;
    stop();
    if (!c.handle || !c.multi || isCancelled()) return false;
    // The buffer goes on where the transfer starts: what it holds before is
    // kept only when the new transfer carries on from its end.
    if (pos != c.bufEnd()) {
        c.bufStart = pos;
        c.bufLen = 0;
    }
    c.first = pos;
    c.last = last;
    c.end = 0;
    c.total = 0;
    c.status = 0;
    c.delivered = 0;
    c.answered = false;
    c.ended = false;
    c.result = CURLE_OK;
    c.verdict = CloudFailure();
    c.contentRange.clear();
    c.waitNs = 0;
    c.waitBytes = 0;
    c.errorText[0] = 0;
    if (!c.startAt(key_, pos)) return false;
    const std::string range = std::to_string(pos) + "-" + (last == kToEnd ? std::string() : std::to_string(last));
    curl_easy_setopt(c.handle, CURLOPT_RANGE, range.c_str());
    if (curl_multi_add_handle(c.multi, c.handle) != CURLM_OK) return false;
    c.running = true;
    return true;
}

CloudStreamReader::Outcome CloudStreamReader::pump(uint64_t until)
{
    Curl& c = *curl_;
    using Clock = std::chrono::steady_clock;
    Clock::time_point since = Clock::now();
    uint64_t seen = c.delivered;
    for (;;) {
        while (c.running && !c.ended) {
            if (c.bufEnd() >= until) return Outcome::Bytes;
            if (isCancelled()) {
                stop();
                return Outcome::Failed;
            }
            int still = 0;
            curl_multi_perform(c.multi, &still);
            int queued = 0;
            while (CURLMsg* m = curl_multi_info_read(c.multi, &queued)) {
                if (m->msg == CURLMSG_DONE && m->easy_handle == c.handle) {
                    c.ended = true;
                    c.result = m->data.result;
                }
            }
            if (c.ended || c.bufEnd() >= until) continue;
            curl_multi_poll(c.multi, nullptr, 0, 100, nullptr);
            // Too few bytes over the time spent waiting for them: stalled.
            const Clock::time_point now = Clock::now();
            c.waitNs += std::chrono::duration_cast<std::chrono::nanoseconds>(now - since).count();
            c.waitBytes += c.delivered - seen;
            since = now;
            seen = c.delivered;
            if (c.waitNs >= int64_t(kStallSeconds) * 1000000000) {
                if (c.waitBytes < uint64_t(kStallBytesPerSecond) * uint64_t(kStallSeconds)) {
                    qCWarning(lcPlayer) << "cloud stream read failed: too slow or silent";
                    stop();
                    failed(CloudFailure::Stalled, int(CURLE_OPERATION_TIMEDOUT));
                    return Outcome::Failed;
                }
                c.waitNs = 0;
                c.waitBytes = 0;
            }
        }
        if (!c.running) return Outcome::Failed;
        const Outcome o = finish();
        // finish() asked again from where a broken transfer stopped.
        if (o == Outcome::Bytes && c.running) continue;
        return o;
    }
}

CloudStreamReader::Outcome CloudStreamReader::finish()
{
    Curl& c = *curl_;
    stop();
    const CURLcode rc = c.result;
    if (isCancelled()) return Outcome::Failed;
    if (c.verdict.reason != CloudFailure::None) {
        failed(c.verdict.reason, c.verdict.detail);
        return Outcome::Failed;
    }
    if (rc == CURLE_OK && c.status == 416) return Outcome::End;
    if (rc != CURLE_OK) {
        if (brokeOff(rc) && c.answered && c.delivered >= kResumeAfter) {
            // Asked again from where it stopped, to where it was to end; the
            // time waited so far still counts.
            const uint64_t at = c.bufEnd();
            const uint64_t last = c.last == kToEnd ? kToEnd : c.end - 1;
            const int64_t waitNs = c.waitNs;
            const uint64_t waitBytes = c.waitBytes;
            if (at > last || !start(at, last)) return Outcome::Failed;
            c.waitNs = waitNs;
            c.waitBytes = waitBytes;
            return Outcome::Bytes;
        }
        qCWarning(lcPlayer) << "cloud stream read failed:" << curl_easy_strerror(rc);
        switch (rc) {
        case CURLE_OPERATION_TIMEDOUT: {
            // Never there at all (the connection's time limit).
            curl_off_t connected = 0;
            curl_easy_getinfo(c.handle, CURLINFO_APPCONNECT_TIME_T, &connected);
            failed(connected > 0 ? CloudFailure::Stalled : CloudFailure::Unreachable, int(rc));
            break;
        }
        case CURLE_URL_MALFORMAT:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_SSL_CONNECT_ERROR:
            failed(CloudFailure::Unreachable, int(rc));
            break;
        case CURLE_PEER_FAILED_VERIFICATION: {
            // libcurl checks the name itself after the chain; its refusal of
            // the name is told in its error text.
            long verify = X509_V_OK;
            curl_easy_getinfo(c.handle, CURLINFO_SSL_VERIFYRESULT, &verify);
            const std::string why(c.errorText);
            if (verify == X509_V_ERR_HOSTNAME_MISMATCH || verify == X509_V_ERR_IP_ADDRESS_MISMATCH ||
                why.find("subject name") != std::string::npos || why.find("host name") != std::string::npos)
                failed(CloudFailure::CertificateOtherHost, int(rc));
            else if (verify == X509_V_ERR_CERT_HAS_EXPIRED || verify == X509_V_ERR_CERT_NOT_YET_VALID)
                failed(CloudFailure::CertificateExpired, int(rc));
            else
                failed(CloudFailure::CertificateUntrusted, int(rc));
            break;
        }
        default:
            failed(CloudFailure::BrokeOff, int(rc));
        }
        return Outcome::Failed;
    }
    if (!c.answered || c.bufEnd() != c.end) {
        // Fewer bytes than the answer announced.
        qCWarning(lcPlayer) << "cloud stream sent another range than asked";
        failed(CloudFailure::BrokeOff, 0);
        return Outcome::Failed;
    }
    size_ = int64_t(c.total);
    c.lastEnd = c.end;
    failure_ = CloudFailure();
    return Outcome::End;
}

bool CloudStreamReader::open()
{
    // The whole first answer: a service too slow to give it fails here, as
    // the file's opening, before the player waits on it.
    if (!start(0, kFirstRequest - 1)) return false;
    if (pump(kToEnd) == Outcome::Failed) return false;
    return size_ >= 0;
}

int64_t CloudStreamReader::read(char* out, uint64_t nbytes)
{
    Curl& c = *curl_;
    if (size_ >= 0 && pos_ >= uint64_t(size_)) return 0;
    // Each turn copies, or starts or drives a transfer that brings pos_
    // nearer; a few turns at most.
    for (int turn = 0; turn < 8; ++turn) {
        if (pos_ >= c.bufStart && pos_ < c.bufEnd()) {
            const uint64_t off = pos_ - c.bufStart;
            const uint64_t n = std::min<uint64_t>(nbytes, c.bufLen - off);
            std::memcpy(out, c.store.get() + off, size_t(n));
            pos_ += n;
            // All read: the buffer starts afresh where the transfer goes on.
            if (pos_ == c.bufEnd()) {
                c.bufStart = pos_;
                c.bufLen = 0;
            }
            return int64_t(n);
        }
        Outcome o;
        if (c.running && pos_ >= c.bufEnd() && pos_ - c.bufEnd() <= kSkipAhead &&
            (!c.answered || pos_ < c.end || pos_ == c.bufEnd())) {
            // At or a little ahead of the transfer: go on with it (to its
            // end, when it delivered all it announced).
            c.bufStart = c.bufEnd();
            c.bufLen = 0;
            o = pump(pos_ + 1);
        } else {
            // Elsewhere: a small request there; reading on where the last one
            // ended: the rest of the file.
            const bool readingOn = !c.running && pos_ == c.lastEnd;
            if (!start(pos_, readingOn ? kToEnd : pos_ + kFirstRequest - 1)) {
                o = Outcome::Failed;
            } else {
                o = pump(pos_ + 1);
            }
        }
        if (c.answered) size_ = int64_t(c.total);
        if (o == Outcome::Failed) {
            // Not the file's end: the player tells it apart by this mark.
            if (state_ && !isCancelled()) state_->broken = true;
            return -1;
        }
        if (o == Outcome::End && c.status == 416) break;
    }
    // Nothing more where more was announced: cut off.
    if (state_ && size_ >= 0 && pos_ < uint64_t(size_)) {
        failed(CloudFailure::BrokeOff, 0);
        state_->broken = true;
    }
    return 0;
}

int64_t CloudStreamReader::seek(int64_t pos)
{
    if (pos < 0 || (size_ >= 0 && pos > size_)) return -1;
    pos_ = uint64_t(pos);
    return pos;
}

// ---- mpv protocol ------------------------------------------------------------------

namespace {

struct Registered
{
    std::string url;
    std::string key;
    std::shared_ptr<CloudStreamState> state;
};

std::mutex g_lock;
std::map<quint64, Registered> g_streams;
quint64 g_next = 1;

int64_t readFn(void* cookie, char* buf, uint64_t nbytes)
{
    return static_cast<CloudStreamReader*>(cookie)->read(buf, nbytes);
}
int64_t seekFn(void* cookie, int64_t offset)
{
    const int64_t r = static_cast<CloudStreamReader*>(cookie)->seek(offset);
    return r < 0 ? int64_t(MPV_ERROR_GENERIC) : r;
}
int64_t sizeFn(void* cookie)
{
    const int64_t s = static_cast<CloudStreamReader*>(cookie)->size();
    return s < 0 ? int64_t(MPV_ERROR_UNSUPPORTED) : s;
}
void closeFn(void* cookie) { delete static_cast<CloudStreamReader*>(cookie); }
void cancelFn(void* cookie) { static_cast<CloudStreamReader*>(cookie)->cancel(); }

int openFn(void*, char* uri, mpv_stream_cb_info* info)
{
    const QString text = QString::fromUtf8(uri);
    const QString prefix = QStringLiteral("%1://").arg(QLatin1String(kProtocol));
    bool ok = false;
    const quint64 id = text.startsWith(prefix) ? text.mid(prefix.size()).toULongLong(&ok) : 0;
    Registered r;
    {
        std::lock_guard<std::mutex> g(g_lock);
        auto it = ok ? g_streams.find(id) : g_streams.end();
        if (it == g_streams.end()) return MPV_ERROR_LOADING_FAILED;
        r = it->second;
    }
    auto* reader = new CloudStreamReader(r.url, r.key, r.state);
    if (!reader->open()) {
        delete reader;
        return MPV_ERROR_LOADING_FAILED;
    }
    info->cookie = reader;
    info->read_fn = readFn;
    info->seek_fn = seekFn;
    info->size_fn = sizeFn;
    info->close_fn = closeFn;
    info->cancel_fn = cancelFn;
    return 0;
}

} // namespace

bool registerCloudProtocol(mpv_handle* mpv)
{
    return mpv && mpv_stream_cb_add_ro(mpv, kProtocol, nullptr, openFn) >= 0;
}

QString addCloudStream(const QString& httpsUrl, const std::string& key16)
{
    std::lock_guard<std::mutex> g(g_lock);
    const quint64 id = g_next++;
    g_streams[id] = Registered{httpsUrl.toStdString(), key16, std::make_shared<CloudStreamState>()};
    return QStringLiteral("%1://%2").arg(QLatin1String(kProtocol)).arg(id);
}

namespace {
bool streamId(const QString& address, quint64* id)
{
    const QString prefix = QStringLiteral("%1://").arg(QLatin1String(kProtocol));
    if (!address.startsWith(prefix)) return false;
    bool ok = false;
    *id = address.mid(prefix.size()).toULongLong(&ok);
    return ok;
}
} // namespace

void removeCloudStream(const QString& address)
{
    quint64 id = 0;
    if (!streamId(address, &id)) return;
    std::lock_guard<std::mutex> g(g_lock);
    auto it = g_streams.find(id);
    if (it == g_streams.end()) return;
    it->second.state->cancelled = true;
    g_streams.erase(it);
}

void cancelCloudStream(const QString& address)
{
    quint64 id = 0;
    if (!streamId(address, &id)) return;
    std::lock_guard<std::mutex> g(g_lock);
    auto it = g_streams.find(id);
    if (it != g_streams.end()) it->second.state->cancelled = true;
}

CloudFailure cloudStreamFailure(const QString& address)
{
    CloudFailure f;
    quint64 id = 0;
    if (!streamId(address, &id)) return f;
    std::lock_guard<std::mutex> g(g_lock);
    auto it = g_streams.find(id);
    if (it == g_streams.end()) return f;
    f.reason = CloudFailure::Reason(it->second.state->failure.load());
    f.detail = it->second.state->failureDetail.load();
    return f;
}

bool cloudStreamBroken(const QString& address)
{
    quint64 id = 0;
    if (!streamId(address, &id)) return false;
    std::lock_guard<std::mutex> g(g_lock);
    auto it = g_streams.find(id);
    return it != g_streams.end() && it->second.state->broken;
}

} // namespace player
