/*
 * Builds the requests to the encryption service and reads its answers. request checks that the
 * parameters hold an https net_url, signs them and posts them encrypted. Link calls go through
 * withCredentials, which resolves a link's key to an id and token once and caches them in links_
 * under linksLock_. runLinkCall then drops credentials the service refuses and retries a refused
 * token once within the same deadline. The parsing helpers turn a link list into file items,
 * tolerating escaped lone surrogates, and turn a play answer into an address carrying an encoded
 * key.
 */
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

// Reads four hex digits at `at` into a 16-bit code unit, in either letter case. On a short text or
// a non-hex digit it returns false and leaves *unit untouched.
bool isHex4(const std::string& t, size_t at, unsigned* unit)
{
    if (at + 4 > t.size()) return false;
    unsigned v = 0;
    for (size_t i = at; i < at + 4; ++i) {
        const char c = t[i];
        v <<= 4;
        if (c >= '0' && c <= '9') v |= unsigned(c - '0');
        else if (c >= 'a' && c <= 'f') v |= unsigned(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') v |= unsigned(c - 'A' + 10);
        else return false;
    }
    *unit = v;
    return true;
}

// The JSON parser refuses a whole text for one escaped lone surrogate
// ("\ud800"). Such an escape becomes "\uffff", which marks its string as
// unreadable, so that only the entry holding it is lost.
std::string markLoneSurrogates(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    bool inString = false;
    // Outside strings every character is copied as is. Inside a string, a backslash starts an
    // escape that is copied whole, so an escaped quote never toggles inString.
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!inString || c != '\\' || i + 1 >= text.size()) {
            if (c == '"') inString = !inString;
            out += c;
            continue;
        }
        unsigned unit = 0;
        if (text[i + 1] != 'u' || !isHex4(text, i + 2, &unit)) {
            out += c;
            out += text[i + 1];
            ++i;
            continue;
        }
        unsigned low = 0;
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 12 <= text.size() && text[i + 6] == '\\' &&
            text[i + 7] == 'u' && isHex4(text, i + 8, &low) && low >= 0xDC00 && low <= 0xDFFF) {
            out.append(text, i, 12);
            i += 11;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            out += "\\uffff";
            i += 5;
        } else {
            out.append(text, i, 6);
            i += 5;
        }
    }
    return out;
}

// Text the service sent that is not UTF-8 (or an escape of no character).
bool isUnreadableText(const std::string& utf8)
{
    // Besides the fixed byte sequence, a text counts as unreadable when decoding it as UTF-8 and
    // encoding it back changes its bytes, as invalid sequences do.
    if (utf8.find("\xEF\xBF\xBF") != std::string::npos) return true;
    const QString t = QString::fromUtf8(utf8.data(), int(utf8.size()));
    return t.toUtf8() != QByteArray::fromStdString(utf8);
}

bool isHttpsAddress(const QString& text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

int64_t durationSeconds(const std::string& text)
{
    // "hh:mm:ss", two digits each; each part that does not read is -1.
    const QString t = QString::fromStdString(text);
    auto part = [&](int at) -> int {
        // Only exactly eight characters with colons at positions 2 and 5 can be read, so "1:02:03"
        // or "01:02:03.5" gives -1 for every part.
        if (t.size() != 8 || t.at(2) != QLatin1Char(':') || t.at(5) != QLatin1Char(':')) return -1;
        bool ok = false;
        const QString p = t.mid(at, 2);
        if (!p.at(0).isDigit() || !p.at(1).isDigit()) return -1;
        const int v = p.toInt(&ok);
        return ok ? v : -1;
    };
    int h = part(0), m = part(3), s = part(6);
    // Minutes or seconds above 59 make every part unread. Hours may go up to 99, so "99:59:59"
    // gives 359999.
    if (h < 0 || m < 0 || s < 0 || m > 59 || s > 59) h = m = s = -1;
    return int64_t(h) * 3600 + int64_t(m) * 60 + s;
}

} // namespace

QString EncNet::cleanTitle(const QString& title)
{
    QString out;
    out.reserve(title.size());
    for (const QChar c : title) {
        const ushort u = c.unicode();
        // Control characters cannot be stored in the library file; path
        // separators would turn a title into a path of its own; directional
        // controls would show the title's letters in another order
        // ("rtl\u202Egpj.exe.mp4" looks like a picture) and line separators
        // would split its row.
        if (c.category() == QChar::Other_Control || u == 0xFFFE || u == 0xFFFF || u == '/' || u == '\\' ||
            (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) || u == 0x200E || u == 0x200F ||
            u == 0x061C || u == 0x2028 || u == 0x2029)
            continue;
        out += c;
    }
    out = out.trimmed();
    // The cap counts UTF-16 units. If the 255th unit is the first half of a surrogate pair it is
    // dropped too, so 256 units ending in a pair leave 254.
    if (out.size() > kMaxTitle) {
        out.truncate(kMaxTitle);
        if (out.at(out.size() - 1).isHighSurrogate()) out.chop(1);
    }
    return out;
}

