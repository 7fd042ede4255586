/*
 * Turns a parameter object into a signed request, posts it with retries bounded by one deadline,
 * and maps the answer or the transport failure to one result code, message and result. postAsync
 * stores the handler under a numbered id and runs do_post on the client's own pool. A queued call
 * to slot_callBack then takes the handler out and calls it. Timeouts, the budget and the registry
 * are shared between threads under lock_, and closing_ stops every request under way.
 */
#include "net/basenet.h"

#include "bridge/bg.h"
#include "bridge/threadguard.h"
#include "net/quillnet.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <sstream>

namespace {

const char* const kOsName = "windows";
const int kRetryCodes[] = {3, 5, 6, 7, 28, 35, 56};

// Gives the text of one scalar for the signing string. Booleans become "1" and "0", and reals use
// the stream's default format, so 1.5 gives "1.5" and 0.1234567 gives "0.123457". Null, objects
// and arrays give empty text.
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

std::string valueText(const Json::Value& v)
{
    // Array members are joined with commas, and non-scalar elements leave an empty slot, so
    // [1,"a",{}] gives "1,a,".
    if (v.isArray()) {
        std::string out;
        for (Json::ArrayIndex i = 0; i < v.size(); ++i) {
            if (i) out += ',';
            const Json::Value& e = v[i];
            if (e.isString() || e.isNumeric()) out += scalarText(e);
        }
        return out;
    }
    return scalarText(v);
}

} // namespace

BaseNet::BaseNet(QObject* parent)
    : Base(parent),
      connectMs_(Quill_Client::QuillNet::kDefaultConnectTimeoutMs),
      totalMs_(Quill_Client::QuillNet::kDefaultTotalTimeoutMs)
{
    pool_.setMaxThreadCount(4);
    pool_.setExpiryTimeout(30000);
}

BaseNet::~BaseNet() { waitForRequests(); }

void BaseNet::waitForRequests()
{
    // The flag is set first so that attempts already under way see it through their second cancel
    // flag and end; otherwise waitForDone would wait out their full time-outs.
    closing_->store(true);
    pool_.waitForDone();
}

void BaseNet::setOperationBudget(long ms)
{
    std::lock_guard<std::mutex> g(lock_);
    budgetMs_ = ms;
}

BaseNet::Clock::time_point BaseNet::operationDeadline() const
{
    std::lock_guard<std::mutex> g(lock_);
    // Each call starts the budget anew from now, so a deadline is fixed once per operation and
    // then handed to every request of that operation.
    return Clock::now() + std::chrono::milliseconds(budgetMs_);
}

std::string BaseNet::transportText(const Quill_Client::QuillResponse& response)
{
    using Cert = Quill_Client::QuillResponse::Certificate;
    const char* text = nullptr;
    switch (response.code) {
    case 28: text = QT_TRANSLATE_NOOP("BaseNet", "云加密服务没有应答"); break;
    case 42: text = QT_TRANSLATE_NOOP("BaseNet", "请求已取消"); break;
    case 1: text = QT_TRANSLATE_NOOP("BaseNet", "云加密服务的地址不是 https 地址"); break;
    case 60:
        switch (response.certificate) {
        case Cert::OtherHost: text = QT_TRANSLATE_NOOP("BaseNet", "云加密服务的证书属于另一个主机"); break;
        case Cert::Expired: text = QT_TRANSLATE_NOOP("BaseNet", "云加密服务的证书已过期或尚未生效"); break;
        default: text = QT_TRANSLATE_NOOP("BaseNet", "云加密服务的证书不受信任"); break;
        }
        break;
    default: return std::string();
    }
    return QCoreApplication::translate("BaseNet", text).toStdString();
}

void BaseNet::setTimeouts(long connectMs, long totalMs)
{
    std::lock_guard<std::mutex> g(lock_);
    connectMs_ = connectMs;
    totalMs_ = totalMs;
}

int BaseNet::pendingCount() const
{
    std::lock_guard<std::mutex> g(lock_);
    return int(registry_.size());
}

