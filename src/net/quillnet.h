#pragma once
// HTTPS transport of the service client, on libcurl.
#include <string>

namespace Quill_Client {

// Initialises the transport once per process (libcurl's global state) and
// remembers the service's web domain. Safe to call more than once.
int Init(const std::string& webDomain);
void Uninit();
std::string webDomain();

} // namespace Quill_Client
