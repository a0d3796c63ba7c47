#pragma once

#include <QWidget>

#include <functional>

/// The pieces of the detail pane that other parts of the windows provide,
/// filled in by the composition root: each makes a new widget for `parent`
/// whenever the pane needs one. A piece left empty is simply not shown.
struct DetailViewAccessories {
    using WidgetFactory = std::function<QWidget*(QWidget* parent)>;

    /// The toolbar's feedback button, at its trailing end in every state.
    WidgetFactory feedbackButton;
    /// The summary text-size control, in the toolbar while the Summary tab is selected.
    WidgetFactory textSizeControl;
};
