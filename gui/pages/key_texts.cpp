#include "pages/key_texts.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>

#include "crypto/secure_wipe.h"

namespace k40::gui {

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
