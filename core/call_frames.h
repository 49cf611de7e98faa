#pragma once
// The call frames: one per interpreter depth, 24 in all (depth 0 runs the main
// block). Frame d is filled when depth d is entered and holds what must be put
// back when it is left: the instruction pointer of the code that was running,
// the scratch arena's top and temporary count, and, for the code-file layout,
// the block that depth d runs.
//
// Invariants:
//  - 0 <= depth < kMaxDepths; entering depth 24 is fatal error 3 and leaves
//    every frame and the depth as they were.
//  - type_context(d) is the TypeCode that text is converted into at depth d
//    (99 = no context).
#include <array>
#include <cstdint>

#include "base/address_space.h"
#include "values/scratch_arena.h"

namespace marlin {

// State of the block a frame's depth runs (code-file layout).
enum class BlockState : uint16_t {
  kLoaded = 0,
  kEvicted = 1,        // its pool memory was reused; read again on return
  kNoOwnBlock = 0xFFFF,  // a nested evaluation inside the caller's block
};

struct CallFrame {
  FarPtr ip;              // instruction pointer of the code that was running
  ArenaState arena;       // scratch arena top and count when this depth was entered
  uint16_t block_length = 0;  // the depth's own block (code-file layout)
  uint32_t block_offset = 0;
  BlockState block_state = BlockState::kNoOwnBlock;
};

class CallFrames {
 public:
  static constexpr int kMaxDepths = 24;
  static constexpr uint8_t kNoTypeContext = 99;

  CallFrames() { type_context_.fill(kNoTypeContext); }

  int depth() const { return depth_; }
  CallFrame& frame(int d) { return frames_.at(d); }
  const CallFrame& frame(int d) const { return frames_.at(d); }
  CallFrame& current() { return frames_[depth_]; }
  // Frame d for 0 <= d <= depth(), which is always below kMaxDepths.
  const CallFrame& frame_within_depth(int d) const { return frames_[size_t(d)]; }
  CallFrame& frame_within_depth(int d) { return frames_[size_t(d)]; }

  // Enters depth + 1 (fatal error 3 when that is 24): the new frame records
  // the instruction pointer and arena state given, the block fields are reset
  // to "no block of its own", and the type context is `type_context`.
  CallFrame& enter(FarPtr ip, ArenaState arena, uint8_t type_context) {
    CallFrame& f = next_depth(type_context);
    f = CallFrame{};
    f.ip = ip;
    f.arena = arena;
    return f;
  }
  // enter() for a nested evaluation, which runs inside its caller's block:
  // of the block fields only the state is read for such a frame, so the
  // others are left as they are.
  CallFrame& enter_nested(FarPtr ip, ArenaState arena, uint8_t type_context) {
    CallFrame& f = next_depth(type_context);
    f.ip = ip;
    f.arena = arena;
    f.block_state = BlockState::kNoOwnBlock;
    return f;
  }
  // Back to depth - 1. The caller restores what the frame saved first.
  void leave();
  // Back to depth d (0 <= d <= depth), leaving every depth above it.
  void leave_to(int d) {
    if (d >= 0 && d < depth_) depth_ = d;
  }

  uint8_t type_context() const { return type_context_[depth_]; }
  uint8_t type_context(int d) const { return type_context_.at(d); }
  void set_type_context(uint8_t t) { type_context_[depth_] = t; }

  // Selects the %n-L argument variables: raised by each procedure run,
  // lowered on its return.
  int argument_level() const { return argument_level_; }
  void raise_argument_level() { ++argument_level_; }
  void lower_argument_level() {
    if (argument_level_ > 0) --argument_level_;
  }

 private:
  [[noreturn]] static void too_deep();
  // Depth + 1 with its type context; its frame is the caller's to fill.
  CallFrame& next_depth(uint8_t type_context) {
    // Fatal error 3 ("nesting too deep") is raised before anything changes.
    if (depth_ + 1 >= kMaxDepths) too_deep();
    ++depth_;
    type_context_[depth_] = type_context;
    return frames_[depth_];
  }

  std::array<CallFrame, kMaxDepths> frames_{};
  std::array<uint8_t, kMaxDepths> type_context_{};
  int depth_ = 0;
  int argument_level_ = 0;
};

}  // namespace marlin
