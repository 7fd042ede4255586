#include "library/treeitemdataimpl.h"

#include "library/diskrename.h"
#include "library/findtext.h"
#include "library/librarylog.h"
#include "library/playlistfile.h"
#include "library/treemodel.h"
#include "library/usermessage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

TreeItemDataImpl::TreeItemDataImpl(const FileItemInfo& info, QObject* parent)
    : QObject(parent), m_info(info)
{
}

const QString& TreeItemDataImpl::timeKey() const
{
    // Base 2 in a fixed width of 32 digits, so that the proxy's text order is
    // the numeric order (a negative number, read as its 32-bit pattern, sorts
    // after every other).
    if (m_timeKey.isNull())
        m_timeKey = QString::number(quint32(m_info.order_num), 2).rightJustified(32, QLatin1Char('0'));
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

const QString& TreeItemDataImpl::findKey() const
{
    if (m_findKey.isNull()) m_findKey = findtext::fold(m_info.nick_name);
    return m_findKey;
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
    // Control characters (NUL among them) and text that is not valid UTF-16
    // (a lone surrogate) cannot be a file name either: the disk would see
    // another name than the one shown, or a name cut at the NUL.
    for (int i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) return true;
        if (c.isHighSurrogate()) {
            if (i + 1 >= name.size() || !name.at(i + 1).isLowSurrogate()) return true;
            ++i;
        } else if (c.isLowSurrogate()) {
            return true;
        }
    }
    return re.match(name).hasMatch();
}

namespace {
QString specialCharacters() { return QStringLiteral("\\/:*?\"<>|\uFF1F"); }
QString parentDir(const QString& path) { return QFileInfo(path).path(); }
} // namespace

bool TreeItemDataImpl::rename(const QString& new_name)
{
    if (!m_info.is_link && !m_info.is_folder && playlistfile::isStreamAddress(m_info.path)) {
        // A stream's row: only the name shown changes, its address stays.
        if (new_name.trimmed().isEmpty()) {
            showUserMessage(tr("重命名失败"), tr("名称不能为空"));
            return false;
        }
        if (new_name == m_info.nick_name) return true;
        m_info.nick_name = new_name;
        keysChanged();
        return true;
    }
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
    // The name unchanged (as offered, without the extension, or whole):
    // nothing to do, and no refusal either.
    if (isUnchangedName(new_name)) return true;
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
    // One atomic rename that never replaces: a target that appeared since
    // the check above is refused here, and nothing is copied.
    switch (diskrename::renameNoReplace(m_info.path, target)) {
    case diskrename::Result::Done:
        break;
    case diskrename::Result::TargetExists:
        showUserMessage(title, tr("目标文件已经存在") + QStringLiteral("\uFF1A\n") + new_name);
        return false;
    case diskrename::Result::Failed:
        showUserMessage(title, busyMessage(folder));
        return false;
    }
    qCDebug(lcLibrary).noquote() << "rename" << m_info.path << "->" << target;
    const QString oldPath = m_info.path;
    m_info.path = target;
    m_info.nick_name = newNick;
    if (folder) {
        m_info.folder_path = target;
        m_info.folder_nick_name = newNick;
    }
    coverFollows(oldPath);
    keysChanged();
    return true;
}

bool TreeItemDataImpl::isUnchangedName(const QString& new_name) const
{
    if (new_name.isEmpty()) return false;
    if (m_info.is_link) return new_name == m_info.nick_name;
    const QString current = QFileInfo(m_info.path).fileName();
    if (new_name == current) return true;
    return !m_info.is_folder && new_name + keptExtension(m_info.path) == current;
}

void TreeItemDataImpl::coverFollows(const QString& oldPath)
{
    if (m_info.is_link || m_info.is_folder || oldPath == m_info.path) return;
    // The same file under a new name: its picture is the same, and moves
    // along (the sink does it elsewhere; the path is asked for again, which
    // reads its length and makes a picture only where none comes along).
    m_info.cover_path = thumbnailPath(m_info.path);
    if (FileItemSink* sink = fileItemSink()) {
        sink->moveCover(oldPath, m_info.path);
        sink->queuePreview(m_info.path);
    }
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

QString TreeItemDataImpl::busyMessage(bool folder)
{
    return folder ? tr("该文件夹已被占用或正在播放文件夹内视频，不允许重命名")
                  : tr("该文件已被占用或正在播放中，不允许重命名");
}

bool TreeItemDataImpl::isUnderPath(const QString& path, const QString& folder)
{
    if (folder.isEmpty()) return false;
    const QString base = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return path.startsWith(base);
}

bool TreeItemDataImpl::replacePathPrefix(const QString& from, const QString& to)
{
    const auto moved = [&](const QString& p) { return to + p.mid(from.size()); };
    const bool pathMoves = isUnderPath(m_info.path, from);
    const bool folderMoves = m_info.folder_path == from || isUnderPath(m_info.folder_path, from);
    if (!pathMoves && !folderMoves) return false;
    const QString oldPath = m_info.path;
    if (pathMoves) m_info.path = moved(m_info.path);
    if (folderMoves) m_info.folder_path = moved(m_info.folder_path);
    coverFollows(oldPath);
    keysChanged();
    return true;
}

bool TreeItemDataImpl::move_to_folder(const QString& folder)
{
    const QString oldPath = m_info.path;
    m_info.path = folder + QLatin1Char('/') + m_info.nick_name;
    m_info.folder_path = folder;
    coverFollows(oldPath);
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
        const QString oldPath = m_info.path;
        m_info.path = path;
        m_info.nick_name = QFileInfo(path).fileName();
        coverFollows(oldPath);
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
    m_findKey = QString();
    if (m_model && m_node) m_model->refile(m_node);
}
