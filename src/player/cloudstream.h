#pragma once
// Encrypted cloud streams ("enc1"): the file is AES-128-CTR encrypted with a
// per-file key, the counter being the byte offset / 16, so any byte range can
// be fetched and decrypted on its own. The player reads such a stream through
// a stream protocol of its own ("quillenc://<n>"): mpv asks for bytes, we fetch
// them with HTTPS Range requests and decrypt them, and seeking works.
//
// The key never reaches mpv, a request or a log: mpv only sees "quillenc://<n>",
// the stream host only the address without its key.
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

struct mpv_handle;

namespace player {

// Reads the key description of a play address ("quillkey" value): the
// codec's play-key encoding of {"key": <32 hex digits>, "type": "enc1"}.
// False when it does not decode, is of another type or the key is unusable.
bool decodeCloudKey(const QString& encoded, std::string* key16);

// XORs `len` bytes with the "enc1" key stream at byte `offset`.
bool enc1Apply(const std::string& key16, uint64_t offset, unsigned char* data, size_t len);

// Why reading a cloud stream failed, as the user is told.
struct CloudFailure
{
    enum Reason {
        None,
        BrokeOff,             // the connection broke off (cut, closed mid-answer)
        Stalled,              // the service stopped sending, or sent too slowly
        Unreachable,          // the service could not be reached (no name, refused, no answer)
        CertificateUntrusted, // the stream's certificate is not trusted
        CertificateOtherHost, // ... names another host
        CertificateExpired,   // ... has expired (or is not yet valid)
        Refused,              // the service answered with an HTTP status instead of the bytes
        BadAnswer,            // the service answered with other bytes than asked for
    };
    Reason reason = None;
    // Refused: the HTTP status; otherwise libcurl's error number (0 when none).
    int detail = 0;
};

// What the player learns of one registered stream while mpv reads it.
struct CloudStreamState
{
    // Set by the player: an open or read under way ends at once.
    std::atomic<bool> cancelled{false};
    // Set by the reader: a transfer failed after the stream had opened (cut
    // off, stalled, answered with something else), so the end mpv sees is
    // not the file's end.
    std::atomic<bool> broken{false};
    // Set by the reader: why the last transfer that failed did (not for a
    // cancel).
    std::atomic<int> failure{CloudFailure::None};
    std::atomic<int> failureDetail{0};
};

// Reads an encrypted stream over HTTPS (TLS verified, the "ca_file" setting
// trusted too) and hands out the decrypted bytes.
//
// A read where the last one ended goes on with the transfer under way: after
// a small first request at a new place (opening, a seek), reading on asks for
// the rest of the file in one request and takes its bytes as they come,
// decrypted into a small buffer, so a whole file flows through one answer
// without a pause between requests. The transfer waits (the service's sending
// is held back by the connection) while nobody reads; a transfer that breaks
// off after it delivered something is asked again from where it stopped. A
// read elsewhere leaves the transfer and asks for the new place.
//
// While a read waits for bytes, a stream that delivers less than
// kStallBytesPerSecond over kStallSeconds of waiting fails, like a stalled
// local stream (time nobody reads does not count: a slow reader is no stall).
class CloudStreamReader
{
public:
    static constexpr long kStallSeconds = 15;
    static constexpr long kStallBytesPerSecond = 16 * 1024;
    // The first request at a new place asks for this many bytes.
    static constexpr uint64_t kFirstRequest = 256 * 1024;

    CloudStreamReader(const std::string& httpsUrl, const std::string& key16,
                      std::shared_ptr<CloudStreamState> state = nullptr);
    ~CloudStreamReader();
    CloudStreamReader(const CloudStreamReader&) = delete;
    CloudStreamReader& operator=(const CloudStreamReader&) = delete;

    // Asks for the first bytes and learns the size; false when the stream
    // cannot be read.
    bool open();
    // Why the last transfer failed (None after a cancel or a success).
    CloudFailure failure() const { return failure_; }
    // Bytes read (0 at the end, -1 on failure).
    int64_t read(char* buf, uint64_t nbytes);
    // New position, or -1 when it lies beyond the end.
    int64_t seek(int64_t pos);
    int64_t size() const { return size_; }
    // Makes a running and every later transfer fail at once (any thread).
    void cancel();

private:
    enum class Outcome { Bytes, End, Failed };
    bool isCancelled() const;
    // Starts a transfer of the bytes [pos, last] (all from pos on when last
    // is the largest value).
    bool start(uint64_t pos, uint64_t last);
    void stop();
    // Drives the transfer until the buffer reaches `until`, is full, or the
    // transfer ends; Failed when it ended in a failure.
    Outcome pump(uint64_t until);
    Outcome finish();
    bool failed(CloudFailure::Reason reason, int detail);

    struct Curl;
    std::unique_ptr<Curl> curl_;
    std::string url_;
    std::string key_;
    int64_t size_ = -1;
    uint64_t pos_ = 0;
    std::atomic<bool> cancelled_{false};
    std::shared_ptr<CloudStreamState> state_;
    CloudFailure failure_;
};

// Registers the protocol with an mpv handle (before mpv_initialize or after).
bool registerCloudProtocol(mpv_handle* mpv);
// Registers one stream; returns what mpv opens ("quillenc://<n>").
QString addCloudStream(const QString& httpsUrl, const std::string& key16);
// Forgets the stream; an open or read of it still under way ends.
void removeCloudStream(const QString& address);
// Ends an open or read of the stream under way (it stays registered).
void cancelCloudStream(const QString& address);
// True when the stream failed after it had opened: its end is not the file's.
bool cloudStreamBroken(const QString& address);
// Why the stream's last transfer failed (None when none did).
CloudFailure cloudStreamFailure(const QString& address);

} // namespace player
