#include "tools/dis/block_decoder.h"

#include <cstdio>
#include <map>
#include <set>

#include "base/little_endian.h"
#include "core/opcode_info.h"
#include "tools/common/code_forms.h"
#include "tools/dis/constant_format.h"

namespace marlin::disassembler {
namespace {

constexpr uint32_t kNoLabel = 0xFFFFFFFF;
constexpr uint32_t kDataRun = 24;  // bytes per data line
constexpr int kMaxCodeDepth = 8;

std::string hex4(uint32_t v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", v & 0xFFFF);
  return buf;
}

std::string byte_hex(uint8_t v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", v);
  return buf;
}

std::string block_flags(uint16_t header) {
  std::string s;
  if (header & 0x1000) s += "var ";
  if (header & 0x2000) s += "norecord ";
  if (header & 0x4000) s += "countlast ";
  if (header & 0x8000) s += "limit ";
  return s;
}

// The last instruction of a sequence that ends it: returns, the absolute and
// relative jumps, the end of the run.
bool ends_sequence(uint8_t op) {
  switch (Op(op)) {
    case Op::RET: case Op::RET2: case Op::POPRET: case Op::EVALRET: case Op::PAIR: case Op::NOT: case Op::COND:
    case Op::SAT: case Op::SAT2: case Op::END: case Op::JMP: case Op::JMP2: case Op::JMP3: case Op::GOTO:
      return true;
    default: return false;
  }
}

// Opcodes that run the code sequence on top of the stack.
bool takes_sequence(uint8_t op) {
  switch (Op(op)) {
    case Op::EVALRET: case Op::ASSIGNX: case Op::EVAL: case Op::TEST: return true;
    default: return false;
  }
}

struct Line {
  uint32_t offset = 0;
  uint32_t end = 0;              // offset after the line's bytes
  uint32_t label_at = kNoLabel;  // the offset a label on this line names
  bool constant = false;
  int depth = 0;
  std::string text;
  bool zero_filler = false;      // a top-level line made of zero bytes only
};

class Decoder {
 public:
  Decoder(std::span<const uint8_t> b, int decimals) : b_(b), decimals_(decimals) {}

  std::vector<std::string> run(BlockContent content) {
    const uint32_t n = uint32_t(b_.size());
    if (content == BlockContent::Screen && screen_block()) return finish_special();
    if (content == BlockContent::Menu && menu_block()) return finish_special();
    const bool code = content == BlockContent::Code;

    // Find the constants and the referenced offsets: each pass may reveal new
    // constants (a decoded 100 or 101), which changes what follows them.
    for (int pass = 0; pass < 8; ++pass) {
      decode(code);
      std::set<uint32_t> consts = consts_;
      for (uint32_t t : const_refs_)
        if (t >= 2 && t <= n && constant_size(b_.subspan(t - 2))) consts.insert(t - 2);
      std::set<uint32_t> splits = splits_;
      splits.insert(refs_.begin(), refs_.end());
      if (consts == consts_ && splits == splits_) break;
      consts_ = std::move(consts);
      splits_ = std::move(splits);
    }
    decode(code);
    for (const Line& l : lines_)
      if (l.label_at != kNoLabel && refs_.count(l.label_at)) names_[l.label_at] = (l.constant ? "C" : "L") + hex4(l.label_at);
    naming_ = true;
    decode(code);
    return render();
  }

 private:
  // --- the passes -----------------------------------------------------------

  void decode(bool code) {
    lines_.clear();
    const_refs_.clear();
    refs_.clear();
    sequence(0, uint32_t(b_.size()), 0, 0, code);
    trim_padding();
  }

  // The block's length is its content rounded up to a paragraph; trailing zero
  // lines that the assembler's padding restores are left out.
  void trim_padding() {
    const uint32_t n = uint32_t(b_.size());
    while (!lines_.empty()) {
      const Line& last = lines_.back();
      if (last.depth != 0 || !last.zero_filler || tools::round_to_paragraph(last.offset) != n) break;
      lines_.pop_back();
    }
  }

  void add(uint32_t offset, uint32_t end, int depth, std::string text, uint32_t label_at, bool constant = false) {
    Line l;
    l.offset = offset;
    l.end = end;
    l.depth = depth;
    l.text = std::move(text);
    l.label_at = label_at;
    l.constant = constant;
    if (depth == 0) {
      bool zero = true;
      for (uint32_t i = offset; i < end && zero; ++i) zero = b_[i] == 0;
      l.zero_filler = zero;
    }
    lines_.push_back(std::move(l));
  }

  void close(int depth) {
    Line l;
    l.offset = l.end = kNoLabel;
    l.depth = depth;
    l.text = "}";
    lines_.push_back(std::move(l));
  }