EncNet::EncNet(QObject* parent) : BaseNet(parent) {}

// Requests are stopped here, while EncNet's members still exist and before BaseNet's destructor
// runs.
EncNet::~EncNet() { waitForRequests(); }

void EncNet::request(const std::string& params, Handler handler)
{
    request(params, accessToken(), std::move(handler));
}

void EncNet::request(const std::string& params, const std::string& token, Handler handler)
{
    request(params, token, operationDeadline(), Cancel(), std::move(handler));
}

void EncNet::request(const std::string& params, const std::string& token, Clock::time_point deadline,
                     const Cancel& cancel, Handler handler)
{
    bool ok = false;
    const Json::Value obj = parseJson(params, &ok);
    std::string reason;
    // The checks run in order, and the first problem found is the one reported.
    if (!ok || obj.isNull() || !obj.isObject()) reason = "invalid net params";
    else if (jsonString(obj, "net_url").empty()) reason = "net_url field is empty!";
    else if (!isHttpsAddress(QString::fromStdString(jsonString(obj, "net_url"))))
        // The bearer token and the envelope never travel in clear.
        reason = serviceAddressProblem().toStdString();
    if (!reason.empty()) {
        // The parameter text may hold ids of the user's links: only its size is logged.
        BG_LOG_E("%s:%s", ("(" + std::to_string(params.size()) + " bytes)").c_str(), reason.c_str());
        // Invalid parameters are answered at once, on the caller's thread, with code -1, before
        // any request is registered.
        if (handler) handler(-1, reason, std::string());
        return;
    }
    // net_url stays in the body, so it is signed and sent along with the other members.
    const std::string body = buildParams(params);
    BG_LOG_D("[req_param]: (%d members)", int(parseJson(body).size()));
    postAsync(jsonString(obj, "net_url"), body, true, token, deadline, cancel, std::move(handler));
}

QString EncNet::serviceAddressProblem()
{
    const QString enc = QString::fromStdString(bg::bridge()->settings().get(bg::keys::kEncHost).toStdString());
    const QString host = QString::fromStdString(bg::bridge()->settings().get(bg::keys::kHost).toStdString());
    if (isHttpsAddress(enc) && isHttpsAddress(host)) return QString();
    return QCoreApplication::translate("EncNet", "云加密服务的地址不是 https 地址，已停用（请在设置中改为 https 地址）");
}

QString EncNet::linkKey(const QString& link)
{
    const QString text = link.trimmed();
    QString key;
    // A text with neither "://" nor "?" is taken as the key itself. Anything else is parsed as an
    // address whose query must hold exactly one uuid, so a missing or repeated uuid gives an empty
    // key.
    if (!text.contains(QLatin1String("://")) && !text.contains(QLatin1Char('?'))) {
        // Already the key, decoded (what the link dialog hands over).
        key = text;
    } else {
        const QUrl url(text);
        if (!url.isValid()) return QString();
        const QUrlQuery query(url);
        const QStringList values = query.allQueryItemValues(QStringLiteral("uuid"), QUrl::FullyDecoded);
        if (values.size() != 1) return QString();
        key = values.first().trimmed();
    }
    // "/", "=" and "+" come with base64; a blank, a control character or
    // "&" (the rest of an address's query) never belong to a key.
    for (const QChar c : key)
        if (c.isSpace() || c.category() == QChar::Other_Control || c == QLatin1Char('&')) return QString();
    return key;
}

QString EncNet::linkProblem(const QString& link)
{
    const QString text = link.trimmed();
    // Only full addresses are checked against the service, because a bare key has no host to
    // compare.
    if (text.contains(QLatin1String("://"))) {
        // A link of another service would hand it this link's key.
        const QUrl url(text);
        const QUrl service(QString::fromStdString(bg::bridge()->settings().get(bg::keys::kEncHost).toStdString()));
        const bool same = url.isValid() && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
                          !url.host().isEmpty() &&
                          url.host().compare(service.host(), Qt::CaseInsensitive) == 0 &&
                          url.port(443) == service.port(443);
        if (!same)
            return QCoreApplication::translate("EncNet", "此链接不属于所设置的云加密服务（%1），未发送")
                .arg(url.isValid() && !url.host().isEmpty() ? url.host() : QCoreApplication::translate("EncNet", "无主机"));
    }
    if (linkKey(text).isEmpty())
        return QCoreApplication::translate("EncNet", "云加密链接无效：其中没有可用的密钥");
    return QString();
}

