// quill-cloud-service: the reference cloud service of QuillMediaPlayer.
// Serves each folder of a media directory as one cloud link over HTTPS,
// answers the service client's signed, encrypted envelope and streams the
// files encrypted ("enc1"). See README.md beside this file.
#include "servicecrypto.h"

#include <httplib.h>
#include <json/json.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

// Passed to posix_spawnp so that ffprobe inherits this process's environment, including the PATH
// that is searched for it.
extern char** environ;

namespace {

// Wrappers must carry exactly this version. Every answer also reports it, except the one fault
// answer that reports a higher version.
constexpr int kProtocolVersion = 200;
// Allowed distance, in either direction, between the client's req_time and this host's clock. For
// example, with the clock at 1000, a req_time of 1301 is refused and 700 is accepted.
constexpr int kMaxClockSkewSeconds = 300;

// Service error codes (the "errcode" of an answer).
enum ErrCode {
    ErrBadEnvelope = 10001,
    ErrBadVersion = 10002,
    ErrBadSignature = 10003,
    ErrExpired = 10004,
    ErrBadToken = 10005,
    ErrNoAccess = 10006,
    ErrNoFile = 10007,
    ErrNoLink = 10008,
    ErrBadParams = 10009,
    // Returned by versionCheck when the client's app_version is below the configured minimum, or
    // when the version_low fault is taken.
    ErrVersionLow = -10010,
};

// Settings from the command line, held in g_opt and read by every handler. parseArgs rejects both
// envelope keys unless each is exactly 16 characters long.
struct Options
{
    std::string media;
    std::string bind = "127.0.0.1";
    int port = 18443;
    // State directory for the link secret, the certificate and key when none is given, and
    // links.txt.
    std::string state = "cloud-service-state";
    std::string cert, key;
    // Reported by versionCheck as both latest_version and min_version.
    std::string minVersion = "1.0.0";
    std::string envelopeKeyRelease = "Qu1llR3l3aseK3y!";
    std::string envelopeKeyDebug = "Qu1llD3bugK3y#16";
    std::string salt = "qmp-sign-salt-17c";
    // When empty, loadLinks reads the secret from the state directory or creates and stores one
    // there.
    std::string linkSecret;
    // Only with this set are the /_fault and /_stats routes added. Without it g_faults stays
    // empty, so takeFault never matches.
    bool faults = false;
    bool probe = true;
};

// One regular file of a link's folder, as listed by getLinkList and served under /stream/.
struct FileEntry
{
    // Numbered across all links, starting at 1, so no two files share an id.
    int id = 0;
    int accountId = 0;
    int showId = 0;
    int orderNum = 0;
    std::string type;
    std::string title;
    // Text "HH:MM:SS" from probeDuration, or empty when unknown.
    std::string duration;
    int64_t size = 0;
    std::string path;
    // Random raw bytes made afresh at each start. They are sent hex-encoded as jkey and handed to
    // svc::enc1Apply while streaming.
    std::string jkey;     // 16 bytes
    // Hex of 16 random bytes. That gives 32 characters, matching the /stream/ route pattern.
    std::string streamId; // unguessable part of the stream address
};

// One subfolder of the media directory. Its key comes from the link secret and the folder name, so
// it is the same across restarts while the secret is. Its token is random at each start.
struct Link
{
    int id = 0;
    int accountId = 0;
    std::string folder;
    std::string key;
    // Returned by resolveLink. Every other link call must present it as "Authorization: Bearer
    // <token>".
    std::string token;
    std::vector<FileEntry> files;
};

// One armed fault, added through /_fault and used up by takeFault.
struct Fault
{
    std::string name;
    // Uses left. takeFault erases the fault once this reaches zero.
    int count = 0;
    // Sleep time of the delay fault, in milliseconds.
    int ms = 0;
    std::string path; // only requests to this path, when set
};

Options g_opt;
std::vector<Link> g_links;
// Maps a streamId to its entry inside g_links. The pointers stay valid only because g_links is not
// changed after loadLinks fills this map.
std::map<std::string, const FileEntry*> g_streams;
// Guards g_faults, which the fault endpoint and all request handlers reach from the server's
// threads.
std::mutex g_faultLock;
std::vector<Fault> g_faults;
std::atomic<int> g_requests{0};
// Requests that carried an Authorization header. /_stats reports this after the total.
std::atomic<int> g_withAuthorization{0};

std::string lower(std::string s)
{
    // Casting to unsigned char keeps bytes above 127 from reaching std::tolower as negative
    // values.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

std::string suffix(const std::string& name)
{
    // Uses the last dot, so "show.part1.MKV" gives "mkv" and a name with no dot gives "".
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : lower(name.substr(dot + 1));
}

std::string mediaType(const std::string& name)
{
    // Compared against the lowered suffix, so "EP1.MP4" counts as video. Files with any other
    // suffix are still listed, typed "other".
    static const char* video[] = {"mp4", "mkv", "avi", "mov", "webm", "wmv", "flv", "m4v", "mpg", "mpeg", "ts"};
    static const char* audio[] = {"mp3", "wav", "flac", "aac", "ogg", "m4a", "wma", "opus"};
    const std::string s = suffix(name);
    for (const char* v : video)
        if (s == v) return "video";
    for (const char* a : audio)
        if (s == a) return "audio";
    return "other";
}

// Duration through ffprobe when it is installed (started with an argument
// list, never through a shell); "" when it cannot be read.
std::string probeDuration(const std::string& path)
{
    // With --no-probe, every duration is left empty and ffprobe is never started.
    if (!g_opt.probe) return std::string();
    int fds[2];
    if (pipe(fds) != 0) return std::string();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child writes its stdout into the pipe and drops the read end. Its stderr goes to
    // /dev/null, so ffprobe's error text never mixes into the number.
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = {"ffprobe", "-v", "error", "-show_entries", "format=duration",
                                     "-of", "default=nw=1:nk=1", path};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "ffprobe", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent must close its write end; otherwise read below never sees end-of-file once
    // ffprobe exits.
    close(fds[1]);
    std::string out;
    if (rc == 0) {
        char buf[256];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
        // Reaps the child so that no zombie is left per probed file.
        int status = 0;
        waitpid(pid, &status, 0);
    }
    close(fds[0]);
    char* end = nullptr;
    const double secs = std::strtod(out.c_str(), &end);
    // No digits, a negative value or NaN (which fails secs >= 0), or more than 99 hours all give
    // "". The cap keeps the hours to two digits.
    if (end == out.c_str() || !(secs >= 0) || secs > 99 * 3600.0) return std::string();
    // Rounds to whole seconds and splits them. For example, 3725.4 becomes 3725, written as
    // "01:02:05".
    const long s = std::lround(secs);
    char text[16];
    std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", s / 3600, (s / 60) % 60, s % 60);
    return text;
}

// Names of the visible subfolders (wantDirs) or regular files in dir, sorted bytewise. stat
// follows symbolic links, so linked folders and files count by their targets. Any entry stat
// cannot read is skipped, and a missing dir gives an empty list.
std::vector<std::string> listDir(const std::string& dir, bool wantDirs)
{
    std::vector<std::string> out;
    DIR* d = opendir(dir.c_str());
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n.empty() || n[0] == '.') continue;
        struct stat st;
        if (stat((dir + "/" + n).c_str(), &st) != 0) continue;
        if (wantDirs ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)) out.push_back(n);
    }
    closedir(d);
    // Sorting fixes link ids, file ids and order_num for a given directory content, whatever order
    // readdir returns.
    std::sort(out.begin(), out.end());
    return out;
}

