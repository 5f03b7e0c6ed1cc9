// The About box, dialog 103: the program's icon, name, purpose, the maker's
// notice and contact, and an OK button. Modal; it ends with 1 (OK, Enter) or
// 2 (Escape, close box).
#pragma once

#include <QDialog>
#include <QPoint>

class QPushButton;

namespace tamzel {

class AboutBox : public QDialog {
    Q_OBJECT
public:
    static constexpr int resultOk = 1;
    static constexpr int resultCancel = 2;

    // Placed at (22, 17) dialog units from ownerClientOrigin (global coordinates).
    AboutBox(QWidget* owner, QPoint ownerClientOrigin);
    QPushButton* okButton() const { return ok_; }

public slots:
    void reject() override;

private:
    QPushButton* ok_;
};

} // namespace tamzel
