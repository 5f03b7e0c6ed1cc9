// The panes are smaller than the 32 x 34 drawing in places; like the original
// static frames they clip it.
#include "app/wave_viewer.h"

#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QRegion>

#include "app/dialog_units.h"
#include "app/resources.h"

namespace tamzel {

void WavePane::showWaveform(const WaveformBytes& bytes)
{
    // Most ticks change few voices, often none: only the panes that changed repaint.
    if (drawn_ && bytes == bytes_)
        return;
    bytes_ = bytes;
    const WaveformPicture picture = WaveformPicture::of(bytes.data());
    if (image_.isNull())
        image_ = QImage(WaveformPicture::width, WaveformPicture::height, QImage::Format_RGB32);
    for (int y = 0; y < WaveformPicture::height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image_.scanLine(y));
        for (int x = 0; x < WaveformPicture::width; ++x)
            line[x] = picture.black(x, y) ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
    }
    if (!drawn_) {
        // From now on the pane paints every pixel itself: the dialog's
        // background need not be painted under it first at every change.
        setAttribute(Qt::WA_OpaquePaintEvent);
        drawn_ = true;
    }
    update();
}

void WavePane::paintEvent(QPaintEvent*)
{
    if (!drawn_)
        return;
    QPainter painter(this);
    const QRect picture(0, 0, WaveformPicture::width, WaveformPicture::height);
    // Where the pane is larger than the picture, the dialog's background.
    const QRegion outside = QRegion(rect()).subtracted(picture);
    for (const QRect& r : outside)
        painter.fillRect(r, palette().window());
    painter.drawImage(QPoint(0, 0), image_);
}

WaveViewer::WaveViewer(QWidget* owner, QPoint ownerClientOrigin) : QDialog(owner)
{
    setWindowTitle(QString::fromLatin1(res::viewerCaption));
    // The font is set before du is built from it; the other order would measure the layout in the
    // wrong font.
    setFont(msSansSerif8());
    const DialogUnits du(font());
    setFixedSize(du.size(36, 132));
    move(ownerClientOrigin + du.point(300, 0));

    struct Place {
        int x, y, width, height;
    };
    // In dialog units and indexed by voice; voice 2 sits at (7, 57) and is named "pane1011".
    const Place places[4] = {{7, 7, 20, 20}, {7, 32, 22, 23}, {7, 57, 22, 23}, {7, 82, 22, 23}};
    for (int v = 0; v < 4; ++v) {
        panes_[v] = new WavePane(this);
        panes_[v]->setObjectName(QStringLiteral("pane%1").arg(res::idPaneFirst + v));
        const Place& p = places[v];
        panes_[v]->setGeometry(du.rect(p.x, p.y, p.width, p.height));
    }

    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ok_->setGeometry(du.rect(7, 111, 22, 14));
    ok_->setDefault(true);
    ok_->setFocus();
    // done() hides the dialog and reports result 1. reject() does the same, where QDialog's own
    // would report 0.
    connect(ok_, &QPushButton::clicked, this, [this] { done(resultOk); });
}

void WaveViewer::showWaveforms(const WaveformSet& waveforms)
{
    for (int v = 0; v < 4; ++v)
        panes_[v]->showWaveform(waveforms[size_t(v)]);
}

// The close box and Escape close the viewer as OK does.
void WaveViewer::reject() { done(resultOk); }

} // namespace tamzel
