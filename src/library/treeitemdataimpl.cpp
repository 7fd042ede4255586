/*
 * Keeps one library row's record in compact form and rebuilds the full FileItemInfo when it is
 * asked for. The constructor and assign() pass each string field through setName, setCover,
 * setUuid and setLinkUrl. Each of these sets a flag when the value follows from the path or parses
 * into bytes. Anything else goes into an Extra that is allocated on first use and dropped again
 * once all its fields are null. The getters and info() undo those choices. Each change to a lookup
 * key is bracketed by beginKeyChange() and endKeyChange() so the owning TreeModel can refile the
 * node. Renames and moves must freeze the cover before the path changes and set the name after it.
 */
#include "library/treeitemdataimpl.h"

#include "library/diskrename.h"
#include "library/findtext.h"
#include "library/librarylog.h"
#include "library/playlistfile.h"
#include "library/thumbnailfolder.h"
#include "library/treeitem.h"
#include "library/treemodel.h"
#include "library/usermessage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// The last path component of path (the whole text without a slash).
QStringRef lastComponent(const QString& path)
{
    // lastIndexOf gives -1 when there is no slash, so the view then starts at 0 and spans the
    // whole text. For "/a/b.mp4" the slash is at 2 and the view is the 5 characters "b.mp4".
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return QStringRef(&path, slash + 1, path.size() - slash - 1);
}

// Gives 0–15 for '0'–'9' and 'a'–'f'. Every other character gives -1, so parseUuid rejects the
// whole text.
int hexValue(ushort c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1; // upper case is not Qt's form: such a text is kept as it is
}

// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" in lower-case hexadecimal, as
// QUuid::toString() writes it, to its 16 bytes; false for any other text.
bool parseUuid(const QString& text, quint64* hi, quint64* lo)
{
    // The braced form is 32 hex digits, 4 hyphens and 2 braces, which makes 38 characters. Any
    // other length is rejected before a character is read.
    if (text.size() != 38) return false;
    const QChar* s = text.constData();
    if (s[0] != QLatin1Char('{') || s[37] != QLatin1Char('}')) return false;
    quint64 v[2] = {0, 0};
    int digits = 0;
    for (int i = 1; i < 37; ++i) {
        const ushort c = s[i].unicode();
        // Positions 9, 14, 19 and 24 hold the hyphens of the 8-4-4-4-12 grouping. Every other
        // position between the braces must be a hex digit.
        if (i == 9 || i == 14 || i == 19 || i == 24) {
            if (c != '-') return false;
            continue;
        }
        const int h = hexValue(c);
        if (h < 0) return false;
        // The first 16 digits fill hi and the next 16 fill lo. Each digit is shifted in from the
        // low end, so the first digit ends up as the top nibble of hi.
        quint64& part = v[digits / 16];
        part = (part << 4) | quint64(h);
        ++digits;
    }
    *hi = v[0];
    *lo = v[1];
    return true;
}

// Writes the same 38-character layout that parseUuid reads, so any text parseUuid accepts comes
// back unchanged. That round trip is what lets setUuid keep only the bytes.
QString uuidText(quint64 hi, quint64 lo)
{
    static const char hex[] = "0123456789abcdef";
    QString out(38, Qt::Uninitialized);
    QChar* o = out.data();
    o[0] = QLatin1Char('{');
    o[37] = QLatin1Char('}');
    int digit = 0;
    for (int i = 1; i < 37; ++i) {
        if (i == 9 || i == 14 || i == 19 || i == 24) {
            o[i] = QLatin1Char('-');
            continue;
        }
        const quint64 part = digit < 16 ? hi : lo;
        // Digit 0 of each half takes bits 60–63 and digit 15 takes bits 0–3, the order parseUuid
        // shifted them in. For example, digit 17 reads lo at shift 56.
        const int shift = 60 - 4 * (digit % 16);
        o[i] = QLatin1Char(hex[(part >> shift) & 15]);
        ++digit;
    }
    return out;
}

bool isAscii(const QStringRef& s)
{
    const QChar* c = s.constData();
    for (int i = 0, n = s.size(); i < n; ++i) {
        if (c[i].unicode() >= 0x80) return false;
    }
    return true;
}

