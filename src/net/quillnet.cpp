/*
 * Runs one HTTPS POST per QuillNet object over libcurl and returns its status, body and headers,
 * with a hex MD5 helper beside it. Init and Uninit guard libcurl's process-wide setup with a mutex
 * and a flag, and keep the domain that webDomain() hands out. post() builds an easy handle from
 * the object's headers, time-outs and TLS settings, then drives it through a multi handle in short
 * polls so that either cancel flag can stop it, while writeBody and writeHeader fill the response.
 * A failed transfer leaves an empty body, libcurl's error number as the code and, for a refused
 * certificate, a reason.
 */
#include "net/quillnet.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

namespace Quill_Client {

namespace {
std::mutex g_lock;
bool g_initialised = false;
std::string g_domain;

struct Sink
{
    std::string* body;
    bool overflow = false;
};

// Appends each chunk libcurl delivers but refuses the one that would pass kMaxBody: with 33554000
// bytes held, a 1000-byte chunk makes 33555000, over the 33554432 limit, so nothing is appended
// and returning 0 ends the transfer.
size_t writeBody(char* data, size_t size, size_t n, void* userdata)
{
    auto* sink = static_cast<Sink*>(userdata);
    const size_t len = size * n;
    if (sink->body->size() + len > QuillNet::kMaxBody) {
        sink->overflow = true;
        return 0; // libcurl ends the transfer with a write error
    }
    sink->body->append(data, len);
    return len;
}

// Keeps each line with a colon under its lowercased name and a value trimmed of blanks and the
// closing CR LF, so "Content-Type:  text/html" becomes content-type = text/html; a status line has
// no colon and is skipped, and a later header of the same name replaces an earlier one.
size_t writeHeader(char* data, size_t size, size_t n, void* userdata)
{
    auto* headers = static_cast<std::map<std::string, std::string>*>(userdata);
    const size_t len = size * n;
    std::string line(data, len);
    const size_t colon = line.find(':');
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        std::string value = line.substr(colon + 1);
        while (!value.empty() && std::isspace(static_cast<unsigned char>(value.front())))
            value.erase(value.begin());
        while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back())))
            value.pop_back();
        (*headers)[name] = value;
    }
    return len;
}

// How often a transfer looks at its cancel flags while it waits.
constexpr int kCancelLookMs = 25;

