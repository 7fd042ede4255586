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
