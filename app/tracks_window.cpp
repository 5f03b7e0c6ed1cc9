// The Tracks window's drawing and its look-ups of the heard frame. One
// widget paints three areas (headers, meters, rows), each repainted alone
// when what it shows changes, so a row held for several ticks costs nothing
// but the meters.
#include "app/tracks_window.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include "replay/heard_frame.h"

namespace tamzel {

namespace {

// Follows the sound the device plays and paints it. poll turns the device's heard byte into a
// frame of the Player's trail and hands it to showHeard, which stores module, frame, voices and
// peaks together and asks for a repaint of the areas that differ. paintEvent draws those areas,
// taking the rows from pictures that drawStep makes once for a step. Two timers lead to poll:
// poll_ at a steady interval, and nextRow_ when a row starts sooner than that.
constexpr int labelChars = 4;   // "0F  "
constexpr int columnChars = 14; // "C-2 1 F0A", or "+0 / +3  muted", and room either side
constexpr int margin = 6;
constexpr uint32_t allVoices = 0x0F;
constexpr int meterSteps = 16;

// Rounds to the nearest step: peak 3 gives 0, peak 4 gives 1, peak 64 gives 8, and 128 or more
// gives 16.
int meterStep(uint8_t peak) { return int(meterLevel(peak) * meterSteps + 0.5); }

const QColor background(16, 20, 28);
const QColor text(200, 208, 200);
const QColor dim(96, 104, 112);
const QColor highlight(40, 64, 120);
const QColor meterOn(96, 200, 96);
const QColor meterOff(40, 48, 56);

} // namespace

TracksWindow::TracksWindow(AppState& state, QWidget* owner) : QWidget(owner, Qt::Window), state_(state)
{
    setWindowTitle(QStringLiteral("Tracks"));
    // Qt no longer clears the widget before a paint, so paintEvent has to fill the whole dirty
    // area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    font_ = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font_.setFamilies({QStringLiteral("Liberation Mono"), QStringLiteral("Courier New"), font_.family()});
    font_.setPointSize(10);
    const QFontMetrics metrics(font_);
    charWidth_ = metrics.horizontalAdvance(QLatin1Char('0'));
    lineHeight_ = metrics.height();
    // Three lines hold the two header lines and the meters; the half line is the gap above the
    // rows. The area functions below must add up to this size.
    setFixedSize(2 * margin + charWidth_ * (labelChars + 4 * columnChars),
                 2 * margin + lineHeight_ * (3 + tracksShownRows) + lineHeight_ / 2);
    setFocusPolicy(Qt::StrongFocus);
    poll_.setInterval(pollIntervalMs);
    connect(&poll_, &QTimer::timeout, this, &TracksWindow::poll);
    // The meters' 25 looks a second alone would show a row up to 40 ms late:
    // the trail tells when the next row starts, and this timer comes then.
    nextRow_.setSingleShot(true);
    nextRow_.setTimerType(Qt::PreciseTimer);
    // The meters' next look comes a whole interval after the row's, so the
    // two are one repaint, not two a few milliseconds apart.
    connect(&nextRow_, &QTimer::timeout, this, [this] {
        poll_.start();
        poll();
    });
}

QRect TracksWindow::headersArea() const
{
    return {margin, margin, width() - 2 * margin, 2 * lineHeight_};
}

QRect TracksWindow::metersArea() const
{
    return {margin, margin + 2 * lineHeight_, width() - 2 * margin, lineHeight_};
}

QRect TracksWindow::rowsArea() const
{
    const int top = margin + 3 * lineHeight_ + lineHeight_ / 2;
    return {margin, top, width() - 2 * margin, tracksShownRows * lineHeight_};
}

// Voice 2 starts 4 + 2 * 14 = 32 characters from the area's left. The same sum places headers,
// meters and rows, so they line up.
QRect TracksWindow::columnRect(int voice, const QRect& area) const
{
    return {area.left() + charWidth_ * (labelChars + voice * columnChars), area.top(), charWidth_ * columnChars,
            area.height()};
}

QRect TracksWindow::headerRect(int voice) const { return columnRect(voice, headersArea()); }

QString TracksWindow::cell(int line, int voice) const
{
    if (!module_ || !heard_)
        return {};
    return trackCell(*module_, heard_->step, voice, rowOnLine(line, heard_->row));
}

// Every comparison is made against the old members before any of them is overwritten.
void TracksWindow::showHeard(const Module* module, const std::optional<FrameFacts>& heard, uint32_t voices)
{
    const bool hadRow = heard_.has_value();
    // The order matters: heard_ is read only once both old and new frame are known to exist. A
    // frame that appears or vanishes counts as a new step.
    const bool stepChanged = module != module_ || hadRow != heard.has_value() ||
                             (heard && (heard->step != heard_->step));
    const bool rowChanged = stepChanged || (heard && heard->row != heard_->row);
    const bool voicesChanged = voices != voices_;
    // Without a frame the peaks are zero, so the meters drop to empty.
    const std::array<uint8_t, 4> peaks = heard ? heard->peaks : std::array<uint8_t, 4>{};
    // A meter is drawn again only when its bar would change by a step of the
    // sixteen it is drawn in: the peaks of a held note differ a little from
    // frame to frame, and each repaint costs more than the look that found it.
    bool metersChanged = false;
    for (size_t v = 0; v < peaks.size(); ++v)
        metersChanged = metersChanged || meterStep(peaks[v]) != meterStep(peaks_[v]);
    module_ = module;
    heard_ = heard;
    voices_ = voices;
    peaks_ = peaks;
    if (stepChanged || voicesChanged)
        update(headersArea());
    if (metersChanged)
        update(metersArea());
    if (rowChanged)
        update(rowsArea());
}

void TracksWindow::poll()
{
    Player* player = state_.currentPlayer.get();
    PausableAudioDevice* device = state_.device;
    if (!player || !device || !player->running()) {
        // With nothing playing, the headers still show the current module, at step 0, with no
        // voice muted; the rows stay blank.
        showHeard(state_.currentModule.get(), std::nullopt, allVoices);
        return;
    }
    const uint32_t voices = player->mixer() ? player->mixer()->playingChannels() & allVoices : allVoices;
    const PausableAudioDevice::Heard mark = device->heard();
    const uint64_t byte = heardByteAt(mark, steadyNowNs(), player->stereo());
    std::optional<FrameFacts> heard = player->trail().at(byte);
    // The last frames of a song the Player has gone on from gaplessly are of
    // a module that may be gone already: nothing is drawn from them.
    if (heard && heard->start < player->songStartByte())
        heard.reset();
    showHeard(player->module(), heard, voices);
    // Without a flowing device the distance in bytes tells nothing about when the next row is
    // heard, so the steady timer is left to look alone.
    if (!heard || !mark.flowing || !player->mixer())
        return;
    if (const std::optional<uint64_t> next = nextRowStart(player->trail(), *heard, player->mixer()->frameLength());
        next && *next > byte) {
        const uint64_t bytesPerSecond = uint64_t(AudioDevice::sampleRate) * (player->stereo() ? 2 : 1);
        // The division rounds down, so one is added to wake after the row has started: 12.6 ms
        // away becomes 13, where 12 would still find the old row.
        const auto ms = int((*next - byte) * 1000 / bytesPerSecond + 1);
        // Before the meters' next look, which otherwise shows the row within a few ms.
        const int untilLook = poll_.isActive() ? poll_.remainingTime() : pollIntervalMs;
        // With 30 ms until the next look, a row 20 ms away gets its own timer; one 28 ms away is
        // left to that look.
        if (ms + 3 < untilLook)
            nextRow_.start(ms);
    }
}

void TracksWindow::toggleVoice(int voice)
{
    Player* player = state_.currentPlayer.get();
    PausableAudioDevice* device = state_.device;
    if (voice < 0 || voice > 3 || !player || !device || !player->mixer())
        return;
    // The exclusive or flips one voice and leaves the others: 0x0F with voice 1 becomes 0x0D, and
    // a second toggle restores it.
    const uint32_t voices = (player->mixer()->playingChannels() ^ (1u << voice)) & allVoices;
    (void)setVoicesHeardNow(*player, *device, voices);
    // Shows the new mute state at once, on the frame already shown, without waiting for the next
    // look.
    showHeard(module_, heard_, voices);
}

void TracksWindow::mousePressEvent(QMouseEvent* event)
{
    for (int v = 0; v < 4; ++v)
        if (headerRect(v).contains(event->position().toPoint())) {
            toggleVoice(v);
            return;
        }
    QWidget::mousePressEvent(event);
}

void TracksWindow::keyPressEvent(QKeyEvent* event)
{
    // Qt numbers these keys in sequence, so the difference is the voice. Digits of the numeric
    // keypad carry a modifier and go to the base class.
    if (event->key() >= Qt::Key_1 && event->key() <= Qt::Key_4 && event->modifiers() == Qt::NoModifier) {
        toggleVoice(event->key() - Qt::Key_1);
        return;
    }
    QWidget::keyPressEvent(event);
}

// Turning it on while hidden only sets the flag; showEvent starts the timer later. Both timers
// must stop when it goes off, or a pending nextRow_ would start poll_ again.
void TracksWindow::follow(bool on)
{
    following_ = on;
    if (!on) {
        poll_.stop();
        nextRow_.stop();
    }
    else if (isVisible())
        poll_.start();
}

void TracksWindow::showEvent(QShowEvent* event)
{
    if (following_) {
        // Looks first, so that the window opens on the present frame and not on the one from
        // before it was hidden.
        poll();
        poll_.start();
    }
    QWidget::showEvent(event);
}

void TracksWindow::hideEvent(QHideEvent* event)
{
    poll_.stop();
    nextRow_.stop();
    QWidget::hideEvent(event);
}

void TracksWindow::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setFont(font_);
    // This is the bounding box of the region to repaint: headers and rows dirty together take in
    // the meters between them.
    const QRect dirty = event->rect();
    // Only the areas asked for: a repaint of the meters leaves the rows alone.
    painter.fillRect(dirty, background);
    if (dirty.intersects(headersArea()))
        paintHeaders(painter);
    if (dirty.intersects(metersArea()))
        paintMeters(painter);
    if (dirty.intersects(rowsArea())) {
        paintRows(painter);
        ++rowPaints_;
    }
}

