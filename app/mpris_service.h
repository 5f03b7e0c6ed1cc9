// The program on the session bus as a media player: the two interfaces of
// MPRIS 2.2 at /org/mpris/MediaPlayer2 over the Transport, and the
// PropertiesChanged signal whenever the status, the track or a capability
// changes, so the session's media controls follow without polling. UI thread.
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include "app/transport.h"

namespace tamzel {

inline constexpr const char* mprisPath = "/org/mpris/MediaPlayer2";

// Where an opening failed, named on the bus, with the loader's message as its text.
inline constexpr const char* openFailedError = "org.tamzel.Tamzel.Error.OpenFailed";

class MprisService : public QObject {
    Q_OBJECT
public:
    MprisService(Transport& transport, const QDBusConnection& connection);

    // Puts the interfaces at their path; false when the path is taken.
    bool registerObject();
    void unregisterObject();

    Transport& transport() { return transport_; }
    QVariantMap metadata() const;
    QString playbackStatus() const;
    // Track (Loop the Song), None (Next Module) or Playlist (Repeat the Folder).
    QString loopStatus() const;
    bool shuffle() const;
    double volume() const;
    // The object path that names the current track in Metadata and SetPosition.
    QString trackId() const;

    // Answers a call whose reply was delayed: an error when the text is not empty.
    void reply(const QDBusMessage& call, const QString& error);

private:
    void publish();
    QVariantMap playerProperties() const;

    Transport& transport_;
    QDBusConnection connection_;
    QVariantMap published_;
};

// org.mpris.MediaPlayer2: the program itself.
class MprisRootAdaptor : public QDBusAbstractAdaptor {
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
    bool hasTrackList() const { return false; }
    QString identity() const;
    QString desktopEntry() const;
    QStringList supportedUriSchemes() const;
    QStringList supportedMimeTypes() const;

public slots:
    void Raise();
    void Quit();

private:
    MprisService* service_;
};

// org.mpris.MediaPlayer2.Player: the transport.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(QString LoopStatus READ loopStatus WRITE setLoopStatus)
    Q_PROPERTY(bool Shuffle READ shuffle WRITE setShuffle)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(bool CanGoNext READ canGoNext)
    Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
    Q_PROPERTY(bool CanPlay READ canPlay)
    Q_PROPERTY(bool CanPause READ canPlay)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ canControl)
public:
    explicit MprisPlayerAdaptor(MprisService* service);

    QString playbackStatus() const { return service_->playbackStatus(); }
    // The module plays at its one speed: writes change nothing.
    double rate() const { return 1.0; }
    void setRate(double) {}
    // The Play menu's volume and modes, both ways.
    double volume() const { return service_->volume(); }
    void setVolume(double volume);
    QString loopStatus() const { return service_->loopStatus(); }
    void setLoopStatus(const QString& status);
    bool shuffle() const { return service_->shuffle(); }
    void setShuffle(bool on);
    QVariantMap metadata() const { return service_->metadata(); }
    qlonglong position() const;
    bool canGoNext() const;
    bool canGoPrevious() const;
    bool canPlay() const;
    bool canSeek() const { return service_->transport().canSeek(); }
    bool canControl() const { return true; }

public slots:
    void Next(const QDBusMessage& call);
    void Previous(const QDBusMessage& call);
    void Pause();
    void PlayPause();
    void Stop();
    void Play();
    void Seek(qlonglong offset);
    void SetPosition(const QDBusObjectPath& track, qlonglong position);
    void OpenUri(const QString& uri, const QDBusMessage& call);

signals:
    void Seeked(qlonglong position);

private:
    MprisService* service_;
};

} // namespace tamzel