// Whole file as bytes. A file that cannot be opened yields empty text.
std::string readFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Builds g_links and g_streams from the media directory once, before the server starts. On
// failure, error holds the reason.
bool loadLinks(std::string* error)
{
    std::string secret = g_opt.linkSecret;
    if (secret.empty()) {
        const std::string secretPath = g_opt.state + "/link-secret";
        secret = readFile(secretPath);
        if (secret.empty()) {
            secret = svc::hex(svc::randomBytes(16));
            // Stored so that later starts derive the same link keys. An empty stored file counts
            // as missing and is replaced.
            std::ofstream(secretPath) << secret;
        }
    }
    int nextFile = 1;
    int linkId = 0;
    for (const std::string& folder : listDir(g_opt.media, true)) {
        Link l;
        l.id = ++linkId;
        // Account ids follow link ids, starting at 1001 for the first folder.
        l.accountId = 1000 + l.id;
        l.folder = folder;
        // The first 20 characters of the hash text. The "|link|" separator and the folder name
        // make each folder's key differ.
        l.key = svc::hex(svc::sha256(secret + "|link|" + folder)).substr(0, 20);
        l.token = svc::hex(svc::randomBytes(24));
        int order = 0;
        const std::string dir = g_opt.media + "/" + folder;
        for (const std::string& name : listDir(dir, false)) {
            FileEntry f;
            f.id = nextFile++;
            f.accountId = l.accountId;
            f.showId = l.id;
            // order_num restarts at 1 in each folder, while id keeps counting across folders.
            f.orderNum = ++order;
            f.type = mediaType(name);
            f.title = name;
            f.path = dir + "/" + name;
            struct stat st;
            if (stat(f.path.c_str(), &st) == 0) f.size = int64_t(st.st_size);
            f.duration = probeDuration(f.path);
            f.jkey = svc::randomBytes(16);
            f.streamId = svc::hex(svc::randomBytes(16));
            l.files.push_back(f);
        }
        g_links.push_back(std::move(l));
    }
    // Filled only after every Link has been moved into g_links. Pointers taken earlier would
    // dangle when the vector grows.
    for (const Link& l : g_links)
        for (const FileEntry& f : l.files) g_streams[f.streamId] = &f;
    // A folder with no files still makes a link; only a media directory without subfolders fails.
    if (g_links.empty()) {
        *error = "no folders in " + g_opt.media;
        return false;
    }
    return true;
}

