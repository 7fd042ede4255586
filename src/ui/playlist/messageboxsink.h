#pragma once
// Shows the library's messages to the user as information boxes without
// parent and with one button "确定".
#include "library/usermessage.h"

class MessageBoxSink : public UserMessageSink
{
public:
    void information(const QString& title, const QString& text) override;
    // Installs the process-wide instance unless a sink is installed already
    // (tests install their own first).
    static void installIfNone();
};
