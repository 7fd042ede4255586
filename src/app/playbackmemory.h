#pragma once
// Volume, mute, loop mode and the hardware decoding switch across restarts. They live in the settings file
// (<config>/QuillMediaPlayer/settings.ini, group [playback]), never in the
// library file: read when the window is built and given to the transport,
// written shortly after the transport changed them and when this object goes.
// The speed is not kept (every run starts at 1.0x).
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class Transport;

class PlaybackMemory : public QObject
{
    Q_OBJECT
public:
    struct State
    {
        int volume = 128; // the volume slider, 0…128
        bool muted = false;
        int loopMode = 0; // 0 play through, 1 repeat one, 2 random
        bool hardwareDecoding = true; // "hwdec=auto" (the default) or "no"
        bool operator==(const State& o) const
        {
            return volume == o.volume && muted == o.muted && loopMode == o.loopMode &&
                   hardwareDecoding == o.hardwareDecoding;
        }
        bool operator!=(const State& o) const { return !(*this == o); }
    };

    static QString filePath();
    // What the file holds; a value missing or out of range gives its default.
    static State read();
    // False when the file could not be written.
    static bool write(const State& state);

    // Gives the transport what was kept, then follows its changes.
    explicit PlaybackMemory(Transport* transport, QObject* parent = nullptr);
    ~PlaybackMemory() override;

private:
    State current() const;
    void noteChange();
    void flush();

    QPointer<Transport> transport;
    State written;
    State seen;
    QTimer delay;
};
