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
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

namespace player {

namespace {

constexpr size_t kFirstChunk = 256 * 1024;
constexpr size_t kMaxChunk = 8 * 1024 * 1024;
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

struct CloudStreamReader::Curl
{
    CURL* handle = nullptr;
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> cipher{EVP_CIPHER_CTX_new()};
    // Where the answer's bytes go, decrypted as they arrive (while they are
    // still in the cache).
    char* out = nullptr;
    size_t limit = 0;
    size_t got = 0;
    bool failed = false;
    std::string contentRange;
    std::atomic<bool>* cancelled = nullptr;
    CloudStreamState* state = nullptr;
    char errorText[CURL_ERROR_SIZE] = {0};
    ~Curl()
    {
        if (handle) curl_easy_cleanup(handle);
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
    static size_t onBody(char* data, size_t size, size_t n, void* userdata)
    {
        auto* self = static_cast<Curl*>(userdata);
        const size_t len = size * n;
        if (self->got + len > self->limit) return 0; // more than asked for
        int outl = 0;
        if (EVP_EncryptUpdate(self->cipher.get(), reinterpret_cast<unsigned char*>(self->out + self->got), &outl,
                              reinterpret_cast<const unsigned char*>(data), int(len)) != 1) {
            self->failed = true;
            return 0;
        }
        self->got += len;
        return len;
    }
    static size_t onHeader(char* data, size_t size, size_t n, void* userdata)
    {
        auto* self = static_cast<Curl*>(userdata);
        const size_t len = size * n;
        static const char name[] = "content-range:";
        if (len > sizeof(name) - 1 && qstrnicmp(data, name, sizeof(name) - 1) == 0)
            self->contentRange.assign(data + sizeof(name) - 1, len - (sizeof(name) - 1));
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
    : curl_(new Curl), url_(httpsUrl), key_(key16), chunk_(kFirstChunk), state_(std::move(state))
{
    curl_->cancelled = &cancelled_;
    curl_->state = state_.get();
    curl_->handle = curl_easy_init();
    CURL* c = curl_->handle;
    if (!c) return;
    curl_easy_setopt(c, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    const std::string ca = bg::bridge()->settings().get(bg::keys::kCaFile).toStdString();
    if (!ca.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 10000L);
    // A stalled stream ends instead of hanging the decoder; so does one too
    // slow to ever fill the decoder's cache (a byte a second would take
    // days), waiting for its answer included.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, kStallBytesPerSecond);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Curl::onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, curl_.get());
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &Curl::onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, curl_.get());
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Curl::onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, curl_.get());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, curl_->errorText);
}

bool CloudStreamReader::failed(CloudFailure::Reason reason, int detail)
{
    // A cancel is no failure of the stream.
    if (cancelled_ || (state_ && state_->cancelled)) return false;
    failure_.reason = reason;
    failure_.detail = detail;
    if (state_) {
        state_->failureDetail = detail;
        state_->failure = reason;
    }
    return false;
}

CloudStreamReader::~CloudStreamReader() = default;

bool CloudStreamReader::fetch(uint64_t pos)
{
    if (!curl_->handle || cancelled_ || (state_ && state_->cancelled)) return false;
    if (storeSize_ < chunk_) {
        store_.reset(new char[chunk_]);
        storeSize_ = chunk_;
    }
    bufLen_ = 0;
    bufStart_ = pos;
    const uint64_t last = pos + chunk_ - 1;
    const std::string range = std::to_string(pos) + "-" + std::to_string(last);
    curl_->out = store_.get();
    curl_->limit = chunk_;
    curl_->got = 0;
    curl_->failed = false;
    curl_->contentRange.clear();
    if (!curl_->startAt(key_, pos)) return false;
    curl_easy_setopt(curl_->handle, CURLOPT_RANGE, range.c_str());
    curl_->errorText[0] = 0;
    const CURLcode rc = curl_easy_perform(curl_->handle);
    long status = 0;
    curl_easy_getinfo(curl_->handle, CURLINFO_RESPONSE_CODE, &status);
    if (status == 416) return true; // at or beyond the end: nothing to read
    if (curl_->failed) {
        qCWarning(lcPlayer) << "cloud stream could not be decrypted";
        return failed(CloudFailure::BadAnswer, int(rc));
    }
    if (rc != CURLE_OK) {
        qCWarning(lcPlayer) << "cloud stream read failed:" << curl_easy_strerror(rc);
        switch (rc) {
        case CURLE_OPERATION_TIMEDOUT: {
            // Too slow or silent once there, or never there at all.
            curl_off_t connected = 0;
            curl_easy_getinfo(curl_->handle, CURLINFO_APPCONNECT_TIME_T, &connected);
            return failed(connected > 0 ? CloudFailure::Stalled : CloudFailure::Unreachable, int(rc));
        }
        case CURLE_URL_MALFORMAT:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_SSL_CONNECT_ERROR:
            return failed(CloudFailure::Unreachable, int(rc));
        case CURLE_PEER_FAILED_VERIFICATION: {
            // libcurl checks the name itself after the chain; its refusal of
            // the name is told in its error text.
            long verify = X509_V_OK;
            curl_easy_getinfo(curl_->handle, CURLINFO_SSL_VERIFYRESULT, &verify);
            const std::string why(curl_->errorText);
            if (verify == X509_V_ERR_HOSTNAME_MISMATCH || verify == X509_V_ERR_IP_ADDRESS_MISMATCH ||
                why.find("subject name") != std::string::npos || why.find("host name") != std::string::npos)
                return failed(CloudFailure::CertificateOtherHost, int(rc));
            if (verify == X509_V_ERR_CERT_HAS_EXPIRED || verify == X509_V_ERR_CERT_NOT_YET_VALID)
                return failed(CloudFailure::CertificateExpired, int(rc));
            return failed(CloudFailure::CertificateUntrusted, int(rc));
        }
        case CURLE_WRITE_ERROR:
            // More bytes than asked for.
            return failed(CloudFailure::BadAnswer, int(rc));
        default:
            return failed(CloudFailure::BrokeOff, int(rc));
        }
    }
    if (status != 206) {
        qCWarning(lcPlayer) << "cloud stream answered" << status;
        return failed(CloudFailure::Refused, int(status));
    }
    // "bytes a-b/total"
    unsigned long long a = 0, b = 0, total = 0;
    if (std::sscanf(curl_->contentRange.c_str(), " bytes %llu-%llu/%llu", &a, &b, &total) != 3 ||
        a != pos || b < a || curl_->got != b - a + 1) {
        qCWarning(lcPlayer) << "cloud stream sent another range than asked";
        return failed(curl_->got < b - a + 1 && a == pos ? CloudFailure::BrokeOff : CloudFailure::BadAnswer, 0);
    }
    size_ = int64_t(total);
    bufLen_ = curl_->got;
    failure_ = CloudFailure();
    return true;
}

bool CloudStreamReader::open()
{
    if (!fetch(0)) return false;
    return size_ >= 0;
}

int64_t CloudStreamReader::read(char* out, uint64_t nbytes)
{
    if (size_ >= 0 && pos_ >= uint64_t(size_)) return 0;
    if (pos_ < bufStart_ || pos_ >= bufStart_ + bufLen_) {
        // Reading on where the last chunk ended: fetch larger pieces.
        const bool sequential = pos_ == bufStart_ + bufLen_;
        chunk_ = sequential ? std::min(chunk_ * 2, kMaxChunk) : kFirstChunk;
        if (!fetch(pos_)) {
            // Not the file's end: the player tells it apart by this mark.
            if (state_ && !state_->cancelled && !cancelled_) state_->broken = true;
            return -1;
        }
        if (bufLen_ == 0) {
            // Nothing more where more was announced: cut off.
            if (state_ && size_ >= 0 && pos_ < uint64_t(size_)) {
                failed(CloudFailure::BrokeOff, 0);
                state_->broken = true;
            }
            return 0;
        }
    }
    const uint64_t off = pos_ - bufStart_;
    const uint64_t n = std::min<uint64_t>(nbytes, bufLen_ - off);
    std::memcpy(out, store_.get() + off, size_t(n));
    pos_ += n;
    return int64_t(n);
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
