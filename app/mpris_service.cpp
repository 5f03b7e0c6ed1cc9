// The MPRIS interfaces. Calls that open a module (Next, Previous, OpenUri)
// answer once the opening has ended; a failure is answered before its message
// box shows, with the same text, so a client never waits for the user.
#include "app/mpris_service.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

#include "app/local_paths.h"
#include "app/play_modes.h"

namespace tamzel {

namespace {

// Stands in for a track id when there is no track, because a D-Bus object path may not be empty.
constexpr const char* noTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";
constexpr const char* playerInterface = "org.mpris.MediaPlayer2.Player";

QString statusText(Transport::Status status)
{
    switch (status) {
    case Transport::Status::Playing: return QStringLiteral("Playing");
    case Transport::Status::Paused: return QStringLiteral("Paused");
    case Transport::Status::Stopped: return QStringLiteral("Stopped");
    }
    return QStringLiteral("Stopped");
}

// Read in both directions: loopStatus() goes from mode to text, setLoopStatus() from text to mode.
// A mode without a row here is reported as "Track" and cannot be set over the bus.
const struct {
    PlayMode mode;
    const char* status;
} loopStatuses[] = {
    {PlayMode::LoopSong, "Track"},
    {PlayMode::NextModule, "None"},
    {PlayMode::RepeatFolder, "Playlist"},
};

// A missing key or a value of another type yields an empty path, which differs from both kinds of
// id that metadata() writes.
QString trackIdIn(const QVariant& metadata)
{
    return metadata.toMap().value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path();
}

} // namespace

MprisService::MprisService(Transport& transport, const QDBusConnection& connection)
    : transport_(transport), connection_(connection)
{
    // The adaptors are children of this object: Qt deletes them with it, and registerObject()
    // finds them among its children.
    new MprisRootAdaptor(this);
    new MprisPlayerAdaptor(this);
    // The first snapshot is taken before listening, so the first publish() announces only what
    // differs from the state at construction.
    published_ = playerProperties();
    connect(&transport_, &Transport::changed, this, &MprisService::publish);
}

bool MprisService::registerObject()
{
    // With ExportAdaptors the bus sees just the two adaptors, not the service's own slots and
    // properties.
    return connection_.registerObject(QString::fromLatin1(mprisPath), this, QDBusConnection::ExportAdaptors);
}

void MprisService::unregisterObject() { connection_.unregisterObject(QString::fromLatin1(mprisPath)); }

QString MprisService::playbackStatus() const { return statusText(transport_.status()); }

QString MprisService::loopStatus() const
{
    const PlayMode mode = transport_.playModes() ? transport_.playModes()->mode() : PlayMode::LoopSong;
    for (const auto& l : loopStatuses)
        if (l.mode == mode)
            return QString::fromLatin1(l.status);
    return QStringLiteral("Track");
}

bool MprisService::shuffle() const { return transport_.playModes() && transport_.playModes()->shuffle(); }

double MprisService::volume() const
{
    // The play modes hold a percentage and the bus wants a fraction: 55 is reported as 0.55.
    // Without play modes the level is full.
    return transport_.playModes() ? transport_.playModes()->volume() / 100.0 : 1.0;
}

QVariantMap MprisService::metadata() const
{
    QVariantMap map;
    const std::optional<Transport::Track>& track = transport_.track();
    if (!track) {
        map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(QString::fromLatin1(noTrack))));
        return map;
    }
    map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(trackId())));
    map.insert(QStringLiteral("xesam:title"), track->title);
    map.insert(QStringLiteral("xesam:url"), track->url);
    // qlonglong is the type Qt sends as a D-Bus 64-bit integer, so the cast fixes the type on the
    // wire.
    map.insert(QStringLiteral("mpris:length"), qlonglong(track->lengthUs));
    return map;
}

// The number of the opening makes the id: 7 gives /org/tamzel/Tamzel/Track/7. metadata() sends
// this id and SetPosition() compares against it, so both must keep using this method.
QString MprisService::trackId() const
{
    const std::optional<Transport::Track>& track = transport_.track();
    return track ? QStringLiteral("/org/tamzel/Tamzel/Track/%1").arg(track->number) : QString::fromLatin1(noTrack);
}

// The snapshot that publish() compares; a property added here is announced when it changes. The
// position is left out because it moves all the time while playing: clients read it through
// position() and hear of jumps through Seeked.
QVariantMap MprisService::playerProperties() const
{
    const bool hasTrack = transport_.track().has_value();
    return {
        {QStringLiteral("PlaybackStatus"), playbackStatus()},
        {QStringLiteral("Metadata"), metadata()},
        {QStringLiteral("CanGoNext"), transport_.canGoNext()},
        {QStringLiteral("CanGoPrevious"), transport_.canGoPrevious()},
        {QStringLiteral("CanPlay"), hasTrack},
        {QStringLiteral("CanPause"), hasTrack},
        {QStringLiteral("CanSeek"), transport_.canSeek()},
        {QStringLiteral("LoopStatus"), loopStatus()},
        {QStringLiteral("Shuffle"), shuffle()},
        {QStringLiteral("Volume"), volume()},
    };
}

