/*
 * Turns a parsed program into an image, with two passes over each block. The first pass measures
 * the items, gives them offsets and records label values; the second writes bytes at those
 * offsets, so an operand can name a label defined further on. Each block has its own assembler and
 * therefore its own set of label names. Finished blocks are appended to the code in source order
 * while directory entries are collected, and the chains are linked once the directory is complete.
 */
#include "tools/asm/assembler.h"

#include <map>

#include "core/opcode_info.h"
#include "tools/asm/lexer.h"
#include "tools/asm/parser.h"
#include "tools/common/code_forms.h"

namespace marlin::assembler {
namespace {

// The largest block: its length is a 16-bit word and a whole number of
// paragraphs.
constexpr uint32_t kMaxBlockBytes = 0xFFF0;
// The size keeps to the low twelve bits because emit_l ORs the group's flags into the same header
// word.
constexpr uint32_t kMaxBlockData = 0x0FFF;  // data bytes of an L operand

using Labels = std::map<std::string, uint32_t>;

// Assembles one block and is then used up, since run moves the output out and the label tables are
// not cleared. It keeps references to the file and block names, so those strings must outlive it.
class BlockAssembler {
 public:
  BlockAssembler(const std::string& file, const std::string& block) : file_(file), block_(block) {}

  std::vector<uint8_t> run(std::vector<Item>& items) {
    uint32_t end = layout(items, 0, 0);
    if (end > kMaxBlockBytes)
      throw SourceError(file_, items.empty() ? 0 : items.front().line,
                        "block " + block_ + " is " + std::to_string(end) + " bytes; a block holds at most " +
                            std::to_string(kMaxBlockBytes));
    // The limit above is itself a multiple of 16, so rounding up cannot push the length past 16
    // bits. The zero fill also supplies the pad bytes and the tail of the last paragraph.
    out_.assign(tools::round_to_paragraph(end), 0);
    emit(items);
    return std::move(out_);
  }

 private:
  [[noreturn]] void fail(int line, const std::string& what) const { throw SourceError(file_, line, what); }

  // --- layout: offsets and sizes --------------------------------------------

  // Lays out a group's content starting at `start`; returns the end offset.
  uint32_t layout_group(Group& g, uint32_t start) {
    g.start = start;
    uint32_t end = layout(g.items, start, start);
    g.size = end - start;
    return end;
  }

  // Assigns offsets from left to right and returns the end offset. The entry argument is the start
  // of the enclosing group, 0 at the top level; it is stored in each measured item for
  // entry-relative constants.
  uint32_t layout(std::vector<Item>& items, uint32_t offset, uint32_t entry) {
    // Labels wait here until the next item is known, because its kind decides their value: before
    // a typed constant at offset 10 a label becomes 12, before other items 10.
    std::vector<const Item*> pending;
    auto place_pending = [&](uint32_t value) {
      for (const Item* l : pending) labels_[l->name] = value;
      pending.clear();
    };
    for (Item& it : items) {
      if (it.kind == ItemKind::Label) {
        // A waiting label is not in labels_ yet, so seen_ is needed to catch a second definition
        // inside a group nested in the very next item.
        if (labels_.count(it.name) || seen_.count(it.name)) fail(it.line, "label " + it.name + " is defined twice");
        seen_[it.name] = it.line;
        pending.push_back(&it);
        continue;
      }
      it.offset = offset;
      it.entry = entry;
      it.size = measure(it, offset, entry);
      // A label on a typed constant names the Value: its payload, after the
      // TypeCode word. Everywhere else a label names the item's first byte.
      place_pending(it.typed_constant ? offset + 2 : offset);
      offset += it.size;
      if (offset > 0x10000) fail(it.line, "the block is longer than 64 KiB");
    }
    // Labels with no item after them name the end of the list.
    place_pending(offset);
    return offset;
  }

