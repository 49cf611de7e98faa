# Writes OUTPUT, a C++ source that defines find_page_asset over the files in
# ASSETS, a list of "PATH|KIND|FILE" entries (KIND html, js or css).
set(type_html "text/html; charset=utf-8")
set(type_js "text/javascript; charset=utf-8")
set(type_css "text/css; charset=utf-8")
set(arrays "")
set(table "")
set(n 0)
foreach(entry ${ASSETS})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 url)
  list(GET parts 1 kind)
  set(type "${type_${kind}}")
  list(GET parts 2 file)
  file(READ ${file} hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "(..)" "0x\\1," hex "${hex}")
  string(APPEND arrays "const unsigned char asset_${n}[] = {${hex}0};\n")
  string(APPEND table "    {\"${url}\", \"${type}\", {reinterpret_cast<const char*>(asset_${n}), ${size}}},\n")
  math(EXPR n "${n} + 1")
endforeach()
file(WRITE ${OUTPUT}.new "// Generated from the page's files by web/embed_assets.cmake.
#include \"web/page_assets.h\"

namespace marlin::web {
namespace {
${arrays}
const PageAsset kAssets[] = {
${table}};
}  // namespace

const PageAsset* find_page_asset(std::string_view path) {
  for (const PageAsset& a : kAssets)
    if (a.path == path) return &a;
  return nullptr;
}

}  // namespace marlin::web
")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
