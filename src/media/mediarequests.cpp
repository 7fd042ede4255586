#include "media/mediarequests.h"

#include <QPointer>

namespace {
QPointer<MediaRequests>& installed()
{
    static QPointer<MediaRequests> requests;
    return requests;
}
} // namespace

void setMediaRequests(MediaRequests* requests) { installed() = requests; }
MediaRequests* mediaRequests() { return installed().data(); }

int MediaRequests::shownSecond(const QImage& frame, int fallback)
{
    bool ok = false;
    const int second = frame.text(QString::fromLatin1(kShownSecondKey)).toInt(&ok);
    return ok && second >= 0 ? second : fallback;
}
