// Key part texts held by the DUKPT page: in locked memory of their own (left out of core dumps,
// wiped when they go), never a copy in a growing string. A text longer than a key part is kept cut
// at 33 characters, which no check accepts.
#pragma once

#include <QString>

#include <array>
#include <cstddef>
#include <string_view>

#include "crypto/secure_memory.h"

class QLabel;
class QLineEdit;

namespace k40::gui {

/// Gives a key field @p edit the text @p text (empty, or the mask OK leaves) in a buffer of its own
/// with room for every digit a key part takes, so that typing into it never moves the text and
/// leaves no copy behind; the pages holding that buffer are locked in memory where the system
/// allows (Qt has no way to give a line edit a buffer of our own). What the field held before is
/// overwritten where it lay, unless a string of the caller of setText still shares it.
void set_key_field(QLineEdit* edit, const QString& text = QString());

/// A key part field: fixed-pitch, at most 32 characters, showing what is typed as dots; only the
/// mask that OK leaves shows as it is. Its text lies in a buffer of set_key_field.
QLineEdit* key_edit();

/// Shows the check value @p value in @p label, which is read by what it shows; while there is none
/// it is named "no check value yet", instead of leaving a screen reader to fall back on the
/// caption of the group around it.
void show_check_value(QLabel* label, const QString& value);

class KeyTexts {
  public:
    KeyTexts();
    KeyTexts(const KeyTexts&) = delete;
    KeyTexts& operator=(const KeyTexts&) = delete;

    std::string_view part(int p) const;
    void set(int p, std::string_view text);
    /// Sets part @p p from a field's text (its UTF-8 bytes; the temporary copy is wiped).
    void setFromField(int p, const QString& text);
    void clear(int p);

  private:
    static constexpr size_t kRoom = 33;
    char* chars(int p);
    crypto::SecureBuffer buffer_;
    std::array<size_t, 2> lengths_{};
};

}  // namespace k40::gui
