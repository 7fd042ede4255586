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

    // Sends the parameter object (which names its "net_url") signed and
    // encrypted with the account store's token.
    void request(const std::string& params, Handler handler);
    // The same with an explicit token; an empty token sends no Authorization.
    void request(const std::string& params, const std::string& token, Handler handler);

    void getLinkList(const std::string& link, Handler handler);
    void getPlayAuthority(int link_relate_id, int account_id, int show_id, const std::string& link,
                          Handler handler);
    void versionCheck(Handler handler);

    // The link's key: the "uuid" query value of a link address
    // (percent-decoded, trimmed; empty when there is none or more than one),
    // or the text itself when it is a bare key.
    static QString linkKey(const QString& link);
    // Credentials already resolved for a link (linkId -1 when none).
    LinkCredentials credentials(const std::string& link) const;
    void forgetLink(const std::string& link);

    static QList<FileItemInfo> parseLinkList(const std::string& result, const std::string& link);
    // True when a link list result is JSON whose "list" is an array: anything
    // else only looks like success and must not replace a link's rows.
    static bool isLinkListResult(const std::string& result);
    static std::string parsePlayAddress(const std::string& result);

private:
    using Resolved = std::function<void(int, const std::string&, const LinkCredentials&)>;
    void withCredentials(const std::string& link, Resolved then);

    mutable std::mutex linksLock_;
    std::map<std::string, LinkCredentials> links_;
};
