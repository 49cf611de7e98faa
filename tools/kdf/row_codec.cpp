#include "tools/kdf/row_codec.h"

#include <algorithm>

#include "base/little_endian.h"
#include "values/currency.h"
#include "values/display.h"
#include "values/parse.h"
#include "values/type_code.h"

namespace marlin::kdf {

TableLayout layout_of(const Catalog& catalog, int table) {
  TableLayout l;
  l.info = catalog.get_table_info(int16_t(table));
  for (int k = 0; k < l.info.column_count; ++k) {
    ColumnInfo c = catalog.get_column_info(catalog.table_column(int16_t(table), k));
    l.fixed_size = std::max<uint32_t>(l.fixed_size, uint32_t(c.offset) + c.size);
    if (c.abs_type() == kNote) l.variable = true;
    l.columns.push_back(c);
  }
  return l;
}

std::optional<std::span<const uint8_t>> slot_of(const ColumnInfo& c, std::span<const uint8_t> data) {
  if (size_t(c.offset) + c.size > data.size()) return std::nullopt;
  return data.subspan(c.offset, c.size);
}

std::optional<std::span<const uint8_t>> note_of(const ColumnInfo& c, std::span<const uint8_t> data) {
  auto slot = slot_of(c, data);
  if (!slot) return std::nullopt;
  uint16_t word = le16(slot->data()), length = le16(slot->data() + 2);
  if (word < 1) return std::nullopt;
  size_t at = 2 * size_t(word - 1);
  if (at + length > data.size()) return std::nullopt;
  return data.subspan(at, length);
}

namespace {

constexpr uint8_t kNull[4] = {0xFF, 0xFF, 0xFF, 0x7F};

std::span<const uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

}  // namespace

std::optional<std::vector<uint8_t>> encode_row(const TableLayout& layout, const std::vector<CellText>& cells,
                                               const FormContext& forms, std::string* problem) {
  std::vector<uint8_t> data(layout.fixed_size, 0);
  auto fail = [&](const ColumnInfo& c, const std::string& why) -> std::optional<std::vector<uint8_t>> {
    if (problem) *problem = c.name_text() + ": " + why;
    return std::nullopt;
  };
  for (size_t k = 0; k < layout.columns.size(); ++k) {
    const ColumnInfo& c = layout.columns[k];
    const CellText& cell = k < cells.size() ? cells[k] : CellText{};
    uint8_t* slot = data.data() + c.offset;
    bool null = !cell || is_null_text(forms.settings, bytes_of(*cell));
    uint16_t type = c.abs_type();
    if (type == kNote) {
      // The note's bytes follow at an even offset; a null note points to the marker.
      std::vector<uint8_t> note = null ? std::vector<uint8_t>(kNull, kNull + 4)
                                       : std::vector<uint8_t>(cell->begin(), cell->end());
      if (data.size() % 2) data.push_back(0);
      if (data.size() + note.size() > size_t(dbfile::kMaxRowLength)) return fail(c, "the row grows beyond 4096 bytes");
      slot = data.data() + c.offset;
      put_le16(slot, uint16_t(data.size() / 2 + 1));
      put_le16(slot + 2, uint16_t(note.size()));
      data.insert(data.end(), note.begin(), note.end());
      continue;
    }
    if (null) {
      std::copy(kNull, kNull + 4, slot);
      continue;
    }
    std::span<const uint8_t> chars = bytes_of(*cell);
    if (type == kText) {
      if (chars.size() > size_t(c.length)) return fail(c, "text longer than " + std::to_string(c.length));
      std::fill(slot, slot + c.size, uint8_t(' '));
      std::copy(chars.begin(), chars.end(), slot);
      continue;
    }
    std::span<uint8_t> dst(slot, c.size);
    int16_t status = 0;
    switch (type) {
      case kInteger: status = parse_integer(forms, chars, dst); break;
      case kReal: status = parse_real(forms, chars, dst); break;
      case kDouble: status = parse_double(forms, chars, dst); break;
      case kCurrency: status = parse_currency(forms, chars, dst); break;
      case kDate: status = parse_date(forms, chars, dst); break;
      case kTime: status = parse_time(forms, chars, dst); break;
      default: return fail(c, "no such type");
    }
    if (status < 1) return fail(c, "\"" + *cell + "\" is no " + std::string(type_name(type)).substr(0, type_name(type).find(' ')));
  }
  if (data.empty()) data.assign(4, 0);  // a live row has at least one data byte
  return data;
}

std::optional<std::vector<Cell>> decode_row(const TableLayout& layout, std::span<const uint8_t> data,
                                            const Settings& s, std::string* problem) {
  std::vector<Cell> out;
  for (const ColumnInfo& c : layout.columns) {
    Cell cell;
    cell.type = c.abs_type();
    auto slot = slot_of(c, data);
    if (!slot) {
      if (problem) *problem = c.name_text() + ": slot outside the row";
      return std::nullopt;
    }
    const uint8_t* p = slot->data();
    if (cell.type == kNote) {
      auto note = note_of(c, data);
      if (!note) {
        if (problem) *problem = c.name_text() + ": note outside the row";
        return std::nullopt;
      }
      cell.null = note->size() >= 4 && std::equal(kNull, kNull + 4, note->begin());
      if (!cell.null) cell.text.assign(note->begin(), note->end());
      out.push_back(cell);
      continue;
    }
    cell.null = std::equal(kNull, kNull + 4, p);
    if (cell.null) {
      out.push_back(cell);
      continue;
    }
    switch (cell.type) {
      case kInteger:
        cell.integer = le32s(p);
        cell.text = display_integer(int32_t(cell.integer), -11);
        break;
      case kDate:
        cell.integer = le32s(p);
        cell.text = display_date(int32_t(cell.integer), -30, s);
        break;
      case kTime:
        cell.integer = le32s(p);
        cell.text = display_time(int32_t(cell.integer), -20, s);
        break;
      case kReal:
        cell.number = le_float(p);
        // The REAL's own display width shows its single precision; a value
        // too large for it gets the room it needs.
        cell.text = display_real(le_float(p), 0, s);
        if (cell.text.find('*') != std::string::npos) cell.text = display_real(le_float(p), -30, s);
        break;
      case kDouble:
        cell.number = le_double(p);
        cell.text = display_double(cell.number, -30, s);
        break;
      case kCurrency: {
        CurrencyDigits d;
        for (int i = 0; i < 4; ++i) d.w[size_t(i)] = le16s(p + 2 * i);
        cell.number = currency_to_double(d, s.currency_decimals).value_or(0.0);
        cell.integer = currency_scaled(d);
        cell.text = display_currency(d, -30, s);
        break;
      }
      case kText: {
        size_t n = std::min<size_t>(size_t(c.length), slot->size());
        cell.text.assign(p, p + n);
        while (!cell.text.empty() && (cell.text.back() == ' ' || cell.text.back() == '\0')) cell.text.pop_back();
        break;
      }
      default:
        break;
    }
    if (cell.type != kText) {
      // Display forms are padded to their field: the value is what lies between.
      auto first = cell.text.find_first_not_of(' ');
      auto last = cell.text.find_last_not_of(' ');
      cell.text = first == std::string::npos ? std::string() : cell.text.substr(first, last - first + 1);
    }
    out.push_back(cell);
  }
  return out;
}

}  // namespace marlin::kdf