// ---- Faults -------------------------------------------------------------------

// Takes one use of the first fault named in `names` that applies to `path`.
bool takeFault(const std::vector<std::string>& names, const std::string& path, Fault* out)
{
    // Faults are checked in the order they were added. A fault with a path applies only to
    // requests for that exact path.
    std::lock_guard<std::mutex> g(g_faultLock);
    for (auto it = g_faults.begin(); it != g_faults.end(); ++it) {
        if (std::find(names.begin(), names.end(), it->name) == names.end()) continue;
        if (!it->path.empty() && it->path != path) continue;
        *out = *it;
        // Erasing invalidates it, but the loop returns at once. out already holds a copy of the
        // fault.
        if (--it->count <= 0) g_faults.erase(it);
        return true;
    }
    return false;
}

// ---- Envelope -----------------------------------------------------------------

Json::Value parse(const std::string& text, bool* ok)
{
    Json::CharReaderBuilder b;
    // Text after the top-level value makes parsing fail rather than being ignored.
    b["failIfExtra"] = true;
    // Bounds how deeply values may nest. Any exception the reader throws is reported as failure
    // through ok.
    b["stackLimit"] = 100;
    Json::Value v;
    std::string errs;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    try {
        *ok = r->parse(text.data(), text.data() + text.size(), &v, &errs);
    } catch (...) {
        *ok = false;
    }
    return v;
}

// Text of one value for the signature. Booleans become "1" and "0", numbers use their decimal form
// (reals with the stream's default precision), and null, arrays and objects give "".
std::string scalarText(const Json::Value& v)
{
    switch (v.type()) {
    case Json::stringValue: return v.asString();
    case Json::intValue: return std::to_string(v.asInt64());
    case Json::uintValue: return std::to_string(v.asUInt64());
    case Json::realValue: {
        std::ostringstream s;
        s << v.asDouble();
        return s.str();
    }
    case Json::booleanValue: return v.asBool() ? "1" : "0";
    default: return std::string();
    }
}

// Builds the text whose MD5 the client sends as sign. Names are sorted bytewise and sign itself is
// left out. For example, {b:2, a:"x", l:[1,"y"]} gives "a=x&b=2&l=1,y&" followed by "&" and the
// salt.
std::string signingText(const Json::Value& obj)
{
    std::vector<std::string> names = obj.getMemberNames();
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& n : names) {
        if (n == "sign") continue;
        const Json::Value& v = obj[n];
        std::string value;
        if (v.isArray()) {
            for (Json::ArrayIndex i = 0; i < v.size(); ++i) {
                if (i) value += ',';
                // Array elements that are neither strings nor numbers still leave their comma, so
                // [1,null,2] gives "1,,2".
                if (v[i].isString() || v[i].isNumeric()) value += scalarText(v[i]);
            }
        } else {
            value = scalarText(v);
        }
        text += n + "=" + value + "&";
    }
    return text + "&" + g_opt.salt;
}

struct Call
{
    // The decrypted, signature-checked inner object.
    Json::Value params;
    // Used again to encrypt the answer, so a client using the debug key gets an answer it can
    // open.
    std::string key; // envelope key the client used
    std::string token;
};

// Every envelope answer, including errors, is sent with HTTP 200. The outcome is in errcode.
void answerJson(httplib::Response& res, const Json::Value& v)
{
    res.status = 200;
    res.set_content(v.toStyledString(), "application/json");
}

void answerError(httplib::Response& res, int code, const std::string& msg)
{
    Json::Value v(Json::objectValue);
    v["errcode"] = code;
    v["errmsg"] = msg;
    v["encrypt"] = 0;
    v["version"] = kProtocolVersion;
    answerJson(res, v);
}

