// The one result shape of host calls: a value, or the errno value that stopped the call.
#pragma once

#include <utility>
#include <variant>

namespace kirvo {

// An errno value; never 0.
struct HostError {
  int number = 0;
};

// Nothing to hand back but success.
struct HostDone {};

template <typename T>
class [[nodiscard]] HostResult {
 public:
  HostResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit
  HostResult(HostError error) : state_(std::in_place_index<1>, error) {}     // NOLINT: implicit

  bool Ok() const { return state_.index() == 0; }
  // The errno value; 0 when the call succeeded.
  int Error() const { return Ok() ? 0 : std::get<1>(state_).number; }

  // Only for a result that is Ok().
  T& Value() & { return std::get<0>(state_); }
  const T& Value() const& { return std::get<0>(state_); }
  T&& Value() && { return std::get<0>(std::move(state_)); }

 private:
  std::variant<T, HostError> state_;
};

// A failure of the errno value `number`, for `return HostFailure(errno);`.
inline HostError HostFailure(int number) {
  return HostError{number};
}

}  // namespace kirvo
