// Dialog units to pixels, from the metrics of a dialog's font: a horizontal
// unit is a quarter of the font's average character width, a vertical unit an
// eighth of its character height. The fonts the dialogs name map to metric
// twins: "Courier New" to Liberation Mono, "MS Sans Serif" to Liberation Sans.
#pragma once

#include <QFont>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace tamzel {

// Rounds like the classic MulDiv(value, numerator, denominator).
int scaleRounded(int value, int numerator, int denominator);

class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);
    DialogUnits(int averageCharWidth, int charHeight) : charWidth_(averageCharWidth), charHeight_(charHeight) {}

    int x(int du) const { return scaleRounded(du, charWidth_, 4); }
    int y(int du) const { return scaleRounded(du, charHeight_, 8); }
    QPoint point(int x, int y) const { return {this->x(x), this->y(y)}; }
    QSize size(int width, int height) const { return {x(width), y(height)}; }
    QRect rect(int x, int y, int width, int height) const { return {point(x, y), size(width, height)}; }

    int averageCharWidth() const { return charWidth_; }
    int charHeight() const { return charHeight_; }

private:
    int charWidth_;
    int charHeight_;
};

// The dialog fonts: "Courier New" 10 pt and "MS Sans Serif" 8 pt.
QFont courierNew10();
QFont msSansSerif8();

} // namespace tamzel