// Checks version, envelope, signature and time; false with the answer set.
bool openEnvelope(const httplib::Request& req, httplib::Response& res, Call* call)
{
    bool ok = false;
    const Json::Value wrapper = parse(req.body, &ok);
    if (!ok || !wrapper.isObject() || !wrapper["params"].isString()) {
        answerError(res, ErrBadEnvelope, "bad envelope");
        return false;
    }
    if (!wrapper["version"].isInt() || wrapper["version"].asInt() != kProtocolVersion) {
        answerError(res, ErrBadVersion, "unsupported protocol version");
        return false;
    }
    std::string plain;
    // The release key is tried first. When neither key opens params, the answer is the same as for
    // a malformed wrapper.
    if (svc::envelopeDecrypt(wrapper["params"].asString(), g_opt.envelopeKeyRelease, &plain))
        call->key = g_opt.envelopeKeyRelease;
    else if (svc::envelopeDecrypt(wrapper["params"].asString(), g_opt.envelopeKeyDebug, &plain))
        call->key = g_opt.envelopeKeyDebug;
    else {
        answerError(res, ErrBadEnvelope, "bad envelope");
        return false;
    }
    call->params = parse(plain, &ok);
    if (!ok || !call->params.isObject() || !call->params["sign"].isString()) {
        answerError(res, ErrBadParams, "bad parameters");
        return false;
    }
    // The client's sign is lowered first, so hex in either case is accepted.
    if (svc::md5Hex(signingText(call->params)) != lower(call->params["sign"].asString())) {
        answerError(res, ErrBadSignature, "bad signature");
        return false;
    }
    const Json::Value& t = call->params["req_time"];
    const long long now = (long long)std::time(nullptr);
    // req_time must be a JSON integer. A string or a real is refused the same way as a stale time.
    if (!t.isInt64() || std::llabs(t.asInt64() - now) > kMaxClockSkewSeconds) {
        answerError(res, ErrExpired, "request time out of range");
        return false;
    }
    const std::string auth = req.get_header_value("Authorization");
    // A prefix test. Without a Bearer header the token stays empty, and operate answers
    // ErrBadToken for every call needing one.
    if (auth.rfind("Bearer ", 0) == 0) call->token = auth.substr(7);
    return true;
}

const Link* linkOfToken(const std::string& token)
{
    // An empty token never matches, even if some link's token were empty.
    if (token.empty()) return nullptr;
    for (const Link& l : g_links)
        if (l.token == token) return &l;
    return nullptr;
}

// Only JSON integers that fit in int64 count. Strings such as "5", reals and missing names give
// -1, which matches no link, file or account id, since those all start at 1 or above.
int64_t intParam(const Json::Value& p, const char* name)
{
    const Json::Value& v = p[name];
    return (v.type() == Json::intValue || v.type() == Json::uintValue) && v.isInt64() ? v.asInt64() : -1;
}

// Stream addresses reuse the Host the client sent, so they reach the server by the name the client
// used. A Host with a slash, backslash, @ or space is replaced by the bind address and port.
std::string baseAddress(const httplib::Request& req)
{
    std::string host = req.get_header_value("Host");
    if (host.empty() || host.find_first_of("/\\@ ") != std::string::npos)
        host = g_opt.bind + ":" + std::to_string(g_opt.port);
    return "https://" + host;
}

// Compares dotted versions number by number, padding to three parts. For example, "1.2" is [1,2,0]
// and "1.10.0" is not below "1.9.0", since 10 > 9. Non-numeric parts read as 0, so an empty
// version is below "1.0.0".
bool versionBelow(const std::string& have, const std::string& min)
{
    auto parts = [](const std::string& v) {
        std::vector<long> out;
        std::stringstream s(v);
        std::string p;
        while (std::getline(s, p, '.')) out.push_back(std::strtol(p.c_str(), nullptr, 10));
        while (out.size() < 3) out.push_back(0);
        return out;
    };
    return parts(have) < parts(min);
}

