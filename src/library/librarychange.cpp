/*
 * Turns a LibraryChange into bytes and back with QDataStream at a fixed stream version: a kind
 * byte and the class id, then only the fields that kind uses. decode accepts the bytes only when
 * the kind is known, every field reads whole and no byte is left over, and for row changes it
 * rebuilds uuid, class_id and is_parent instead of reading them.
 */
#include "library/librarychange.h"

#include <QDataStream>
#include <QIODevice>

namespace {

// The stream form is fixed: a journal written by this version is read the
// same by every later one.
constexpr int kStreamVersion = QDataStream::Qt_5_15;

void writeRecord(QDataStream& out, const FileItemInfo& r)
{
    // Field order and widths must match readRecord one for one; each integer goes out at a fixed
    // width. class_id and is_parent are not written: decode sets them.
    out << qint32(r.id) << qint32(r.account_id) << qint32(r.show_id) << qint32(r.file_id) << qint32(r.order_num)
        << r.path << r.nick_name << r.cover_path << qint64(r.duration) << quint32(r.seconds_local) << r.folder_path
        << r.is_exist << r.is_video << r.is_audio << r.is_folder << r.folder_nick_name << r.is_link << r.uuid
        << r.is_recovery << r.link_url << qint64(r.file_size) << qint32(r.play_state);
}

void readRecord(QDataStream& in, FileItemInfo* r)
{
    // Integers are read into fixed-width locals of the widths writeRecord used, then assigned to
    // the record's fields.
    qint32 id, account, show, file, order, state;
    qint64 duration, size;
    quint32 seconds;
    in >> id >> account >> show >> file >> order >> r->path >> r->nick_name >> r->cover_path >> duration >> seconds >>
        r->folder_path >> r->is_exist >> r->is_video >> r->is_audio >> r->is_folder >> r->folder_nick_name >>
        r->is_link >> r->uuid >> r->is_recovery >> r->link_url >> size >> state;
    r->id = id;
    r->account_id = account;
    r->show_id = show;
    r->file_id = file;
    r->order_num = order;
    r->duration = duration;
    r->seconds_local = seconds;
    r->file_size = size;
    r->play_state = state;
}

} // namespace

QByteArray LibraryChange::encode() const
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(kStreamVersion);
    // The kind goes first so decode can tell which fields follow.
    out << quint8(kind) << qint32(classId);
    switch (kind) {
    case RowAdd:
        out << parentUuid << beforeUuid;
        writeRecord(out, record);
        break;
    case RowSet:
        writeRecord(out, record);
        break;
    case RowRemove:
    case HistoryRemove:
        out << uuid;
        break;
    case ClassPut:
        out << name;
        break;
    case ClassRemove:
    // ClassRemove and HistoryClear carry nothing beyond the kind and the class id.
    case HistoryClear:
        break;
    case HistoryPlay:
        out << texts;
        break;
    case HistoryRename:
        out << uuid << name;
        break;
    case Settings:
        out << qint32(sortType) << cover;
        break;
    }
    return bytes;
}

bool LibraryChange::decode(const QByteArray& bytes, LibraryChange* change)
{
    QDataStream in(bytes);
    in.setVersion(kStreamVersion);
    // Starts at 0: a stream too short to hold the kind leaves 0, which matches no kind and falls
    // to the default case.
    quint8 kind = 0;
    qint32 classId = 0;
    in >> kind >> classId;
    // Filled in a local copy, so *change is left untouched whenever decode returns false.
    LibraryChange c;
    c.classId = classId;
    switch (kind) {
    case RowAdd:
        in >> c.parentUuid >> c.beforeUuid;
        readRecord(in, &c.record);
        break;
    case RowSet:
        readRecord(in, &c.record);
        break;
    case RowRemove:
    case HistoryRemove:
        in >> c.uuid;
        break;
    case ClassPut:
        in >> c.name;
        break;
    case ClassRemove:
    case HistoryClear:
        break;
    case HistoryPlay:
        in >> c.texts;
        // A play entry needs exactly four texts: path, class id, uuid and date.
        if (c.texts.size() != 4) return false;
        break;
    case HistoryRename:
        in >> c.uuid >> c.name;
        break;
    case Settings: {
        qint32 sort = 0;
        in >> sort >> c.cover;
        c.sortType = sort;
        break;
    }
    default:
        return false;
    }
    // Every byte belongs to the change: anything short or left over is not one.
    if (in.status() != QDataStream::Ok || !in.atEnd()) return false;
    // The kind is cast only after the switch has accepted it.
    c.kind = Kind(kind);
    if (c.kind == RowAdd || c.kind == RowSet) {
        // A row change keeps its uuid in the record; the class id comes from the header, and a row
        // with no parent uuid is a top-level row.
        c.uuid = c.record.uuid;
        c.record.class_id = classId;
        c.record.is_parent = c.parentUuid.isEmpty();
    }
    *change = c;
    return true;
}
