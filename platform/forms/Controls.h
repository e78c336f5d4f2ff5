#pragma once

#include "Classes.h"

#include <QWidget>

int TabOrderOf(const QWidget *control);

// Geometry as the definitions give it, in pixels relative to the window's client area, and the
// place in the window's tab order (-1 for a control that takes no focus).
template <class QtWidget> class TControl : public QtWidget, public TComponent
{
public:
    using QtWidget::QtWidget;
    int Left() const { return this->x(); }
    int Top() const { return this->y(); }
    int Width() const { return this->width(); }
    int Height() const { return this->height(); }
    int TabOrder() const { return TabOrderOf(this); }
};
