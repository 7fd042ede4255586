#include "fakeservice.h"

#include "bridge/bg.h"
#include "player/cloudstream.h"
#include "servicecrypto.h"

#include <httplib.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

namespace qmptest {

namespace {

const char* const kKey = "fakekey+/base64=";
const char* const kStreamKeyHex = "00112233445566778899aabbccddeeff";

// Chooses between the release and debug envelope keys from the settings; a missing release flag
// counts as release.
std::string envelopeKey()
{
    bg::Settings& s = bg::bridge()->settings();
    const bool release = s.get(bg::keys::kRelease, bg::Value(true)).toBool(true);
    return s.get(release ? bg::keys::kEnvelopeKeyRelease : bg::keys::kEnvelopeKeyDebug).toStdString();
}

// Two hex digits per byte, so 16 bytes give a 32-character token.
std::string randomHex(int bytes)
{
    return svc::hex(svc::randomBytes(size_t(bytes)));
}

// A self-signed certificate (a trust anchor of its own) for `san`, valid
// from now + notBefore to now + notAfter seconds.
bool makeCertificate(const std::string& certPath, const std::string& keyPath, const char* san, long notBefore,
                     long notAfter)
{
    // Only the returned flag reaches the caller; the error text stays local.
    svc::CertificateSpec spec;
    spec.commonName = "fake service";
    spec.subjectAltName = san;
    spec.notBefore = notBefore;
    spec.notAfter = notAfter;
    std::string error;
    return svc::makeSelfSignedCertificate(certPath, keyPath, &error, spec);
}

} // namespace

// Shared state of one server. Handler lambdas reach it through a raw pointer, so it must outlive
// the server thread, which stop() joins before resetting the server.
struct FakeService::Impl
{
    QTemporaryDir dir;
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    int port = 0;
    std::string ca;
    // Raised only while stop() runs, so sleeping handlers and content providers give up.
    std::atomic<bool> stopping{false};
    // Mode kept as an int so handler threads can read it without the lock.
    std::atomic<int> mode{int(Mode::Normal)};
    // Absolute stream offset at which CutStream stops sending.
    std::atomic<qint64> cutAt{0};
    std::atomic<int> calls{0};
    std::atomic<int> streamRequests{0};
    // Count of calls currently parked in Stall, read by heldCalls().
    std::atomic<int> held{0};
    std::mutex lock;
    QList<File> files;
    // Bearer token handed out by resolveLink and replaced once under TokenRefusedOnce; guarded by
    // lock.
    std::string token = randomHex(16);
    // Set once and never reset, so TokenRefusedOnce refuses just one call per service object.
    bool refusedOnce = false;

    std::string base() const { return "https://127.0.0.1:" + std::to_string(port); }

