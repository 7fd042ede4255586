#pragma once
// A hostile or failing cloud service inside the test process: HTTPS on
// 127.0.0.1 (a free port), speaking the envelope through the bridge codec.
// It serves one link with the files given to it and, by mode, misbehaves the
// way real services and the proxies in front of them do.
#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

namespace qmptest {

class FakeService
{
public:
    enum class Mode {
        Normal,
        HugeError,        // a refusal whose errmsg is megabytes of markup and control characters
        Html502,          // a proxy's HTML page with status 502
        CutStream,        // the stream ends (connection closed) after cutAt bytes
        TokenRefusedOnce, // the token in use is refused once, as after a restart of the service
        SlowBytes,        // the stream sends one byte a second
        Stall,            // service calls are never answered; a stream sends nothing after its headers
        StreamForbidden,  // a stream is refused with HTTP 403
        BadEntries,       // list entries that cannot be read beside good ones
    };
    // The certificate it shows; the CA file it names trusts it except for Untrusted.
    enum class Certificate { Good, Untrusted, OtherHost, Expired };

    struct File
    {
        QString title;
        QByteArray bytes;
    };

    FakeService();
    ~FakeService();
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    bool start(Certificate certificate = Certificate::Good);
    void stop();
    // Sets "host", "enc_host" and "ca_file" of the bridge settings.
    void configureClient() const;

    void setMode(Mode mode);
    void setFiles(const QList<File>& files);
    // Where CutStream ends the stream.
    void setCutAt(qint64 bytes);

    QString base() const;
    // The link of its files.
    QString link() const;
    // Service calls and stream requests received so far.
    int calls() const;
    int streamRequests() const;
    // Service calls being held unanswered now (Stall).
    int heldCalls() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace qmptest
