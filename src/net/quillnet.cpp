#include "net/quillnet.h"

#include <curl/curl.h>

#include <mutex>

namespace Quill_Client {

namespace {
std::mutex g_lock;
bool g_initialised = false;
std::string g_domain;
} // namespace

int Init(const std::string& domain)
{
    std::lock_guard<std::mutex> g(g_lock);
    g_domain = domain;
    if (g_initialised) return 0;
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return -1;
    g_initialised = true;
    return 0;
}

void Uninit()
{
    std::lock_guard<std::mutex> g(g_lock);
    if (!g_initialised) return;
    curl_global_cleanup();
    g_initialised = false;
}

std::string webDomain()
{
    std::lock_guard<std::mutex> g(g_lock);
    return g_domain;
}

} // namespace Quill_Client
