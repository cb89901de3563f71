/*
 * Makes labels and sets what assistive tools read. A control's caption becomes its accessible
 * name, while a value's caption becomes only its description, so the value itself is still read
 * out.
 */
#include "shell/page_controls.h"

#include "setting_job.h"

namespace k40::gui {

QLabel* buddy_label(const QString& text, QWidget* buddy) {
    auto* label = new QLabel(text);
    label->setBuddy(buddy);
    QString name = text;
    name.remove(QLatin1Char('&'));
    // Line breaks and runs of blanks become one blank: "&Port\nname" names the control "Port
    // name".
    name_control(buddy, name.simplified());
    return label;
}

void name_control(QWidget* widget, const QString& name) {
    widget->setAccessibleName(name);
}

void name_value(QLabel* value, const QString& caption) {
    // With an empty name, Qt falls back to the label's current text.
    value->setAccessibleName(QString());
    value->setAccessibleDescription(caption);
}

QLabel* value_caption(const QString& caption, QLabel* value) {
    auto* label = new QLabel(caption);
    label->setBuddy(value);
    QString plain = caption;
    name_value(value, plain.remove(QLatin1Char('&')).simplified());
    return label;
}

QString port_failure_text(const app::PortOpenOutcome& outcome) {
    QString text = QString::fromStdString(outcome.message);
    if (!outcome.reason.empty()) {
        text += QLatin1Char('\n') + QString::fromStdString(outcome.reason);
    }
    return text;
}

}  // namespace k40::gui
