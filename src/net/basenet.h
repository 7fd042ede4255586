#pragma once
// BaseNet: signs the parameters, posts the envelope, retries transient
// transport failures, decodes the answer and hands the outcome to its handler
// on the thread of this object (the GUI thread).
#include "net/base.h"

#include "net/quillnet.h"

#include <QString>
#include <QThreadPool>

#include <chrono>
#include <map>
#include <mutex>

class BaseNet : public Base
{
    Q_OBJECT
public:
    static constexpr int kAttempts = 3;
    // What one operation (every request and attempt it makes) may take.
    static constexpr long kOperationBudgetMs = 30000;
    using Clock = std::chrono::steady_clock;
    using Cancel = Quill_Client::CancelFlag;

    explicit BaseNet(QObject* parent = nullptr);
    // Cancels the requests under way (their handlers are not called) and
    // waits for their threads, which end within moments.
    ~BaseNet() override;

    // The parameter object with the common members and "sign" added, as
    // styled text; empty when the text is not a JSON object.
    std::string buildParams(const std::string& params) const;
    // The text that is signed: sorted "name=value&" pairs, then "&" and salt.
    static std::string signingText(const Json::Value& object, const std::string& salt);

    // Synchronous post of one request. Returns true for result code 0.
    bool do_post(const std::string& address, const std::string& params, bool encrypt,
                 const std::string& token, int& code, std::string& message, std::string& result) const;
    // The same, ending by `deadline` at the latest (no attempt starts after
    // it, each is cut short at it) and at once when `cancel` is set.
    bool do_post(const std::string& address, const std::string& params, bool encrypt,
                 const std::string& token, Clock::time_point deadline, const Cancel& cancel, int& code,
                 std::string& message, std::string& result) const;
    // Registers the handler and runs do_post on this client's own threads.
    void postAsync(const std::string& address, const std::string& params, bool encrypt,
                   const std::string& token, Handler handler);
    void postAsync(const std::string& address, const std::string& params, bool encrypt,
                   const std::string& token, Clock::time_point deadline, const Cancel& cancel,
                   Handler handler);

    // Connect and total time-out of each attempt.
    void setTimeouts(long connectMs, long totalMs);
    // Time one operation may take in all (kOperationBudgetMs unless set).
    void setOperationBudget(long ms);
    // When an operation starting now must have ended.
    Clock::time_point operationDeadline() const;
    // Our own text for a transport failure (a libcurl error number), or
    // empty when there is nothing more to say than that it failed.
    static std::string transportText(const Quill_Client::QuillResponse& response);
    // Requests registered and not yet delivered.
    int pendingCount() const;

public slots:
    void slot_callBack(int netId, int errcode, QString errmsg, QString result);

protected:
    // Cancels every request under way and waits until none runs any more
    // (derived destructors call it first, so no request ever sees a
    // half-destroyed client).
    void waitForRequests();

private:
    mutable std::mutex lock_;
    std::map<int, Handler> registry_;
    int counter_ = 0;
    long connectMs_;
    long totalMs_;
    long budgetMs_ = kOperationBudgetMs;
    // Set when the client goes: every request under way ends at once.
    const Cancel closing_ = std::make_shared<std::atomic<bool>>(false);
    // Requests never run on Qt's global pool, so that imports and previews
    // there do not wait behind them, nor they behind those.
    QThreadPool pool_;
};
