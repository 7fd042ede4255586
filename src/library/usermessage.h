#pragma once
// How the widget-free library tells the user something ("重命名失败", "提示").
// The widget layer installs a sink that shows information boxes; tests install
// a recorder. Without a sink the message only goes to the diagnostic output.
#include <QString>

class UserMessageSink
{
public:
    virtual ~UserMessageSink() = default;
    // An information box without parent: title, text and one button "确定".
    virtual void information(const QString& title, const QString& text) = 0;
};

void setUserMessageSink(UserMessageSink* sink);
UserMessageSink* userMessageSink();
void showUserMessage(const QString& title, const QString& text);
