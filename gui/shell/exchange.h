// Runs one exchange with the printer on a worker thread while the page waits as a blocking call
// would: the wait cursor shows, user input to the window is held off (swallowed, not queued for
// later), and the window keeps repainting and answering timers and the window system.
#pragma once

#include <QObject>
#include <QString>

class QWidget;

#include <functional>
#include <optional>

namespace k40::gui {

/// @return true while an exchange runs (the window refuses to close then).
bool exchange_running();

/// Runs @p work on a worker thread and returns its result once it has ended. Must be called on
/// the user-interface thread; exchanges never overlap (a call while one runs is a caller's
/// fault and stops the program).
int32_t run_exchange(const std::function<int32_t()>& work);

/// The lost line's message ("The printer's line was lost: <reason>") when the printer's line was
/// lost by the end of the last run_exchange, else "".
QString exchange_line_lost();

/// @p text, followed on a line of its own by exchange_line_lost() when that is not empty: the
/// failure text of an exchange that met a lost line.
QString with_line_lost(const QString& text);

/// What the window does when the printer's line is lost (closes the port and shows every page
/// without it); set by the window, called on the user-interface thread. Empty: nothing.
void set_line_lost_handler(std::function<void()> handler);

/// Runs the line-lost handler. run_exchange calls it after an exchange that lost the line; work
/// that runs outside run_exchange (the card loop, the download run) calls it on the
/// user-interface thread when it ends on a lost line.
void report_line_lost();

/// run_exchange for work with key material: the worker is a crypto::KeyThread, whose stack is
/// wiped when it ends, so that no key byte outlives the exchange there.
int32_t run_key_exchange(const std::function<int32_t()>& work);

/// Told by work in progress, with the share done in thousandths. @return false once the user has
/// pressed Stop: the work then ends as soon as it can.
using ProgressReport = std::function<bool(int32_t permille)>;

/// Runs long work (a large picture, a resource file) on a worker thread while the window waits as
/// for an exchange; when the work lasts longer than a moment, a box over @p parent shows
/// @p label, the progress the work reports and a "Stop" button. @return the work's result.
int32_t run_with_progress(QWidget* parent, const QString& label,
                          const std::function<int32_t(const ProgressReport&)>& work);

/// How long run_with_progress waits before it shows its box (400 ms; tests set 0).
void set_progress_box_delay(int ms);

/// Holds off user input to every window of the application while it lives, except a modal box
/// opened meanwhile (a message that the running exchange shows).
class InputHold : public QObject {
    Q_OBJECT
  public:
    InputHold();
    ~InputHold() override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace k40::gui