// Whether finding in this name needs a folded copy: folding is a change of
// letter case, done while comparing, unless the name holds compatibility
// forms that folding replaces.
bool needsFoldedName(const QStringRef& name)
{
    // An ASCII name has no compatibility forms, so it never needs the normalization copy made
    // below.
    if (isAscii(name)) return false;
    const QString text = name.toString();
    return text.normalized(QString::NormalizationForm_KC) != text;
}

// Whether cover is the thumbnail of path. The cheap look at the folder comes
// first: a cover elsewhere costs no digest.
bool isRuleCover(const QString& cover, const QString& path)
{
    // The folder text is computed once, on the first call. A rule cover is that folder, a slash,
    // 32 characters and ".jpg", so any other length or prefix fails before thumbnailPath() is
    // computed.
    static const QString folder = thumbnailFolder() + QLatin1Char('/');
    if (cover.size() != folder.size() + 32 + 4 || !cover.startsWith(folder) ||
        !cover.endsWith(QLatin1String(".jpg")))
        return false;
    return cover == thumbnailPath(path);
}

} // namespace

// m_path is set in the initializer list before setName and setCover run. Both read it, and a rule
// cover is only recognised against the final path.
TreeItemDataImpl::TreeItemDataImpl(const FileItemInfo& info)
    : m_path(info.path), m_folderPath(info.folder_path), m_folderNick(info.folder_nick_name),
      m_duration(info.duration), m_fileSize(info.file_size), m_id(info.id), m_accountId(info.account_id),
      m_showId(info.show_id), m_fileId(info.file_id), m_orderNum(info.order_num),
      m_secondsLocal(info.seconds_local), m_classId(info.class_id), m_playState(info.play_state)
{
    // A folder's path and folder path are the same text: one string.
    if (m_path == m_folderPath) m_path = m_folderPath;
    set(IsExist, info.is_exist);
    set(IsVideo, info.is_video);
    set(IsAudio, info.is_audio);
    set(IsFolder, info.is_folder);
    set(IsLink, info.is_link);
    set(IsRecovery, info.is_recovery);
    set(IsParent, info.is_parent);
    setName(info.nick_name);
    setCover(info.cover_path);
    setUuid(info.uuid);
    setLinkUrl(info.link_url);
}

void TreeItemDataImpl::assign(const FileItemInfo& info)
{
    // The model is told before any key field changes, so it can unfile the row under its old keys.
    // The returned text is handed back to endKeyChange at the end.
    const QString counted = beginKeyChange();
    m_path = info.path;
    m_folderPath = info.folder_path;
    m_folderNick = info.folder_nick_name;
    if (m_path == m_folderPath) m_path = m_folderPath;
    m_duration = info.duration;
    m_fileSize = info.file_size;
    m_id = info.id;
    m_accountId = info.account_id;
    m_showId = info.show_id;
    m_fileId = info.file_id;
    m_orderNum = info.order_num;
    m_secondsLocal = info.seconds_local;
    m_playState = info.play_state;
    // Where the row is, and whether its file was found this time, stay.
    const bool parent = is_parent();
    const bool exists = is_exist();
    const int32_t classId = m_classId;
    // Clearing every flag also clears NameKept, CoverRule, CoverKept, UuidKept and FoldedKept. The
    // setters below set them again from the new record. The record's class_id is not taken.
    m_flags = 0;
    set(IsExist, exists);
    set(IsVideo, info.is_video);
    set(IsAudio, info.is_audio);
    set(IsFolder, info.is_folder);
    set(IsLink, info.is_link);
    set(IsRecovery, info.is_recovery);
    set(IsParent, parent);
    m_classId = classId;
    setName(info.nick_name);
    setCover(info.cover_path);
    setUuid(info.uuid);
    setLinkUrl(info.link_url);
    endKeyChange(counted);
    // The node is told last, after the model has refiled the row.
    if (m_node) m_node->noteData();
}

// Extra is copied deeply so the copy owns its own kept fields. m_node is not copied and keeps its
// null default, so the copy is filed nowhere.
TreeItemDataImpl::TreeItemDataImpl(const TreeItemDataImpl& other)
    : m_path(other.m_path), m_folderPath(other.m_folderPath), m_folderNick(other.m_folderNick),
      m_extra(other.m_extra ? new Extra(*other.m_extra) : nullptr), m_uuidHi(other.m_uuidHi),
      m_uuidLo(other.m_uuidLo), m_duration(other.m_duration), m_fileSize(other.m_fileSize), m_id(other.m_id),
      m_accountId(other.m_accountId), m_showId(other.m_showId), m_fileId(other.m_fileId),
      m_orderNum(other.m_orderNum), m_secondsLocal(other.m_secondsLocal), m_classId(other.m_classId),
      m_playState(other.m_playState), m_flags(other.m_flags)
{
}

