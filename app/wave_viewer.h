// The wave viewer "FUN", dialog 111: four panes that show the voices'
// waveforms and an OK button. Modeless; OK, Enter, Escape and the close box
// all close it with result 1. UI thread; the waveforms come from the feed.
#pragma once

#include <QDialog>
#include <QImage>
#include <QPoint>
#include <QWidget>

#include "app/waveform_picture.h"
#include "app/waveform_snapshot.h"

class QPushButton;

namespace tamzel {

// One voice's drawing surface. Until a waveform arrives it shows nothing of its own.
class WavePane : public QWidget {
    Q_OBJECT
public:
    explicit WavePane(QWidget* parent) : QWidget(parent) {}
    // Draws these bytes; a buffer the same as the one shown repaints nothing.
    void showWaveform(const WaveformBytes& bytes);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_; // the picture of bytes_, made once per change, not per paint
    WaveformBytes bytes_{};
    bool drawn_ = false;
};

class WaveViewer : public QDialog {
    Q_OBJECT
public:
    static constexpr int resultOk = 1;

    // Placed at (300, 0) dialog units from ownerClientOrigin (global coordinates).
    WaveViewer(QWidget* owner, QPoint ownerClientOrigin);

    WavePane* pane(int voice) const { return panes_[voice]; }
    QPushButton* okButton() const { return ok_; }
    // Draws the four buffers, voice 0 into 1009 ... voice 3 into 1012.
    void showWaveforms(const WaveformSet& waveforms);

public slots:
    void reject() override;

private:
    WavePane* panes_[4];
    QPushButton* ok_;
};

} // namespace tamzel
