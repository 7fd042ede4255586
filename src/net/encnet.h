#pragma once
// EncNet: the request entry point of the service client and the cloud
// operations (link file list, stream address, version check).
//
// A cloud link is the text the user typed, "https://<host>/...?uuid=<key>".
// Before its files are listed or played, the key is resolved once through
// the service into the link's id and bearer token; these are kept in memory
// per link text, so links never share or overwrite each other's credentials.
#include "net/basenet.h"

#include "library/fileiteminfo.h"

#include <QList>
#include <QString>

#include <map>

class EncNet : public BaseNet
{
    Q_OBJECT
public:
    struct LinkCredentials
    {
        int64_t linkId = -1;
        std::string token;
    };

    explicit EncNet(QObject* parent = nullptr);
    ~EncNet() override;

    // The service's refusal of a token it does not (or no longer) know.
    static constexpr int kTokenRefused = 10005;

    // Sends the parameter object (which names its "net_url") signed and
    // encrypted with the account store's token. Only https addresses are
    // posted to: any other is refused at once.
    void request(const std::string& params, Handler handler);
    // The same with an explicit token; an empty token sends no Authorization.
    void request(const std::string& params, const std::string& token, Handler handler);
    // The same, ending by `deadline` and when `cancel` is set.
    void request(const std::string& params, const std::string& token, Clock::time_point deadline,
                 const Cancel& cancel, Handler handler);

    // A link is resolved first when its credentials are not known; a token
    // the service refuses is resolved once more and the call made again. The
    // whole operation keeps to one operation budget; `cancel` ends it.
    void getLinkList(const std::string& link, Handler handler, const Cancel& cancel = Cancel());
    void getPlayAuthority(int link_relate_id, int account_id, int show_id, const std::string& link,
                          Handler handler, const Cancel& cancel = Cancel());
    void versionCheck(Handler handler);

    // The link's key: the "uuid" query value of a link address
    // (percent-decoded, trimmed; empty when there is none or more than one),
    // or the text itself (trimmed) when it is a bare key.
    // Keys hold no blanks, control characters nor "&"; "/", "=" and "+" (of
    // base64) are kept.
    static QString linkKey(const QString& link);
    // Why a link cannot be sent to the configured service (a key that is
    // not one, another host than the service's), or empty when it can.
    static QString linkProblem(const QString& link);
    // Why the configured service addresses cannot be used (not https), or
    // empty.
    static QString serviceAddressProblem();
    // Credentials already resolved for a link (linkId -1 when none).
    LinkCredentials credentials(const std::string& link) const;
    void forgetLink(const std::string& link);

    // Entries that cannot be read (not an object, no id, a title that is not
    // text) are left out and counted in *skipped.
    static QList<FileItemInfo> parseLinkList(const std::string& result, const std::string& link,
                                             int* skipped = nullptr);
    // A title as it may be shown: no control, bidirectional or line
    // separating characters, no path separators, at most 255 characters.
    static QString cleanTitle(const QString& title);
    // True when a link list result is JSON whose "list" is an array: anything
    // else only looks like success and must not replace a link's rows.
    static bool isLinkListResult(const std::string& result);
    static std::string parsePlayAddress(const std::string& result);

private:
    using Resolved = std::function<void(int, const std::string&, const LinkCredentials&)>;
    void withCredentials(const std::string& link, Clock::time_point deadline, const Cancel& cancel,
                         Resolved then);
    // Runs `call` with the link's credentials; on a token refusal resolves
    // the link again and runs it once more.
    using LinkCall = std::function<void(const LinkCredentials&, Clock::time_point, Handler)>;
    void callWithLink(const std::string& link, const Cancel& cancel, LinkCall call, Handler handler);
    void runLinkCall(const std::string& link, Clock::time_point deadline, const Cancel& cancel, LinkCall call,
                     Handler handler, bool again);

    mutable std::mutex linksLock_;
    std::map<std::string, LinkCredentials> links_;
};
