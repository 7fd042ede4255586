/*
 * Keeps one process-wide message sink, logs each user message, and passes it to the sink when one
 * is set.
 */
#include "library/usermessage.h"

#include "library/librarylog.h"

// The category shows warnings and above by default, so the info line below needs enabling.
Q_LOGGING_CATEGORY(lcLibrary, "qmp.library", QtWarningMsg)

namespace {
UserMessageSink* g_sink = nullptr;
}

void setUserMessageSink(UserMessageSink* sink) { g_sink = sink; }
UserMessageSink* userMessageSink() { return g_sink; }

void showUserMessage(const QString& title, const QString& text)
{
    qCInfo(lcLibrary).noquote() << "message:" << title << text;
    if (g_sink) g_sink->information(title, text);
}
