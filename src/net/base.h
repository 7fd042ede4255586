#pragma once
// Base of the service client: configuration read through the bridge settings
// and the JSON helpers every request and answer goes through.
#include <QObject>

#include <json/json.h>

#include <cstdint>
#include <functional>
#include <string>

class Base : public QObject
{
    Q_OBJECT
public:
    // Completion handler: (result code, message, result), texts as UTF-8.
    using Handler = std::function<void(int, const std::string&, const std::string&)>;

    static constexpr int kProtocolVersion = 200;

    explicit Base(QObject* parent = nullptr);

    std::string hostUrl(const std::string& path) const;
    std::string encHostUrl(const std::string& path) const;
    // The account store's token and id. Never written to any log.
    std::string accessToken() const;
    int linkId() const;

    // Envelope key (by the "release" setting), signing salt and the extra CA
    // file that TLS verification trusts.
    static std::string envelopeKey();
    static std::string signSalt();
    static std::string caFile();

    // Parses a JSON text; a text that does not parse (or that makes the parser
    // throw, such as nesting too deep) gives a null value and, when given,
    // *ok = false. The text itself is never logged.
    static Json::Value parseJson(const std::string& text, bool* ok = nullptr);
    // Members of an object; a missing member, another JSON type or a value out
    // of range reads -1, -1, "" and an empty array.
    static int jsonInt(const Json::Value& v, const char* name);
    static int64_t jsonInt64(const Json::Value& v, const char* name);
    static std::string jsonString(const Json::Value& v, const char* name);
    static Json::Value jsonArray(const Json::Value& v, const char* name);
    // jsoncpp's styled text.
    static std::string styled(const Json::Value& v);
};