EncNet::LinkCredentials EncNet::credentials(const std::string& link) const
{
    // Credentials are keyed by the link text exactly as given, so the same link written
    // differently is resolved and cached separately.
    std::lock_guard<std::mutex> g(linksLock_);
    auto it = links_.find(link);
    return it == links_.end() ? LinkCredentials() : it->second;
}

void EncNet::forgetLink(const std::string& link)
{
    std::lock_guard<std::mutex> g(linksLock_);
    links_.erase(link);
}

void EncNet::withCredentials(const std::string& link, Clock::time_point deadline, const Cancel& cancel,
                             Resolved then)
{
    const QString problem = linkProblem(QString::fromStdString(link));
    if (!problem.isEmpty()) {
        then(-1, problem.toStdString(), LinkCredentials());
        return;
    }
    const LinkCredentials known = credentials(link);
    // Cached credentials with a link id and a token answer without any request; then is called
    // synchronously on the caller's thread.
    if (known.linkId >= 0 && !known.token.empty()) {
        then(0, std::string(), known);
        return;
    }
    const QString key = linkKey(QString::fromStdString(link));
    Json::Value p(Json::objectValue);
    p["link_key"] = key.toStdString();
    p["net_url"] = encHostUrl("/user/enc/resolveLink");
    // The resolve request carries no token, and the link key travels only inside the encrypted
    // envelope.
    request(styled(p), std::string(), deadline, cancel,
            [this, link, then](int code, const std::string& msg, const std::string& result) {
                if (code != 0) {
                    then(code, msg, LinkCredentials());
                    return;
                }
                const Json::Value r = parseJson(result);
                LinkCredentials c;
                c.linkId = jsonInt64(r, "link_id");
                c.token = jsonString(r, "token");
                // The token is rejected if it holds a blank or a line break, because it is sent in
                // an Authorization header.
                if (c.linkId < 0 || c.token.empty() ||
                    c.token.find_first_of("\r\n \t") != std::string::npos) {
                    then(-10,
                         QCoreApplication::translate("EncNet", "the service's answer cannot be used").toStdString(),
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

void EncNet::callWithLink(const std::string& link, const Cancel& cancel, LinkCall call, Handler handler)
{
    // One deadline is fixed here and shared by the resolve, the call and any retry, so a retry
    // never extends the operation.
    runLinkCall(link, operationDeadline(), cancel, std::move(call), std::move(handler), false);
}

void EncNet::runLinkCall(const std::string& link, Clock::time_point deadline, const Cancel& cancel, LinkCall call,
                         Handler handler, bool again)
{
    // Captures are by value because the callbacks may run after this call has returned.
    withCredentials(link, deadline, cancel, [=](int code, const std::string& msg, const LinkCredentials& c) {
        if (code != 0) {
            if (handler) handler(code, msg, std::string());
            return;
        }
        call(c, deadline, [=](int code, const std::string& msg, const std::string& result) {
            // A refusal may mean the token is no longer valid (the service
            // restarted): the link is resolved again. A refused token is
            // tried with fresh credentials once before it is reported.
            if (code > 0 || code == -401) forgetLink(link);
            // With again set on the second round, the retry happens at most once; a cancelled
            // operation is reported as it is.
            if ((code == kTokenRefused || code == -401) && !again && !(cancel && cancel->load())) {
                runLinkCall(link, deadline, cancel, call, handler, true);
                return;
            }
            if (handler) handler(code, msg, result);
        });
    });
}

void EncNet::getLinkList(const std::string& link, Handler handler, const Cancel& cancel)
{
    callWithLink(link, cancel,
                 [this, cancel](const LinkCredentials& c, Clock::time_point deadline, Handler done) {
                     Json::Value p(Json::objectValue);
                     p["link_id"] = Json::Int64(c.linkId);
                     p["net_url"] = encHostUrl("/user/enc/getLinkList");
                     // Each attempt, the retry included, sends the token of the credentials it was
                     // given.
                     request(styled(p), c.token, deadline, cancel, std::move(done));
                 },
                 std::move(handler));
}

void EncNet::getPlayAuthority(int link_relate_id, int account_id, int show_id, const std::string& link,
                              Handler handler, const Cancel& cancel)
{
    callWithLink(link, cancel,
                 [=](const LinkCredentials& c, Clock::time_point deadline, Handler done) {
                     Json::Value p(Json::objectValue);
                     p["account_id"] = account_id;
                     p["show_id"] = show_id;
                     p["link_relate_id"] = link_relate_id;
                     p["net_url"] = encHostUrl("/user/enc/getPlayAuthority");
                     request(styled(p), c.token, deadline, cancel, std::move(done));
                 },
                 std::move(handler));
}

void EncNet::versionCheck(Handler handler)
{
    Json::Value p(Json::objectValue);
    p["app_name"] = bg::bridge()->settings().appName();
    p["net_url"] = hostUrl("/versionCheck");
    // The general service never gets a link's token.
    request(styled(p), std::string(), std::move(handler));
}

QList<FileItemInfo> EncNet::parseLinkList(const std::string& result, const std::string& link, int* skipped)
{
    QList<FileItemInfo> out;
    // skipped counts entries dropped for having no id, not being an object or holding an
    // unreadable title; duplicates are not counted.
    if (skipped) *skipped = 0;
    bool ok = false;
    Json::Value root = parseJson(result, &ok);
    if (!ok) {
        // One escaped lone surrogate must not cost the whole list.
        const std::string marked = markLoneSurrogates(result);
        // The second parse runs only when marking changed the text, so a text that fails for
        // another reason is not parsed twice.
        if (marked != result) root = parseJson(marked, &ok);
    }
    if (!ok) return out;
    const Json::Value list = jsonArray(root, "list");
    const QString linkText = QString::fromStdString(link);
    QSet<int> seen;
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
        const Json::Value& e = list[i];
        FileItemInfo item;
        newFileItem(item);
        // jsonInt on a non-object answers -1, so a non-object entry also fails the id test below.
        item.id = jsonInt(e, "id");
        const std::string title = jsonString(e, "title");
        // An entry without a readable id cannot be played nor matched on
        // refresh; one whose title is not text cannot be shown.
        if (!e.isObject() || item.id < 0 || isUnreadableText(title)) {
            if (skipped) ++*skipped;
            continue;
        }
        // A second entry with the same id is the same file.
        if (seen.contains(item.id)) continue;
        // The first entry with an id wins, and later duplicates are dropped without being counted
        // as skipped.
        seen.insert(item.id);
        item.account_id = jsonInt(e, "account_id");
        item.show_id = jsonInt(e, "show_id");
        item.file_id = jsonInt(e, "file_id");
        item.order_num = jsonInt(e, "order_num");
        const std::string type = jsonString(e, "type");
        item.is_video = type == "video";
        item.is_audio = type == "audio";
        // A title that cleans to nothing falls back to file_id when it reads, else to the id, so
        // an empty title with file_id 42 shows as "42".
        item.nick_name = cleanTitle(QString::fromUtf8(title.data(), int(title.size())));
        // A title with nothing to show is named by the file's id.
        if (item.nick_name.isEmpty()) item.nick_name = QString::number(item.file_id >= 0 ? item.file_id : item.id);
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
        // The path is the link text, a slash and the cleaned title, so two entries with the same
        // title share a path.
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
    Json::Value root = parseJson(result, &ok);
    if (!ok) {
        const std::string marked = markLoneSurrogates(result);
        if (marked != result) root = parseJson(marked, &ok);
    }
    // Lone surrogates are recovered the same way as in parseLinkList, so any text that parser can
    // read is recognised here.
    return ok && root.isObject() && root["list"].isArray();
}

std::string EncNet::parsePlayAddress(const std::string& result)
{
    bool ok = false;
    const Json::Value root = parseJson(result, &ok);
    // An answer that does not parse gives an empty address.
    if (!ok) return std::string();
    const std::string url = jsonString(root, "url");
    const std::string jkey = jsonString(root, "jkey");
    // The descriptor {"type":"enc1","key":jkey} is encoded with the envelope key and added to the
    // address as the quillkey query item, after any query the address already has.
    Json::Value desc(Json::objectValue);
    desc["type"] = "enc1";
    desc["key"] = jkey;
    const std::string encoded =
        bg::bridge()->codec().encodePlayKey(styled(desc), envelopeKey());
    QUrl address(QString::fromStdString(url));
    QUrlQuery query(address);
    query.addQueryItem(QStringLiteral("quillkey"), QString::fromStdString(encoded));
    address.setQuery(query);
    // FullyEncoded percent-encodes the added key, so it survives as a single query value.
    const std::string text = address.toString(QUrl::FullyEncoded).toStdString();
    // Never the address itself: its key opens the stream.
    qDebug("[net] play address ready (%d chars)", int(text.size()));
    return text;
}