  // Returns the full encoded size of an item, laying out its nested groups on the way. It must
  // agree byte for byte with what emit_item writes, because the output is never resized. An even
  // pad depends on the distance from the group start: at offset 10 in a group starting at 7 the
  // distance is 3, so one byte is added.
  uint32_t measure(Item& it, uint32_t offset, uint32_t group_start) {
    switch (it.kind) {
      case ItemKind::Label: return 0;
      case ItemKind::Bytes: return uint32_t(it.bytes.size());
      case ItemKind::ByteExprs: return uint32_t(it.exprs.size());
      case ItemKind::WordExprs: return uint32_t(2 * it.exprs.size());
      case ItemKind::LongExprs: return uint32_t(4 * it.exprs.size());
      // Even counts from the start of the enclosing group: the parts of a
      // condition block start at even offsets of its data.
      case ItemKind::Even: return (offset - group_start) & 1;
      case ItemKind::Fill: return it.count;
      case ItemKind::Seq: {
        // The content follows a two-byte length that does not count itself: five content bytes
        // give a group size of 5 and an item size of 7.
        uint32_t end = layout_group(*it.group, offset + 2);
        if (it.group->size > 0xFFFF) fail(it.line, "the sequence is longer than 65535 bytes");
        return end - offset;
      }
      case ItemKind::Instruction: break;
    }
    const OpcodeInfo& info = opcode_info(it.opcode);
    uint32_t at = offset + 1;
    // On entry the position is that of the header word; afterwards it is the first byte past the
    // content, ready for whatever follows.
    auto block = [&](Operand& o) {
      at = layout_group(*o.group, at + 2);
      if (o.group->size > kMaxBlockData)
        fail(o.group->line, "the block operand holds " + std::to_string(o.group->size) +
                                " bytes; at most 4095 fit its header word");
    };
    switch (info.form) {
      case OperandForm::None: break;
      case OperandForm::Byte:
      case OperandForm::CountByte: at += 1; break;
      case OperandForm::Word:
      case OperandForm::Jump: at += 2; break;
      case OperandForm::ThreeBytes: at += 3; break;
      case OperandForm::Block: block(it.operands[0]); break;
      case OperandForm::ByteBlock:
        at += 1;
        block(it.operands[1]);
        break;
      case OperandForm::InlineData:
      case OperandForm::InlineDataEven: {
        // Evenness here is that of the block offset. For an instruction at 4 the data would begin
        // at 7, so it moves to 8; for one at 5 it begins at 8 without a pad.
        at += 2;
        // 250 pushes the first data byte rounded up to even: a pad byte keeps
        // the content where the pushed address points.
        if (info.form == OperandForm::InlineDataEven && (at & 1)) at += 1;
        Group& g = *it.operands[0].group;
        at = layout_group(g, at);
        if (at - (offset + 3) > 0xFFFF) fail(g.line, "the inline data is longer than 65535 bytes");
        break;
      }
      case OperandForm::Rows:
        // Counts the leading byte, the flag count, one byte per flag and the sort-key word. With
        // three flags the block header therefore starts 8 bytes after the opcode.
        at += 2 + uint32_t(it.operands[1].list.size()) + 2;
        if (it.operands[1].list.size() > 255) fail(it.line, "at most 255 column flags");
        block(it.operands[3]);
        break;
    }
    return at - offset;
  }

  // --- emission -------------------------------------------------------------

  int64_t value(const Expr& e, int line) const {
    // Terms are summed in 64 bits, and the range is left to the caller. Labels resolve only after
    // layout has finished, since forward references are not in the table before that.
    int64_t v = 0;
    for (const Expr::Term& t : e.terms) {
      int64_t term = t.number;
      if (!t.label.empty()) {
        auto f = labels_.find(t.label);
        if (f == labels_.end()) fail(line, "unknown label " + t.label + " in block " + block_);
        term = f->second;
      }
      v += t.negative ? -term : term;
    }
    return v;
  }

