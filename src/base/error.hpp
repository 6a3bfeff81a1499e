#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace velk {

/// The base of every failure. `what()` is the sentence that the user sees.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// A failure that callers tell apart by an enumeration. With one argument, the sentence comes from
/// `errorDescription(Code)`, declared beside the enumeration.
template <typename Code>
class CodedError : public Error {
public:
    explicit CodedError(Code code) : CodedError(code, std::string(errorDescription(code))) {}
    CodedError(Code code, const std::string& sentence) : Error(sentence), code_(code) {}

    Code code() const { return code_; }

private:
    Code code_;
};

/// Work that a worker, a lane or a task scope had no room for: what a peer or a child causes must not pile up
/// without end. It is an `Error`, so that whoever asked for the work is answered with a failure.
class WorkRefusedError : public Error {
public:
    WorkRefusedError() : Error("The host has too much work waiting to take on more") {}
};

/// Thrown inside a cancelled task. It is no `Error`, so handling failures never swallows it by accident.
class CancellationError : public std::exception {
public:
    const char* what() const noexcept override { return "The operation was cancelled"; }
};

/// The sentence of any caught exception.
inline std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return caught.what();
    } catch (...) {
        return "Unknown error";
    }
}

} // namespace velk
