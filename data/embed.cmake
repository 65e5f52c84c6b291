# xqt_embed(<target> <symbol> <file>): a static library holding the bytes of <file>, regenerated
# whenever the file changes, and its header "data/<symbol>.hpp", which declares them:
#   namespace xqt::data { extern const unsigned char <symbol>[]; extern const std::size_t <symbol>_size; }
# A user links <target> and includes the header.
set(XQT_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_file.cmake)

function(xqt_embed target symbol file)
  set(include_root ${CMAKE_CURRENT_BINARY_DIR}/include)
  file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${file})
  # The declarations depend on the symbol alone, so the header is written once, at configure time.
  file(CONFIGURE OUTPUT ${include_root}/data/${symbol}.hpp CONTENT
"// Generated from ${shown} by data/embed.cmake; do not edit.
// The bytes of ${shown}, compiled into the program.
#pragma once

#include <cstddef>

namespace xqt::data {

extern const unsigned char ${symbol}[];
extern const std::size_t ${symbol}_size;

}  // namespace xqt::data
")
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${symbol}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${file} -DOUTPUT=${out} -DSYMBOL=${symbol} -P ${XQT_EMBED_SCRIPT}
    DEPENDS ${file} ${XQT_EMBED_SCRIPT}
    COMMENT "Embedding ${file}"
    VERBATIM)
  add_library(${target} STATIC ${out})
  target_include_directories(${target} PUBLIC ${include_root})
endfunction()
