#pragma once
// Opcode 142: the reporting of ErrorCodes switched on and off, and the error
// variable, the name through which the application reads the last ErrorCode.
//
// Inline mode byte M:
//   0  reporting on;  1  reporting off (the last ErrorCode is still kept)
//   2  the error variable is named by the one stack entry: the first 8
//      characters of its text. "#RCCODE", and the name already in use, do
//      nothing. An existing Variable of the name must be an INTEGER, which
//      the error variable then replaces (any other type: ErrorCode 85 and
//      the error variable as it was). A former error variable becomes an
//      ordinary INTEGER Variable holding the last ErrorCode.
//   3  the error variable is switched off; its name becomes an ordinary
//      INTEGER Variable holding the last ErrorCode.
//   Any other M does nothing.
//
// The last ErrorCode is read as an unsigned 16-bit number (-5 as 65531).
#include <cstdint>

#include "base/address_space.h"
#include "core/run_switches.h"

namespace marlin {

class ControlFlow;
class OpcodeTable;
class ValueSpace;
class VariableStore;

inline constexpr int16_t kErrorVariableNotInteger = 85;

struct MessageControlServices {
  const ValueSpace& values;
  VariableStore& variables;
  ControlFlow& control;
  RunSwitches& switches;
};

// The service of MSGCTL; `name` is used by mode 2 only.
void message_control(MessageControlServices& services, uint8_t mode, FarPtr name);

void install_message_control(OpcodeTable& table, MessageControlServices& services);

}  // namespace marlin