  std::string target(uint32_t t, const std::string& raw) const {
    if (!naming_) return raw;
    auto f = names_.find(t);
    return f == names_.end() ? raw : f->second;
  }

  bool constant_at(uint32_t pos, uint32_t end, int depth) {
    if (!consts_.count(pos)) return false;
    auto size = constant_size(b_.subspan(pos, end - pos));
    if (!size) return false;
    add(pos, pos + *size, depth, format_constant(b_.subspan(pos, *size), decimals_), pos + 2, true);
    return true;
  }

  bool loose_constant(uint32_t pos, uint32_t end, int depth) {
    auto size = constant_size(b_.subspan(pos, end - pos));
    if (!size || overlaps_constant(pos, pos + *size)) return false;
    add(pos, pos + *size, depth, format_constant(b_.subspan(pos, *size), decimals_), pos + 2, true);
    return true;
  }

  // Decodes [start, end); returns true when it was all instructions and the
  // last one ends the sequence.
  bool sequence(uint32_t start, uint32_t end, uint32_t entry, int depth, bool code) {
    if (!code) {
      data(start, end, depth);
      return false;
    }
    bool clean = true;
    uint8_t last = 0;
    uint32_t pos = start;
    // After an instruction that ends the sequence, bytes that nothing jumps to
    // and that read as typed constants are taken as constants (the compiled
    // code keeps its constants after its last instruction).
    bool unreachable = false;
    while (pos < end) {
      if (splits_.count(pos)) unreachable = false;
      if (constant_at(pos, end, depth) || (unreachable && loose_constant(pos, end, depth))) {
        pos = lines_.back().end;
        clean = false;
        continue;
      }
      uint32_t next = instruction(pos, end, entry, depth);
      if (next == 0) {
        add(pos, pos + 1, depth, ".byte " + std::to_string(b_[pos]), pos);
        clean = false;
        next = pos + 1;
      } else {
        const OpcodeInfo& info = opcode_info(b_[pos]);
        if (info.kind == OpcodeKind::Absent || b_[pos] == op_byte(Op::BAD) || b_[pos] == op_byte(Op::BAD2)) clean = false;
        last = b_[pos];
        if (ends_sequence(last)) unreachable = true;
      }
      pos = next;
    }
    return clean && pos > start && ends_sequence(last);
  }

  void data(uint32_t start, uint32_t end, int depth) {
    uint32_t pos = start;
    while (pos < end) {
      if (constant_at(pos, end, depth)) {
        pos = lines_.back().end;
        continue;
      }
      uint32_t stop = std::min(end, pos + kDataRun);
      for (uint32_t i = pos + 1; i < stop; ++i)
        if (consts_.count(i) || splits_.count(i)) {
          stop = i;
          break;
        }
      std::span<const uint8_t> run = b_.subspan(pos, stop - pos);
      size_t printable = 0;
      for (uint8_t c : run) printable += c >= 0x20 && c < 0x7F;
      std::string text;
      if (printable * 2 >= run.size()) {
        text = ".bytes " + quoted(run);
      } else {
        text = ".byte ";
        for (size_t i = 0; i < run.size(); ++i) text += (i ? ", " : "") + std::to_string(run[i]);
      }
      add(pos, stop, depth, text, pos);
      pos = stop;
    }
  }

  // A constant may not begin inside an instruction's own bytes.
  bool overlaps_constant(uint32_t from, uint32_t to) const {
    auto f = consts_.upper_bound(from);
    return f != consts_.end() && *f < to;
  }

