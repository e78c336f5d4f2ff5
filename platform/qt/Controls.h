#pragma once

#include "Classes.h"

#include <QWidget>

// The place of a control in its window's tab order; -1 for a control that takes no focus.
int TabOrderOf(const QWidget *control);

// A control of a window definition: the Qt widget that draws it, and the component that the
// definition configures.
template <class QtWidget> class TControl : public QtWidget, public TComponent
{
public:
    using QtWidget::QtWidget;
};
