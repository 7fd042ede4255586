// Cloud service client and encrypted streams against the reference service
// (bench/cloud.sh starts it and passes its address, CA file and a link):
//  - stream read: the decrypting reader (HTTPS Range requests + AES-CTR) over
//    a whole file, against one plain libcurl HTTPS download of the same bytes
//    from the same server;
//  - request round trip: a version check through EncNet (sign, encrypt, post
//    on the client's threads, decrypt, delivery on the GUI thread), against a
//    bare libcurl POST of the same envelope body, one connection per request
//    as the transport makes it.
#include "benchreport.h"
#include "bridge/bg.h"
#include "net/encnet.h"
#include "net/quillnet.h"
#include "player/cloudstream.h"
#include "player/playaddress.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// libcurl write callback that adds each chunk's length to the size_t behind total and drops the
// data; returning size * n tells curl every byte was taken, since any other value ends the
// transfer with an error.
size_t sinkBytes(char*, size_t size, size_t n, void* total)
{
    *static_cast<size_t*>(total) += size * n;
    return size * n;
}

// Holds the CA file path; apply turns on peer and host-name checks against it and sets
// CURLOPT_NOSIGNAL, so curl raises no signals for its timeouts.
struct Tls
{
    std::string ca;
    void apply(CURL* c) const
    {
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(c, CURLOPT_CAINFO, ca.c_str());
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    }
};

// Only curl_easy_perform is timed, not handle set-up or cleanup; bytes ends as the body length,
// and a failed transfer surfaces in main as a byte count that differs or is zero.
double plainDownload(const Tls& tls, const std::string& url, size_t* bytes)
{
    CURL* c = curl_easy_init();
    tls.apply(c);
    *bytes = 0;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &sinkBytes);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, bytes);
    QElapsedTimer t;
    t.start();
    curl_easy_perform(c);
    const double s = t.nsecsElapsed() / 1e9;
    curl_easy_cleanup(c);
    return s;
}

// Timing starts before the reader is built, so opening it (its first request) is counted; on a
// failed open it returns -1 with bytes left at 0.
double decryptingRead(const std::string& url, const std::string& key, size_t* bytes)
{
    QElapsedTimer t;
    t.start();
    player::CloudStreamReader reader(url, key);
    *bytes = 0;
    if (!reader.open()) return -1;
    std::vector<char> buf(64 * 1024); // mpv's read size
    // Reads until read returns 0 at the end or a negative value on failure, summing only positive
    // counts.
    for (int64_t n; (n = reader.read(buf.data(), buf.size())) > 0;) *bytes += size_t(n);
    return t.nsecsElapsed() / 1e9;
}

// Handle creation is inside the timing, so each post pays a fresh connection and TLS handshake;
// the header list is freed only after cleanup because the handle uses it until then.
double barePost(const Tls& tls, const std::string& url, const std::string& body)
{
    QElapsedTimer t;
    t.start();
    CURL* c = curl_easy_init();
    tls.apply(c);
    size_t got = 0;
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &sinkBytes);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &got);
    curl_easy_perform(c);
    curl_easy_cleanup(c);
    curl_slist_free_all(headers);
    return t.nsecsElapsed() / 1e9;
}