std::string BaseNet::signingText(const Json::Value& object, const std::string& salt)
{
    // Names are sorted so the signed text does not depend on member order. For example,
    // {"b":2,"a":"x"} with salt "s" gives "a=x&b=2&&s"; the doubled '&' comes from the last pair's
    // separator plus the one before the salt.
    std::vector<std::string> names = object.getMemberNames();
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& n : names) {
        text += n;
        text += '=';
        text += valueText(object[n]);
        text += '&';
    }
    text += '&';
    text += salt;
    return text;
}

std::string BaseNet::buildParams(const std::string& params) const
{
    Json::Value obj = parseJson(params);
    // A text that does not parse gives a null value, which is not an object, so the caller gets an
    // empty string.
    if (!obj.isObject()) return std::string();
    bg::Interface* bi = bg::bridge();
    obj["req_time"] = Json::Int64(bi->system().microseconds() / 1000000);
    obj["app_version"] = bi->settings().version();
    obj["app_name"] = bi->settings().appName();
    obj["os_name"] = kOsName;
    obj["platform"] = 1;
    obj["platform_type"] = 1;
    // An incoming "sign" is dropped before signing, so it is never part of its own signed text;
    // the common members added above are signed.
    obj.removeMember("sign");
    obj["sign"] = quill_crypt::MD5::md5Data(signingText(obj, signSalt()));
    return styled(obj);
}

bool BaseNet::do_post(const std::string& address, const std::string& params, bool encrypt,
                      const std::string& token, int& code, std::string& message,
                      std::string& result) const
{
    // Without an explicit deadline, the request gets the full operation budget from now and no
    // cancel flag of its own; closing_ still applies.
    return do_post(address, params, encrypt, token, operationDeadline(), Cancel(), code, message, result);
}

bool BaseNet::do_post(const std::string& address, const std::string& params, bool encrypt,
                      const std::string& token, Clock::time_point deadline, const Cancel& cancel, int& code,
                      std::string& message, std::string& result) const
{
    BG_LOG_D("ZizIrudi do_post: %s", address.c_str());
    long connectMs, totalMs;
    {
        std::lock_guard<std::mutex> g(lock_);
        connectMs = connectMs_;
        totalMs = totalMs_;
    }
    Quill_Client::QuillNet net("");
    net.appendHeader("Content-Type", "application/json");
    net.setCaFile(caFile());
    net.setCancelFlag(cancel);
    net.setSecondCancelFlag(closing_);
    if (!token.empty()) net.appendHeader("Authorization", "Bearer " + token);

    const std::string key = envelopeKey();
    std::string body = params;
    if (encrypt) {
        Json::Value wrapper(Json::objectValue);
        wrapper["params"] = bg::bridge()->codec().encrypt(params, key);
        wrapper["version"] = kProtocolVersion;
        body = styled(wrapper);
    }

    Quill_Client::QuillResponse resp;
    resp.code = 28; // no time left for even one attempt
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        // A cancelled or closing request ends with code 42, which transportText reports as a
        // cancelled request.
        if ((cancel && cancel->load()) || closing_->load()) {
            resp = Quill_Client::QuillResponse();
            resp.code = 42;
            break;
        }
        // Every attempt ends by the operation's deadline.
        const long left = long(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        if (left <= 0) break;
        // Both time-outs are clipped to the time left, so with 4000 ms left and a total time-out
        // of 15000 ms this attempt may take 4000 ms at most.
        net.setTimeouts(std::min(connectMs, left), std::min(totalMs, left));
        resp = net.post(address, body);
        BG_LOG_D("resp body: (%d bytes)", int(resp.body.size()));
        const bool transient =
            std::find(std::begin(kRetryCodes), std::end(kRetryCodes), resp.code) != std::end(kRetryCodes);
        // Only the listed transport codes are retried. Any HTTP status, success included, and any
        // other transport failure ends the loop, and after kAttempts transient failures the last
        // one is reported.
        if (!transient) break;
    }

    code = -1;
    message.clear();
    result.clear();
    BG_LOG_D("resp_result: [%d]", resp.code);
    if (resp.code == 200) {
        bool ok = false;
        const Json::Value answer = parseJson(resp.body, &ok);
        if (!ok) {
            code = -10;
            message = resp.body;
        } else if (const int errcode = jsonInt(answer, "errcode"); errcode != 0) {
            // A missing errcode reads -1, which is not 0, so such an answer is reported as code -1
            // with whatever errmsg holds.
            code = errcode;
            message = jsonString(answer, "errmsg");
        } else {
            const int encrypted = jsonInt(answer, "encrypt");
            const int version = jsonInt(answer, "version");
            // An encrypted answer of another protocol version is not decoded; the code stays -1
            // and the message asks for an upgrade.
            if (encrypted >= 1 && version >= 1 && version != kProtocolVersion) {
                message = QCoreApplication::translate("BaseNet", "服务已经升级，请升级到更高版本！",
                                                      "server_update")
                              .toStdString();
            } else {
                const std::string text = jsonString(answer, "result");
                if (text.empty()) {
                    BG_LOG_E("[Net Result Empty!]: %s",
                             ("(" + std::to_string(resp.body.size()) + " bytes)").c_str());
                    message = QCoreApplication::translate("BaseNet", "net result empty !").toStdString();
                } else if (encrypted > 0) {
                    result = bg::bridge()->codec().decrypt(text, key);
                    if (result.empty()) {
                        // An answer that claims to be encrypted but does not
                        // decrypt is no result at all.
                        code = -10;
                        message = QCoreApplication::translate("BaseNet", "the answer could not be decrypted")
                                      .toStdString();
                    } else {
                        code = 0;
                    }
                } else {
                    result = text;
                    code = 0;
                }
            }
        }
    } else if (resp.code >= 100) {
        // An HTTP status other than 200 is negated, so 401 becomes -401, the value runLinkCall
        // treats as a refused token; the body becomes the message.
        code = -resp.code;
        message = resp.body;
    } else {
        // No answer: there is no body, only what went wrong on the way.
        code = -resp.code;
        message = transportText(resp);
    }
    return code == 0;
}