TreeItemDataImpl::~TreeItemDataImpl() = default;

// ---- fields kept in their short forms -------------------------------------------------

TreeItemDataImpl::Extra& TreeItemDataImpl::extra()
{
    // Allocated only when a setter has something to keep beyond the compact fields.
    if (!m_extra) m_extra.reset(new Extra);
    return *m_extra;
}

void TreeItemDataImpl::dropExtraIfEmpty()
{
    // Each setter calls this last, so a row whose fields all follow the rules carries no Extra at
    // all.
    if (m_extra && m_extra->empty()) m_extra.reset();
}

void TreeItemDataImpl::freezeCover()
{
    // Only a rule cover depends on the path. The thumbnail text is taken from the old path before
    // the flag is cleared, because cover_path() would otherwise recompute it from the new path.
    if (!has(CoverRule)) return;
    // The path is about to change: the cover stays the text it was.
    const QString cover = thumbnailPath(m_path);
    set(CoverRule, false);
    set(CoverKept, true);
    extra().cover = cover;
}

void TreeItemDataImpl::setName(const QString& nick)
{
    // For path "/v/a.mp4", the nick "a.mp4" keeps nothing, while the nick "a" sets NameKept and
    // stores "a". This is why setName must run after m_path holds its new value.
    const bool derived = lastComponent(m_path) == nick;
    set(NameKept, !derived);
    if (derived) {
        // Clears a stale kept name without allocating an Extra when none exists.
        if (m_extra) m_extra->nick = QString();
    } else {
        extra().nick = nick;
    }
    // The folded copy depends on the name just chosen, so it is rebuilt on every name change.
    nameChanged();
}

void TreeItemDataImpl::nameChanged()
{
    // nameRef() already reflects the NameKept that setName set, so the fold is taken from the
    // final name.
    const QStringRef name = nameRef();
    const bool fold = needsFoldedName(name);
    set(FoldedKept, fold);
    if (fold)
        extra().folded = findtext::fold(name.toString());
    else if (m_extra)
        m_extra->folded = QString();
    dropExtraIfEmpty();
}

void TreeItemDataImpl::setCover(const QString& cover)
{
    set(CoverRule, false);
    set(CoverKept, false);
    if (m_extra) m_extra->cover = QString();
    // A null cover means none and leaves both flags clear, and cover_path() then gives null. An
    // empty but non-null text is a different value, so it is stored in order for info() to return
    // it as empty.
    if (cover.isEmpty() && !cover.isNull()) {
        // An empty text read from the file: kept as such.
        set(CoverKept, true);
        extra().cover = cover;
    } else if (!cover.isNull()) {
        // A cover equal to the current path's thumbnail stores only the flag. Any other text is
        // stored as given.
        if (isRuleCover(cover, m_path)) {
            set(CoverRule, true);
        } else {
            set(CoverKept, true);
            extra().cover = cover;
        }
    }
    dropExtraIfEmpty();
}

void TreeItemDataImpl::setUuid(const QString& uuid)
{
    // A text that fails to parse still zeroes the byte fields, so a kept uuid leaves no older
    // bytes behind for uuidKey().
    quint64 hi = 0, lo = 0;
    const bool bytes = parseUuid(uuid, &hi, &lo);
    m_uuidHi = hi;
    m_uuidLo = lo;
    set(UuidKept, !bytes);
    if (bytes) {
        if (m_extra) m_extra->uuid = QString();
    } else {
        extra().uuid = uuid;
    }
    dropExtraIfEmpty();
}

void TreeItemDataImpl::setLinkUrl(const QString& link)
{
    // Only a null link leaves no Extra. An empty link is stored and so allocates one.
    if (link.isNull()) {
        if (m_extra) m_extra->linkUrl = QString();
    } else {
        extra().linkUrl = link;
    }
    dropExtraIfEmpty();
}