// The operation's result object, or an error answer.
bool operate(const std::string& path, const httplib::Request& req, const Call& call,
             httplib::Response& res, Json::Value* result)
{
    const Json::Value& p = call.params;
    if (path == "/goapi/versionCheck") {
        Fault f;
        const std::string have = p["app_version"].isString() ? p["app_version"].asString() : "";
        // The version_low fault forces the refusal even for a current client.
        if (takeFault({"version_low"}, path, &f) || versionBelow(have, g_opt.minVersion)) {
            answerError(res, ErrVersionLow, "当前版本过低，请升级到最新版本！");
            return false;
        }
        (*result)["latest_version"] = g_opt.minVersion;
        (*result)["min_version"] = g_opt.minVersion;
        return true;
    }
    if (path == "/goapi/user/enc/resolveLink") {
        const std::string key = p["link_key"].isString() ? p["link_key"].asString() : "";
        for (const Link& l : g_links) {
            // The key must match a link exactly. An empty or non-string link_key matches none.
            if (!key.empty() && l.key == key) {
                (*result)["link_id"] = l.id;
                (*result)["token"] = l.token;
                return true;
            }
        }
        answerError(res, ErrNoLink, "链接不存在或已失效");
        return false;
    }
    const Link* link = linkOfToken(call.token);
    if (!link) {
        answerError(res, ErrBadToken, "invalid token");
        return false;
    }
    if (path == "/goapi/user/enc/getLinkList") {
        // A valid token opens only its own link, so asking for another link_id is refused.
        if (intParam(p, "link_id") != link->id) {
            answerError(res, ErrNoAccess, "no access to this link");
            return false;
        }
        Json::Value list(Json::arrayValue);
        for (const FileEntry& f : link->files) {
            Json::Value e(Json::objectValue);
            e["id"] = f.id;
            e["account_id"] = f.accountId;
            e["show_id"] = f.showId;
            e["file_id"] = f.id;
            e["order_num"] = f.orderNum;
            e["type"] = f.type;
            e["title"] = f.title;
            e["duration"] = f.duration;
            e["size"] = Json::Int64(f.size);
            list.append(e);
        }
        Fault f;
        // Each fault bends the otherwise correct list. For example, list_dupes repeats the first
        // entry, and list_mistyped gives the first and second entries values of the wrong JSON
        // types. Each is skipped when the list is empty.
        if (takeFault({"list_empty", "list_notarray", "list_mistyped", "list_dupes", "list_control"}, path, &f)) {
            if (f.name == "list_empty") list = Json::Value(Json::arrayValue);
            if (f.name == "list_notarray") {
                (*result)["list"] = Json::Value(Json::objectValue);
                return true;
            }
            if (f.name == "list_mistyped" && list.size()) {
                list[0]["id"] = "1";
                list[0]["size"] = "big";
                if (list.size() > 1) list[1]["duration"] = 63;
            }
            if (f.name == "list_dupes" && list.size()) list.append(list[0]);
            if (f.name == "list_control" && list.size())
                list[0]["title"] = std::string("bad\x01na\nme\x7f.mp4");
        }
        (*result)["list"] = list;
        return true;
    }
    if (path == "/goapi/user/enc/getPlayAuthority") {
        const int64_t id = intParam(p, "link_relate_id");
        for (const FileEntry& f : link->files) {
            // All three ids must match one file of the token's link, so ids from another link are
            // refused.
            if (f.id == id && intParam(p, "account_id") == f.accountId &&
                intParam(p, "show_id") == f.showId) {
                (*result)["url"] = baseAddress(req) + "/stream/" + f.streamId;
                (*result)["jkey"] = svc::hex(f.jkey);
                Fault fault;
                if (takeFault({"play_nourl", "play_nojkey"}, path, &fault))
                    result->removeMember(fault.name == "play_nourl" ? "url" : "jkey");
                return true;
            }
        }
        answerError(res, ErrNoFile, "文件不存在或无权访问");
        return false;
    }
    answerError(res, ErrBadParams, "unknown operation");
    return false;
}

