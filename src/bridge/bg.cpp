/*
 * Implements the process-wide bridge: layered settings, an in-memory account store, an owner-only
 * append log file, local paths and time text, and the hashing and AES-GCM envelopes used for
 * cipher text and play keys. bridge() lazily creates one Interface that lives until exit, and
 * logLine formats a message and hands it to that interface's logger. Settings::get resolves
 * overridable keys from the environment first, then the [overrides] group of the settings ini
 * (read once, or again on reloadOverrides), then values set in memory. Settings, the account store
 * and the log sink each guard their state with their own mutex.
 */
#include "bridge/bg.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QString>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

namespace bg {

namespace {

// Defaults of the shared secrets. They match the reference service in
// tools/cloud-service; a deployment overrides them (README, "Settings").
const char* const kDefaultEnvelopeKeyRelease = "Qu1llR3l3aseK3y!";
const char* const kDefaultEnvelopeKeyDebug = "Qu1llD3bugK3y#16";
const char* const kDefaultSignSalt = "qmp-sign-salt-17c";

// Builds the environment variable name for a setting: "web_host" becomes "QMP_WEB_HOST". Only
// ASCII lower-case letters are raised; digits and underscores pass through unchanged.
std::string envName(const std::string& key)
{
    std::string n = "QMP_";
    for (char c : key) n += (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
    return n;
}

std::string configDir()
{
    // Shared by the ini lookups and ConfigLocation, so both read and write the same settings file.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString() +
           "/QuillMediaPlayer";
}

} // namespace

// ---- Settings ---------------------------------------------------------------

Settings::Settings()
{
    // These keys are overridable, so an environment variable or ini entry replaces the built-in
    // default whenever get() is asked for them.
    values_[keys::kEnvelopeKeyRelease] = Value(kDefaultEnvelopeKeyRelease);
    values_[keys::kEnvelopeKeyDebug] = Value(kDefaultEnvelopeKeyDebug);
    values_[keys::kSignSalt] = Value(kDefaultSignSalt);
    // The ini file is read on first use, not here: the interface can be built
    // during static initialisation, before the environment is final.
    // Host of the cloud link pages (the reference service by default).
    values_[keys::kWebHost] = Value("127.0.0.1:18443");
}

bool Settings::isOverridable(const std::string& key)
{
    // The only keys looked up in the environment and the ini file; any other key comes straight
    // from values set in memory.
    return key == keys::kHost || key == keys::kEncHost || key == keys::kCaFile ||
           key == keys::kEnvelopeKeyRelease || key == keys::kEnvelopeKeyDebug ||
           key == keys::kSignSalt || key == keys::kWebHost || key == keys::kLanguage;
}

namespace {
std::map<std::string, std::string> readIniOverrides()
{
    std::map<std::string, std::string> ini;
    const QString file = QString::fromStdString(configDir()) + "/settings.ini";
    if (QFile::exists(file)) {
        QSettings s(file, QSettings::IniFormat);
        s.beginGroup("overrides");
        for (const QString& k : s.childKeys()) {
            // Keys in the group that are not overridable are dropped, so the ini cannot set any
            // other key.
            if (Settings::isOverridable(k.toStdString()))
                ini[k.toStdString()] = s.value(k).toString().toStdString();
        }
        s.endGroup();
    }
    return ini;
}
} // namespace

void Settings::reloadOverrides()
{
    // The file is read before the lock is taken, so readers are not held up by disk access; the
    // swap then replaces all ini overrides at once, which also removes keys deleted from the file.
    std::map<std::string, std::string> ini = readIniOverrides();
    std::lock_guard<std::mutex> g(lock_);
    iniOverrides_.swap(ini);
    iniLoaded_ = true;
}

void Settings::setAppName(const std::string& v) { std::lock_guard<std::mutex> g(lock_); appName_ = v; }
std::string Settings::appName() const { std::lock_guard<std::mutex> g(lock_); return appName_; }
void Settings::setVersion(const std::string& v) { std::lock_guard<std::mutex> g(lock_); version_ = v; }
std::string Settings::version() const { std::lock_guard<std::mutex> g(lock_); return version_; }
void Settings::setReleaseDate(const std::string& v) { std::lock_guard<std::mutex> g(lock_); releaseDate_ = v; }
std::string Settings::releaseDate() const { std::lock_guard<std::mutex> g(lock_); return releaseDate_; }
// The web domain is the "web_host" setting, so that it can be overridden too.
void Settings::setWebDomain(const std::string& v) { set(keys::kWebHost, Value(v)); }
// Because web_host is overridable, a value given by setWebDomain is hidden whenever an environment
// variable or ini override for it is present.
std::string Settings::webDomain() const { return get(keys::kWebHost).toStdString(); }

void Settings::set(const std::string& key, const Value& v)
{
    std::lock_guard<std::mutex> g(lock_);
    values_[key] = v;
}

Value Settings::get(const std::string& key, const Value& def) const
{
    if (isOverridable(key)) {
        // The environment is checked before taking the lock and wins over everything else; an
        // empty variable counts as unset.
        if (const char* env = std::getenv(envName(key).c_str())) {
            if (*env) return Value(std::string(env));
        }
    }
    std::lock_guard<std::mutex> g(lock_);
    if (isOverridable(key)) {
        // The first overridable lookup loads the ini file under the lock; later lookups reuse the
        // cached map until reloadOverrides replaces it.
        if (!iniLoaded_) {
            iniOverrides_ = readIniOverrides();
            iniLoaded_ = true;
        }
        auto it = iniOverrides_.find(key);
        if (it != iniOverrides_.end()) return Value(it->second);
    }
    auto it = values_.find(key);
    return it == values_.end() ? def : it->second;
}

// ---- Account store ----------------------------------------------------------

void AccountStore::setId(int id) { std::lock_guard<std::mutex> g(lock_); id_ = id; }
int AccountStore::id() const { std::lock_guard<std::mutex> g(lock_); return id_; }
void AccountStore::setToken(const std::string& t) { std::lock_guard<std::mutex> g(lock_); token_ = t; }
std::string AccountStore::token() const { std::lock_guard<std::mutex> g(lock_); return token_; }

// ---- Log sink ---------------------------------------------------------------

void LogSink::setFilePath(const std::string& path)
{
    std::lock_guard<std::mutex> g(lock_);
    path_ = path;
}

std::string LogSink::filePath() const
{
    {
        std::lock_guard<std::mutex> g(lock_);
        // An explicitly set path wins; otherwise the log goes into the data location, whose
        // directory locationPath creates.
        if (!path_.empty()) return path_;
    }
    return System().locationPath(System::DataLocation) + "/quillmediaplayer.log";
}

void LogSink::log(int level, const char* module, const char* fmt, ...)
{
    (void)level;
    (void)module;
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    va_copy(ap2, ap);
    // A first pass with a null buffer measures the text; the copied list feeds the second pass,
    // since a va_list cannot be reused once consumed. A formatting error drops the line.
    const int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    if (n < 0) {
        va_end(ap2);
        return;
    }
    std::vector<char> buf(size_t(n) + 1);
    std::vsnprintf(buf.data(), buf.size(), fmt, ap2);
    va_end(ap2);

    // Resolved before taking lock_, because filePath() locks the same non-recursive mutex.
    const std::string path = filePath();
    std::lock_guard<std::mutex> g(lock_);
    QDir().mkpath(QFileInfo(QString::fromStdString(path)).absolutePath());
    // The log may name links and files: it is the owner's alone, also when
    // an older run left it readable by others.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
    if (fd < 0) return;
    struct stat st;
    // Group and other permission bits are cleared on an existing file, so 0644 becomes 0600.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077)) ::fchmod(fd, st.st_mode & 0700);
    // Only a regular file is written, so a path naming a device or pipe gets nothing. Short writes
    // are continued; the loop stops at the first failed or zero-byte write.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        size_t done = 0;
        while (done < size_t(n)) {
            const ssize_t w = ::write(fd, buf.data() + done, size_t(n) - done);
            if (w <= 0) break;
            done += size_t(w);
        }
    }
    ::close(fd);
}

void logLine(int level, const char* file, int line, const char* fmt, ...)
{
    Interface* bi = bridge();
    if (!bi) return;
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    va_copy(ap2, ap);
    const int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string msg;
    if (n > 0) {
        std::vector<char> buf(size_t(n) + 1);
        std::vsnprintf(buf.data(), buf.size(), fmt, ap2);
        // A zero-length or failed format leaves msg empty instead of dropping the call, so the
        // line is still logged with its source location.
        msg.assign(buf.data(), size_t(n));
    }
    va_end(ap2);
    const char* base = file;
    // Keeps only the part after the last slash or backslash: "src/bridge/bg.cpp" gives "bg.cpp".
    for (const char* p = file; *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    const std::string time = bi->system().timeText("%m%d-%H:%M:%S");
    const char* pattern = level == LogError ? "%s[E][bg] %s %-4d: \"%s\"\n" : "%s[D][bg] %s %-4d: \"%s\"\n";
    // The finished message goes in as a %s argument, so a percent sign inside it is not read as a
    // directive a second time. Errors are tagged [E], every other level [D].
    bi->logger().log(level, "bg", pattern, time.c_str(), base, line, msg.c_str());
}

// ---- System -----------------------------------------------------------------

std::string System::timeText(const char* fmt) const
{
    std::time_t t = std::time(nullptr);
    std::tm tmv{};
    localtime_r(&t, &tmv);
    char buf[128];
    // strftime returns 0 when the result does not fit in 128 bytes, which yields an empty string.
    const size_t n = std::strftime(buf, sizeof buf, fmt, &tmv);
    return std::string(buf, n);
}

int64_t System::microseconds() const
{
    using namespace std::chrono;
    // Wall-clock time since the epoch, so it jumps when the system clock is changed.
    return duration_cast<std::chrono::microseconds>(system_clock::now().time_since_epoch()).count();
}

std::string System::locationPath(int location) const
{
    QString p;
    switch (location) {
    case DataLocation: {
        // XDG data location of the application; honours XDG_DATA_HOME.
        QString base = qEnvironmentVariable("XDG_DATA_HOME");
        // Falls back to ~/.local/share when XDG_DATA_HOME is unset or empty.
        if (base.isEmpty()) base = QDir::homePath() + "/.local/share";
        p = base + "/QuillMediaPlayer";
        break;
    }
    case TempLocation:
        p = QDir::tempPath();
        break;
    case ConfigLocation:
        p = QString::fromStdString(configDir());
        break;
    // An unknown location yields an empty string and creates nothing; for the known ones the
    // directory is created on every call.
    default:
        return std::string();
    }
    QDir().mkpath(p);
    return p.toStdString();
}

// ---- Codec ------------------------------------------------------------------

std::string Codec::digest(const std::string& utf8) const
{
    // Qt's own MD5: a name is made for every file of an import, and a short
    // input costs several times more through the EVP layer.
    const QByteArray hex =
        QCryptographicHash::hash(QByteArray::fromRawData(utf8.data(), int(utf8.size())), QCryptographicHash::Md5)
            .toHex();
    return std::string(hex.constData(), size_t(hex.size()));
}

namespace {
struct CtxFree
{
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
constexpr int kNonce = 12;
constexpr int kTag = 16;
} // namespace

std::string Codec::encrypt(const std::string& plain, const std::string& key) const
{
    // AES-128 needs a key of exactly 16 bytes; this and every later failure return an empty
    // string.
    if (key.size() != 16 || !plainTextSizeAccepted(plain.size())) return std::string();
    // Layout: 12-byte nonce, cipher text as long as the plain text (GCM adds no padding), 16-byte
    // tag, all base64-encoded. A 5-byte input gives 33 bytes and 44 base64 characters.
    std::string out(size_t(kNonce) + plain.size() + kTag, '\0');
    auto* raw = reinterpret_cast<unsigned char*>(&out[0]);
    // A fresh random nonce per call, so encrypting the same text twice gives different results.
    if (RAND_bytes(raw, kNonce) != 1) return std::string();
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonce, nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr,
                           reinterpret_cast<const unsigned char*>(key.data()), raw) != 1 ||
        EVP_EncryptUpdate(ctx.get(), raw + kNonce, &len,
                          reinterpret_cast<const unsigned char*>(plain.data()), int(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), raw + kNonce + len, &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTag, raw + kNonce + plain.size()) != 1)
        return std::string();
    return QByteArray(out.data(), int(out.size())).toBase64().toStdString();
}

std::string Codec::decrypt(const std::string& cipherText, const std::string& key) const
{
    if (key.size() != 16) {
        BG_LOG_E("decrypt: key has the wrong length");
        return std::string();
    }
    if (!cipherTextSizeAccepted(cipherText.size())) {
        BG_LOG_E("decrypt: cipher text too long (%zu chars)", cipherText.size());
        return std::string();
    }
    const QByteArray text = QByteArray::fromStdString(cipherText);
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    // One envelope exactly as written: a second one, padding in the middle or
    // anything else around it makes the text differ from its own re-encoding.
    if (!decoded || decoded.decoded.size() < kNonce + kTag || decoded.decoded.toBase64() != text) {
        BG_LOG_E("decrypt: malformed cipher text (%zu chars)", cipherText.size());
        return std::string();
    }
    const QByteArray& raw = decoded.decoded;
    // At least 28 bytes are guaranteed above, so clen is never negative; exactly 28 means an empty
    // plain text.
    const int clen = raw.size() - kNonce - kTag;
    const auto* in = reinterpret_cast<const unsigned char*>(raw.constData());
    std::string out(size_t(clen), '\0');
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    auto* dst = reinterpret_cast<unsigned char*>(&out[0]);
    unsigned char tag[kTag];
    // The tag is handed to OpenSSL before DecryptFinal, which is where a mismatch in key, nonce,
    // data or tag shows up.
    std::copy(in + kNonce + clen, in + kNonce + clen + kTag, tag);
    const bool ok =
        ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonce, nullptr) == 1 &&
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr,
                           reinterpret_cast<const unsigned char*>(key.data()), in) == 1 &&
        EVP_DecryptUpdate(ctx.get(), dst, &len, in + kNonce, clen) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTag, tag) == 1 &&
        EVP_DecryptFinal_ex(ctx.get(), dst + len, &len) == 1;
    if (!ok) {
        BG_LOG_E("decrypt: authentication failed");
        return std::string();
    }
    return out;
}

