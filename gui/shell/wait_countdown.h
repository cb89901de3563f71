// A line on a page that says, while the page waits for the printer, how long the wait may still
// last: renewed four times a second by a timer, which keeps firing during an exchange.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>

class QLabel;
class QTimer;

namespace k40::gui {

class WaitCountdown : public QObject {
    Q_OBJECT
  public:
    /// Shows @p text() on @p label at once and then four times a second, until destroyed; the
    /// label is emptied then.
    WaitCountdown(QLabel* label, std::function<QString()> text);
    /// A wait for the printer that begins now and lasts at most @p limitMs: "Waiting for the
    /// printer: N s left at most." (N counted down).
    WaitCountdown(QLabel* label, uint64_t limitMs);
    ~WaitCountdown() override;
    WaitCountdown(const WaitCountdown&) = delete;
    WaitCountdown& operator=(const WaitCountdown&) = delete;

    /// Shows the text again now (also from another thread: the call is queued to this one).
    void refresh();

  private:
    void show();

    QPointer<QLabel> label_;
    std::function<QString()> text_;
    QTimer* timer_;
};

}  // namespace k40::gui