// Handles all four envelope routes. Faults that break the transport or the answer's shape are
// taken before the envelope is even read, so they apply to requests that are otherwise invalid
// too.
void handleEnvelope(const httplib::Request& req, httplib::Response& res)
{
    ++g_requests;
    if (req.has_header("Authorization")) ++g_withAuthorization;
    const std::string path = req.path;
    Fault f;
    // A delay may be combined with any later fault on the same request.
    if (takeFault({"delay"}, path, &f)) std::this_thread::sleep_for(std::chrono::milliseconds(f.ms));
    if (takeFault({"http500"}, path, &f)) {
        res.status = 500;
        res.set_content("internal failure (fault)", "text/plain");
        return;
    }
    if (takeFault({"nonjson"}, path, &f)) {
        res.status = 200;
        res.set_content("<html>not json</html>", "text/html");
        return;
    }
    if (takeFault({"reset"}, path, &f)) {
        // Announces a long body, sends part of it and drops the connection.
        res.status = 200;
        res.set_content_provider(4096, "application/json", [](size_t offset, size_t, httplib::DataSink& sink) {
            // The first call writes only the opening text. Returning false on the next call ends
            // the response short of its announced 4096 bytes.
            if (offset > 0) return false;
            const std::string part = "{\"errcode\": 0, \"result\": \"";
            sink.write(part.data(), part.size());
            return true;
        });
        return;
    }
    Json::Value a(Json::objectValue);
    // Each of these faults sends a well-formed HTTP answer whose fields are missing, of the wrong
    // type or not encrypted as claimed, in place of a real answer.
    if (takeFault({"errcode", "errcode_nomsg", "no_errcode", "empty_result", "missing_result",
                   "newer_version", "plain", "undecryptable"},
                  path, &f)) {
        if (f.name == "errcode") {
            answerError(res, 12345, "refused by fault");
        } else if (f.name == "errcode_nomsg") {
            a["errcode"] = 12346;
            answerJson(res, a);
        } else if (f.name == "no_errcode") {
            a["result"] = "{}";
            answerJson(res, a);
        } else if (f.name == "empty_result" || f.name == "missing_result") {
            a["errcode"] = 0;
            a["encrypt"] = 1;
            a["version"] = kProtocolVersion;
            if (f.name == "empty_result") a["result"] = "";
            answerJson(res, a);
        } else if (f.name == "newer_version") {
            a["errcode"] = 0;
            a["encrypt"] = 1;
            a["version"] = kProtocolVersion + 1;
            a["result"] = "anything";
            answerJson(res, a);
        } else if (f.name == "plain") {
            a["errcode"] = 0;
            a["encrypt"] = 0;
            a["version"] = 999;
            a["result"] = "{\"plain\": true}";
            answerJson(res, a);
        } else { // undecryptable
            a["errcode"] = 0;
            a["encrypt"] = 1;
            a["version"] = kProtocolVersion;
            a["result"] = "{\"plain\": true}";
            answerJson(res, a);
        }
        return;
    }
    Call call;
    if (!openEnvelope(req, res, &call)) return;
    Json::Value result(Json::objectValue);
    if (!operate(path, req, call, res, &result)) return;
    a["errcode"] = 0;
    a["errmsg"] = "";
    a["encrypt"] = 1;
    a["version"] = kProtocolVersion;
    // The inner result goes out as text encrypted with the key that opened the request.
    a["result"] = svc::envelopeEncrypt(result.toStyledString(), call.key);
    answerJson(res, a);
}

// ---- Streams --------------------------------------------------------------------

void handleStream(const httplib::Request& req, httplib::Response& res)
{
    // matches[1] is the 32-character id captured by the route pattern. Unknown ids get 404 with no
    // body.
    auto it = g_streams.find(req.matches[1]);
    if (it == g_streams.end()) {
        res.status = 404;
        return;
    }
    const FileEntry* f = it->second;
    const uint64_t size = uint64_t(f->size);
    // Ranges are ours to serve: the library's own handling is switched off.
    const_cast<httplib::Request&>(req).ranges.clear();
    uint64_t first = 0, last = size ? size - 1 : 0;
    const std::string range = req.get_header_value("Range");
    bool partial = false;
    if (!range.empty()) {
        unsigned long long a = 0, b = 0;
        char dash = 0;
        // Only a single range in bytes units is served. Several ranges, or any other unit, get 416
        // with the file size.
        if (range.rfind("bytes=", 0) != 0 || range.find(',') != std::string::npos) {
            res.status = 416;
            res.set_header("Content-Range", "bytes */" + std::to_string(size));
            return;
        }
        const std::string byteRange = range.substr(6);
        // Suffix form "-N" asks for the last N bytes. For example, with size 1000, "-300" serves
        // 700–999 and "-5000" serves 0–999. "-0" or an empty file gets 416.
        if (byteRange.size() > 1 && byteRange[0] == '-' && std::sscanf(byteRange.c_str() + 1, "%llu", &b) == 1) {
            if (b == 0 || size == 0) {
                res.status = 416;
                res.set_header("Content-Range", "bytes */" + std::to_string(size));
                return;
            }
            first = b >= size ? 0 : size - b;
        } else if (std::sscanf(byteRange.c_str(), "%llu%c", &a, &dash) == 2 && dash == '-') {
            first = a;
            const std::string rest = byteRange.substr(byteRange.find('-') + 1);
            if (!rest.empty()) {
                if (std::sscanf(rest.c_str(), "%llu", &b) != 1 || b < a) {
                    res.status = 416;
                    res.set_header("Content-Range", "bytes */" + std::to_string(size));
                    return;
                }
                // An end beyond the file is cut to the last byte. For example, "100-99999" on a
                // 1000-byte file serves 100–999.
                last = std::min<uint64_t>(b, size ? size - 1 : 0);
            }
        } else {
            res.status = 416;
            res.set_header("Content-Range", "bytes */" + std::to_string(size));
            return;
        }
        // A start at or past the end, which includes any range on an empty file, gets 416.
        if (first >= size) {
            res.status = 416;
            res.set_header("Content-Range", "bytes */" + std::to_string(size));
            return;
        }
        partial = true;
    }
    // With no Range this is the whole file; an empty file is sent as an empty 200.
    const uint64_t length = size ? last - first + 1 : 0;
    res.status = partial ? 206 : 200;
    res.set_header("Accept-Ranges", "bytes");
    if (partial)
        res.set_header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) +
                                            "/" + std::to_string(size));
    // Shared by the provider's copies, so the stream stays open across its calls.
    auto file = std::make_shared<std::ifstream>(f->path, std::ios::binary);
    const std::string key = f->jkey;
    res.set_content_provider(
        size_t(length), "application/octet-stream",
        [file, key, first](size_t offset, size_t len, httplib::DataSink& sink) {
            // Reads at most 256 KiB per call, however much the library asks for.
            std::vector<unsigned char> buf(std::min<size_t>(len, 256 * 1024));
            const uint64_t at = first + offset;
            // Clears the end-of-file state left by an earlier short read, which would otherwise
            // make seekg fail.
            file->clear();
            file->seekg(std::streamoff(at));
            file->read(reinterpret_cast<char*>(buf.data()), std::streamsize(buf.size()));
            const size_t got = size_t(file->gcount());
            if (got == 0) return false;
            // Given the absolute file position, not the offset within the response, so a ranged
            // read gets the same bytes as that part of a full download.
            svc::enc1Apply(key, at, buf.data(), got);
            return sink.write(reinterpret_cast<const char*>(buf.data()), got);
        });
}

