# xqt_embed(<target> <symbol> <file>): a static library whose one source defines
#   namespace xqt::data { extern const unsigned char <symbol>[]; extern const std::size_t <symbol>_size; }
# holding the bytes of <file>, regenerated whenever the file changes.
set(XQT_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_file.cmake)

function(xqt_embed target symbol file)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${symbol}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${file} -DOUTPUT=${out} -DSYMBOL=${symbol} -P ${XQT_EMBED_SCRIPT}
    DEPENDS ${file} ${XQT_EMBED_SCRIPT}
    COMMENT "Embedding ${file}"
    VERBATIM)
  add_library(${target} STATIC ${out})
endfunction()