void BaseNet::postAsync(const std::string& address, const std::string& params, bool encrypt,
                        const std::string& token, Handler handler)
{
    postAsync(address, params, encrypt, token, operationDeadline(), Cancel(), std::move(handler));
}

void BaseNet::postAsync(const std::string& address, const std::string& params, bool encrypt,
                        const std::string& token, Clock::time_point deadline, const Cancel& cancel,
                        Handler handler)
{
    int id;
    {
        std::lock_guard<std::mutex> g(lock_);
        id = counter_++;
        registry_[id] = std::move(handler);
    }
    // Arguments are captured by value because the caller's strings may be gone when the pool runs
    // the task; the destructors wait for the pool before this object goes.
    pool_.start([this, id, address, params, encrypt, token, deadline, cancel] {
        int code = -1;
        std::string message, result;
        // When runGuarded reports failure, whatever do_post left half-written is discarded and the
        // outcome is code -1.
        if (!bg::runGuarded("service request", [&] { do_post(address, params, encrypt, token, deadline, cancel, code, message, result); })) {
            code = -1;
            message.clear();
            result.clear();
        }
        QMetaObject::invokeMethod(this, "slot_callBack", Qt::QueuedConnection, Q_ARG(int, id),
                                  Q_ARG(int, code), Q_ARG(QString, QString::fromStdString(message)),
                                  Q_ARG(QString, QString::fromStdString(result)));
    });
}

void BaseNet::slot_callBack(int netId, int errcode, QString errmsg, QString result)
{
    Handler handler;
    {
        std::lock_guard<std::mutex> g(lock_);
        auto it = registry_.find(netId);
        // An id that is no longer registered is ignored, so each handler is called at most once.
        if (it == registry_.end()) return;
        handler = std::move(it->second);
        registry_.erase(it);
    }
    // The handler runs after the lock is released, so it may start another request through
    // postAsync without deadlocking on lock_.
    if (handler) handler(errcode, errmsg.toStdString(), result.toStdString());
}
