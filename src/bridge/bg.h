#pragma once
// The bridge library: settings, account store, log sink, clock, data directory
// and text codec, reached through one process-wide bg::Interface.
#include "bridge/bgvalue.h"
#include "bridge/bgvalueqt.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace bg {

// Keys of the service settings (see README: each can be overridden).
namespace keys {
constexpr const char* kHost = "host";
constexpr const char* kEncHost = "enc_host";
constexpr const char* kRelease = "release";
constexpr const char* kProductType = "product_type";
constexpr const char* kCaFile = "ca_file";
constexpr const char* kEnvelopeKeyRelease = "envelope_key_release";
constexpr const char* kEnvelopeKeyDebug = "envelope_key_debug";
constexpr const char* kSignSalt = "sign_salt";
constexpr const char* kWebHost = "web_host";
// Interface language: "zh" (the default) or "en".
constexpr const char* kLanguage = "language";
} // namespace keys

class Settings
{
public:
    Settings();

    void setAppName(const std::string& v);
    std::string appName() const;
    void setVersion(const std::string& v);
    std::string version() const;
    void setReleaseDate(const std::string& v);
    std::string releaseDate() const;
    void setWebDomain(const std::string& v);
    std::string webDomain() const;

    // Values set here are the program's own; an override (environment variable
    // QMP_<KEY>, or the [overrides] group of <config>/QuillMediaPlayer/settings.ini)
    // wins over them for the keys that can be overridden.
    void set(const std::string& key, const Value& v);
    Value get(const std::string& key, const Value& def = Value()) const;

    // The ini overrides are read on first use; this reads them again (after
    // the file or the config folder changed).
    void reloadOverrides();
    static bool isOverridable(const std::string& key);

private:
    mutable std::mutex lock_;
    std::map<std::string, Value> values_;
    mutable std::map<std::string, std::string> iniOverrides_;
    mutable bool iniLoaded_ = false;
    std::string appName_, version_, releaseDate_;
};

// Account id and token of the signed-in user. Memory only: nothing here is ever
// written to disk or to the log.
class AccountStore
{
public:
    void setId(int id);
    int id() const;
    void setToken(const std::string& token);
    std::string token() const;

private:
    mutable std::mutex lock_;
    int id_ = 0;
    std::string token_;
};

enum LogLevel { LogError = 2, LogDebug = 5 };

class LogSink
{
public:
    // printf-style; the format normally starts with "%s[E][bg] %s %-4d: ".
    void log(int level, const char* module, const char* fmt, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 4, 5)))
#endif
        ;
    // Where lines go; empty = <data dir>/quillmediaplayer.log.
    void setFilePath(const std::string& path);
    std::string filePath() const;

private:
    mutable std::mutex lock_;
    std::string path_;
};

class System
{
public:
    enum Location { DataLocation = 1, TempLocation = 2, ConfigLocation = 3 };
    std::string timeText(const char* strftimeFormat) const;
    int64_t microseconds() const;
    std::string locationPath(int location) const;
};

class AppInfo
{
public:
    int dataLocationId() const { return System::DataLocation; }
};

class Codec
{
public:
    // Lowercase hexadecimal MD5 of the bytes: a stable, file-name-safe digest.
    std::string digest(const std::string& utf8) const;
    // base64(nonce(12) | AES-128-GCM ciphertext | tag(16)); key = 16 bytes.
    // Returns an empty text when the key is not 16 bytes.
    std::string encrypt(const std::string& plain, const std::string& key) const;
    // Reverse of encrypt; empty text (and an error line in the log) on
    // malformed or tampered input or a wrong key. The text must be exactly
    // one envelope in the form encrypt writes: nothing before or after it.
    std::string decrypt(const std::string& cipherText, const std::string& key) const;
    // Play-address form of a key description: base64url without padding of
    // encrypt(text, key).
    std::string encodePlayKey(const std::string& text, const std::string& key) const;
    std::string decodePlayKey(const std::string& encoded, const std::string& key) const;

    // Texts are handed to Qt, whose sizes are int: a cipher text (or play
    // key) longer than this, or a plain text whose cipher text would be, is
    // refused whole (empty result), never cut.
    static constexpr size_t kMaxCipherText = size_t(1) << 30;
    static constexpr size_t kMaxPlainText = kMaxCipherText / 4 * 3 - 28;
    static bool cipherTextSizeAccepted(size_t n) { return n <= kMaxCipherText; }
    static bool plainTextSizeAccepted(size_t n) { return n <= kMaxPlainText; }
};

class Interface
{
public:
    Settings& settings() { return settings_; }
    AccountStore& account() { return account_; }
    LogSink& logger() { return log_; }
    System& system() { return system_; }
    AppInfo& appInfo() { return appInfo_; }
    Codec& codec() { return codec_; }

private:
    Settings settings_;
    AccountStore account_;
    LogSink log_;
    System system_;
    AppInfo appInfo_;
    Codec codec_;
};

int InitBridge(int argc, char** argv);
void UninitBridge();
// The process-wide interface (never null once the program runs).
Interface* bridge();

} // namespace bg

// Stores the process-wide interface pointer; called during static
// initialisation by every translation unit that logs.
int __Init_CD_Later__(bg::Interface** out);

// Log with the conventional prefix: time, level mark, "[bg]", file, line.
#define BG_LOG_E(fmt, ...) ::bg::logLine(::bg::LogError, __FILE__, __LINE__, fmt, ##__VA_ARGS__)
#define BG_LOG_D(fmt, ...) ::bg::logLine(::bg::LogDebug, __FILE__, __LINE__, fmt, ##__VA_ARGS__)

namespace bg {
void logLine(int level, const char* file, int line, const char* fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 4, 5)))
#endif
    ;
}
