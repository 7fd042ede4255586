#pragma once
// MediaRequests: what the views ask of the media workers and hear from them.
// The list reports the files of its rows on screen, so that their pictures
// and lengths come first; the seek bar asks for preview frames; both hear
// when pictures may have changed. The application object installs the one
// it made (MediaWorkers); with none installed the views ask nothing.
// GUI thread only.
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>

// What a music file says of itself. The texts are as the file has them;
// clean() makes one fit to show.
struct MediaTags
{
    QString title;
    QString artist;
    QString album;
    int track = 0;

    bool isEmpty() const { return title.isEmpty() && artist.isEmpty() && album.isEmpty() && track <= 0; }
    // "title — artist · album", with the parts the file has.
    QString caption() const;
    // One line without control, format (direction, zero-width) or
    // separator characters and surrounding blanks, at most maxLength long.
    static QString clean(const QString& text, int maxLength = 200);
    // From the worker's four fields (track "3" or "3/12").
    static MediaTags fromFields(const QString& title, const QString& artist, const QString& album,
                                const QString& track);
};

class MediaRequests : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // These files (rows on screen still without a length), when still
    // waiting, go before every other file.
    virtual void preferPaths(const QStringList& paths) = 0;
    // A preview frame of `path` at `second`, `size` pixels. A frame made
    // before comes back at once through `cached` (returns true); otherwise
    // it is asked for, replacing any earlier frame not begun, and arrives
    // through frameReady. The picture is the key frame at or before
    // `second`; the second it shows is in the image's text under
    // kShownSecondKey (shownSecond()).
    virtual bool requestFrame(const QString& path, int second, const QSize& size, QImage* cached) = 0;
    static constexpr const char* kShownSecondKey = "qmp-shown-second";
    static int shownSecond(const QImage& frame, int fallback);
    // The tags of a music file read so far (cleaned); false when none are known.
    virtual bool audioTags(const QString& path, MediaTags* tags) const
    {
        Q_UNUSED(path)
        Q_UNUSED(tags)
        return false;
    }
    // Reads a music file's tags (and its picture, when it has none yet)
    // before every other file; tagsRead tells when they are known.
    virtual void requestTags(const QString& path) { Q_UNUSED(path) }

signals:
    // Pictures were made or moved, lengths read: what was looked for and
    // not found may be there now.
    void coversChanged();
    void frameReady(QString path, int second, QImage image);
    // A music file's tags were read (its picture, if any, is in place).
    void tagsRead(QString path);
};

void setMediaRequests(MediaRequests* requests);
MediaRequests* mediaRequests();
