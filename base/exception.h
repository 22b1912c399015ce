// The one error type of the whole program: a plain exception that carries a
// message text and nothing else. Every layer raises it; only the tabs and the
// application's event handlers catch it.
#pragma once

#include <stdexcept>
#include <string>

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string message() const { return what(); }
};
