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

signals:
    // Pictures were made or moved, lengths read: what was looked for and
    // not found may be there now.
    void coversChanged();
    void frameReady(QString path, int second, QImage image);
};

void setMediaRequests(MediaRequests* requests);
MediaRequests* mediaRequests();
