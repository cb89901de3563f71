// Small helpers every page uses to make its controls: labels that name their control for
// screen readers and UI automation, and the texts of a failed port open.
#pragma once

#include <QLabel>
#include <QString>

namespace k40::app {
struct PortOpenOutcome;
}

namespace k40::gui {

/// A label showing @p text that names @p buddy: the buddy gets the label's text (without
/// ampersands, line breaks as blanks) as its accessible name.
QLabel* buddy_label(const QString& text, QWidget* buddy);

/// Gives @p widget the accessible name @p name (for a control no label names).
void name_control(QWidget* widget, const QString& name);

/// Makes @p value a value label that screen readers and UI automation read: its accessible name
/// stays its own text (whatever it shows later), and @p caption, what it is, is its accessible
/// description.
void name_value(QLabel* value, const QString& caption);

/// A caption label beside the value label @p value (see name_value).
QLabel* value_caption(const QString& caption, QLabel* value);

/// The port message of a failed open, with the system's reason on a second line when known.
QString port_failure_text(const app::PortOpenOutcome& outcome);

}  // namespace k40::gui
