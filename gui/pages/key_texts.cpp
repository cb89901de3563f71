#include "pages/key_texts.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>

#include "crypto/secure_wipe.h"

namespace k40::gui {

KeyTexts::~KeyTexts() {
    crypto::secure_wipe(chars_.data(), sizeof chars_);
}

std::string_view KeyTexts::part(int p) const {
    const auto i = static_cast<size_t>(p);
    return {chars_[i].data(), lengths_[i]};
}

void KeyTexts::set(int p, std::string_view text) {
    clear(p);
    const auto i = static_cast<size_t>(p);
    lengths_[i] = std::min(text.size(), kRoom);
    std::memcpy(chars_[i].data(), text.data(), lengths_[i]);
}

void KeyTexts::setFromField(int p, const QString& text) {
    QByteArray bytes = text.toUtf8();
    set(p, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    crypto::secure_wipe(bytes.data(), static_cast<size_t>(bytes.size()));
}

void KeyTexts::clear(int p) {
    const auto i = static_cast<size_t>(p);
    crypto::secure_wipe(chars_[i].data(), kRoom);
    lengths_[i] = 0;
}

}  // namespace k40::gui
