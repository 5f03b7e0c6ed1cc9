// The Tracks window: the heard step's four tracks side by side, each headed by
// its number and transpositions, the heard row highlighted and kept in the
// middle, and a level meter per voice. A click on a voice's header, or keys
// 1 to 4, mutes and unmutes the voice, heard at once (the Player renders again
// from the heard place). It follows what the device plays, not the worker: a
// timer looks up the heard frame 25 times a second while the window shows,
// redraws the rows only when the heard row changes and the meters when their
// levels do. UI thread.
#pragma once

#include <QFont>
#include <QImage>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <optional>

#include "app/app_state.h"
#include "app/tracks_text.h"
#include "replay/heard_trail.h"

namespace tamzel {

class TracksWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int pollIntervalMs = 40;

    TracksWindow(AppState& state, QWidget* owner);

    // Shows this frame of module as heard, voices (bit v: voice v) as heard;
    // no frame: nothing heard yet, empty rows. What the timer does with the
    // Player's heard frame; tests call it with their own.
    void showHeard(const Module* module, const std::optional<FrameFacts>& heard, uint32_t voices);
    // Mutes voice 0..3 when it is heard, unmutes it when not, in the current
    // Player from the heard place on. Nothing without a Player.
    void toggleVoice(int voice);
    // Whether the window looks the current Player's heard frame up while it
    // shows (the default); without, it shows only what showHeard gives it.
    void follow(bool on);

    // Inspection, for tests.
    QString cell(int line, int voice) const;    // text on view line 0..16 of voice's column
    int highlightedLine() const { return heard_ ? highlightLine : -1; }
    uint32_t shownStep() const { return heard_ ? heard_->step : 0; }
    uint32_t shownRow() const { return heard_ ? heard_->row : 0; }
    uint32_t shownVoices() const { return voices_; }
    double meter(int voice) const { return meterLevel(peaks_[size_t(voice)]); }
    QRect headerRect(int voice) const;
    int rowPaints() const { return rowPaints_; } // how often the rows were drawn

    static constexpr int highlightLine = tracksShownRows / 2; // the middle line

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void poll();
    QRect headersArea() const;
    QRect metersArea() const;
    QRect rowsArea() const;
    QRect columnRect(int voice, const QRect& area) const;
    void paintHeaders(class QPainter& painter);
    void paintMeters(QPainter& painter);
    void paintRows(QPainter& painter);
    // The step's 16 rows drawn once (plain, and lit as the heard row is), so
    // that a new heard row is two copies of pictures and no text laid out.
    void drawStep();

    AppState& state_;
    QTimer poll_;
    QTimer nextRow_; // set for the moment the next row is heard
    QFont font_;
    int charWidth_ = 8;
    int lineHeight_ = 16;
    const Module* module_ = nullptr;
    std::optional<FrameFacts> heard_;
    uint32_t voices_ = 0x0F;
    std::array<uint8_t, 4> peaks_{};
    int rowPaints_ = 0;
    QImage stepPicture_, litPicture_;
    const Module* pictureModule_ = nullptr;
    uint32_t pictureStep_ = 0;
    uint32_t pictureVoices_ = 0;
    bool following_ = true;
};

} // namespace tamzel
