/*
 * Holds two key parts, each with a key field, a verify field, an OK box and a check value.
 * Checking the OK box compares the two fields; an accepted part moves into hidden_ and the fields
 * show a mask instead. From then on the box's state decides where a part is read from: hidden_
 * while checked, the key field while unchecked. The fields must therefore never be read as key
 * text while the box is checked.
 */
#include "widgets/key_part_fields.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include "crypto/key_thread.h"
#include "shell/page_controls.h"

namespace k40::gui {
namespace {

// A refused OK box goes back without being taken for the user's uncheck.
void uncheck_quietly(QCheckBox* box) {
    // While signals are blocked the box emits no toggled, so onOkBox does not run again from
    // inside itself and the typed fields stay as they are for correction.
    const QSignalBlocker blocker(box);
    box->setChecked(false);
}

}  // namespace

// Each part is built before its box is connected, since the connection needs the box to exist. The
// part number is captured by value, as the loop variable is gone when the box is toggled.
KeyPartFields::KeyPartFields(Arrangement arrangement) {
    for (int p = 0; p < 2; ++p) {
        build(parts_[static_cast<size_t>(p)], arrangement);
        // Toggled, not clicked: a click, the space bar and UI automation's toggle all come here.
        connect(parts_[static_cast<size_t>(p)].ok, &QCheckBox::toggled, this,
                [this, p] { onOkBox(p); });
    }
}

void KeyPartFields::build(KeyPart& part, Arrangement arrangement) {
    part.group = new QGroupBox;
    part.key = key_edit();
    part.verify = key_edit();
    part.ok = new QCheckBox(QStringLiteral("OK"));
    part.checkValue = new QLabel;
    // Room for a six-digit check value is kept from the start, so the layout does not shift when
    // one appears.
    part.checkValue->setMinimumWidth(
        part.checkValue->fontMetrics().horizontalAdvance(QStringLiteral("KCV: 888888")));
    // The grid is the group's layout, so the widgets added to it become children of the group,
    // which then owns them.
    auto* grid = new QGridLayout(part.group);
    auto* keyLabel = new QLabel(QStringLiteral("Key"));
    keyLabel->setBuddy(part.key);
    auto* verifyLabel = new QLabel(QStringLiteral("Verify"));
    verifyLabel->setBuddy(part.verify);
    grid->addWidget(keyLabel, 0, 0);
    grid->addWidget(part.key, 0, 1);
    grid->addWidget(verifyLabel, 1, 0);
    grid->addWidget(part.verify, 1, 1);
    // Wide puts the box and the check value side by side, each spanning both field rows; otherwise
    // the box sits beside Key and the check value below it, beside Verify.
    if (arrangement == Arrangement::Wide) {
        grid->addWidget(part.ok, 0, 2, 2, 1);
        grid->addWidget(part.checkValue, 0, 3, 2, 1);
    } else {
        grid->addWidget(part.ok, 0, 2);
        grid->addWidget(part.checkValue, 1, 2);
    }
    grid->setColumnStretch(1, 1);
}

void KeyPartFields::name(const QString& type) {
    for (int p = 0; p < 2; ++p) {
        const KeyPart& part = parts_[static_cast<size_t>(p)];
        const QString caption = QStringLiteral("%1(Part%2)").arg(type).arg(p + 1);
        part.group->setTitle(caption);
        name_control(part.group, caption);
        name_control(part.key, caption + QStringLiteral(" Key"));
        name_control(part.verify, caption + QStringLiteral(" Verify"));
        name_control(part.ok, caption + QStringLiteral(" OK"));
        name_value(part.checkValue, caption + QStringLiteral(" check value"));
    }
}

// Runs after the box has changed, so isChecked is already the new state. In the local texts, index
// 0 is the key field and 1 the verify field, not the two key parts.
void KeyPartFields::onOkBox(int p) {
    const KeyPart& part = parts_[static_cast<size_t>(p)];
    KeyTexts typed;
    typed.setFromField(0, part.key->text());
    typed.setFromField(1, part.verify->text());
    if (!part.ok->isChecked()) {
        // The stored part is dropped at every uncheck, while the fields are reset only if the key
        // field's text calls for it.
        hidden_.clear(p);
        if (keys::uncheck_clears_fields(typed.part(0))) {
            set_key_field(part.key);
            set_key_field(part.verify);
        }
    } else {
        switch (keys::check_ok_box(typed.part(0), typed.part(1))) {
            case keys::OkBoxCheck::Accepted:
                // The part is stored before the mask replaces it in the field, after which hidden_
                // is the place to get it from.
                hidden_.set(p, typed.part(0));
                set_key_field(part.key, QLatin1String(keys::kKeyMask));
                set_key_field(part.verify, QLatin1String(keys::kKeyMask));
                break;
            case keys::OkBoxCheck::Mismatch:
                // Unchecked before the signal goes out, so a receiver already finds the part
                // unconfirmed.
                uncheck_quietly(part.ok);
                emit refused(QString::fromUtf8(keys::kKeyNotMeet));
                break;
            case keys::OkBoxCheck::Malformed:
                uncheck_quietly(part.ok);
                emit refused(QString::fromStdString(keys::key_part_message("")));
                break;
        }
    }
    // Sent after every toggle, refused ones included, once the box and the stored part have
    // settled.
    emit okBoxTaken();
}

bool KeyPartFields::confirmed() const {
    return parts_[0].ok->isChecked() && parts_[1].ok->isChecked();
}

void KeyPartFields::effectiveKeys(KeyTexts& texts) const {
    for (int p = 0; p < 2; ++p) {
        const KeyPart& part = parts_[static_cast<size_t>(p)];
        // A checked part's field shows only the mask, so its text comes from hidden_. An unchecked
        // part is taken as typed, without comparing it with the verify field.
        if (part.ok->isChecked()) {
            texts.set(p, hidden_.part(p));
        } else {
            texts.setFromField(p, part.key->text());
        }
    }
}

keys::KeyCheckValues KeyPartFields::showCheckValues(keys::KeyInputType type,
                                                    const std::string& ksn) {
    // Unconfirmed parts are left unset, so typed but unconfirmed text does not enter the check
    // values.
    KeyTexts checked;
    for (int p = 0; p < 2; ++p) {
        if (parts_[static_cast<size_t>(p)].ok->isChecked()) {
            checked.set(p, hidden_.part(p));
        }
    }
    // The lambda writes this local by reference and it is read right after the call, so the work
    // has to be finished when run_on_key_thread returns.
    keys::KeyCheckValues values;
    // The key and the IPEK are worked out on a stack that is wiped afterwards.
    crypto::run_on_key_thread(
        [&] { values = keys::key_check_values(checked.part(0), checked.part(1), type, ksn); });
    const std::string* const partValues[2] = {&values.part1, &values.part2};
    for (size_t p = 0; p < parts_.size(); ++p) {
        // A part without a check value gets an empty label, which also removes an earlier value.
        show_check_value(parts_[p].checkValue,
                         partValues[p]->empty()
                             ? QString()
                             : QStringLiteral("KCV: ") + QString::fromStdString(*partValues[p]));
    }
    return values;
}

// The boxes are unchecked with signals blocked, so onOkBox does not run and okBoxTaken is not
// emitted. Both fields are reset whatever they hold, unlike at an ordinary uncheck.
void KeyPartFields::wipe() {
    for (int p = 0; p < 2; ++p) {
        const KeyPart& part = parts_[static_cast<size_t>(p)];
        hidden_.clear(p);
        uncheck_quietly(part.ok);
        set_key_field(part.key);
        set_key_field(part.verify);
    }
}

}  // namespace k40::gui
