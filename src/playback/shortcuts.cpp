/*
 * Keeps the one table of keys and gestures, looks key presses up in it, turns rows into text and
 * maps actions onto Transport calls. table() builds its rows once in a function-local static, and
 * find and entryFor scan them front to back, so the first row that matches wins. Rows with key 0
 * are gestures: find never returns them and entryFor skips them, so they only supply text for the
 * list. apply returns false for the window's own actions, which tells the caller to carry them out
 * itself.
 */
#include "playback/shortcuts.h"

#include "playback/transport.h"

#include <QKeySequence>

// Rows are returned in display order; their text fields are only marked for translation here and
// are translated when shown.
const QVector<Shortcuts::Entry>& Shortcuts::table()
{
    using A = Action;
    // Built once on first use; a function-local static is initialised only once even with several
    // threads. Pointers that find and entryFor return point into this vector and stay valid for
    // the life of the program.
    static const QVector<Entry> entries = {
        {A::PlayPause, Qt::Key_Space, Qt::NoModifier, false, QT_TRANSLATE_NOOP("Shortcuts", "播放 / 暂停")},
        {A::SeekBack, Qt::Key_Left, Qt::NoModifier, true, QT_TRANSLATE_NOOP("Shortcuts", "后退 5 秒")},
        {A::SeekForward, Qt::Key_Right, Qt::NoModifier, true, QT_TRANSLATE_NOOP("Shortcuts", "前进 5 秒")},
        {A::SeekBackLong, Qt::Key_Left, Qt::ShiftModifier, true, QT_TRANSLATE_NOOP("Shortcuts", "后退 60 秒")},
        {A::SeekForwardLong, Qt::Key_Right, Qt::ShiftModifier, true, QT_TRANSLATE_NOOP("Shortcuts", "前进 60 秒")},
        {A::VolumeUp, Qt::Key_Up, Qt::NoModifier, true, QT_TRANSLATE_NOOP("Shortcuts", "音量 +5%")},
        {A::VolumeDown, Qt::Key_Down, Qt::NoModifier, true, QT_TRANSLATE_NOOP("Shortcuts", "音量 -5%")},
        {A::VolumeUp, 0, Qt::NoModifier, true, QT_TRANSLATE_NOOP("Shortcuts", "调节音量"),
         QT_TRANSLATE_NOOP("Shortcuts", "画面上滚动滚轮")},
        {A::ToggleMute, Qt::Key_M, Qt::NoModifier, false, QT_TRANSLATE_NOOP("Shortcuts", "静音 / 取消静音")},
        {A::SpeedDown, Qt::Key_BracketLeft, Qt::NoModifier, true, QT_TRANSLATE_NOOP("Shortcuts", "减慢一档")},
        {A::SpeedUp, Qt::Key_BracketRight, Qt::NoModifier, true, QT_TRANSLATE_NOOP("Shortcuts", "加快一档")},
        {A::SpeedReset, Qt::Key_Backspace, Qt::NoModifier, false, QT_TRANSLATE_NOOP("Shortcuts", "恢复 1.0 倍速")},
        {A::ToggleFullScreen, Qt::Key_F, Qt::NoModifier, false, QT_TRANSLATE_NOOP("Shortcuts", "全屏 / 退出全屏")},
        {A::ToggleFullScreen, 0, Qt::NoModifier, false, QT_TRANSLATE_NOOP("Shortcuts", "全屏 / 退出全屏"),
         QT_TRANSLATE_NOOP("Shortcuts", "双击画面")},
        {A::LeaveFullScreen, Qt::Key_Escape, Qt::NoModifier, false, QT_TRANSLATE_NOOP("Shortcuts", "退出全屏")},
        {A::AddFiles, Qt::Key_O, Qt::ControlModifier, false, QT_TRANSLATE_NOOP("Shortcuts", "添加文件")},
        {A::OpenLink, Qt::Key_L, Qt::ControlModifier, false, QT_TRANSLATE_NOOP("Shortcuts", "导入云加密链接")},
        {A::Screenshot, Qt::Key_S, Qt::NoModifier, false, QT_TRANSLATE_NOOP("Shortcuts", "截图")},
        {A::PreviousChapter, Qt::Key_PageUp, Qt::NoModifier, false, QT_TRANSLATE_NOOP("Shortcuts", "上一章节")},
        {A::NextChapter, Qt::Key_PageDown, Qt::NoModifier, false, QT_TRANSLATE_NOOP("Shortcuts", "下一章节")},
        {A::AbLoop, Qt::Key_L, Qt::NoModifier, false, QT_TRANSLATE_NOOP("Shortcuts", "A-B 循环：设置 A 点、B 点、清除")},
        {A::FrameForward, Qt::Key_Period, Qt::NoModifier, true, QT_TRANSLATE_NOOP("Shortcuts", "下一帧（暂停时）")},
        {A::FrameBack, Qt::Key_Comma, Qt::NoModifier, true, QT_TRANSLATE_NOOP("Shortcuts", "上一帧（暂停时）")},
        {A::AudioDelayLater, Qt::Key_Plus, Qt::ControlModifier, true, QT_TRANSLATE_NOOP("Shortcuts", "音频延迟 +0.1 秒")},
        {A::AudioDelayEarlier, Qt::Key_Minus, Qt::ControlModifier, true, QT_TRANSLATE_NOOP("Shortcuts", "音频延迟 -0.1 秒")},
        {A::SubtitleDelayLater, Qt::Key_Plus, Qt::AltModifier, true, QT_TRANSLATE_NOOP("Shortcuts", "字幕延迟 +0.1 秒")},
        {A::SubtitleDelayEarlier, Qt::Key_Minus, Qt::AltModifier, true, QT_TRANSLATE_NOOP("Shortcuts", "字幕延迟 -0.1 秒")},
    };
    // Each key-and-modifiers pair appears in at most one row with a key, which find relies on when
    // it stops at the first match.
    return entries;
}

