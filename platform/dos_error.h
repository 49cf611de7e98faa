#pragma once
// DOS error numbers, the return codes of every file, path and search call of
// the host layer, and a small result type that carries one of them.
#include <cstdint>
#include <utility>

namespace marlin::platform {

enum DosError : uint16_t {
  kDosOk = 0,
  kDosInvalidFunction = 1,  // also: byte-range locking not available
  kDosFileNotFound = 2,
  kDosPathNotFound = 3,
  kDosTooManyOpenFiles = 4,
  kDosAccessDenied = 5,
  kDosInvalidHandle = 6,
  kDosInvalidAccess = 12,  // bad open mode byte
  kDosInvalidDrive = 15,
  kDosNoMoreFiles = 18,
  kDosSharingViolation = 32,
  kDosLockViolation = 33,
  kDosDiskFull = 39,  // not a DOS 2 number, but what a failed host write reports
  kDosFileExists = 80,
  kDosFailOnCriticalError = 83,
};

// The outcome of a call without a value: error 0 is success.
struct DosStatus {
  uint16_t error = kDosOk;
  constexpr bool ok() const { return error == kDosOk; }
  constexpr explicit operator bool() const { return ok(); }
};

// A value or a DOS error number (the value is default-constructed on error).
template <class T>
struct DosResult {
  T value{};
  uint16_t error = kDosOk;

  static DosResult failure(uint16_t e) { return DosResult{T{}, e}; }
  static DosResult success(T v) { return DosResult{std::move(v), kDosOk}; }
  constexpr bool ok() const { return error == kDosOk; }
  constexpr explicit operator bool() const { return ok(); }
  DosStatus status() const { return DosStatus{error}; }
};

}  // namespace marlin::platform
