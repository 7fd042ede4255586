#pragma once
// The keys and mouse gestures of the main window, in one table. The window's
// key handling looks keys up here and the list of keys shown to the user is
// made from the same rows, so the two can never disagree.
//
// Playback actions are carried out on the Transport (apply()); the others
// (full screen, the add dialogs) belong to the window, which carries them out
// itself when apply() declines them.
#include <QCoreApplication>
#include <QString>
#include <QVector>

#include <Qt>

class Transport;

class Shortcuts
{
    Q_DECLARE_TR_FUNCTIONS(Shortcuts)
public:
    enum class Action {
        PlayPause,
        ToggleFullScreen,
        LeaveFullScreen,
        ToggleMute,
        VolumeUp,
        VolumeDown,
        SeekBack,
        SeekForward,
        SeekBackLong,
        SeekForwardLong,
        SpeedDown,
        SpeedUp,
        SpeedReset,
        AddFiles,
        OpenLink,
        Screenshot,
        PreviousChapter,
        NextChapter,
        AbLoop,
        FrameForward,
        FrameBack,
        AudioDelayLater,
        AudioDelayEarlier,
        SubtitleDelayLater,
        SubtitleDelayEarlier,
    };

    struct Entry
    {
        Action action;
        // The key and the modifiers that must be held with it (0: a mouse
        // gesture, named by `gesture`).
        int key;
        Qt::KeyboardModifiers modifiers;
        // Held down, the key acts again at every auto-repeat.
        bool repeats;
        // What it does, untranslated (context "Shortcuts").
        const char* text;
        // A mouse gesture's name, untranslated; null for a key.
        const char* gesture = nullptr;
    };

    // Every key and gesture, in the order the list shows them.
    static const QVector<Entry>& table();
    // The entry for a key press, or null. The keypad flag does not count,
    // "=" is "+" and "_" is "-" (with or without Shift, as keyboards put
    // them). An auto-repeated press finds only the entries that repeat.
    static const Entry* find(int key, Qt::KeyboardModifiers modifiers, bool autoRepeat = false);
    static const Entry* entryFor(Action action);

    // The key as the user reads it ("Shift+Left", "Space") or the gesture's
    // name, translated.
    static QString keyText(const Entry& entry);
    // What the entry does, translated.
    static QString actionText(const Entry& entry);

    // Volume steps of the keys and the wheel, in percent of the full scale.
    static constexpr int kVolumeStepPercent = 5;
    // Seek steps of the arrow keys, plain and with Shift.
    static constexpr qint64 kSeekShortMs = 5000;
    static constexpr qint64 kSeekLongMs = 60000;

    // Carries out a playback action on `transport`; false for an action
    // that is not the transport's (the window's own).
    static bool apply(Action action, Transport& transport);
};