// ---- Start-up -----------------------------------------------------------------

void usage()
{
    std::cerr << "usage: quill-cloud-service --media DIR [--port N] [--bind ADDR] [--state DIR]\n"
                 "       [--cert PEM --key PEM] [--min-version X.Y.Z] [--link-secret TEXT]\n"
                 "       [--envelope-key KEY16] [--envelope-key-debug KEY16] [--salt TEXT]\n"
                 "       [--no-probe] [--faults]\n";
}

// Fills g_opt. An unknown flag, or a flag missing its value, makes it fail; so do an empty
// --media, envelope keys not exactly 16 characters long, and a port outside 0–65535.
bool parseArgs(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&](std::string* out) {
            if (i + 1 >= argc) return false;
            *out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--media" && next(&g_opt.media)) continue;
        if (a == "--bind" && next(&g_opt.bind)) continue;
        if (a == "--state" && next(&g_opt.state)) continue;
        if (a == "--cert" && next(&g_opt.cert)) continue;
        if (a == "--key" && next(&g_opt.key)) continue;
        if (a == "--min-version" && next(&g_opt.minVersion)) continue;
        if (a == "--link-secret" && next(&g_opt.linkSecret)) continue;
        if (a == "--envelope-key" && next(&g_opt.envelopeKeyRelease)) continue;
        if (a == "--envelope-key-debug" && next(&g_opt.envelopeKeyDebug)) continue;
        if (a == "--salt" && next(&g_opt.salt)) continue;
        if (a == "--port" && next(&v)) {
            // atoi gives 0 for non-numeric text, which main treats as "any free port".
            g_opt.port = std::atoi(v.c_str());
            continue;
        }
        if (a == "--faults") {
            g_opt.faults = true;
            continue;
        }
        if (a == "--no-probe") {
            g_opt.probe = false;
            continue;
        }
        return false;
    }
    return !g_opt.media.empty() && g_opt.envelopeKeyRelease.size() == 16 &&
           g_opt.envelopeKeyDebug.size() == 16 && g_opt.port >= 0 && g_opt.port < 65536;
}

httplib::SSLServer* g_server = nullptr;

} // namespace

