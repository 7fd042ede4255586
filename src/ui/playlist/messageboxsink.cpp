/*
 * Shows user messages in a modal plain-text message box with one translated OK button;
 * installIfNone makes it the application's sink only when none is set.
 */
#include "ui/playlist/messageboxsink.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

void MessageBoxSink::information(const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::NoButton, nullptr);
    // Plain text keeps file names from being read as rich text.
    box.setTextFormat(Qt::PlainText);
    QPushButton* ok = box.addButton(QCoreApplication::translate("MessageBoxSink", "确定"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.exec();
}

void MessageBoxSink::installIfNone()
{
    // The static sink lives until exit, so the stored pointer stays valid; an installed sink is
    // kept.
    static MessageBoxSink sink;
    if (!userMessageSink()) setUserMessageSink(&sink);
}