  // Both bounds are inclusive, and the test comes before the caller narrows the value. Byte ranges
  // run from -128 to 255, so -1 and 255 are both accepted and both store 0xFF.
  int64_t ranged(const Expr& e, int line, int64_t lo, int64_t hi, const char* what) const {
    int64_t v = value(e, line);
    if (v < lo || v > hi)
      fail(line, std::string(what) + " " + std::to_string(v) + " is outside " + std::to_string(lo) + ".." +
                     std::to_string(hi));
    return v;
  }

  void put8(uint32_t at, uint8_t v) { out_[at] = v; }
  // Stores the low byte first: 0x1234 becomes 34 12.
  void put16(uint32_t at, uint16_t v) {
    out_[at] = uint8_t(v);
    out_[at + 1] = uint8_t(v >> 8);
  }

  uint8_t byte_operand(const Operand& o, int line) const {
    return uint8_t(ranged(o.expr, line, -128, 255, "the byte operand"));
  }

  // Writes only the header at the given position; the content goes to the offsets that layout gave
  // its items.
  void emit_l(uint32_t at, const Group& g) {
    put16(at, uint16_t(g.flags | g.size));
    emit(g.items);
  }

  void emit(const std::vector<Item>& items) {
    for (const Item& it : items) emit_item(it);
  }

  void emit_item(const Item& it) {
    uint32_t at = it.offset;
    switch (it.kind) {
      case ItemKind::Label:
      case ItemKind::Even:
        return;  // an even pad is already zero
      case ItemKind::Bytes:
        std::copy(it.bytes.begin(), it.bytes.end(), out_.begin() + at);
        return;
      case ItemKind::ByteExprs:
        for (const Expr& e : it.exprs) put8(at++, uint8_t(ranged(e, it.line, -128, 255, "the byte")));
        return;
      case ItemKind::WordExprs:
        for (const Expr& e : it.exprs) {
          put16(at, uint16_t(ranged(e, it.line, -32768, 65535, "the word")));
          at += 2;
        }
        return;
      case ItemKind::LongExprs:
        for (const Expr& e : it.exprs) {
          uint32_t v = uint32_t(ranged(e, it.line, INT32_MIN, UINT32_MAX, "the long word"));
          // The low word goes first, which keeps the whole long word in little-endian order.
          put16(at, uint16_t(v));
          put16(at + 2, uint16_t(v >> 16));
          at += 4;
        }
        return;
      case ItemKind::Fill:
        std::fill(out_.begin() + at, out_.begin() + at + it.count, it.fill);
        return;
      case ItemKind::Seq:
        put16(at, uint16_t(it.group->size));
        emit(it.group->items);
        return;
      case ItemKind::Instruction: break;
    }
    put8(at++, it.opcode);
    const OpcodeInfo& info = opcode_info(it.opcode);
    switch (info.form) {
      case OperandForm::None: break;
      case OperandForm::Byte:
      case OperandForm::CountByte: put8(at, byte_operand(it.operands[0], it.line)); break;
      case OperandForm::ThreeBytes:
        for (int i = 0; i < 3; ++i) put8(at + uint32_t(i), byte_operand(it.operands[size_t(i)], it.line));
        break;
      case OperandForm::Word:
      case OperandForm::Jump: {
        const Expr& e = it.operands[0].expr;
        int64_t v;
        if (!e.uses_label()) {
          v = ranged(e, it.line, -32768, 65535, "the word operand");
        } else if (info.form == OperandForm::Jump && tools::is_relative_jump(it.opcode)) {
          // The distance counts from the opcode byte, not from the end of the instruction: a jump
          // at 0x20 to a label at 0x10 gives -16, stored as 0xFFF0. A plain number takes the
          // branch above and is stored as written.
          v = value(e, it.line) - it.offset;
        } else if (info.form == OperandForm::Word && tools::is_entry_relative_constant(it.opcode)) {
          // A label at 0x48 in a group that starts at 0x40 is stored as 8.
          v = value(e, it.line) - it.entry;
        } else {
          v = value(e, it.line);
        }
        put16(at, uint16_t(v & 0xFFFF));
        break;
      }
      case OperandForm::Block: emit_l(at, *it.operands[0].group); break;
      case OperandForm::ByteBlock:
        put8(at, byte_operand(it.operands[0], it.line));
        emit_l(at + 1, *it.operands[1].group);
        break;
      case OperandForm::InlineData:
      case OperandForm::InlineDataEven: {
        const Group& g = *it.operands[0].group;
        // The length runs from just after this word to the end of the data, so it includes a pad
        // byte. With the opcode at 4 and four data bytes at 8, it is 8 + 4 - 7 = 5.
        put16(at, uint16_t(g.start + g.size - (at + 2)));
        emit(g.items);
        break;
      }
      case OperandForm::Rows: {
        put8(at, byte_operand(it.operands[0], it.line));
        const std::vector<Expr>& flags = it.operands[1].list;
        put8(at + 1, uint8_t(flags.size()));
        at += 2;
        for (const Expr& f : flags) put8(at++, uint8_t(ranged(f, it.line, -128, 255, "the column flag")));
        put16(at, uint16_t(ranged(it.operands[2].expr, it.line, -32768, 65535, "the sort-key word")));
        emit_l(at + 2, *it.operands[3].group);
        break;
      }
    }
  }

