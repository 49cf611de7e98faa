#pragma once
// The output file of output routing: opened for writing from its start, fed
// by the console's 128-byte buffer, closed with a Ctrl-Z at its end.
//
// The file is plain DOS text: lines end in carriage return and line feed,
// form feeds come only from a new page, and the last byte is the Ctrl-Z
// written at close. close() is also what the end of the run, and a fatal
// error, use so that nothing written before is lost.
#include <string>
#include <string_view>

#include "console/console.h"
#include "platform/dos_file.h"

namespace marlin {

inline constexpr size_t kOutputFileNameLength = 70;

class OutputFile {
 public:
  OutputFile(Console& console, platform::DosFiles& files) : con_(console), files_(files) {}
  ~OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens the named file (at most 70 characters are kept) read-write with no
  // sharing restriction and cuts it to length 0; a file that does not exist
  // is created first. The console's buffer then feeds it (to_file is left
  // to the caller). False when the file cannot be made.
  bool open(std::string_view name);
  // With a file open: a Ctrl-Z goes after what was written, the buffer is
  // written out, the file closed, and to_file becomes 0. Nothing otherwise.
  void close();

  bool is_open() const { return con_.state().output_file >= 0; }
  const std::string& name() const { return name_; }
  // The first output file of the run that was closed without all its bytes
  // (a full disk), said for the end of the run; "" when there was none. The
  // run goes on without them, as DOS did, but the user learns of it.
  const std::string& problem() const { return problem_; }

 private:
  Console& con_;
  platform::DosFiles& files_;
  std::string name_;
  std::string problem_;
};

}  // namespace marlin
