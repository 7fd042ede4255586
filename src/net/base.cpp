/*
 * Reads the client's configuration from the bridge's settings and account store: the service
 * hosts, the account token and id, the envelope key, the signing salt and the CA file. It also
 * wraps jsoncpp with a strict parser and typed member readers. Every reader answers a fixed
 * fallback instead of throwing, so callers test for -1, an empty string or an empty array.
 */
#include "net/base.h"

#include "bridge/bg.h"

#include <cstdio>
#include <limits>
#include <memory>
#include <sstream>

Base::Base(QObject* parent) : QObject(parent) {}

std::string Base::hostUrl(const std::string& path) const
{
    return bg::bridge()->settings().get(bg::keys::kHost).toStdString() + path;
}

std::string Base::encHostUrl(const std::string& path) const
{
    return bg::bridge()->settings().get(bg::keys::kEncHost).toStdString() + path;
}

std::string Base::accessToken() const
{
    const std::string token = bg::bridge()->account().token();
    BG_LOG_D("[请求接口token]: %s", token.empty() ? "(none)" : "(set)");
    return token;
}

int Base::linkId() const { return bg::bridge()->account().id(); }

std::string Base::envelopeKey()
{
    bg::Settings& s = bg::bridge()->settings();
    // A missing release setting reads true, so the release key is used unless the setting says
    // otherwise.
    const bool release = s.get(bg::keys::kRelease, bg::Value(true)).toBool(true);
    return s.get(release ? bg::keys::kEnvelopeKeyRelease : bg::keys::kEnvelopeKeyDebug).toStdString();
}

std::string Base::signSalt()
{
    return bg::bridge()->settings().get(bg::keys::kSignSalt).toStdString();
}

std::string Base::caFile()
{
    return bg::bridge()->settings().get(bg::keys::kCaFile).toStdString();
}

Json::Value Base::parseJson(const std::string& text, bool* ok)
{
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    builder["allowComments"] = false;
    // failIfExtra makes any text after the value a failure, and stackLimit caps nesting so a
    // deeply nested text makes the reader throw instead of recursing on.
    builder["failIfExtra"] = true;
    builder["stackLimit"] = 256;
    Json::Value root;
    std::string errors;
    bool parsed = false;
    try {
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        parsed = reader->parse(text.data(), text.data() + text.size(), &root, &errors);
    } catch (const std::exception& e) {
        errors = e.what();
        parsed = false;
    }
    // A text that parses to null, such as "null", also counts as a failure, so callers never see a
    // successful null.
    if (!parsed || root.isNull()) {
        std::fprintf(stderr, "解析json error: %s\n", errors.c_str());
        BG_LOG_E("解析json报错 %s", ("(" + std::to_string(text.size()) + " bytes)").c_str());
        if (ok) *ok = false;
        return Json::Value();
    }
    if (ok) *ok = true;
    return root;
}

int Base::jsonInt(const Json::Value& v, const char* name)
{
    if (!v.isObject()) return -1;
    const Json::Value& m = v[name];
    // The type test keeps reals out, so 5.0 reads -1, and isInt keeps out integers beyond int, so
    // 3000000000 reads -1 instead of wrapping.
    if ((m.type() == Json::intValue || m.type() == Json::uintValue) && m.isInt()) return m.asInt();
    return -1;
}

int64_t Base::jsonInt64(const Json::Value& v, const char* name)
{
    if (!v.isObject()) return -1;
    const Json::Value& m = v[name];
    if ((m.type() == Json::intValue || m.type() == Json::uintValue) && m.isInt64())
        return m.asInt64();
    return -1;
}

std::string Base::jsonString(const Json::Value& v, const char* name)
{
    if (!v.isObject()) return std::string();
    const Json::Value& m = v[name];
    return m.isString() ? m.asString() : std::string();
}

Json::Value Base::jsonArray(const Json::Value& v, const char* name)
{
    if (!v.isObject()) return Json::Value(Json::arrayValue);
    const Json::Value& m = v[name];
    return m.isArray() ? m : Json::Value(Json::arrayValue);
}

std::string Base::styled(const Json::Value& v) { return v.toStyledString(); }
