#include "net/encnet.h"

#include "bridge/bg.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>

namespace {

// Longest title kept from a service list.
constexpr int kMaxTitle = 255;

QString cleanTitle(const std::string& utf8)
{
    QString t = QString::fromUtf8(utf8.data(), int(utf8.size()));
    QString out;
    out.reserve(t.size());
    for (const QChar c : t) {
        // Control characters cannot be stored in the library file; path
        // separators would turn a title into a path of its own.
        if (c.category() == QChar::Other_Control || c == QChar(0xFFFE) || c == QChar(0xFFFF) ||
            c == QLatin1Char('/') || c == QLatin1Char('\\'))
            continue;
        out += c;
    }
    out = out.trimmed();
    if (out.size() > kMaxTitle) {
        out.truncate(kMaxTitle);
        if (out.at(out.size() - 1).isHighSurrogate()) out.chop(1);
    }
    return out;
}

int64_t durationSeconds(const std::string& text)
{
    // "hh:mm:ss", two digits each; each part that does not read is -1.
    const QString t = QString::fromStdString(text);
    auto part = [&](int at) -> int {
        if (t.size() != 8 || t.at(2) != QLatin1Char(':') || t.at(5) != QLatin1Char(':')) return -1;
        bool ok = false;
        const QString p = t.mid(at, 2);
        if (!p.at(0).isDigit() || !p.at(1).isDigit()) return -1;
        const int v = p.toInt(&ok);
        return ok ? v : -1;
    };
    int h = part(0), m = part(3), s = part(6);
    if (h < 0 || m < 0 || s < 0 || m > 59 || s > 59) h = m = s = -1;
    return int64_t(h) * 3600 + int64_t(m) * 60 + s;
}

} // namespace

EncNet::EncNet(QObject* parent) : BaseNet(parent) {}

EncNet::~EncNet() { waitForRequests(); }

void EncNet::request(const std::string& params, Handler handler)
{
    request(params, accessToken(), std::move(handler));
}

void EncNet::request(const std::string& params, const std::string& token, Handler handler)
{
    bool ok = false;
    const Json::Value obj = parseJson(params, &ok);
    std::string reason;
    if (!ok || obj.isNull() || !obj.isObject()) reason = "invalid net params";
    else if (jsonString(obj, "net_url").empty()) reason = "net_url field is empty!";
    if (!reason.empty()) {
        // The parameter text may hold ids of the user's links: only its size is logged.
        BG_LOG_E("%s:%s", ("(" + std::to_string(params.size()) + " bytes)").c_str(), reason.c_str());
        if (handler) handler(-1, reason, std::string());
        return;
    }
    const std::string body = buildParams(params);
    BG_LOG_D("[req_param]: (%d members)", int(parseJson(body).size()));
    postAsync(jsonString(obj, "net_url"), body, true, token, std::move(handler));
}

QString EncNet::linkKey(const QString& link)
{
    const QString text = link.trimmed();
    if (!text.contains(QLatin1String("://")) && !text.contains(QLatin1Char('?'))) {
        // Already the key (what the link dialog hands over).
        for (const QChar c : text)
            if (c.isSpace() || c == QLatin1Char('/') || c == QLatin1Char('&') || c == QLatin1Char('='))
                return QString();
        return text;
    }
    const QUrl url(text);
    if (!url.isValid()) return QString();
    const QUrlQuery query(url);
    const QStringList values = query.allQueryItemValues(QStringLiteral("uuid"), QUrl::FullyDecoded);
    if (values.size() != 1) return QString();
    return values.first().trimmed();
}

EncNet::LinkCredentials EncNet::credentials(const std::string& link) const
{
    std::lock_guard<std::mutex> g(linksLock_);
    auto it = links_.find(link);
    return it == links_.end() ? LinkCredentials() : it->second;
}

void EncNet::forgetLink(const std::string& link)
{
    std::lock_guard<std::mutex> g(linksLock_);
    links_.erase(link);
}

void EncNet::withCredentials(const std::string& link, Resolved then)
{
    const LinkCredentials known = credentials(link);
    if (known.linkId >= 0 && !known.token.empty()) {
        then(0, std::string(), known);
        return;
    }
    const QString key = linkKey(QString::fromStdString(link));
    if (key.isEmpty()) {
        then(-1, QCoreApplication::translate("EncNet", "invalid link").toStdString(), LinkCredentials());
        return;
    }
    Json::Value p(Json::objectValue);
    p["link_key"] = key.toStdString();
    p["net_url"] = encHostUrl("/user/enc/resolveLink");
    request(styled(p), std::string(), [this, link, then](int code, const std::string& msg,
                                                         const std::string& result) {
        if (code != 0) {
            then(code, msg, LinkCredentials());
            return;
        }
        const Json::Value r = parseJson(result);
        LinkCredentials c;
        c.linkId = jsonInt64(r, "link_id");
        c.token = jsonString(r, "token");
        if (c.linkId < 0 || c.token.empty() ||
            c.token.find_first_of("\r\n \t") != std::string::npos) {
            then(-10, QCoreApplication::translate("EncNet", "the service's answer cannot be used").toStdString(),
                 LinkCredentials());
            return;
        }
        {
            std::lock_guard<std::mutex> g(linksLock_);
            links_[link] = c;
        }
        then(0, std::string(), c);
    });
}

