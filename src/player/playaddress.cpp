/*
 * Sorts a text handed to the player into a refused text, a local file, a plain http or https
 * stream, or a cloud stream, and gives the decoder's target for each. The yes/no helpers are built
 * on that one classification, so they always agree with it.
 */
#include "player/playaddress.h"

#include <QDir>
#include <QUrl>
#include <QUrlQuery>

namespace player {

namespace {

const QString kCloudKeyItem = QStringLiteral("quillkey");

// On Windows only a drive letter, its colon and a slash count; elsewhere any text starting with a
// slash.
bool isLocalAbsolutePath(const QString& text)
{
#ifdef Q_OS_WIN
    // "C:\..." or "C:/..."; UNC shares are network paths and not taken here.
    return text.size() > 2 && text.at(0).isLetter() && text.at(1) == QLatin1Char(':') &&
           (text.at(2) == QLatin1Char('\\') || text.at(2) == QLatin1Char('/'));
#else
    return text.startsWith(QLatin1Char('/'));
#endif
}

// An http or https address with a host.
bool parseWeb(const QString& text, QUrl* out)
{
    if (!text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive) &&
        !text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
        return false;
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return false;
    if (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")) return false;
    *out = url;
    return true;
}

} // namespace

PlayAddress classifyPlayAddress(const QString& text)
{
    PlayAddress a;
    // An embedded NUL is refused before any path or URL handling.
    if (text.isEmpty() || text.contains(QChar(0))) return a;

    if (isLocalAbsolutePath(text)) {
        a.kind = AddressKind::LocalFile;
        a.target = QDir::cleanPath(text);
        return a;
    }

    QUrl url;
    if (!parseWeb(text, &url)) return a;

    QUrlQuery query(url);
    if (url.scheme() == QLatin1String("http")) {
        // A stream key is never sent in the clear.
        if (query.hasQueryItem(kCloudKeyItem)) return a;
        a.kind = AddressKind::HttpStream;
        a.target = url.toString(QUrl::FullyEncoded);
        return a;
    }
    if (query.hasQueryItem(kCloudKeyItem)) {
        const QString key = query.queryItemValue(kCloudKeyItem, QUrl::FullyDecoded);
        if (key.isEmpty()) return a; // a cloud address without its key cannot be read
        query.removeAllQueryItems(kCloudKeyItem);
        if (query.isEmpty())
            url.setQuery(QString());
        else
            url.setQuery(query);
        a.kind = AddressKind::CloudStream;
        a.target = url.toString(QUrl::FullyEncoded);
        a.key = key;
        return a;
    }
    a.kind = AddressKind::HttpsStream;
    a.target = url.toString(QUrl::FullyEncoded);
    return a;
}

bool isCloudStreamAddress(const QString& text)
{
    return classifyPlayAddress(text).kind == AddressKind::CloudStream;
}

bool isWebStreamAddress(const QString& text)
{
    const AddressKind kind = classifyPlayAddress(text).kind;
    return kind == AddressKind::HttpsStream || kind == AddressKind::HttpStream;
}

QString redactedAddress(const QString& text)
{
    // Texts without a scheme separator, such as local paths, come back unchanged.
    if (!text.contains(QLatin1String("://"))) return text;
    const QUrl url(text);
    // An address that does not parse is replaced whole, so none of it reaches a log.
    if (!url.isValid()) return QStringLiteral("<address>");
    return url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

} // namespace player
