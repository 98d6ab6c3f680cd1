// Result<T, E>: the value of an operation or the error that stopped it.
//
// Errors are values throughout Korvane; no exception crosses a module boundary.
// Invariants: (1) a Result holds exactly one of value or error; (2) reading the
// side it does not hold is a programming error and asserts.
#pragma once

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace korvane {

template <typename E>
struct Err {
    E error;
};

template <typename E>
Err<std::decay_t<E>> make_error(E&& error) {
    return Err<std::decay_t<E>>{std::forward<E>(error)};
}

struct Unit {
    friend bool operator==(Unit, Unit) = default;
};

template <typename T, typename E>
class [[nodiscard]] Result {
  public:
    Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}
    template <typename U>
    Result(Err<U> err) : data_(std::in_place_index<1>, std::move(err.error)) {}

    bool ok() const { return data_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & {
        assert(ok());
        return std::get<0>(data_);
    }
    const T& value() const& {
        assert(ok());
        return std::get<0>(data_);
    }
    T&& value() && {
        assert(ok());
        return std::get<0>(std::move(data_));
    }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    E& error() & {
        assert(!ok());
        return std::get<1>(data_);
    }
    const E& error() const& {
        assert(!ok());
        return std::get<1>(data_);
    }
    E&& error() && {
        assert(!ok());
        return std::get<1>(std::move(data_));
    }

  private:
    std::variant<T, E> data_;
};

// A Result that carries no value on success.
template <typename E>
using Status = Result<Unit, E>;

}  // namespace korvane
