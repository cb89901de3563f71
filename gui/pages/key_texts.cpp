#include "pages/key_texts.h"

#include <QByteArray>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "crypto/secure_wipe.h"
#include "dukpt_entries.h"

namespace k40::gui {
namespace {

// Room for a key part's 32 digits and more, so that no keystroke makes the field grow its buffer.
constexpr qsizetype kFieldRoom = 64;

// Keeps the pages of @p size bytes at @p data out of swap (best effort: within RLIMIT_MEMLOCK or
// the working set). They stay locked: another field's text may share a page.
void lock_pages(const void* data, size_t size) {
#ifdef _WIN32
    VirtualLock(const_cast<void*>(data), size);
#else
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto low = reinterpret_cast<uintptr_t>(data) & ~(page - 1);
    const uintptr_t high = reinterpret_cast<uintptr_t>(data) + size;
    mlock(reinterpret_cast<const void*>(low), high - low);
#endif
}

// Overwrites the characters of @p text where they lie, and the unused room after them (digits
// deleted from the end stay there otherwise). @p text is a copy of a field's text that shares its
// buffer, so the field's own text is overwritten. Left alone: static text (the mask), and a buffer
// that a third string shares (a text given to setText by its owner, who keeps it).
void wipe_field_text(const QString& text) {
    const QString::DataPointer& d = text.data_ptr();
    if (!d.isMutable() || const_cast<QString&>(text).data_ptr().d_ptr()->ref_.loadRelaxed() != 2) {
        return;
    }
    auto* chars = const_cast<char16_t*>(d.data());
    crypto::secure_wipe(chars, static_cast<size_t>(d.size + d.freeSpaceAtEnd()) * sizeof(char16_t));
}

}  // namespace

void set_key_field(QLineEdit* edit, const QString& text) {
    wipe_field_text(edit->text());
    QString room;
    room.reserve(std::max(kFieldRoom, text.size() + 1));
    room.append(text);
    lock_pages(room.constData(), static_cast<size_t>(room.capacity()) * sizeof(char16_t));
    edit->setText(room);  // the field shares this buffer from now on, and alone once room goes
}

QLineEdit* key_edit() {
    auto* edit = new QLineEdit;
    edit->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    edit->setMaxLength(keys::kKeyPartDigits);
    edit->setEchoMode(QLineEdit::Password);
    QObject::connect(edit, &QLineEdit::textChanged, edit, [edit](const QString& text) {
        edit->setEchoMode(text == QLatin1String(keys::kKeyMask) ? QLineEdit::Normal
                                                                : QLineEdit::Password);
    });
    set_key_field(edit);
    return edit;
}

void show_check_value(QLabel* label, const QString& value) {
    label->setText(value);
    label->setAccessibleName(value.isEmpty() ? QStringLiteral("no check value yet") : value);
}

KeyTexts::KeyTexts() : buffer_(2 * kRoom) {
    crypto::require_secure_memory(buffer_.data() != nullptr);
}

char* KeyTexts::chars(int p) {
    return reinterpret_cast<char*>(buffer_.data()) + static_cast<size_t>(p) * kRoom;
}

std::string_view KeyTexts::part(int p) const {
    return {reinterpret_cast<const char*>(buffer_.data()) + static_cast<size_t>(p) * kRoom,
            lengths_[static_cast<size_t>(p)]};
}

void KeyTexts::set(int p, std::string_view text) {
    clear(p);
    const auto i = static_cast<size_t>(p);
    lengths_[i] = std::min(text.size(), kRoom);
    std::memcpy(chars(p), text.data(), lengths_[i]);
}

void KeyTexts::setFromField(int p, const QString& text) {
    QByteArray bytes = text.toUtf8();
    set(p, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    crypto::secure_wipe(bytes.data(), static_cast<size_t>(bytes.size()));
}

void KeyTexts::clear(int p) {
    crypto::secure_wipe(chars(p), kRoom);
    lengths_[static_cast<size_t>(p)] = 0;
}

}  // namespace k40::gui
