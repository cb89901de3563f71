/*
 * Rewrites an option's value in place as native text, or returns the message with which CLI11
 * refuses it; an empty string means success.
 */
#include "arguments.h"

namespace k40::cli {

CLI::Validator native_value() {
    return CLI::Validator(
        [](std::string& value) -> std::string {
            std::string native;
            if (!native_argument(value, native)) {
                return "\"" + value + "\" holds a character that " +
                       native_argument_character_set() + " cannot hold";
            }
            value = std::move(native);
            return "";
        },
        "", "native");
}

}  // namespace k40::cli
