#pragma once
// HTTPS transport of the service client, on libcurl.
//
// One QuillNet per request. TLS peer and host verification are on unless a
// caller switches them off; a CA file (the "ca_file" setting) may be added to
// trust a private service such as the local reference service. Redirects are
// never followed, only https addresses are taken, and connect and
// total time-outs bound every request.
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Quill_Client {

// Initialises the transport once per process (libcurl's global state) and
// remembers the service's web domain. Safe to call more than once.
int Init(const std::string& webDomain);
void Uninit();
std::string webDomain();

struct QuillResponse
{
    // The HTTP status when an answer arrived, else libcurl's error number
    // (6 host not resolved, 7 connect failed, 28 time-out, ...).
    int code = 0;
    std::string body;
    std::map<std::string, std::string> headers;
    // For a refused certificate (code 60): why.
    enum class Certificate { Fine, Untrusted, OtherHost, Expired };
    Certificate certificate = Certificate::Fine;
};

// Set to true (from any thread) to end a transfer under way; it then fails
// with code 42 (aborted) within a few tens of milliseconds, whatever it was
// waiting for (the name, the connection, the answer).
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

class QuillNet
{
public:
    static constexpr long kDefaultConnectTimeoutMs = 10000;
    static constexpr long kDefaultTotalTimeoutMs = 30000;
    // Answers longer than this are cut off with a write error.
    static constexpr size_t kMaxBody = 32u << 20;

    explicit QuillNet(const std::string& name = std::string());

    void appendHeader(const std::string& name, const std::string& value);
    void setVerifyPeer(bool verify);
    void setCaFile(const std::string& path);
    void setTimeouts(long connectMs, long totalMs);
    // Either flag ends the transfer (the caller's, and its client's own).
    void setCancelFlag(CancelFlag flag) { cancel_ = std::move(flag); }
    void setSecondCancelFlag(CancelFlag flag) { cancel2_ = std::move(flag); }

    QuillResponse post(const std::string& address, const std::string& body);

private:
    std::vector<std::string> headers_;
    bool verifyPeer_ = true;
    std::string caFile_;
    long connectMs_ = kDefaultConnectTimeoutMs;
    long totalMs_ = kDefaultTotalTimeoutMs;
    CancelFlag cancel_;
    CancelFlag cancel2_;
    bool cancelled() const { return (cancel_ && cancel_->load()) || (cancel2_ && cancel2_->load()); }
};

} // namespace Quill_Client

namespace quill_crypt {
struct MD5
{
    // Lowercase hexadecimal MD5 digest of the bytes.
    static std::string md5Data(const std::string& data);
};
} // namespace quill_crypt