// Takes the vector by value so sorting leaves the caller's order alone; needs at least one value.
// For 5 runs it returns index 2, the middle one.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    bg::InitBridge(argc, argv);
    Quill_Client::Init("127.0.0.1");
    // Set by the bench run script; without all three the program exits with 2.
    const char* base = std::getenv("QMP_BENCH_BASE");
    const char* ca = std::getenv("QMP_BENCH_CA");
    const char* link = std::getenv("QMP_BENCH_LINK");
    if (!base || !ca || !link) {
        std::fprintf(stderr, "bench_cloud: run through bench/run cloud\n");
        return 2;
    }
    bg::Settings& s = bg::bridge()->settings();
    s.setAppName("QuillMediaPlayer");
    s.setVersion("1.0.0");
    // Both hosts point at the reference service and the client uses the same CA file as the curl
    // baselines, so every side checks the same certificate.
    s.set(bg::keys::kHost, bg::Value(std::string(base) + "/goapi"));
    s.set(bg::keys::kEncHost, bg::Value(std::string(base) + "/goapi"));
    s.set(bg::keys::kCaFile, bg::Value(ca));
    const Tls tls{ca};

    EncNet net;
    // -99 marks no answer yet; the loop pumps events, waiting up to 100 ms at a time, until a
    // callback stores a code, so code must be reset to -99 before each request.
    auto wait = [&](int* code) {
        while (*code == -99) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    };
    int code = -99;
    std::string result;
    net.getLinkList(link, [&](int c, const std::string&, const std::string& r) {
        code = c;
        result = r;
    });
    wait(&code);
    const QList<FileItemInfo> files = EncNet::parseLinkList(result, link);
    if (code != 0 || files.isEmpty()) {
        std::fprintf(stderr, "bench_cloud: link list failed (%d)\n", code);
        return 1;
    }
    const FileItemInfo f = files.first();
    code = -99;
    net.getPlayAuthority(f.id, f.account_id, f.show_id, link, [&](int c, const std::string&, const std::string& r) {
        code = c;
        result = r;
    });
    wait(&code);
    const player::PlayAddress address =
        player::classifyPlayAddress(QString::fromStdString(EncNet::parsePlayAddress(result)));
    std::string key;
    // The key is decoded from the play address; either a non-zero code or a key that fails to
    // decode ends the run with 1.
    if (code != 0 || !player::decodeCloudKey(address.key, &key)) {
        std::fprintf(stderr, "bench_cloud: play authority failed (%d)\n", code);
        return 1;
    }
    const std::string url = address.target.toStdString();

    // QMP_BENCH_ONLY=<name> runs one of the two (for profiling).
    const QByteArray only = qgetenv("QMP_BENCH_ONLY");
    // An empty QMP_BENCH_ONLY selects every benchmark.
    auto wanted = [&](const char* name) { return only.isEmpty() || only == name; };

    // Stream read.
    if (wanted("cloud_stream_read")) {
        std::vector<double> ours, plain;
        size_t bytesOurs = 0, bytesPlain = 0;
        // Ours and plain alternate for five rounds so load changes fall on both; the byte counts
        // kept are those of the last round.
        for (int i = 0; i < 5; ++i) {
            ours.push_back(decryptingRead(url, key, &bytesOurs));
            plain.push_back(plainDownload(tls, url, &bytesPlain));
        }
        // Equal non-zero counts confirm the decrypted stream is as long as the raw download.
        if (bytesOurs != bytesPlain || bytesOurs == 0) {
            std::fprintf(stderr, "bench_cloud: byte counts differ (%zu vs %zu)\n", bytesOurs, bytesPlain);
            return 1;
        }
        benchReport("cloud_stream_read", (long long)bytesOurs, median(ours), median(plain));
    }
    if (!wanted("cloud_request_round_trip")) return 0;

    // Request round trip.
    const int n = 100;
    Json::Value p(Json::objectValue);
    p["app_name"] = "QuillMediaPlayer";
    p["net_url"] = std::string(base) + "/goapi/versionCheck";
    Json::Value wrapper(Json::objectValue);
    // The envelope is built and encrypted once, outside the timed loop, so the baseline pays only
    // for transport.
    wrapper["params"] = bg::bridge()->codec().encrypt(net.buildParams(p.toStyledString()), Base::envelopeKey());
    wrapper["version"] = 200;
    const std::string body = wrapper.toStyledString();
    const std::string checkUrl = std::string(base) + "/goapi/versionCheck";
    double oursTotal = 0, baseTotal = 0;
    // Each round times one version check through EncNet, including delivery of its callback, then
    // one bare post; the totals over all 100 rounds are reported, not medians.
    for (int i = 0; i < n; ++i) {
        QElapsedTimer t;
        t.start();
        code = -99;
        net.versionCheck([&](int c, const std::string&, const std::string&) { code = c; });
        wait(&code);
        oursTotal += t.nsecsElapsed() / 1e9;
        if (code != 0) {
            std::fprintf(stderr, "bench_cloud: version check failed (%d)\n", code);
            return 1;
        }
        baseTotal += barePost(tls, checkUrl, body);
    }
    benchReport("cloud_request_round_trip", n, oursTotal, baseTotal);
    return 0;
}