int main(int argc, char** argv)
{
    if (!parseArgs(argc, argv)) {
        usage();
        return 2;
    }
    {
        // Absolute, so that no path handed to ffprobe can read as an option.
        char* real = realpath(g_opt.media.c_str(), nullptr);
        if (!real) {
            std::cerr << "media folder not found: " << g_opt.media << "\n";
            return 2;
        }
        g_opt.media = real;
        std::free(real);
    }
    // Files made from here on, such as the link secret, the generated certificate and key, and
    // links.txt, are readable by the owner only.
    umask(077);
    // A failure here, for example because the directory already exists, is not checked. Later
    // writes into it fail on their own if it is unusable.
    mkdir(g_opt.state.c_str(), 0700);
    // A certificate without its key, or the reverse, is refused.
    if (g_opt.cert.empty() != g_opt.key.empty()) {
        std::cerr << "--cert and --key go together\n";
        return 2;
    }
    if (g_opt.cert.empty()) {
        g_opt.cert = g_opt.state + "/cert.pem";
        g_opt.key = g_opt.state + "/key.pem";
        struct stat st;
        // A certificate and key are made in the state directory only when either is missing, so
        // later starts reuse them.
        if (stat(g_opt.cert.c_str(), &st) != 0 || stat(g_opt.key.c_str(), &st) != 0) {
            std::string err;
            if (!svc::makeSelfSignedCertificate(g_opt.cert, g_opt.key, &err)) {
                std::cerr << err << "\n";
                return 1;
            }
        }
    }
    std::string err;
    if (!loadLinks(&err)) {
        std::cerr << err << "\n";
        return 1;
    }

    // SIGINT/SIGTERM end the service cleanly.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // Blocked before the server creates its threads, so they inherit the mask and only sigwait in
    // the waiter thread receives these signals.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // Writing to a connection the client has closed would otherwise end the process.
    signal(SIGPIPE, SIG_IGN);

    httplib::SSLServer server(g_opt.cert.c_str(), g_opt.key.c_str());
    if (!server.is_valid()) {
        std::cerr << "TLS setup failed (certificate or key unusable)\n";
        return 1;
    }
    g_server = &server;
    server.set_keep_alive_max_count(100000);
    server.set_keep_alive_timeout(30);
    // Request bodies are limited to 1 MiB.
    server.set_payload_max_length(1 << 20);
    // cpp-httplib's own socket options set SO_REUSEPORT, which lets a second
    // service start on a port already taken and share its connections. Only
    // SO_REUSEADDR (a restart right after a stop) is wanted.
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    for (const char* p : {"/goapi/versionCheck", "/goapi/user/enc/getLinkList",
                          "/goapi/user/enc/getPlayAuthority", "/goapi/user/enc/resolveLink"})
        server.Post(p, handleEnvelope);
    // Only 32 lowercase hex characters reach handleStream. Any other address gets the server's own
    // 404.
    server.Get(R"(/stream/([0-9a-f]{32}))", handleStream);
    if (g_opt.faults) {
        auto setFault = [](const httplib::Request& req, httplib::Response& res) {
            Fault f;
            f.name = req.get_param_value("name");
            // count defaults to 1, and a non-numeric count gives 0, which arms nothing.
            // "name=clear" removes every armed fault.
            f.count = req.has_param("count") ? std::atoi(req.get_param_value("count").c_str()) : 1;
            f.ms = std::atoi(req.get_param_value("ms").c_str());
            f.path = req.get_param_value("path");
            std::lock_guard<std::mutex> g(g_faultLock);
            if (f.name == "clear") g_faults.clear();
            else if (!f.name.empty() && f.count > 0) g_faults.push_back(f);
            res.set_content("ok\n", "text/plain");
        };
        server.Get("/_fault", setFault);
        server.Post("/_fault", setFault);
        auto stats = [](const httplib::Request&, httplib::Response& res) {
            // Answers "<requests> <requests with Authorization>", counted over envelope routes
            // only.
            res.set_content(std::to_string(g_requests.load()) + " " + std::to_string(g_withAuthorization.load()) + "\n",
                            "text/plain");
        };
        server.Get("/_stats", stats);
        server.Post("/_stats", stats);
    }

    int port = g_opt.port;
    // bind_to_any_port returns the port it got. Failure from either branch leaves port at zero or
    // below.
    if (port == 0) port = server.bind_to_any_port(g_opt.bind.c_str());
    else if (!server.bind_to_port(g_opt.bind.c_str(), port)) port = -1;
    if (port <= 0) {
        std::cerr << "cannot listen on " << g_opt.bind << ":" << g_opt.port << "\n";
        return 1;
    }
    // Stored so that baseAddress falls back to the port actually in use.
    g_opt.port = port;

    std::ofstream links(g_opt.state + "/links.txt");
    std::cout << "listening on https://" << g_opt.bind << ":" << port << "\n";
    std::cout << "ca file: " << g_opt.cert << "\n";
    for (const Link& l : g_links) {
        // The printed share address carries the link's key, the same value resolveLink expects as
        // link_key.
        const std::string url = "https://" + g_opt.bind + ":" + std::to_string(port) + "/share?uuid=" + l.key;
        std::cout << "link " << l.folder << " " << url << "\n";
        // links.txt holds one line per link, with the folder and address separated by a tab.
        links << l.folder << "\t" << url << "\n";
    }
    // endl flushes, so a process reading stdout sees "ready" once every link line is written.
    std::cout << "ready" << std::endl;
    links.close();

    std::thread waiter([&set] {
        int sig = 0;
        sigwait(&set, &sig);
        // Stopping makes listen_after_bind return, so main returns 0 after SIGINT or SIGTERM.
        if (g_server) g_server->stop();
    });
    waiter.detach();
    server.listen_after_bind();
    return 0;
}
