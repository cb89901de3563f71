// The one exception of the core: malformed typed text (hexadecimal digits, pair counts).
#pragma once

#include <exception>

namespace k40::printing {

/// Thrown by value by the parsers of typed text, caught by reference by the page or command that
/// started the work. Carries nothing but its description "my_exception".
class TypedTextError : public std::exception {
  public:
    const char* what() const noexcept override { return "my_exception"; }
};

}  // namespace k40::printing