QString TreeItemDataImpl::nick_name() const
{
    // ex() returns a shared empty Extra when none is allocated, so reading a kept field never
    // allocates.
    if (has(NameKept)) return ex().nick;
    return lastComponent(m_path).toString();
}

QStringRef TreeItemDataImpl::nameRef() const
{
    // The view points into text the row holds, so it stays valid only until the next setter call
    // on this row.
    if (has(NameKept)) return QStringRef(&ex().nick);
    return lastComponent(m_path);
}

QString TreeItemDataImpl::link_url() const { return ex().linkUrl; }

const TreeItemDataImpl::Extra& TreeItemDataImpl::ex() const
{
    // A field kept empty needs no room: its flag says it is kept.
    static const Extra none;
    return m_extra ? *m_extra : none;
}

QString TreeItemDataImpl::uuid() const
{
    if (has(UuidKept)) return ex().uuid;
    // The bytes are turned back into braced lower-case text on every call.
    return uuidText(m_uuidHi, m_uuidLo);
}

QString TreeItemDataImpl::cover_path() const
{
    // Recomputed from the current path, which is why freezeCover() must run before the path moves.
    if (has(CoverRule)) return thumbnailPath(m_path);
    if (has(CoverKept)) return ex().cover;
    return QString();
}

FileItemInfo TreeItemDataImpl::info() const
{
    FileItemInfo r;
    r.id = m_id;
    r.account_id = m_accountId;
    r.show_id = m_showId;
    r.file_id = m_fileId;
    r.order_num = m_orderNum;
    r.path = m_path;
    r.nick_name = nick_name();
    r.cover_path = cover_path();
    r.duration = m_duration;
    r.seconds_local = m_secondsLocal;
    r.folder_path = m_folderPath;
    r.is_exist = is_exist();
    r.is_video = is_video();
    r.is_audio = is_audio();
    r.is_folder = is_folder();
    r.folder_nick_name = m_folderNick;
    r.is_link = is_link();
    r.uuid = uuid();
    r.class_id = m_classId;
    r.is_recovery = is_recovery();
    r.link_url = link_url();
    r.file_size = m_fileSize;
    r.is_parent = is_parent();
    r.play_state = m_playState;
    return r;
}

TreeItemDataImpl::UuidKey TreeItemDataImpl::uuidKey() const
{
    // A parsed uuid gives bytes with a null text, and any other gives zero bytes with its text.
    // uuidKeyOf() builds the same shapes, so a row's key equals the key of its record's uuid text.
    UuidKey k;
    if (has(UuidKept))
        k.text = ex().uuid;
    else {
        k.hi = m_uuidHi;
        k.lo = m_uuidLo;
    }
    return k;
}

TreeItemDataImpl::UuidKey TreeItemDataImpl::uuidKeyOf(const QString& uuid)
{
    UuidKey k;
    // parseUuid writes hi and lo only on success. A text not in Qt's form is keyed by the text
    // alone.
    if (!parseUuid(uuid, &k.hi, &k.lo)) {
        k.hi = k.lo = 0;
        k.text = uuid;
    }
    return k;
}

uint TreeItemDataImpl::hashOf(const UuidKey& key)
{
    // A null text marks a byte key, so an empty but non-null uuid still hashes as text. A byte key
    // mixes both halves and folds the high bits into the 32-bit result.
    if (!key.text.isNull()) return qHash(key.text);
    const quint64 x = key.hi ^ (key.lo * 0x9E3779B97F4A7C15ull);
    return uint(x ^ (x >> 29) ^ (x >> 47));
}

// ---- find and sort ----------------------------------------------------------------

TreeItemDataImpl::FindName TreeItemDataImpl::findName() const
{
    // There are three cases: the folded copy, compared as it is; a kept name; or the whole path,
    // with from and length marking the last component so no substring is copied. The QString
    // copies share their data, so another thread keeps the text it was given.
    FindName n;
    if (has(FoldedKept)) {
        n.text = ex().folded;
        n.length = n.text.size();
        n.folded = true;
    } else if (has(NameKept)) {
        n.text = ex().nick;
        n.length = n.text.size();
    } else {
        n.text = m_path;
        // For example, path "/v/a.mp4" gives from 3 and length 5.
        n.from = m_path.lastIndexOf(QLatin1Char('/')) + 1;
        n.length = m_path.size() - n.from;
    }
    return n;
}

