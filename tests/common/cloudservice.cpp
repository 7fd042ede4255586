/*
 * Runs the cloud-service tool as a child process and talks to it over HTTPS. start() launches it
 * on port 0 with a temporary state folder and waits until its standard output prints a ready line.
 * From that output it parses the base URL, the CA file and the folder-to-link table.
 * configureClient(), fault(), requests() and requestsWithAuthorization() all rely on those parsed
 * values, so they only make sense after start() returned true; stop(), also run by the destructor,
 * ends the process.
 */
#include "cloudservice.h"

#include "bridge/bg.h"
#include "net/quillnet.h"

#include <QElapsedTimer>
#include <QUrl>
#include <QUrlQuery>

namespace qmptest {

// Destruction stops the child, so no service process outlives the object.
CloudService::~CloudService() { stop(); }

void CloudService::stop()
{
    // Nothing to do when never started or already exited, which makes repeated stop() calls
    // harmless.
    if (proc.state() == QProcess::NotRunning) return;
    // Asks the process to end first and only kills it after five seconds without an exit.
    proc.terminate();
    if (!proc.waitForFinished(5000)) {
        proc.kill();
        proc.waitForFinished(2000);
    }
}

bool CloudService::start(const QString& mediaDir, const QStringList& extraArgs)
{
    const QString program = QString::fromUtf8(QMP_BINARY_DIR "/tools/cloud-service/quill-cloud-service");
    // Port 0 lets the service pick a free port, which is why the real address must be read back
    // from its output; its state lives in this object's temporary folder.
    QStringList args{"--media", mediaDir, "--port", "0", "--state", state.path(), "--faults"};
    args += extraArgs;
    proc.setProcessChannelMode(QProcess::SeparateChannels);
    proc.start(program, args);
    if (!proc.waitForStarted(5000)) {
        why = "the service did not start: " + proc.errorString();
        return false;
    }
    QElapsedTimer t;
    t.start();
    QString out;
    // Reads standard output in 500 ms slices for at most 20 seconds, leaving early once the
    // process has exited and nothing more arrives.
    while (!out.contains(QLatin1String("ready\n")) && t.elapsed() < 20000) {
        if (!proc.waitForReadyRead(500) && proc.state() == QProcess::NotRunning) break;
        out += QString::fromUtf8(proc.readAllStandardOutput());
    }
    if (!out.contains(QLatin1String("ready\n"))) {
        // Standard error is appended so the reason shows why startup failed.
        why = "the service did not get ready: " + out + QString::fromUtf8(proc.readAllStandardError());
        return false;
    }
    // For example, the line "link films abc" splits into three parts and maps folder "films" to
    // link "abc"; link lines with any other number of spaces are dropped. The mid() offsets 13 and
    // 9 are the prefix lengths.
    for (const QString& line : out.split('\n')) {
        if (line.startsWith(QLatin1String("listening on "))) baseUrl = line.mid(13).trimmed();
        else if (line.startsWith(QLatin1String("ca file: "))) ca = line.mid(9).trimmed();
        else if (line.startsWith(QLatin1String("link "))) {
            const QStringList parts = line.split(' ');
            if (parts.size() == 3) links.insert(parts[1], parts[2]);
        }
    }
    // Success needs both an address and a CA file; the link table may be empty.
    return !baseUrl.isEmpty() && !ca.isEmpty();
}

void CloudService::configureClient() const
{
    bg::Settings& s = bg::bridge()->settings();
    s.set(bg::keys::kHost, bg::Value((baseUrl + "/goapi").toStdString()));
    s.set(bg::keys::kEncHost, bg::Value((baseUrl + "/goapi").toStdString()));
    s.set(bg::keys::kCaFile, bg::Value(ca.toStdString()));
}

QString CloudService::control(const QString& what) const
{
    Quill_Client::QuillNet net;
    net.setCaFile(ca.toStdString());
    // An empty POST; any status but 200 yields an empty string, which callers read as a failure or
    // as zero.
    const Quill_Client::QuillResponse r = net.post((baseUrl + what).toStdString(), std::string());
    return r.code == 200 ? QString::fromStdString(r.body) : QString();
}

bool CloudService::fault(const QString& name, int count, int ms, const QString& path) const
{
    QUrlQuery q;
    q.addQueryItem("name", name);
    q.addQueryItem("count", QString::number(count));
    q.addQueryItem("ms", QString::number(ms));
    if (!path.isEmpty()) q.addQueryItem("path", path);
    // The answer must begin with "ok"; an empty string from a failed control call gives false.
    return control("/_fault?" + q.toString(QUrl::FullyEncoded)).startsWith("ok");
}

// /_stats answers with space-separated counts; the first is the request total, and a missing or
// non-numeric field becomes 0.
int CloudService::requests() const { return control("/_stats").split(' ').value(0).toInt(); }

int CloudService::requestsWithAuthorization() const
{
    return control("/_stats").trimmed().split(' ').value(1).toInt();
}

} // namespace qmptest