  const std::string& file_;
  const std::string& block_;
  Labels labels_;
  std::map<std::string, int> seen_;
  std::vector<uint8_t> out_;
};

}  // namespace

tools::Image assemble(const ProgramSource& source) {
  ProgramSource program = source;  // layout writes offsets into the items
  const DescriptorSettings& s = program.settings;
  tools::Image image;
  Descriptor& d = image.descriptor;
  d = s.fields;
  // The directory is rebuilt from the sections below, so entries that came with the settings are
  // dropped.
  d.entries.clear();

  uint16_t main_length = 0;
  bool have_main = false;
  std::map<std::string, std::string> section_lines;  // where each section was defined
  for (SectionSource& section : program.sections) {
    if (section_lines.count(section.name))
      throw SourceError(section.file, section.line,
                        "section " + section.name + " is defined twice (first at " + section_lines[section.name] +
                            ")");
    section_lines[section.name] = section.file + ":" + std::to_string(section.line);
    // The index is kept instead of a reference because adding block entries can reallocate the
    // vector. The section length stays 0 until its blocks are in place.
    size_t section_index = d.entries.size();
    d.entries.push_back({block_kind::kSection, section.name, uint32_t(image.code.size()), 0});
    std::map<std::string, int> block_lines;
    for (BlockSource& block : section.blocks) {
      if (block_lines.count(block.name))
        throw SourceError(block.file, block.line,
                          "block " + block.name + " is defined twice in section " + section.name);
      block_lines[block.name] = block.line;
      std::vector<uint8_t> bytes = BlockAssembler(block.file, block.name).run(block.items);
      d.entries.push_back({block.kind, block.name, uint32_t(image.code.size()), uint16_t(bytes.size())});
      image.code.insert(image.code.end(), bytes.begin(), bytes.end());
      // The first block in source order supplies the default main length, even if earlier sections
      // are empty.
      if (!have_main) {
        have_main = true;
        main_length = uint16_t(bytes.size());
      }
    }
    uint32_t length = uint32_t(image.code.size()) - d.entries[section_index].offset;
    if (length > 0xFFFF)
      throw SourceError(section.file, section.line,
                        "section " + section.name + " is " + std::to_string(length) +
                            " bytes; its directory length holds at most 65535");
    d.entries[section_index].length = uint16_t(length);
  }
  // A closing section entry of length 0 records the end of the code as its offset.
  d.entries.push_back({block_kind::kSection, "", uint32_t(image.code.size()), 0});
  d.main_length = s.main_length.value_or(main_length);
  // The fallback is the measured length of the first block, even when the settings override
  // main_length.
  d.main_frame_length = s.main_frame_length.value_or(main_length);
  // This comes last because no entry may be added once the chains are linked.
  link_directory_chains(d);
  return image;
}

tools::Image assemble_text(const std::string& text, const std::string& file) {
  return assemble(parse_source(text, file));
}

}  // namespace marlin::assembler
