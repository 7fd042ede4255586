/*
 * Root MPRIS interface whose identity, desktop entry, URI schemes and abilities are fixed answers.
 * Only the MIME type list and the Raise and Quit calls reach the service.
 */
#pragma once
// org.mpris.MediaPlayer2 on the MPRIS object.
#include <QDBusAbstractAdaptor>
#include <QStringList>

namespace platform {

class MprisService;

class MprisRootAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)
public:
    explicit MprisRootAdaptor(MprisService* service);

    bool canQuit() const { return true; }
    bool canRaise() const { return true; }
    // Must stay false: the service exports only the root and player adaptors, with no track list
    // interface.
    bool hasTrackList() const { return false; }
    QString identity() const { return QStringLiteral("QuillMediaPlayer"); }
    QString desktopEntry() const { return QStringLiteral("quillmediaplayer"); }
    QStringList supportedUriSchemes() const { return {QStringLiteral("file")}; }
    QStringList supportedMimeTypes() const;

public slots:
    void Raise();
    void Quit();

private:
    // Not owned; the adaptor is constructed as the service's child, so it never outlives it.
    MprisService* service;
};

} // namespace platform
