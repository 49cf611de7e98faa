#pragma once
// The bell for rejected keystrokes: it sounds only when the bell setting is
// on (BELL and the fatal-message bell use sound_bell directly).
#include "console/console.h"
#include "values/settings.h"

namespace marlin {

inline void con_bell(Console& con, const Settings& settings) {
  if (settings.bell) con.sound_bell();
}

}  // namespace marlin
