#pragma once
// A write past the process's file size limit (ulimit -f) raises SIGXFSZ,
// whose default action kills the process on the spot: the terminal stays in
// raw mode on the alternate screen, a half-written replacement file stays
// beside its target, and nobody is told why. Every program ignores the
// signal at start instead, so that such a write fails (EFBIG) and takes the
// path of any failed write; its children get the default action back.
namespace marlin::platform {

void treat_file_size_limit_as_write_error();

}  // namespace marlin::platform