const Shortcuts::Entry* Shortcuts::find(int key, Qt::KeyboardModifiers modifiers, bool autoRepeat)
{
    // Key 0 would otherwise match the gesture rows.
    if (key == 0) return nullptr;
    // Keys of the number pad and a switched keyboard group are the same key.
    Qt::KeyboardModifiers held = modifiers & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
    // "+" and "-" sit beside "=" and "_", Shift or not depending on the keyboard.
    if (key == Qt::Key_Equal) key = Qt::Key_Plus;
    // Example: Ctrl with the "=" key comes in as Key_Equal with Ctrl, is read as Key_Plus, and
    // finds the AudioDelayLater row.
    if (key == Qt::Key_Underscore) key = Qt::Key_Minus;
    // Shift is dropped only for these two keys, so Ctrl+Shift with "+" still finds the Ctrl row.
    // For every other key Shift must match exactly.
    if (key == Qt::Key_Plus || key == Qt::Key_Minus) held &= ~Qt::ShiftModifier;
    for (const Entry& e : table()) {
        // Modifiers must match exactly: Shift+Space does not find the PlayPause row.
        if (e.key != key || e.modifiers != held) continue;
        // An auto-repeated press on a row that does not repeat gives null at once. No other row
        // can match the same key and modifiers.
        return autoRepeat && !e.repeats ? nullptr : &e;
    }
    return nullptr;
}

const Shortcuts::Entry* Shortcuts::entryFor(Action action)
{
    for (const Entry& e : table())
        if (e.action == action && e.key != 0) return &e;
    return nullptr;
}

QString Shortcuts::keyText(const Entry& entry)
{
    // Gesture rows show their translated name instead of a key.
    if (entry.gesture) return QCoreApplication::translate("Shortcuts", entry.gesture);
    // The modifiers and the key combine into one int, shown in the system's own spelling, such as
    // "Shift+Left".
    return QKeySequence(int(entry.modifiers) | entry.key).toString(QKeySequence::NativeText);
}

QString Shortcuts::actionText(const Entry& entry) { return QCoreApplication::translate("Shortcuts", entry.text); }

// Each playback case returns true as soon as it has called the Transport, even when the Transport
// then ignores the call (nothing playing, controls off).
bool Shortcuts::apply(Action action, Transport& t)
{
    switch (action) {
    case Action::PlayPause:
        t.togglePlayPause();
        return true;
    case Action::ToggleMute:
        t.setMuted(!t.isMuted());
        return true;
    case Action::VolumeUp:
        // Plus or minus 5 percent; stepVolume also unmutes.
        t.stepVolume(kVolumeStepPercent);
        return true;
    case Action::VolumeDown:
        t.stepVolume(-kVolumeStepPercent);
        return true;
    case Action::SeekBack:
        // Plus or minus 5000 ms, or 60000 ms with Shift, relative to the player's own position.
        t.seekBy(-kSeekShortMs);
        return true;
    case Action::SeekForward:
        t.seekBy(kSeekShortMs);
        return true;
    case Action::SeekBackLong:
        t.seekBy(-kSeekLongMs);
        return true;
    case Action::SeekForwardLong:
        t.seekBy(kSeekLongMs);
        return true;
    case Action::SpeedDown:
        t.speedDown();
        return true;
    case Action::SpeedUp:
        t.speedUp();
        return true;
    case Action::SpeedReset:
        // The text must be one of speedTable's keys, since selectSpeed ignores any other.
        t.selectSpeed(QStringLiteral("1.0x"));
        return true;
    case Action::Screenshot:
        t.takeScreenshot();
        return true;
    case Action::PreviousChapter:
        t.previousChapter();
        return true;
    case Action::NextChapter:
        t.nextChapter();
        return true;
    case Action::AbLoop:
        t.cycleAbLoop();
        return true;
    case Action::FrameForward:
        // frameStep pauses the playing file first, and does nothing unless it is then paused.
        t.frameStep(1);
        return true;
    case Action::FrameBack:
        t.frameStep(-1);
        return true;
    case Action::AudioDelayLater:
        t.stepAudioDelay(1);
        return true;
    case Action::AudioDelayEarlier:
        t.stepAudioDelay(-1);
        return true;
    case Action::SubtitleDelayLater:
        t.stepSubtitleDelay(1);
        return true;
    case Action::SubtitleDelayEarlier:
        t.stepSubtitleDelay(-1);
        return true;
    case Action::ToggleFullScreen:
    case Action::LeaveFullScreen:
    case Action::AddFiles:
    case Action::OpenLink:
        // The window's own actions: false tells the caller to carry them out.
        return false;
    }
    // Reached only for a value outside the enum.
    return false;
}
