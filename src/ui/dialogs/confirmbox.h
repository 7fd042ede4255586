#pragma once
// ConfirmBox: the one question box of the player, for every action that
// destroys something. "取消" stands on the left and is the default (Enter and
// Escape both cancel, as does closing the box); "确定" stands on the right,
// whatever button order the platform style prefers.
#include <QString>

class QWidget;

class ConfirmBox
{
public:
    // True only when the user pressed "确定".
    static bool ask(const QString& title, const QString& text, QWidget* parent = nullptr);
};