struct CurlFree
{
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListFree
{
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct MultiFree
{
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
} // namespace

// The domain is replaced on every call, but libcurl is set up only by the first call that
// succeeds; a failed setup returns -1 and leaves the flag down, so a later call tries again.
int Init(const std::string& domain)
{
    std::lock_guard<std::mutex> g(g_lock);
    g_domain = domain;
    if (g_initialised) return 0;
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return -1;
    g_initialised = true;
    return 0;
}

// Only undoes a setup that happened, so a second call, or one without Init, does nothing.
void Uninit()
{
    std::lock_guard<std::mutex> g(g_lock);
    if (!g_initialised) return;
    curl_global_cleanup();
    g_initialised = false;
}

std::string webDomain()
{
    std::lock_guard<std::mutex> g(g_lock);
    return g_domain;
}

QuillNet::QuillNet(const std::string&) {}

void QuillNet::appendHeader(const std::string& name, const std::string& value)
{
    // A header text with a line break would start a header of its own.
    if (name.find_first_of("\r\n:") != std::string::npos ||
        value.find_first_of("\r\n") != std::string::npos)
        return;
    headers_.push_back(name + ": " + value);
}

void QuillNet::setVerifyPeer(bool verify) { verifyPeer_ = verify; }
void QuillNet::setCaFile(const std::string& path) { caFile_ = path; }

void QuillNet::setTimeouts(long connectMs, long totalMs)
{
    connectMs_ = connectMs;
    totalMs_ = totalMs;
}

QuillResponse QuillNet::post(const std::string& address, const std::string& body)
{
    QuillResponse r;
    std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    if (!curl) {
        r.code = CURLE_FAILED_INIT;
        return r;
    }
    // curl_slist_append returns the head of the list it grew, so the held pointer is released
    // before the new one is taken rather than freed under it.
    std::unique_ptr<curl_slist, ListFree> list;
    for (const std::string& h : headers_) {
        curl_slist* next = curl_slist_append(list.get(), h.c_str());
        if (!next) {
            r.code = CURLE_OUT_OF_MEMORY;
            return r;
        }
        list.release();
        list.reset(next);
    }
    Sink sink{&r.body};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, address.c_str());
    // The bearer token never travels in clear.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &writeBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &writeHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &r.headers);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, connectMs_);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, totalMs_);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, verifyPeer_ ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, verifyPeer_ ? 2L : 0L);
    if (!caFile_.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, caFile_.c_str());
    // libcurl writes its error text here during the transfer; it is read after the loop to tell a
    // refused host name from other certificate refusals.
    char errorText[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    // Driven here rather than by curl_easy_perform, so that a cancel ends
    // the transfer at once instead of at libcurl's next look (up to a
    // second, or a whole time-out while a name is being resolved).
    std::unique_ptr<CURLM, MultiFree> multi(curl_multi_init());
    if (!multi || curl_multi_add_handle(multi.get(), c) != CURLM_OK) {
        r.code = CURLE_FAILED_INIT;
        return r;
    }
    CURLcode rc = CURLE_OK;
    bool done = false;
    // Each turn looks at the cancel flags, lets libcurl advance, takes its completion message,
    // then waits at most kCancelLookMs for activity, so a cancel is seen within about 25 ms.
    while (!done) {
        if (cancelled()) {
            rc = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            rc = CURLE_FAILED_INIT;
            break;
        }
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == c) {
                rc = msg->data.result;
                done = true;
            }
        }
        if (done) break;
        if (running == 0) {
            // Ended without a message: nothing more will come.
            rc = CURLE_RECV_ERROR;
            break;
        }
        curl_multi_poll(multi.get(), nullptr, 0, kCancelLookMs, nullptr);
    }
    // The easy handle leaves the multi handle before either is cleaned up; the unique_ptrs then
    // free the multi handle, the header list and the easy handle in that order.
    curl_multi_remove_handle(multi.get(), c);
    if (rc != CURLE_OK) {
        r.code = int(rc);
        // A partial answer is dropped so that a caller never takes half a body for the reply.
        r.body.clear();
        if (rc == CURLE_PEER_FAILED_VERIFICATION) {
            // libcurl checks the name itself after the chain; its refusal
            // of the name is told in its error text.
            long verify = X509_V_OK;
            curl_easy_getinfo(c, CURLINFO_SSL_VERIFYRESULT, &verify);
            const std::string why(errorText);
            if (verify == X509_V_ERR_HOSTNAME_MISMATCH || verify == X509_V_ERR_IP_ADDRESS_MISMATCH ||
                why.find("subject name") != std::string::npos || why.find("host name") != std::string::npos)
                r.certificate = QuillResponse::Certificate::OtherHost;
            else if (verify == X509_V_ERR_CERT_HAS_EXPIRED || verify == X509_V_ERR_CERT_NOT_YET_VALID)
                r.certificate = QuillResponse::Certificate::Expired;
            else
                r.certificate = QuillResponse::Certificate::Untrusted;
        }
        return r;
    }
    // Only a completed transfer reaches here, where the code becomes the server's HTTP status
    // instead of libcurl's number.
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    r.code = int(status);
    return r;
}

} // namespace Quill_Client

namespace quill_crypt {

// EVP_Digest with MD5 gives 16 bytes, each written as two lowercase hex digits with the high
// nibble first, so byte 0xa7 becomes "a7" and the whole digest 32 characters.
std::string MD5::md5Data(const std::string& data)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), md, &len, EVP_md5(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
        out += hex[md[i] >> 4];
        out += hex[md[i] & 15];
    }
    return out;
}

} // namespace quill_crypt