void TracksWindow::paintHeaders(QPainter& painter)
{
    const QRect area = headersArea();
    for (int v = 0; v < 4; ++v) {
        const QRect column = columnRect(v, area).adjusted(charWidth_ / 2, 0, -charWidth_ / 2, 0);
        // The shift binds before the mask, so this is bit v of voices_.
        const bool heard = (voices_ >> v & 1) != 0;
        painter.setPen(heard ? text : dim);
        QString title = QStringLiteral("%1 ").arg(v + 1);
        QString detail;
        if (module_) {
            // Before a frame is heard the headers describe step 0.
            title += trackTitle(*module_, heard_ ? heard_->step : 0, v);
            detail = trackTranspositions(*module_, heard_ ? heard_->step : 0, v);
        }
        if (!heard)
            detail += QStringLiteral(" muted");
        painter.drawText(QRect(column.left(), column.top(), column.width(), lineHeight_),
                         Qt::AlignLeft | Qt::AlignVCenter, title);
        painter.drawText(QRect(column.left(), column.top() + lineHeight_, column.width(), lineHeight_),
                         Qt::AlignLeft | Qt::AlignVCenter, detail);
    }
    painter.setPen(dim);
    painter.drawText(QRect(area.left(), area.top(), charWidth_ * labelChars, lineHeight_),
                     Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Step"));
    painter.drawText(QRect(area.left(), area.top() + lineHeight_, charWidth_ * labelChars, lineHeight_),
                     Qt::AlignLeft | Qt::AlignVCenter, heard_ ? QString::number(heard_->step) : QString());
}

void TracksWindow::paintMeters(QPainter& painter)
{
    const QRect area = metersArea();
    for (int v = 0; v < 4; ++v) {
        const QRect column = columnRect(v, area).adjusted(charWidth_ / 2, lineHeight_ / 4, -charWidth_ / 2,
                                                          -lineHeight_ / 4);
        painter.fillRect(column, meterOff);
        // Multiplied before dividing to keep the precision: a bar 104 wide at step 8 lights 52.
        const int lit = column.width() * meterStep(peaks_[size_t(v)]) / meterSteps;
        if (lit > 0)
            painter.fillRect(QRect(column.left(), column.top(), lit, column.height()), meterOn);
    }
}

// Needs module_ and heard_ set; paintRows checks both before it calls this. The text colours
// depend on voices_, so the muted voices are part of what the pictures are remembered by.
void TracksWindow::drawStep()
{
    // As wide as the rows' area but with its origin at 0, so a strip copied to the area's left
    // edge falls under the headers' columns.
    const QSize size(rowsArea().width(), rowsPerTrack * lineHeight_);
    for (QImage* picture : {&stepPicture_, &litPicture_}) {
        const bool lit = picture == &litPicture_;
        *picture = QImage(size, QImage::Format_RGB32);
        picture->fill(lit ? highlight : background);
        QPainter painter(picture);
        painter.setFont(font_);
        for (int row = 0; row < rowsPerTrack; ++row) {
            const int y = row * lineHeight_;
            painter.setPen(lit ? Qt::white : dim);
            // Two hexadecimal digits: row 10 reads "0A".
            painter.drawText(QRect(0, y, charWidth_ * labelChars, lineHeight_), Qt::AlignLeft | Qt::AlignVCenter,
                             QStringLiteral("%1").arg(row, 2, 16, QLatin1Char('0')).toUpper());
            for (int v = 0; v < 4; ++v) {
                painter.setPen(lit ? Qt::white : ((voices_ >> v & 1) ? text : dim));
                const QRect column = columnRect(v, QRect(0, y, size.width(), lineHeight_));
                painter.drawText(column.adjusted(charWidth_, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                                 trackCell(*module_, heard_->step, v, row));
            }
        }
    }
    pictureModule_ = module_;
    pictureStep_ = heard_->step;
    pictureVoices_ = voices_;
}

void TracksWindow::paintRows(QPainter& painter)
{
    const QRect area = rowsArea();
    // Painted before the early return, so the middle line loses its highlight when no frame is
    // heard.
    painter.fillRect(QRect(area.left(), area.top() + highlightLine * lineHeight_, area.width(), lineHeight_),
                     heard_ ? highlight : background);
    if (!module_ || !heard_)
        return;
    // A new row in the same step passes this test and reuses the pictures; another module, step or
    // set of voices draws them again.
    if (stepPicture_.isNull() || pictureModule_ != module_ || pictureStep_ != heard_->step ||
        pictureVoices_ != voices_)
        drawStep();
    for (int line = 0; line < tracksShownRows; ++line) {
        const int row = rowOnLine(line, heard_->row);
        if (row < 0 || row >= rowsPerTrack)
            continue;
        const QRect source(0, row * lineHeight_, area.width(), lineHeight_);
        painter.drawImage(QPoint(area.left(), area.top() + line * lineHeight_),
                          line == highlightLine ? litPicture_ : stepPicture_, source);
    }
}

} // namespace tamzel
