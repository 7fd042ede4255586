#include "library/treeitemdataimpl.h"

#include "library/librarylog.h"
#include "library/treemodel.h"
#include "library/usermessage.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

TreeItemDataImpl::TreeItemDataImpl(const FileItemInfo& info, QObject* parent)
    : QObject(parent), m_info(info)
{
}

const QString& TreeItemDataImpl::timeKey() const
{
    if (m_timeKey.isNull()) m_timeKey = QString::number(m_info.order_num, 2);
    return m_timeKey;
}

const QString& TreeItemDataImpl::typeKey() const
{
    if (m_typeKey.isNull()) {
        const QChar group = m_info.is_folder ? (m_info.is_link ? QLatin1Char('0') : QLatin1Char('1'))
                                             : QLatin1Char('2');
        m_typeKey = group + timeKey();
    }
    return m_typeKey;
}

TreeItemDataImpl::~TreeItemDataImpl() = default;

QString TreeItemDataImpl::keptExtension(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix();
    return suffix.isEmpty() ? QString() : QStringLiteral(".") + suffix;
}

bool TreeItemDataImpl::hasSpecialCharacter(const QString& name)
{
    static const QRegularExpression re(QStringLiteral("[\\\\/:*?\"<>|\uFF1F]"));
    return re.match(name).hasMatch();
}

namespace {
QString specialCharacters() { return QStringLiteral("\\/:*?\"<>|\uFF1F"); }
QString parentDir(const QString& path) { return QFileInfo(path).path(); }
} // namespace

bool TreeItemDataImpl::rename(const QString& new_name)
{
    return m_info.is_link ? renameLink(new_name) : renameLocal(new_name);
}

bool TreeItemDataImpl::renameLocal(const QString& new_name)
{
    const QString title = tr("重命名失败");
    const QFileInfo current(m_info.path);
    if (m_info.path.isEmpty() || !current.exists()) {
        showUserMessage(title, tr("该文件夹不存在") + QStringLiteral(":\n") + m_info.path);
        return false;
    }
    if (new_name.isEmpty()) {
        showUserMessage(title, tr("名称不能为空"));
        return false;
    }
    if (new_name == current.fileName()) return true;
    if (hasSpecialCharacter(new_name)) {
        showUserMessage(title, tr("名字中不能包含特殊字符") + QStringLiteral(": ") + specialCharacters());
        return false;
    }
    const bool folder = m_info.is_folder;
    const QString newNick = folder ? new_name : new_name + keptExtension(m_info.path);
    const QString target = parentDir(m_info.path) + QLatin1Char('/') + newNick;
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
        showUserMessage(title, tr("目标文件已经存在") + QStringLiteral("\uFF1A\n") + new_name);
        return false;
    }
    // QDir::rename never replaces an existing entry (renameat2 NOREPLACE).
    if (!QDir().rename(m_info.path, target)) {
        showUserMessage(title, folder ? tr("该文件夹已被占用或正在播放文件夹内视频，不允许重命名")
                                      : tr("该文件已被占用或正在播放中，不允许重命名"));
        return false;
    }
    qCDebug(lcLibrary).noquote() << "rename" << m_info.path << "->" << target;
    m_info.path = target;
    m_info.nick_name = newNick;
    if (folder) {
        m_info.folder_path = target;
        m_info.folder_nick_name = newNick;
    }
    keysChanged();
    return true;
}

bool TreeItemDataImpl::renameLink(const QString& new_name)
{
    const QString title = tr("重命名失败");
    if (new_name.isEmpty()) {
        showUserMessage(title, tr("名称不能为空"));
        return false;
    }
    // Confirming the name unchanged closes the dialog without a change.
    if (new_name == m_info.nick_name) return true;
    if (hasSpecialCharacter(new_name)) {
        showUserMessage(title, tr("名字中不能包含特殊字符") + QStringLiteral(": ") + specialCharacters());
        return false;
    }
    const QString newNick = m_info.is_folder ? new_name : new_name + keptExtension(m_info.path);
    m_info.path = parentDir(m_info.path) + QLatin1Char('/') + newNick;
    m_info.nick_name = newNick;
    keysChanged();
    return true;
}

bool TreeItemDataImpl::move_to_folder(const QString& folder)
{
    m_info.path = folder + QLatin1Char('/') + m_info.nick_name;
    m_info.folder_path = folder;
    qCDebug(lcLibrary).noquote() << "move_to_folder path:" << m_info.path
                                 << "folder_path:" << m_info.folder_path;
    keysChanged();
    return true;
}

bool TreeItemDataImpl::followRename(const QString& oldPath, const QString& newPath)
{
    if (m_info.is_link || oldPath.isEmpty() || oldPath == newPath) return false;
    // oldPath itself, or something inside it; "/a/b" never matches "/a/bc".
    auto moved = [&](const QString& p, QString* out) {
        if (p == oldPath) {
            *out = newPath;
            return true;
        }
        if (p.size() > oldPath.size() && p.startsWith(oldPath) && p.at(oldPath.size()) == QLatin1Char('/')) {
            *out = newPath + p.mid(oldPath.size());
            return true;
        }
        return false;
    };
    QString path, folder;
    const bool pathMoved = moved(m_info.path, &path);
    const bool folderMoved = moved(m_info.folder_path, &folder);
    if (!pathMoved && !folderMoved) return false;
    if (pathMoved) {
        m_info.path = path;
        m_info.nick_name = QFileInfo(path).fileName();
    }
    if (folderMoved) {
        m_info.folder_path = folder;
        m_info.folder_nick_name = QFileInfo(folder).fileName();
    }
    keysChanged();
    return true;
}

void TreeItemDataImpl::keysChanged()
{
    if (m_model && m_node) m_model->refile(m_node);
}
