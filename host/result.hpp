// The one result shape of every tier: a value, or the failure that stopped the call. host/
// names its failures by errno value (HostResult), dos/ by DOS error (DosResult).
#pragma once

#include <utility>
#include <variant>

namespace kirvo {

// A value, or the failure that stopped the call that was to give it: never both. A fallback
// value for a failed call is the caller's decision.
template <typename T, typename Failure>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit
  Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}  // NOLINT

  bool Ok() const { return state_.index() == 0; }

  // Only for a result that is Ok().
  T& Value() & { return std::get<0>(state_); }
  const T& Value() const& { return std::get<0>(state_); }
  T&& Value() && { return std::get<0>(std::move(state_)); }

 protected:
  // Only for a result that is not Ok().
  const Failure& FailureOf() const { return std::get<1>(state_); }

 private:
  std::variant<T, Failure> state_;
};

// An errno value; never 0.
struct HostError {
  int number = 0;
};

// Nothing to hand back but success.
struct HostDone {};

// A host call's value, or the errno value that stopped it.
template <typename T>
class [[nodiscard]] HostResult : public Result<T, HostError> {
 public:
  using Result<T, HostError>::Result;

  // The errno value; 0 when the call succeeded.
  int Error() const { return this->Ok() ? 0 : this->FailureOf().number; }
};

// A failure of the errno value `number`, for `return HostFailure(errno);`.
inline HostError HostFailure(int number) {
  return HostError{number};
}

}  // namespace kirvo
