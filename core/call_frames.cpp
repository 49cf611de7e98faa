/*
 * Backs the depth counter: overflow throws, and leaving depth 0 does nothing.
 */
#include "core/call_frames.h"

#include "base/errors.h"

namespace marlin {

void CallFrames::too_deep() { throw FatalError(3); }

void CallFrames::leave() {
  if (depth_ > 0) --depth_;
}

}  // namespace marlin
