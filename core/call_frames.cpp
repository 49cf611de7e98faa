#include "core/call_frames.h"

#include "base/errors.h"

namespace marlin {

CallFrame& CallFrames::enter(FarPtr ip, ArenaState arena, uint8_t type_context) {
  // Fatal error 3 ("nesting too deep") is raised before anything changes.
  if (depth_ + 1 >= kMaxDepths) throw FatalError(3);
  ++depth_;
  CallFrame& f = frames_[depth_];
  f = CallFrame{};
  f.ip = ip;
  f.arena = arena;
  type_context_[depth_] = type_context;
  return f;
}

void CallFrames::leave() {
  if (depth_ > 0) --depth_;
}

void CallFrames::leave_to(int d) {
  if (d >= 0 && d < depth_) depth_ = d;
}

}  // namespace marlin
