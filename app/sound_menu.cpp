// The Sound menu's actions mirror sound_; each change goes to the transport,
// which plays it at once.
#include "app/sound_menu.h"

#include <QAction>
#include <QActionGroup>
#include <QInputDialog>
#include <QMenu>

#include <algorithm>

#include "app/main_window.h"
#include "app/transport.h"

namespace tamzel {

// Keeps one AmigaSound in sound_ and makes the menu's checks follow it. Each action copies sound_,
// changes one field and passes the copy to setSound, which clamps and stores it, refreshes the
// checks and, if a setting differs, tells the transport and emits changed. setSound may come
// before attach: showSound does nothing until the menu exists, and attach ends by showing the
// stored values.
SoundMenu::SoundMenu(Transport& transport) : transport_(transport) { sound_.model = SoundModel::Exact; }

void SoundMenu::attach(MainWindow* window)
{
    menu_ = new QMenu(QStringLiteral("&Sound"), window);
    models_ = new QActionGroup(menu_);
    const struct {
        QAction** action;
        const char* text;
        SoundModel model;
    } models[] = {
        {&exact_, "Exact (8-bit)", SoundModel::Exact},
        {&a500_, "Amiga 500", SoundModel::A500},
        {&a1200_, "Amiga 1200", SoundModel::A1200},
    };
    for (const auto& m : models) {
        QAction* action = menu_->addAction(QString::fromLatin1(m.text));
        action->setCheckable(true);
        models_->addAction(action);
        // The model is captured by value, since m and models end with attach. triggered comes from
        // the user's choice and not from setChecked, so showSound cannot call back into setSound.
        connect(action, &QAction::triggered, this, [this, model = m.model] {
            AmigaSound s = sound_;
            s.model = model;
            setSound(s);
        });
        *m.action = action;
    }
    menu_->addSeparator();
    led_ = menu_->addAction(QStringLiteral("LED Filter"));
    led_->setCheckable(true);
    connect(led_, &QAction::triggered, this, [this](bool on) {
        AmigaSound s = sound_;
        s.led = on;
        setSound(s);
    });
    separation_ = menu_->addAction(QStringLiteral("Stereo Separation\u2026"));
    connect(separation_, &QAction::triggered, this, &SoundMenu::askSeparation);
    showSound();

    // After Play, before Help.
    window->insertMenuBeforeHelp(menu_);
}

// Null until attach has made the actions.
QAction* SoundMenu::modelAction(SoundModel model) const
{
    switch (model) {
    case SoundModel::Exact: return exact_;
    case SoundModel::A500: return a500_;
    case SoundModel::A1200: return a1200_;
    }
    return nullptr;
}

void SoundMenu::setSound(const AmigaSound& wanted)
{
    // Starting from sound_ keeps its other fields: just the three set below are taken from wanted.
    AmigaSound s = sound_;
    s.model = wanted.model;
    s.led = wanted.led;
    s.separation = std::clamp(wanted.separation, 0, maxSeparation);
    // With Exact before and after, a new LED state gives heard false and same false: the transport
    // stores it without touching what plays. Exact to A500 gives heard true.
    const bool heard = s.model != sound_.model || (s.model != SoundModel::Exact &&
                                                   (s.led != sound_.led || s.separation != sound_.separation));
    const bool same = s.model == sound_.model && s.led == sound_.led && s.separation == sound_.separation;
    sound_ = s;
    showSound();
    if (same)
        return;
    // The exact mode has no filter and no separation: those wait for an Amiga model.
    transport_.setSound(sound_, heard);
    emit changed();
}

void SoundMenu::showSound()
{
    if (!menu_)
        return;
    // Checking one action unchecks the other two, as models_ is an exclusive group.
    modelAction(sound_.model)->setChecked(true);
    led_->setChecked(sound_.led);
    separation_->setToolTip(QStringLiteral("Now %1").arg(sound_.separation));
}

void SoundMenu::askSeparation()
{
    QInputDialog dialog(menu_ ? menu_->parentWidget() : nullptr);
    dialog.setWindowTitle(QStringLiteral("Stereo Separation"));
    dialog.setLabelText(QStringLiteral("Separation, 0 (mono) to 100 (the Amiga's hard panning):"));
    dialog.setInputMode(QInputDialog::IntInput);
    dialog.setIntRange(0, maxSeparation);
    dialog.setIntValue(sound_.separation);
    // The dialog lives on the stack, so this pointer holds just while exec runs its own event
    // loop.
    dialog_ = &dialog;
    const int result = dialog.exec();
    dialog_ = nullptr;
    if (result != QDialog::Accepted)
        return;
    // Copied after exec, so a change made while the dialog was open is kept.
    AmigaSound s = sound_;
    s.separation = dialog.intValue();
    setSound(s);
}

} // namespace tamzel
