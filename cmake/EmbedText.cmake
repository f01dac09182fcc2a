# zub_embed_texts(<name> NAMESPACE <ns> FILES <files...>)
# Turns each text file into a constant `std::string_view k<CamelStem>` in namespace <ns>, declared in
# <name>.h and defined in <name>.cpp under the build tree. Sets <name>_SOURCES and <name>_INCLUDE_DIR.
# The files are re-read whenever one of them changes.
function(zub_embed_texts name)
  cmake_parse_arguments(ARG "" "NAMESPACE" "FILES" ${ARGN})
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/generated)
  set(header ${out_dir}/${name}.h)
  set(source ${out_dir}/${name}.cpp)
  set(abs_files)
  foreach(f IN LISTS ARG_FILES)
    list(APPEND abs_files ${CMAKE_CURRENT_SOURCE_DIR}/${f})
  endforeach()
  string(REPLACE ";" "|" joined "${abs_files}")
  add_custom_command(
    OUTPUT ${header} ${source}
    COMMAND ${CMAKE_COMMAND} -DNAME=${name} -DNAMESPACE=${ARG_NAMESPACE} "-DFILES=${joined}"
            -DOUT_DIR=${out_dir} -P ${PROJECT_SOURCE_DIR}/cmake/EmbedTextScript.cmake
    DEPENDS ${abs_files} ${PROJECT_SOURCE_DIR}/cmake/EmbedTextScript.cmake
    COMMENT "Embedding ${name} texts"
    VERBATIM)
  set(${name}_SOURCES ${header} ${source} PARENT_SCOPE)
  set(${name}_INCLUDE_DIR ${out_dir} PARENT_SCOPE)
endfunction()
