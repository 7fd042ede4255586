/*
 * Chooses the translated text for a file that would not play. A web stream gets one fixed text,
 * and any other non-cloud address gets one of two texts depending on whether the local file
 * exists. A cloud stream gets a text that names the file when a name is given, with the reason
 * taken from its CloudFailure.
 */
#include "player/playfailure.h"

#include "player/playaddress.h"

#include <QCoreApplication>

namespace player {

namespace {

QString cloudReason(const CloudFailure& failure)
{
    switch (failure.reason) {
    case CloudFailure::BrokeOff:
        return QCoreApplication::translate("PlayFailure", "与云加密服务的连接中断了");
    case CloudFailure::Stalled:
        return QCoreApplication::translate("PlayFailure", "云加密服务停止发送数据，或发送得太慢");
    case CloudFailure::Unreachable:
        return QCoreApplication::translate("PlayFailure", "无法连接云加密服务");
    // The same words as when a service call meets these certificates.
    case CloudFailure::CertificateUntrusted:
        // Translated under the "BaseNet" context, so one translation serves both these texts and
        // the service calls' texts.
        return QCoreApplication::translate("BaseNet", "云加密服务的证书不受信任");
    case CloudFailure::CertificateOtherHost:
        return QCoreApplication::translate("BaseNet", "云加密服务的证书属于另一个主机");
    case CloudFailure::CertificateExpired:
        return QCoreApplication::translate("BaseNet", "云加密服务的证书已过期或尚未生效");
    case CloudFailure::Refused:
        // The failure's detail fills the placeholder with the HTTP status the service answered.
        return QCoreApplication::translate("PlayFailure", "云加密服务拒绝提供此文件（HTTP %1）").arg(failure.detail);
    case CloudFailure::BadAnswer:
        return QCoreApplication::translate("PlayFailure", "云加密服务发来的不是所要的数据");
    // None leaves the switch without a return and takes the closing text below.
    case CloudFailure::None:
        break;
    }
    // The stream was read, but what it holds cannot be played.
    return QCoreApplication::translate("PlayFailure", "文件的内容无法播放，可能是文件类型不受支持或文件已损坏");
}

} // namespace

QString playFailureText(const QString& address, bool localFileExists, const CloudFailure& failure,
                        const QString& name)
{
    // Checked first, so a plain stream is never reported as a missing or broken local file.
    if (isWebStreamAddress(address))
        return QCoreApplication::translate("PlayFailure", "无法播放此网络流：地址无法访问，或其内容无法播放");
    // Refused texts, and http addresses carrying a quillkey, are not cloud streams either, so they
    // get the local texts.
    if (!isCloudStreamAddress(address)) {
        if (localFileExists)
            return QCoreApplication::translate(
                "PlayFailure", "此文件无法播放。这可能是因为文件类型不受支持、文件扩展名不正确或文件已损坏");
        return QCoreApplication::translate("PlayFailure", "此件无法播放，可能是文件被重命名、删除或改变了存储路径");
    }
    const QString reason = cloudReason(failure);
    // A blank or whitespace-only name gets the form without a name.
    if (name.trimmed().isEmpty())
        return QCoreApplication::translate("PlayFailure", "云加密文件无法播放：%1").arg(reason);
    return QCoreApplication::translate("PlayFailure", "云加密文件“%1”无法播放：%2").arg(name, reason);
}

} // namespace player
