/*
 * Exposes the MPRIS player interface by forwarding each D-Bus property read and method call to the
 * service's backend. Most reads look up one key in the backend's property map, so every read asks
 * the backend for the whole map. A key missing from it reads as the type's default: empty text, 0
 * or false. Setters and methods pass their values straight through unchecked.
 */
#include "platform/mprisplayeradaptor.h"

#include "platform/mprisbackend.h"
#include "platform/mprisservice.h"

namespace platform {

MprisPlayerAdaptor::MprisPlayerAdaptor(MprisService* service) : QDBusAbstractAdaptor(service), service(service) {}

QVariant MprisPlayerAdaptor::value(const char* name) const
{
    return service->backend()->playerProperties().value(QString::fromLatin1(name));
}

QString MprisPlayerAdaptor::playbackStatus() const { return value("PlaybackStatus").toString(); }
QString MprisPlayerAdaptor::loopStatus() const { return value("LoopStatus").toString(); }
void MprisPlayerAdaptor::setLoopStatus(const QString& status) { service->backend()->setLoopStatus(status); }
double MprisPlayerAdaptor::rate() const { return value("Rate").toDouble(); }
void MprisPlayerAdaptor::setRate(double rate) { service->backend()->setRate(rate); }
bool MprisPlayerAdaptor::shuffle() const { return value("Shuffle").toBool(); }
void MprisPlayerAdaptor::setShuffle(bool on) { service->backend()->setShuffle(on); }
// Metadata goes through exportedProperties so that mpris:trackid reaches the bus as an object path
// rather than text.
QVariantMap MprisPlayerAdaptor::metadata() const { return service->exportedProperties().value("Metadata").toMap(); }
double MprisPlayerAdaptor::volume() const { return value("Volume").toDouble(); }
void MprisPlayerAdaptor::setVolume(double volume) { service->backend()->setVolume(volume); }
// Position is asked of the backend directly because playerProperties leaves it out.
qlonglong MprisPlayerAdaptor::position() const { return service->backend()->position(); }
bool MprisPlayerAdaptor::canGoNext() const { return value("CanGoNext").toBool(); }
bool MprisPlayerAdaptor::canGoPrevious() const { return value("CanGoPrevious").toBool(); }
bool MprisPlayerAdaptor::canPlay() const { return value("CanPlay").toBool(); }
bool MprisPlayerAdaptor::canPause() const { return value("CanPause").toBool(); }
bool MprisPlayerAdaptor::canSeek() const { return value("CanSeek").toBool(); }

void MprisPlayerAdaptor::Next() { service->backend()->next(); }
void MprisPlayerAdaptor::Previous() { service->backend()->previous(); }
void MprisPlayerAdaptor::Pause() { service->backend()->pause(); }
void MprisPlayerAdaptor::PlayPause() { service->backend()->playPause(); }
void MprisPlayerAdaptor::Stop() { service->backend()->stop(); }
void MprisPlayerAdaptor::Play() { service->backend()->play(); }
void MprisPlayerAdaptor::Seek(qlonglong offset) { service->backend()->seek(offset); }
void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath& trackId, qlonglong position)
{
    // The backend takes the track id as path text, the same form in which it gives mpris:trackid.
    service->backend()->setPosition(trackId.path(), position);
}
void MprisPlayerAdaptor::OpenUri(const QString& uri) { service->backend()->openUri(uri); }

} // namespace platform