void EncNet::getLinkList(const std::string& link, Handler handler)
{
    withCredentials(link, [this, link, handler](int code, const std::string& msg,
                                                 const LinkCredentials& c) {
        if (code != 0) {
            if (handler) handler(code, msg, std::string());
            return;
        }
        Json::Value p(Json::objectValue);
        p["link_id"] = Json::Int64(c.linkId);
        p["net_url"] = encHostUrl("/user/enc/getLinkList");
        request(styled(p), c.token, [this, link, handler](int code, const std::string& msg,
                                                          const std::string& result) {
            // A refusal may mean the token is no longer valid (the service
            // restarted): the next call resolves the link again.
            if (code > 0) forgetLink(link);
            if (handler) handler(code, msg, result);
        });
    });
}

void EncNet::getPlayAuthority(int link_relate_id, int account_id, int show_id,
                              const std::string& link, Handler handler)
{
    withCredentials(link, [=](int code, const std::string& msg, const LinkCredentials& c) {
        if (code != 0) {
            if (handler) handler(code, msg, std::string());
            return;
        }
        Json::Value p(Json::objectValue);
        p["account_id"] = account_id;
        p["show_id"] = show_id;
        p["link_relate_id"] = link_relate_id;
        p["net_url"] = encHostUrl("/user/enc/getPlayAuthority");
        request(styled(p), c.token, [this, link, handler](int code, const std::string& msg,
                                                          const std::string& result) {
            if (code > 0) forgetLink(link);
            if (handler) handler(code, msg, result);
        });
    });
}

void EncNet::versionCheck(Handler handler)
{
    Json::Value p(Json::objectValue);
    p["app_name"] = bg::bridge()->settings().appName();
    p["net_url"] = hostUrl("/versionCheck");
    // The general service never gets a link's token.
    request(styled(p), std::string(), std::move(handler));
}

QList<FileItemInfo> EncNet::parseLinkList(const std::string& result, const std::string& link)
{
    QList<FileItemInfo> out;
    bool ok = false;
    const Json::Value root = parseJson(result, &ok);
    if (!ok) return out;
    const Json::Value list = jsonArray(root, "list");
    const QString linkText = QString::fromStdString(link);
    QSet<int> seen;
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
        const Json::Value& e = list[i];
        FileItemInfo item;
        newFileItem(item);
        item.id = jsonInt(e, "id");
        // An entry without a readable id cannot be played nor matched on
        // refresh; a second entry with the same id is the same file.
        if (item.id < 0 || seen.contains(item.id)) continue;
        seen.insert(item.id);
        item.account_id = jsonInt(e, "account_id");
        item.show_id = jsonInt(e, "show_id");
        item.file_id = jsonInt(e, "file_id");
        item.order_num = jsonInt(e, "order_num");
        const std::string type = jsonString(e, "type");
        item.is_video = type == "video";
        item.is_audio = type == "audio";
        item.nick_name = cleanTitle(jsonString(e, "title"));
        item.duration = durationSeconds(jsonString(e, "duration"));
        item.file_size = jsonInt64(e, "size");
        item.is_folder = false;
        item.is_link = true;
        item.is_recovery = false;
        item.is_parent = false;
        item.play_state = 0;
        item.class_id = -1;
        item.link_url = linkText;
        item.folder_path = linkText;
        item.path = linkText + QLatin1Char('/') + item.nick_name;
        item.cover_path.clear();
        item.folder_nick_name.clear();
        out.append(item);
    }
    return out;
}

bool EncNet::isLinkListResult(const std::string& result)
{
    bool ok = false;
    const Json::Value root = parseJson(result, &ok);
    return ok && root.isObject() && root["list"].isArray();
}

std::string EncNet::parsePlayAddress(const std::string& result)
{
    bool ok = false;
    const Json::Value root = parseJson(result, &ok);
    if (!ok) return std::string();
    const std::string url = jsonString(root, "url");
    const std::string jkey = jsonString(root, "jkey");
    Json::Value desc(Json::objectValue);
    desc["type"] = "enc1";
    desc["key"] = jkey;
    const std::string encoded =
        bg::bridge()->codec().encodePlayKey(styled(desc), envelopeKey());
    QUrl address(QString::fromStdString(url));
    QUrlQuery query(address);
    query.addQueryItem(QStringLiteral("quillkey"), QString::fromStdString(encoded));
    address.setQuery(query);
    const std::string text = address.toString(QUrl::FullyEncoded).toStdString();
    // Never the address itself: its key opens the stream.
    qDebug("[net] play address ready (%d chars)", int(text.size()));
    return text;
}