// Transport::changed does not say what changed, so the new snapshot is compared with the last one
// and the differences go out in one signal. Going from paused to playing on the same track sends
// PlaybackStatus and leaves Metadata out.
void MprisService::publish()
{
    const QVariantMap now = playerProperties();
    QVariantMap changed;
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        // Each opening has its own track id, so the metadata changes with the id alone.
        const QVariant before = published_.value(it.key());
        // Only the ids of the metadata are compared, so a title or length altered under an
        // unchanged id is not announced.
        const bool same = it.key() == QLatin1String("Metadata") ? trackIdIn(before) == trackIdIn(it.value())
                                                                : before == it.value();
        if (!same)
            changed.insert(it.key(), it.value());
    }
    published_ = now;
    if (changed.isEmpty())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(mprisPath),
                                                     QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    // The last argument names properties that changed without their value being sent. It is empty
    // because each changed value travels in the map.
    signal << QString::fromLatin1(playerInterface) << changed << QStringList();
    connection_.send(signal);
}

// Ends a call whose answer was delayed. An empty error means success and sends a plain reply;
// other text becomes the message of a D-Bus error.
void MprisService::reply(const QDBusMessage& call, const QString& error)
{
    connection_.send(error.isEmpty() ? call.createReply()
                                     : call.createErrorReply(QString::fromLatin1(openFailedError), error));
}

MprisRootAdaptor::MprisRootAdaptor(MprisService* service) : QDBusAbstractAdaptor(service), service_(service) {}

QString MprisRootAdaptor::identity() const { return QStringLiteral("Tamzel"); }
QString MprisRootAdaptor::desktopEntry() const { return QStringLiteral("tamzel"); }
QStringList MprisRootAdaptor::supportedUriSchemes() const { return {QStringLiteral("file")}; }
QStringList MprisRootAdaptor::supportedMimeTypes() const { return {QStringLiteral("audio/x-velmor")}; }

void MprisRootAdaptor::Raise() { service_->transport().raise(); }

void MprisRootAdaptor::Quit()
{
    // After this call's answer has gone out.
    QTimer::singleShot(0, &service_->transport(), &Transport::quit);
}

MprisPlayerAdaptor::MprisPlayerAdaptor(MprisService* service) : QDBusAbstractAdaptor(service), service_(service)
{
    // Passes the transport's jumps on as the bus signal; with this as context, the connection ends
    // with the adaptor.
    connect(&service->transport(), &Transport::seeked, this, [this](int64_t us) { emit Seeked(qlonglong(us)); });
}

// The fraction is rounded to a whole percentage, so 0.456 is set as 46. NaN is dropped first,
// because clamp would let it through and lround has no defined result for it.
void MprisPlayerAdaptor::setVolume(double volume)
{
    // Below 0 is 0, as the interface asks; above 1 is the full level, which
    // is as loud as the module goes.
    if (PlayModes* modes = service_->transport().playModes(); modes && !std::isnan(volume))
        modes->setVolume(int(std::lround(std::clamp(volume, 0.0, 1.0) * 100)));
}

// A status that matches no row changes nothing, and neither does a call made while there are no
// play modes.
void MprisPlayerAdaptor::setLoopStatus(const QString& status)
{
    PlayModes* modes = service_->transport().playModes();
    for (const auto& l : loopStatuses)
        if (modes && status == QLatin1String(l.status))
            modes->setMode(l.mode);
}

void MprisPlayerAdaptor::setShuffle(bool on)
{
    if (PlayModes* modes = service_->transport().playModes())
        modes->setShuffle(on);
}

qlonglong MprisPlayerAdaptor::position() const { return service_->transport().positionUs(); }
bool MprisPlayerAdaptor::canGoNext() const { return service_->transport().canGoNext(); }
bool MprisPlayerAdaptor::canGoPrevious() const { return service_->transport().canGoPrevious(); }
bool MprisPlayerAdaptor::canPlay() const { return service_->transport().track().has_value(); }

void MprisPlayerAdaptor::Next(const QDBusMessage& call)
{
    // Keeps Qt from answering as soon as this slot returns. From here on the callback must call
    // reply(), or the client waits until its call times out.
    call.setDelayedReply(true);
    // The callback may run after this slot has returned, so it holds its own copy of the call and
    // goes through the service, which must still exist by then.
    service_->transport().next([service = service_, call](const QString& error) { service->reply(call, error); });
}

void MprisPlayerAdaptor::Previous(const QDBusMessage& call)
{
    call.setDelayedReply(true);
    service_->transport().previous([service = service_, call](const QString& error) { service->reply(call, error); });
}

void MprisPlayerAdaptor::Pause() { service_->transport().pause(); }
void MprisPlayerAdaptor::PlayPause() { service_->transport().playPause(); }
void MprisPlayerAdaptor::Stop() { service_->transport().stop(); }
void MprisPlayerAdaptor::Play() { service_->transport().play(); }

// The offset is relative and in microseconds, like position(): -5000000 asks for five seconds
// back.
void MprisPlayerAdaptor::Seek(qlonglong offset) { service_->transport().seekBy(offset); }

// A track id other than the current one is a stale request: ignored, as the interface asks.
void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath& track, qlonglong position)
{
    if (track.path() == service_->trackId())
        service_->transport().seekTo(position);
}

void MprisPlayerAdaptor::OpenUri(const QString& uri, const QDBusMessage& call)
{
    // Set before the URI is checked, so the refusal below has to send its own answer as well.
    call.setDelayedReply(true);
    // As bytes: a name that is not UTF-8 comes percent-encoded byte by byte.
    const std::optional<std::string> file = pathFromFileUri(uri);
    // Another scheme, such as http, or a host other than localhost ends here without reaching the
    // transport.
    if (!file) {
        service_->reply(call, QStringLiteral("Only file URIs open here"));
        return;
    }
    service_->transport().open(*file,
                               [service = service_, call](const QString& error) { service->reply(call, error); });
}

} // namespace tamzel
