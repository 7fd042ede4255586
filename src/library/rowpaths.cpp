#include "library/rowpaths.h"

#include "library/fileiteminfo.h"

#include <QHash>

#include <mutex>

namespace rowpaths {
namespace {

std::mutex& countMutex()
{
    static std::mutex m;
    return m;
}

QHash<QString, int>& counts()
{
    static QHash<QString, int> c;
    return c;
}

} // namespace

void add(const QString& path)
{
    if (path.isEmpty()) return;
    std::lock_guard<std::mutex> g(countMutex());
    ++counts()[path];
}

void remove(const QString& path)
{
    if (path.isEmpty()) return;
    {
        std::lock_guard<std::mutex> g(countMutex());
        auto it = counts().find(path);
        if (it == counts().end()) return;
        if (--it.value() > 0) return;
        counts().erase(it);
    }
    if (FileItemSink* sink = fileItemSink()) sink->dropPreview(path);
}

bool isNamed(const QString& path)
{
    std::lock_guard<std::mutex> g(countMutex());
    return counts().contains(path);
}

} // namespace rowpaths