  // Decodes the instruction at pos; returns the offset after it, or 0 when the
  // bytes cannot be written as that instruction.
  uint32_t instruction(uint32_t pos, uint32_t end, uint32_t entry, int depth) {
    const uint8_t op = b_[pos];
    const OpcodeInfo& info = opcode_info(op);
    auto len = operand_length(&b_[pos], end - pos);
    if (!len) return 0;
    const uint32_t after = pos + 1 + *len;
    const uint8_t* p = &b_[pos + 1];
    std::string m(info.mnemonic);
    switch (info.form) {
      case OperandForm::None:
      case OperandForm::Byte:
      case OperandForm::CountByte:
      case OperandForm::ThreeBytes:
      case OperandForm::Word:
      case OperandForm::Jump: {
        if (overlaps_constant(pos, after)) return 0;
        std::string text = m;
        if (info.form == OperandForm::Byte || info.form == OperandForm::CountByte) {
          // A command's byte is a set of flags: hexadecimal reads better.
          text += " " + (info.kind == OpcodeKind::Command ? byte_hex(p[0]) : std::to_string(p[0]));
        } else if (info.form == OperandForm::ThreeBytes) {
          text += " " + std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]);
        } else if (info.form == OperandForm::Word) {
          uint16_t w = le16(p);
          uint32_t t = tools::is_entry_relative_constant(op) ? (w + entry) & 0xFFFF : w;
          const_refs_.insert(t);
          refs_.insert(t);
          text += " " + target(t, std::to_string(w));
        } else if (info.form == OperandForm::Jump) {
          uint16_t j = le16(p);
          uint32_t t = tools::is_relative_jump(op) ? (pos + j) & 0xFFFF : j;
          refs_.insert(t);
          text += " " + target(t, "0x" + hex4(j));
        }
        add(pos, after, depth, text, pos);
        return after;
      }
      case OperandForm::Block: {
        if (overlaps_constant(pos, pos + 3)) return 0;
        uint16_t h = le16(p);
        add(pos, pos + 3, depth, m + " " + block_flags(h) + "{", pos);
        condition_block(pos + 3, after, h, depth + 1);
        close(depth);
        return after;
      }
      case OperandForm::ByteBlock: {
        if (overlaps_constant(pos, pos + 4)) return 0;
        uint16_t h = le16(p + 1);
        add(pos, pos + 4, depth, m + " " + byte_hex(p[0]) + " " + block_flags(h) + "{", pos);
        condition_block(pos + 4, after, h, depth + 1);
        close(depth);
        return after;
      }
      case OperandForm::Rows: {
        const uint32_t nflags = p[1];
        const uint32_t header_end = pos + 1 + 2 + nflags + 4;
        if (overlaps_constant(pos, header_end)) return 0;
        std::string text = m + " " + std::to_string(p[0]) + " [";
        for (uint32_t i = 0; i < nflags; ++i) text += (i ? " " : "") + std::to_string(p[2 + i]);
        uint16_t w = le16(p + 2 + nflags);
        uint16_t h = le16(p + 4 + nflags);
        text += "] " + std::to_string(w) + " " + block_flags(h) + "{";
        add(pos, header_end, depth, text, pos);
        condition_block(header_end, after, h, depth + 1);
        close(depth);
        return after;
      }
      case OperandForm::InlineData:
      case OperandForm::InlineDataEven: {
        uint32_t content = pos + 3;
        if (info.form == OperandForm::InlineDataEven && (content & 1)) {
          // The pad byte is the assembler's; a non-zero one cannot be written.
          if (after == content || b_[content] != 0) return 0;
          ++content;
        }
        if (overlaps_constant(pos, content)) return 0;
        add(pos, content, depth, m + " {", pos);
        // Inline code nested deeper than programs nest it is listed as data:
        // every level would decode its content twice (the trial and the
        // listing), and the recursion must stay bounded on damaged code.
        bool code = depth < kMaxCodeDepth && after < end && takes_sequence(b_[after]);
        if (!code && depth < kMaxCodeDepth) code = trial(content, after, depth + 1);
        sequence(content, after, content, depth + 1, code);
        close(depth);
        return after;
      }
    }
    return 0;
  }

  // Whether [start, end) reads as a complete code sequence; leaves no trace.
  bool trial(uint32_t start, uint32_t end, int depth) {
    size_t lines = lines_.size();
    auto const_refs = const_refs_;
    auto refs = refs_;
    bool clean = sequence(start, end, start, depth, true);
    lines_.resize(lines);
    const_refs_ = std::move(const_refs);
    refs_ = std::move(refs);
    return clean;
  }

  // The data of an L operand: a condition block (no IN lists, an optional
  // LIMIT text, the code block) when it has that shape, else plain data. Its
  // parts start at even offsets of the data.
  void condition_block(uint32_t s, uint32_t e, uint16_t header, int depth) {
    uint32_t p = s;
    auto even = [&](uint32_t at) { return ((at - s) & 1) == 0; };
    auto shape = [&]() -> bool {
      if (p >= e || b_[p] != 0) return false;
      ++p;
      if (!even(p)) {
        if (p >= e || b_[p] != 0) return false;
        ++p;
      }
      if (header & 0x8000) {
        uint32_t z = p;
        while (z < e && b_[z] != 0) ++z;
        if (z >= e) return false;
        p = z + 1;
        if (!even(p)) {
          if (p >= e || b_[p] != 0) return false;
          ++p;
        }
      }
      if (p + 2 > e) return false;
      uint32_t q = p + 2 + le16(&b_[p]);
      if (q == e) return true;
      return q + 1 == e && b_[q] == 0 && !even(q);
    };
    if (depth > kMaxCodeDepth || !shape() || overlaps_constant(s, p + 2)) {
      sequence(s, e, s, depth, false);
      return;
    }
    p = s;
    add(p, p + 1, depth, ".byte 0", p);
    ++p;
    if (!even(p)) add(p, p + 1, depth, ".even", kNoLabel), ++p;
    if (header & 0x8000) {
      uint32_t z = p;
      while (b_[z] != 0) ++z;
      add(p, z + 1, depth, ".asciz " + quoted(b_.subspan(p, z - p)), p);
      p = z + 1;
      if (!even(p)) add(p, p + 1, depth, ".even", kNoLabel), ++p;
    }
    uint32_t code = p + 2, q = code + le16(&b_[p]);
    add(p, code, depth, ".seq {", p);
    sequence(code, q, code, depth + 1, true);
    close(depth);
    if (q < e) add(q, e, depth, ".even", kNoLabel);
  }