bool TreeItemDataImpl::FindName::matches(const FindWords& words) const
{
    // A folded text is already in the form FindWords compares. Any other name is matched ignoring
    // case, over the from/length window only.
    if (folded) return words.matches(text);
    return words.matchesIgnoringCase(text.constData() + from, length);
}

bool TreeItemDataImpl::nameMatches(const FindWords& words) const
{
    // Makes the same choice as findName(), on the calling thread and without copying the name.
    if (has(FoldedKept)) return words.matches(ex().folded);
    const QStringRef name = nameRef();
    return words.matchesIgnoringCase(name.constData(), name.size());
}

QString TreeItemDataImpl::timeKey() const
{
    // Base 2 in a fixed width of 32 digits, so that the proxy's text order is
    // the numeric order (a negative number, read as its 32-bit pattern, sorts
    // after every other).
    return QString::number(quint32(m_orderNum), 2).rightJustified(32, QLatin1Char('0'));
}

QString TreeItemDataImpl::typeKey() const
{
    // Link folders come first, then plain folders, then files. A link that is not a folder is
    // grouped with the files.
    const QChar group = is_folder() ? (is_link() ? QLatin1Char('0') : QLatin1Char('1')) : QLatin1Char('2');
    return group + timeKey();
}

int TreeItemDataImpl::compareTime(const TreeItemDataImpl& a, const TreeItemDataImpl& b)
{
    // Comparing as unsigned matches timeKey()'s text order, so a negative order_num also sorts
    // after every non-negative one here.
    const quint32 x = quint32(a.m_orderNum), y = quint32(b.m_orderNum);
    return x < y ? -1 : (x > y ? 1 : 0);
}

int TreeItemDataImpl::compareType(const TreeItemDataImpl& a, const TreeItemDataImpl& b)
{
    // Uses the same grouping as typeKey(), so field comparison and key text agree.
    const auto group = [](const TreeItemDataImpl& d) { return d.is_folder() ? (d.is_link() ? 0 : 1) : 2; };
    const int ga = group(a), gb = group(b);
    if (ga != gb) return ga < gb ? -1 : 1;
    return compareTime(a, b);
}

int TreeItemDataImpl::compareName(const TreeItemDataImpl& a, const TreeItemDataImpl& b)
{
    // A case-sensitive QStringRef comparison orders by UTF-16 code units, with no locale involved.
    return a.nameRef().compare(b.nameRef(), Qt::CaseSensitive);
}

// ---- changes ------------------------------------------------------------------------

QString TreeItemDataImpl::beginKeyChange()
{
    // Outside a model there is nothing to unfile, and a null text is passed to endKeyChange.
    if (TreeModel* model = TreeModel::modelOf(m_node)) return model->unfileForChange(m_node);
    return QString();
}

void TreeItemDataImpl::endKeyChange(const QString& counted)
{
    if (TreeModel* model = TreeModel::modelOf(m_node)) model->fileAfterChange(m_node, counted);
    // Runs with or without a model. Inside one, the row is first refiled and then recorded as
    // changed.
    changed();
}

void TreeItemDataImpl::changed()
{
    if (TreeModel* model = TreeModel::modelOf(m_node)) model->recordChanged(m_node);
}

void TreeItemDataImpl::set_play_state(int32_t state)
{
    // An equal value returns early, so the model records no change.
    if (m_playState == state) return;
    m_playState = state;
    changed();
}

int64_t TreeItemDataImpl::set_duration(int64_t seconds)
{
    if (m_duration != seconds) {
        m_duration = seconds;
        changed();
    }
    // Returns the stored value either way, so the caller sees the duration now held.
    return m_duration;
}

QString TreeItemDataImpl::keptExtension(const QString& path)
{
    // suffix() is the part after the last dot of the file name. "a.b.mp4" keeps ".mp4", and "a"
    // keeps nothing.
    const QString suffix = QFileInfo(path).suffix();
    return suffix.isEmpty() ? QString() : QStringLiteral(".") + suffix;
}

