/*
 * Forwards SupportedMimeTypes to the service, and Raise and Quit to the service's backend.
 */
#include "platform/mprisrootadaptor.h"

#include "platform/mprisbackend.h"
#include "platform/mprisservice.h"

namespace platform {

MprisRootAdaptor::MprisRootAdaptor(MprisService* service) : QDBusAbstractAdaptor(service), service(service) {}

QStringList MprisRootAdaptor::supportedMimeTypes() const { return service->supportedMimeTypes(); }

void MprisRootAdaptor::Raise() { service->backend()->raise(); }
void MprisRootAdaptor::Quit() { service->backend()->quit(); }

} // namespace platform