    // Sleeps in 20 ms steps so stop() interrupts it within one step; for example, 1000 ms is 50
    // steps.
    void sleepUnlessStopping(int ms)
    {
        for (int waited = 0; waited < ms && !stopping; waited += 20)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    static void answer(httplib::Response& res, const QJsonObject& result)
    {
        const std::string text = QJsonDocument(result).toJson(QJsonDocument::Compact).toStdString();
        answerText(res, text);
    }
    // Wraps the result text in a success envelope, encrypting it with the same codec and key the
    // client uses to decrypt.
    static void answerText(httplib::Response& res, const std::string& text)
    {
        QJsonObject a{{"errcode", 0},
                      {"errmsg", ""},
                      {"encrypt", 1},
                      {"version", 200},
                      {"result", QString::fromStdString(bg::bridge()->codec().encrypt(text, envelopeKey()))}};
        res.set_content(QJsonDocument(a).toJson(QJsonDocument::Compact).toStdString(), "application/json");
    }
    // Error envelope: a non-zero errcode and a plain errmsg, with no encrypted result.
    static void refuse(httplib::Response& res, int code, const QString& message)
    {
        const QJsonObject a{{"errcode", code}, {"errmsg", message}};
        res.set_content(QJsonDocument(a).toJson(QJsonDocument::Compact).toStdString(), "application/json");
    }

    std::string listText()
    {
        std::lock_guard<std::mutex> g(lock);
        // Sent as raw text so the lone surrogate escape and the mixed entry types reach the client
        // exactly as written.
        if (Mode(mode.load()) == Mode::BadEntries) {
            // An escaped lone surrogate, entries that are not objects, one without an id.
            return "{\"list\": [5, {\"id\": 1, \"title\": \"bad\\ud800name.mp4\", \"type\": \"video\"},"
                   " {\"id\": 2, \"file_id\": 12, \"title\": \"good.mp4\", \"type\": \"video\"}, \"x\","
                   " {\"title\": \"noid.mp4\"}]}";
        }
        QJsonArray list;
        // Ids start at 1 and file_ids at 100, both following the file's position; for example, the
        // second file gets id 2, file_id 101 and order_num 1.
        for (int i = 0; i < files.size(); ++i)
            list.append(QJsonObject{{"id", i + 1},
                                    {"account_id", 1},
                                    {"show_id", 1},
                                    {"file_id", 100 + i},
                                    {"order_num", i},
                                    {"type", "video"},
                                    {"title", files[i].title},
                                    {"duration", ""},
                                    {"size", files[i].bytes.size()}});
        return QJsonDocument(QJsonObject{{"list", list}}).toJson(QJsonDocument::Compact).toStdString();
    }

    // Counts each service POST and applies Stall and Html502 before any decoding. It then decodes
    // the envelope and routes by path. versionCheck and resolveLink need no bearer token; the
    // other paths do.
    void call(const httplib::Request& req, httplib::Response& res)
    {
        ++calls;
        const Mode m = Mode(mode.load());
        // The hold is capped at 120000 ms (6000 steps of 20 ms); leaving returns an empty
        // response.
        if (m == Mode::Stall) {
            // Until the test lets go (another mode) or the service stops.
            ++held;
            for (int waited = 0; waited < 120000 && !stopping && Mode(mode.load()) == Mode::Stall; waited += 20)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            --held;
            return;
        }
        if (m == Mode::Html502) {
            std::string page = "<!DOCTYPE html><html><head><title>502 Bad Gateway</title></head><body>"
                               "<h1>502 Bad Gateway</h1>";
            while (page.size() < 6000) page += "<p>The upstream server did not answer in time.</p>\n";
            page += "</body></html>";
            res.status = 502;
            res.set_content(page, "text/html");
            return;
        }
        // A body that is not JSON, or params that fail to decrypt or parse, leave p empty and end
        // in errcode 10001.
        const QJsonObject envelope = QJsonDocument::fromJson(QByteArray::fromStdString(req.body)).object();
        const std::string params =
            bg::bridge()->codec().decrypt(envelope.value("params").toString().toStdString(), envelopeKey());
        const QJsonObject p = QJsonDocument::fromJson(QByteArray::fromStdString(params)).object();
        if (p.isEmpty()) {
            refuse(res, 10001, "bad envelope");
            return;
        }
        const std::string bearer = req.get_header_value("Authorization");
        std::string current;
        {
            // The token is copied under the lock because TokenRefusedOnce may replace it from
            // another handler thread.
            std::lock_guard<std::mutex> g(lock);
            current = token;
        }
        if (req.path == "/goapi/versionCheck") {
            answer(res, QJsonObject{{"latest_version", "1.0.0"}, {"min_version", "1.0.0"}});
        } else if (req.path == "/goapi/user/enc/resolveLink") {
            if (p.value("link_key").toString() != QLatin1String(kKey)) {
                refuse(res, 10008, "no such link");
                return;
            }
            answer(res, QJsonObject{{"link_id", 1}, {"token", QString::fromStdString(current)}});
        } else {
            // The first protected call after entering this mode is refused even with a valid
            // bearer, and the token changes, so the client must resolve the link again to get the
            // new one.
            if (m == Mode::TokenRefusedOnce) {
                std::lock_guard<std::mutex> g(lock);
                if (!refusedOnce) {
                    // As after a restart: the token in use is gone, a new one is handed out.
                    refusedOnce = true;
                    token = randomHex(16);
                    refuse(res, 10005, "invalid token");
                    return;
                }
            }
            // Needs an exact match of "Bearer " plus the current token; a missing header gives an
            // empty string and is refused.
            if (bearer != "Bearer " + current) {
                refuse(res, 10005, "invalid token");
                return;
            }
            if (m == Mode::HugeError) {
                QString text = QStringLiteral("<b>refused</b>\u202E\r\n\x01");
                // 5 << 20 is 5242880 characters; reserving first avoids repeated growth while
                // appending.
                text.reserve(5 << 20);
                while (text.size() < (5 << 20)) text += QStringLiteral("<div>overloaded \t\n</div>");
                refuse(res, 10099, text);
                return;
            }
            if (req.path == "/goapi/user/enc/getLinkList") {
                answerText(res, listText());
            } else if (req.path == "/goapi/user/enc/getPlayAuthority") {
                // Points the client at this server's own stream path, with the key the stream is
                // encrypted under.
                answer(res, QJsonObject{{"url", QString::fromStdString(base() + "/stream/1")},
                                        {"jkey", kStreamKeyHex}});
            } else {
                res.status = 404;
            }
        }
    }

    // Serves the first file, encrypted whole, as a 206 answer for the requested byte range;
    // without a Range header the whole file is sent. An empty file list gives size 0 and therefore
    // 416.
    void stream(const httplib::Request& req, httplib::Response& res)
    {
        ++streamRequests;
        if (Mode(mode.load()) == Mode::StreamForbidden) {
            res.status = 403;
            res.set_content("forbidden", "text/plain");
            return;
        }
        QByteArray plain;
        {
            std::lock_guard<std::mutex> g(lock);
            if (!files.isEmpty()) plain = files.first().bytes;
        }
        const uint64_t size = uint64_t(plain.size());
        const_cast<httplib::Request&>(req).ranges.clear();
        unsigned long long a = 0, b = size ? size - 1 : 0;
        const std::string range = req.get_header_value("Range");
        // With a 1000-byte file, "bytes=200-" fills only a, so b stays 999, and "bytes=200-299"
        // sets both. Text that matches nothing leaves a equal to size and gets 416.
        if (!range.empty() && std::sscanf(range.c_str(), "bytes=%llu-%llu", &a, &b) < 1) a = size;
        if (a >= size) {
            res.status = 416;
            res.set_header("Content-Range", "bytes */" + std::to_string(size));
            return;
        }
        // Clamps an end past the file; for example, bytes=900-5000 on 1000 bytes sends 900-999.
        b = std::min<unsigned long long>(b, size - 1);
        res.status = 206;
        res.set_header("Content-Range",
                       "bytes " + std::to_string(a) + "-" + std::to_string(b) + "/" + std::to_string(size));
        std::string key = QByteArray::fromHex(kStreamKeyHex).toStdString();
        auto cipher = std::make_shared<QByteArray>(plain);
        // The whole file is encrypted from offset 0 on each request, so any range slice matches
        // the same bytes of a full download.
        player::enc1Apply(key, 0, reinterpret_cast<unsigned char*>(cipher->data()), size_t(cipher->size()));
        // Mode and cut are fixed when the request arrives; only Stall rechecks the live mode, so a
        // test can release it.
        const Mode m = Mode(mode.load());
        const uint64_t first = a;
        const qint64 cut = cutAt.load();
        res.set_content_provider(
            size_t(b - a + 1), "application/octet-stream",
            [this, cipher, first, m, cut](size_t offset, size_t len, httplib::DataSink& sink) {
                const uint64_t at = first + offset;
                // At most 64 KiB goes out per provider call.
                size_t n = std::min<size_t>(len, 64 * 1024);
                if (m == Mode::Stall) {
                    // Silent until the test lets go (another mode) or the service stops.
                    while (!stopping && Mode(mode.load()) == Mode::Stall) sleepUnlessStopping(50);
                    if (stopping) return false;
                } else if (m == Mode::SlowBytes) {
                    sleepUnlessStopping(1000);
                    if (stopping) return false;
                    n = 1;
                } else if (m == Mode::CutStream) {
                    // With a range starting at 0 and a cut of 1000, the first call trims its 64
                    // KiB chunk to 1000 bytes and the next call, at offset 1000, returns false.
                    if (qint64(at) >= cut) return false; // the connection closes mid-answer
                    n = std::min<size_t>(n, size_t(cut - qint64(at)));
                }
                // at is the absolute file offset, because offset counts from the start of the
                // range.
                return sink.write(cipher->constData() + at, n);
            });
    }
};

FakeService::FakeService() : d(new Impl) {}

FakeService::~FakeService() { stop(); }

// Returns false when a certificate cannot be made, the server is invalid or no port binds;
// configureClient() and link() need a successful start.
bool FakeService::start(Certificate certificate)
{
    const std::string dir = d->dir.path().toStdString();
    const std::string cert = dir + "/cert.pem", key = dir + "/key.pem";
    bool ok = false;
    switch (certificate) {
    case Certificate::Good:
    case Certificate::Untrusted:
        // Valid from an hour ago to a day ahead, for the loopback IP.
        ok = makeCertificate(cert, key, "IP:127.0.0.1", -3600, 86400);
        break;
    case Certificate::OtherHost:
        ok = makeCertificate(cert, key, "DNS:other.example", -3600, 86400);
        break;
    case Certificate::Expired:
        // Valid from two days ago to one day ago, so already expired.
        ok = makeCertificate(cert, key, "IP:127.0.0.1", -2 * 86400, -86400);
        break;
    }
    // The CA file named to the client is normally the served certificate itself, since it is
    // self-signed.
    d->ca = cert;
    if (ok && certificate == Certificate::Untrusted) {
        // The client trusts another certificate than the one shown.
        d->ca = dir + "/other.pem";
        ok = makeCertificate(d->ca, dir + "/other-key.pem", "IP:127.0.0.1", -3600, 86400);
    }
    if (!ok) return false;
    d->server.reset(new httplib::SSLServer(cert.c_str(), key.c_str()));
    if (!d->server->is_valid()) return false;
    // SO_REUSEADDR lets the socket bind even while an earlier connection on that address is still
    // closing.
    d->server->set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    // Handlers capture the raw Impl pointer, which stays valid because d lives as long as this
    // object and stop() joins the thread first.
    Impl* impl = d.get();
    for (const char* p : {"/goapi/versionCheck", "/goapi/user/enc/getLinkList", "/goapi/user/enc/getPlayAuthority",
                          "/goapi/user/enc/resolveLink"})
        d->server->Post(p, [impl](const httplib::Request& req, httplib::Response& res) { impl->call(req, res); });
    d->server->Get("/stream/1",
                   [impl](const httplib::Request& req, httplib::Response& res) { impl->stream(req, res); });
    // Binding before the thread starts makes the port known when start() returns, so base() works
    // at once.
    d->port = d->server->bind_to_any_port("127.0.0.1");
    if (d->port <= 0) return false;
    d->thread = std::thread([impl] { impl->server->listen_after_bind(); });
    return true;
}

void FakeService::stop()
{
    if (!d->server) return;
    // Raised before the server stops so handlers parked in Stall or SlowBytes wake within a step
    // and the join can finish.
    d->stopping = true;
    d->server->stop();
    if (d->thread.joinable()) d->thread.join();
    d->server.reset();
    // Cleared again so a later start() serves normally.
    d->stopping = false;
}

void FakeService::configureClient() const
{
    bg::Settings& s = bg::bridge()->settings();
    s.set(bg::keys::kHost, bg::Value(d->base() + "/goapi"));
    s.set(bg::keys::kEncHost, bg::Value(d->base() + "/goapi"));
    s.set(bg::keys::kCaFile, bg::Value(d->ca));
}

// Takes effect for the next call or stream; a running Stall provider also notices the change
// within a step.
void FakeService::setMode(Mode mode) { d->mode = int(mode); }

void FakeService::setFiles(const QList<File>& files)
{
    std::lock_guard<std::mutex> g(d->lock);
    d->files = files;
}

void FakeService::setCutAt(qint64 bytes) { d->cutAt = bytes; }

QString FakeService::base() const { return QString::fromStdString(d->base()); }

// The key is percent-encoded so its reserved characters survive inside the query.
QString FakeService::link() const { return base() + "/share?uuid=" + QString::fromLatin1(QUrl::toPercentEncoding(kKey)); }

int FakeService::calls() const { return d->calls.load(); }

int FakeService::streamRequests() const { return d->streamRequests.load(); }

int FakeService::heldCalls() const { return d->held.load(); }

} // namespace qmptest
