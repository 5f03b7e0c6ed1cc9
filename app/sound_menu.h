// The "Sound" menu: "Exact (8-bit)", "Amiga 500" and "Amiga 1200" (one of
// the three), "LED Filter" (a check) and "Stereo Separation..." (0 to 100).
// A change is heard at once in the module playing, from where it is heard
// (the transport swaps the Player's renderer and lands it on that place), and
// every module opened later plays in it. sound() and setSound() are what a
// store of settings reads and restores. UI thread.
#pragma once

#include <QInputDialog>
#include <QObject>
#include <QPointer>

#include "audio/amiga_sound.h"

class QAction;
class QActionGroup;
class QMenu;

namespace tamzel {

class MainWindow;
class Transport;

class SoundMenu : public QObject {
    Q_OBJECT
public:
    explicit SoundMenu(Transport& transport);

    // Puts the Sound menu after the Play menu (before Help).
    void attach(MainWindow* window);

    // The model (Exact for the 8-bit mode), the LED filter and the separation;
    // the clock and the rate are the defaults (PAL, 48000 Hz).
    AmigaSound sound() const { return sound_; }
    // Out-of-range separations are clamped to 0..100.
    void setSound(const AmigaSound& sound);

    QMenu* menu() const { return menu_; }
    QAction* modelAction(SoundModel model) const;
    QAction* ledAction() const { return led_; }
    QAction* separationAction() const { return separation_; }
    // The separation's dialog while it is open (tests answer it), else null.
    QInputDialog* separationDialog() const { return dialog_; }

signals:
    void changed();

private:
    void askSeparation();
    void showSound();

    Transport& transport_;
    AmigaSound sound_;
    QMenu* menu_ = nullptr;
    QActionGroup* models_ = nullptr;
    QAction* exact_ = nullptr;
    QAction* a500_ = nullptr;
    QAction* a1200_ = nullptr;
    QAction* led_ = nullptr;
    QAction* separation_ = nullptr;
    QPointer<QInputDialog> dialog_;
};

} // namespace tamzel