bool TreeItemDataImpl::hasSpecialCharacter(const QString& name)
{
    // The same ten characters that specialCharacters() shows the user: nine ASCII ones plus the
    // full-width question mark.
    static const QRegularExpression re(QStringLiteral("[\\\\/:*?\"<>|\uFF1F]"));
    // Control characters (NUL among them) and text that is not valid UTF-16
    // (a lone surrogate) cannot be a file name either: the disk would see
    // another name than the one shown, or a name cut at the NUL.
    for (int i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) return true;
        if (c.isHighSurrogate()) {
            // A high surrogate is valid only when a low surrogate follows it, and the pair is then
            // skipped as one character.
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
    // A stream address is checked only for rows that are neither links nor folders. It has no file
    // on disk, so only the shown name changes.
    if (!is_link() && !is_folder() && playlistfile::isStreamAddress(m_path)) {
        // A stream's row: only the name shown changes, its address stays.
        if (new_name.trimmed().isEmpty()) {
            showUserMessage(tr("重命名失败"), tr("名称不能为空"));
            return false;
        }
        if (new_name == nameRef()) return true;
        const QString counted = beginKeyChange();
        // The path stays the address, so a name that differs from its last component is stored
        // with NameKept.
        setName(new_name);
        endKeyChange(counted);
        return true;
    }
    return is_link() ? renameLink(new_name) : renameLocal(new_name);
}

bool TreeItemDataImpl::renameLocal(const QString& new_name)
{
    const QString title = tr("重命名失败");
    const QFileInfo current(m_path);
    // The file must still be at m_path. The message names the missing path.
    if (m_path.isEmpty() || !current.exists()) {
        showUserMessage(title, tr("该文件夹不存在") + QStringLiteral(":\n") + m_path);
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
    const bool folder = is_folder();
    // Files keep their extension: renaming "/v/a.mp4" to "b" targets "/v/b.mp4". A folder takes
    // the name as typed.
    const QString newNick = folder ? new_name : new_name + keptExtension(m_path);
    const QString target = parentDir(m_path) + QLatin1Char('/') + newNick;
    // exists() follows links, so a dangling link at the target is caught by the isSymLink check.
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
        showUserMessage(title, tr("目标文件已经存在") + QStringLiteral("\uFF1A\n") + new_name);
        return false;
    }
    // One atomic rename that never replaces: a target that appeared since
    // the check above is refused here, and nothing is copied.
    switch (diskrename::renameNoReplace(m_path, target)) {
    case diskrename::Result::Done:
        break;
    case diskrename::Result::TargetExists:
        showUserMessage(title, tr("目标文件已经存在") + QStringLiteral("\uFF1A\n") + new_name);
        return false;
    case diskrename::Result::Failed:
        showUserMessage(title, busyMessage(folder));
        return false;
    }
    qCDebug(lcLibrary).noquote() << "rename" << m_path << "->" << target;
    const QString oldPath = m_path;
    // The disk rename has already succeeded, so from here only the record changes. The model
    // unfiles the row and the cover is frozen under the old path. Then the path and name change,
    // and the model refiles the row.
    const QString counted = beginKeyChange();
    // For a file, coverFollows sets the rule again below. The frozen text is what a folder keeps.
    freezeCover();
    m_path = target;
    // A renamed folder is its own folder_path, so both folder fields follow.
    if (folder) {
        m_folderPath = target;
        m_folderNick = newNick;
    }
    setName(newNick);
    coverFollows(oldPath);
    endKeyChange(counted);
    return true;
}

bool TreeItemDataImpl::isUnchangedName(const QString& new_name) const
{
    if (new_name.isEmpty()) return false;
    if (is_link()) return new_name == nameRef();
    const QString current = QFileInfo(m_path).fileName();
    if (new_name == current) return true;
    // For "/v/a.mp4", both "a.mp4" and "a" count as unchanged. For a folder, only the full name
    // does.
    return !is_folder() && new_name + keptExtension(m_path) == current;
}

void TreeItemDataImpl::coverFollows(const QString& oldPath)
{
    // Links and folders keep whatever cover freezeCover left, and an unchanged path needs nothing.
    if (is_link() || is_folder() || oldPath == m_path) return;
    // The same file under a new name: its picture is the same, and moves
    // along (the sink does it elsewhere; the path is asked for again, which
    // reads its length and makes a picture only where none comes along).
    set(CoverRule, true);
    set(CoverKept, false);
    if (m_extra) m_extra->cover = QString();
    dropExtraIfEmpty();
    // Without a sink only the record changes: no picture is moved or queued.
    if (FileItemSink* sink = fileItemSink()) {
        sink->moveCover(oldPath, m_path);
        sink->queuePreview(m_path);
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
    if (new_name == nameRef()) return true;
    if (hasSpecialCharacter(new_name)) {
        showUserMessage(title, tr("名字中不能包含特殊字符") + QStringLiteral(": ") + specialCharacters());
        return false;
    }
    // Only the record's path changes, with its parent part kept. Nothing on disk is touched.
    const QString newNick = is_folder() ? new_name : new_name + keptExtension(m_path);
    const QString counted = beginKeyChange();
    freezeCover();
    m_path = parentDir(m_path) + QLatin1Char('/') + newNick;
    setName(newNick);
    endKeyChange(counted);
    return true;
}

QString TreeItemDataImpl::busyMessage(bool folder)
{
    // Chooses the folder or the file wording of the refusal.
    return folder ? tr("该文件夹已被占用或正在播放文件夹内视频，不允许重命名")
                  : tr("该文件已被占用或正在播放中，不允许重命名");
}

bool TreeItemDataImpl::isUnderPath(const QString& path, const QString& folder)
{
    // An empty folder matches nothing. The added slash stops "/a/bc" from counting as inside
    // "/a/b", and a folder is not inside itself.
    if (folder.isEmpty()) return false;
    const QString base = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return path.startsWith(base);
}

bool TreeItemDataImpl::replacePathPrefix(const QString& from, const QString& to)
{
    // Keeps the part after from. With from "/a" and to "/x", "/a/b/c.mp4" becomes "/x/b/c.mp4".
    const auto moved = [&](const QString& p) { return to + p.mid(from.size()); };
    const bool pathMoves = isUnderPath(m_path, from);
    // A row directly inside the renamed folder has folder_path equal to from, so equality counts
    // here.
    const bool folderMoves = m_folderPath == from || isUnderPath(m_folderPath, from);
    if (!pathMoves && !folderMoves) return false;
    const QString oldPath = m_path;
    // The name is read before the path moves, so it stays as shown. setName then stores it as kept
    // if it no longer matches the last component.
    const QString name = nick_name();
    const QString counted = beginKeyChange();
    freezeCover();
    if (pathMoves) m_path = moved(m_path);
    if (folderMoves) m_folderPath = moved(m_folderPath);
    // The name stays what it was, whatever the path's last component is now.
    setName(name);
    coverFollows(oldPath);
    endKeyChange(counted);
    return true;
}

bool TreeItemDataImpl::move_to_folder(const QString& folder)
{
    const QString oldPath = m_path;
    const QString name = nick_name();
    const QString counted = beginKeyChange();
    freezeCover();
    // The path is built from the shown name. For example, moving "/v/a.mp4" to "/w" gives
    // "/w/a.mp4". Nothing on disk moves here.
    m_path = folder + QLatin1Char('/') + name;
    m_folderPath = folder;
    setName(name);
    coverFollows(oldPath);
    qCDebug(lcLibrary).noquote() << "move_to_folder path:" << m_path << "folder_path:" << m_folderPath;
    endKeyChange(counted);
    return true;
}

bool TreeItemDataImpl::followRename(const QString& oldPath, const QString& newPath)
{
    // Links have no disk path to follow, and an empty or unchanged oldPath changes nothing.
    if (is_link() || oldPath.isEmpty() || oldPath == newPath) return false;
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
    const bool pathMoved = moved(m_path, &path);
    const bool folderMoved = moved(m_folderPath, &folder);
    if (!pathMoved && !folderMoved) return false;
    const QString name = nick_name();
    const QString counted = beginKeyChange();
    // When the path moved, the name is taken from its new last component and any kept name is
    // dropped. When only folder_path moved, the old name is set again against the unchanged path.
    if (pathMoved) {
        const QString before = m_path;
        freezeCover();
        m_path = path;
        setName(QFileInfo(path).fileName());
        coverFollows(before);
    } else {
        setName(name);
    }
    if (folderMoved) {
        m_folderPath = folder;
        // The folder's shown name follows its new last component.
        m_folderNick = QFileInfo(folder).fileName();
    }
    endKeyChange(counted);
    return true;
}