  // --- text and menu blocks -------------------------------------------------

  // The block after `used` bytes holds only the paragraph padding.
  bool padding_after(uint32_t used) const {
    if (tools::round_to_paragraph(used) != b_.size()) return false;
    for (uint32_t i = used; i < b_.size(); ++i)
      if (b_[i] != 0) return false;
    return true;
  }

  bool screen_block() {
    if (b_.size() < 3 || b_[0] != 0) return false;
    uint32_t n = le16(&b_[1]);
    if (3 + n > b_.size() || !padding_after(3 + n)) return false;
    std::string text = ".screentext ";
    uint32_t from = 3;
    for (uint32_t i = 3; i <= 3 + n; ++i) {
      if (i == 3 + n || b_[i] == '\r') {
        if (from > 3) text += ", ";
        text += quoted(b_.subspan(from, i - from));
        from = i + 1;
      }
    }
    special_ = text;
    return true;
  }

  bool menu_block() {
    if (b_.size() < 5 || b_[0] != 0) return false;
    uint32_t t = b_[2];
    if (5 + t > b_.size()) return false;
    std::string text = ".menu " + std::to_string(b_[1]) + " " + quoted(b_.subspan(3, t));
    uint32_t count = le16(&b_[3 + t]);
    uint32_t p = 5 + t;
    std::vector<std::string> items;
    size_t width = text.size();
    for (uint32_t i = 0; i < count; ++i) {
      if (p >= b_.size() || p + 1 + b_[p] > b_.size()) return false;
      items.push_back(quoted(b_.subspan(p + 1, b_[p])));
      width += 1 + items.back().size();
      p += 1 + b_[p];
    }
    if (!padding_after(p)) return false;
    if (width <= kMenuLineWidth) {
      for (const std::string& item : items) text += " " + item;
      special_ = text;
      return true;
    }
    // A long menu: one item per line inside braces.
    special_lines_ = {text + " {"};
    for (const std::string& item : items) special_lines_.push_back("    " + item);
    special_lines_.push_back("}");
    return true;
  }

  std::vector<std::string> finish_special() {
    if (special_lines_.empty()) return {"        " + special_};
    std::vector<std::string> lines;
    for (const std::string& l : special_lines_) lines.push_back("        " + l);
    return lines;
  }

  // --- output ---------------------------------------------------------------

  std::vector<std::string> render() const {
    std::vector<std::string> out;
    for (const Line& l : lines_) {
      std::string label;
      if (l.label_at != kNoLabel) {
        auto f = names_.find(l.label_at);
        if (f != names_.end()) label = f->second + ":";
      }
      std::string s = label;
      size_t indent = 8 + 4 * size_t(l.depth);
      if (s.size() < indent) s.append(indent - s.size(), ' ');
      else s += ' ';
      s += l.text;
      if (l.offset != kNoLabel) {
        if (s.size() < 52) s.append(52 - s.size(), ' ');
        else s += "  ";
        s += "; " + hex4(l.offset);
      }
      out.push_back(std::move(s));
    }
    return out;
  }

  std::span<const uint8_t> b_;
  int decimals_;
  std::set<uint32_t> consts_;
  std::set<uint32_t> splits_;
  std::set<uint32_t> const_refs_;
  std::set<uint32_t> refs_;
  std::map<uint32_t, std::string> names_;
  std::vector<Line> lines_;
  bool naming_ = false;
  std::string special_;
  std::vector<std::string> special_lines_;  // a menu listed over several lines
  static constexpr size_t kMenuLineWidth = 100;
};

}  // namespace

std::vector<std::string> decode_block(std::span<const uint8_t> bytes, BlockContent content, int decimals) {
  return Decoder(bytes, decimals).run(content);
}

}  // namespace marlin::disassembler
