// The two key parts of a window that takes a key typed by hand (the DUKPT page, the station
// window): each part's Key and Verify fields, its OK box and its check value, and each part's key
// as it was when its OK box was checked, kept in locked memory (KeyTexts).
#pragma once

#include <QObject>
#include <QString>

#include <array>
#include <string>

#include "dukpt_entries.h"
#include "pages/key_texts.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;

namespace k40::gui {

struct KeyPart {
    QGroupBox* group = nullptr;
    QLineEdit* key = nullptr;
    QLineEdit* verify = nullptr;
    QCheckBox* ok = nullptr;
    QLabel* checkValue = nullptr;
};

class KeyPartFields : public QObject {
    Q_OBJECT
  public:
    /// Where a part's OK box and check value stand: side by side, beside both fields (Wide); or
    /// the OK box beside Key and the check value beside Verify (Narrow).
    enum class Arrangement { Wide, Narrow };

    /// Makes both parts, each in a group box of its own for the window to lay out.
    explicit KeyPartFields(Arrangement arrangement);

    const KeyPart& part(int p) const { return parts_[static_cast<size_t>(p)]; }

    /// Captions the parts for the key type @p type ("BDK(Part1)") and names each part's group and
    /// controls by its caption ("BDK(Part1) Key"), so that a screen reader tells the parts apart.
    void name(const QString& type);
    /// Whether both parts are confirmed: each OK box checked (typed twice alike, 32 digits).
    bool confirmed() const;
    /// The key a part stands for: its hidden text when its OK box is checked, else its Key field.
    void effectiveKeys(KeyTexts& texts) const;
    /// Works out the check values of the parts whose OK box is checked only, so that nothing about
    /// a key shows before it has been typed twice alike (on the key thread, whose stack is wiped
    /// afterwards); shows each part's beside it and returns them all.
    keys::KeyCheckValues showCheckValues(keys::KeyInputType type, const std::string& ksn);
    /// The key parts leave the window: the hidden texts and the fields are overwritten, the OK
    /// boxes unchecked quietly.
    void wipe();

  signals:
    /// An OK box was refused (its message); the box is unchecked again.
    void refused(const QString& message);
    /// An OK box was checked or unchecked, whatever came of it: the check values are due.
    void okBoxTaken();

  private:
    void build(KeyPart& part, Arrangement arrangement);
    void onOkBox(int p);

    std::array<KeyPart, 2> parts_;
    KeyTexts hidden_;  ///< each part's key as it was when its OK box was checked
};

}  // namespace k40::gui