std::string Codec::encodePlayKey(const std::string& text, const std::string& key) const
{
    const std::string enc = encrypt(text, key);
    if (enc.empty()) return std::string();
    // Re-encodes the same bytes as URL-safe base64 without padding: 34 raw bytes give 48 standard
    // characters ending in "==", here 46.
    return QByteArray::fromBase64(QByteArray::fromStdString(enc))
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
        .toStdString();
}

std::string Codec::decodePlayKey(const std::string& encoded, const std::string& key) const
{
    const auto options = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
    if (!cipherTextSizeAccepted(encoded.size())) {
        BG_LOG_E("decodePlayKey: key too long");
        return std::string();
    }
    const QByteArray text = QByteArray::fromStdString(encoded);
    const auto raw = QByteArray::fromBase64Encoding(text, options | QByteArray::AbortOnBase64DecodingErrors);
    // The round-trip comparison rejects any spelling other than the one encodePlayKey produces,
    // such as the same bytes with padding added.
    if (!raw || raw.decoded.toBase64(options) != text) {
        BG_LOG_E("decodePlayKey: malformed key");
        return std::string();
    }
    // Converted back to standard base64 because decrypt parses only that form and checks the size
    // again.
    return decrypt(raw.decoded.toBase64().toStdString(), key);
}

// ---- Process-wide interface ---------------------------------------------------

namespace {
Interface* g_interface = nullptr;
Interface* instance()
{
    // Created on first use and never destroyed, so the pointer stays usable during shutdown.
    static Interface* inst = new Interface; // lives for the whole process
    return inst;
}
} // namespace

Interface* bridge()
{
    // Caches the instance in a plain pointer; every call returns the same object.
    if (!g_interface) g_interface = instance();
    return g_interface;
}

int InitBridge(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    bridge();
    return 0;
}

void UninitBridge()
{
    // Settings and the account store are memory only; nothing to flush.
}

} // namespace bg

int __Init_CD_Later__(bg::Interface** out)
{
    // Returns -1 for a null out pointer; otherwise it hands out the same instance as bridge() and
    // returns 0.
    if (!out) return -1;
    *out = bg::bridge();
    return 0;
}
